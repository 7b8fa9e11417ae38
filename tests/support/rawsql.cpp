#include "rawsql.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

QString runRawSql(
    const QString &driver, const std::function<void(QSqlDatabase &)> &configure, const QStringList &statements)
{
    const QString name = QStringLiteral("raw");
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        configure(db);
        if (!db.open())
            error = db.lastError().text();
        for (const QString &sql : statements) {
            QSqlQuery query(db);
            if (error.isEmpty() && !query.exec(sql))
                error = sql + QStringLiteral(": ") + query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

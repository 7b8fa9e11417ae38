#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QSqlDatabase;

// Runs statements on a store through a connection of its own, beside the program's: to lay out a store as an older
// program made it, or to change what a newer one would. configure names the database on the connection of the
// given Qt driver. An empty text when all went well, otherwise the statement that failed and why.
QString runRawSql(
    const QString &driver, const std::function<void(QSqlDatabase &)> &configure, const QStringList &statements);

#include "historylocation.h"

#include "common/apperror.h"

#include <QFileInfo>
#include <QUrl>

QString HistoryLocation::displayName() const
{
    if (kind == Kind::File)
        return QFileInfo(filePath).fileName();
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(user);
    url.setHost(host);
    url.setPort(port);
    url.setPath(QLatin1Char('/') + database);
    return url.toDisplayString(QUrl::RemovePassword);
}

QString historyFileName()
{
    return QStringLiteral("推送记录.db");
}

HistoryLocation parseHistoryLocation(const QString &text)
{
    HistoryLocation location;
    const bool postgres = text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
    if (!postgres) {
        location.filePath = text;
        return location;
    }
    const QUrl url(text, QUrl::StrictMode);
    location.kind = HistoryLocation::Kind::PostgreSql;
    location.host = url.host(QUrl::FullyDecoded);
    location.port = url.port(5432);
    location.user = url.userName(QUrl::FullyDecoded);
    location.password = url.password(QUrl::FullyDecoded);
    location.database = url.path(QUrl::FullyDecoded).mid(1);
    if (!url.isValid() || location.host.isEmpty() || location.database.isEmpty()
        || location.database.contains(QLatin1Char('/')))
        throw AppError(QStringLiteral("推送记录地址不正确(格式: postgresql://用户:密码@主机:端口/数据库): ")
            + url.toDisplayString(QUrl::RemovePassword));
    return location;
}

HistoryLocation historyLocation(const QString &text, const QString &programDir)
{
    if (!text.isEmpty())
        return parseHistoryLocation(text);
    HistoryLocation location;
    location.filePath = programDir + historyFileName();
    return location;
}

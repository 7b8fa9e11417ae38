#include "historylocation.h"

#include "common/apperror.h"

#include <QByteArray>
#include <QFileInfo>
#include <QUrl>

#include <cstring>
#include <mutex>
#include <string_view>

namespace {
// The URL's parts as written: the user information runs from the scheme to the last "@", the rest is host, port,
// database and parameters.
struct UrlParts {
    QString scheme;
    QString user; // percent-encoded, as written
    bool hasPassword = false;
    QString password; // percent-encoded, as written
    QString address; // host and port
    QString path; // the database, with its "/"
    QString query; // without its "?"
};

constexpr std::string_view schemes[] = { "postgresql://", "postgres://" };

// The length of the scheme and its "://" that text starts with, 0 for none.
qsizetype schemeLength(std::string_view text)
{
    for (const std::string_view scheme : schemes) {
        if (text.size() >= scheme.size()) {
            bool same = true;
            for (size_t i = 0; i < scheme.size() && same; ++i) {
                const char c = text[i];
                same = (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == scheme[i];
            }
            if (same)
                return qsizetype(scheme.size());
        }
    }
    return 0;
}

qsizetype schemeLength(const QString &text)
{
    const QByteArray start = text.left(16).toLatin1();
    return schemeLength(std::string_view(start.constData(), size_t(start.size())));
}

UrlParts splitUrl(const QString &text)
{
    UrlParts parts;
    const qsizetype start = schemeLength(text);
    parts.scheme = text.left(start - 3).toLower();
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    qsizetype rest = start;
    if (at >= start) {
        const QString userInfo = text.mid(start, at - start);
        const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
        parts.user = userInfo.left(colon);
        parts.hasPassword = colon >= 0;
        if (parts.hasPassword)
            parts.password = userInfo.mid(colon + 1);
        rest = at + 1;
    }
    QString tail = text.mid(rest);
    const qsizetype question = tail.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.query = tail.mid(question + 1);
        tail.truncate(question);
    }
    const qsizetype slash = tail.indexOf(QLatin1Char('/'));
    parts.address = tail.left(slash);
    if (slash >= 0)
        parts.path = tail.mid(slash);
    return parts;
}

QString decoded(const QString &text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// The URL for a message: without its password and its parameters (one of them might be a misplaced secret).
QString shownUrl(const UrlParts &parts)
{
    QString shown = parts.scheme + QStringLiteral("://");
    if (!parts.user.isEmpty())
        shown += parts.user + QLatin1Char('@');
    return shown + parts.address + parts.path;
}

[[noreturn]] void refuseUrl(const UrlParts &parts)
{
    throw AppError(
        QStringLiteral("推送记录地址不正确(格式: postgresql://用户:密码@主机:端口/数据库): ") + shownUrl(parts));
}

// The parameters a URL may set, with what their values may be.
void checkParameter(const QString &name, const QString &value)
{
    static const QStringList sslModes { QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
        QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full") };
    if (name == QLatin1String("sslmode")) {
        if (!sslModes.contains(value))
            throw AppError(QStringLiteral("推送记录地址的 sslmode 只能是 ") + sslModes.join(QStringLiteral("、"))
                + QStringLiteral(": ") + value);
    } else if (name == QLatin1String("connect_timeout")) {
        bool ok = false;
        const uint seconds = value.toUInt(&ok);
        if (!ok || value.isEmpty() || !value.at(0).isDigit() || seconds > 86400)
            throw AppError(QStringLiteral("推送记录地址的 connect_timeout 需要不小于0的整数秒数: ") + value);
    } else if (name == QLatin1String("sslrootcert") || name == QLatin1String("sslcert")
        || name == QLatin1String("sslkey")) {
        if (value.isEmpty())
            throw AppError(QStringLiteral("推送记录地址的参数 %1 需要文件路径").arg(name));
    } else if (name != QLatin1String("application_name")) {
        throw AppError(QStringLiteral("推送记录地址中有不认识的参数: %1(可用的参数: sslmode、sslrootcert、sslcert、"
                                      "sslkey、connect_timeout、application_name)")
                           .arg(name));
    }
    // Qt's driver takes ";" for a separator of the options.
    for (const QChar c : value) {
        if (c == QLatin1Char(';') || c.unicode() < 0x20)
            throw AppError(QStringLiteral("推送记录地址的参数 %1 不能含有分号或控制字符").arg(name));
    }
}

QList<std::pair<QString, QString>> parameters(const QString &query)
{
    QList<std::pair<QString, QString>> out;
    for (const QString &item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals < 0)
            throw AppError(QStringLiteral("推送记录地址的参数缺少值: ") + decoded(item).left(40));
        const QString name = decoded(item.left(equals));
        const QString value = decoded(item.mid(equals + 1));
        checkParameter(name, value);
        out.removeIf([&name](const std::pair<QString, QString> &p) { return p.first == name; });
        out.append({ name, value });
    }
    return out;
}

// A value in libpq's connection string: quoted, its quotes and backslashes escaped.
QString quoted(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// The URLs of this process's arguments that concealHistoryPasswords took a password out of: as they read now, and
// as they were given.
struct Concealed {
    QString now;
    QString given;
};

std::mutex concealedLock;

QList<Concealed> &concealed()
{
    static QList<Concealed> list;
    return list;
}

QString asGiven(const QString &text)
{
    const std::lock_guard lock(concealedLock);
    for (const Concealed &entry : concealed()) {
        if (entry.now == text)
            return entry.given;
    }
    return text;
}
} // namespace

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

QString HistoryLocation::connectOptions() const
{
    // A host that stops answering is given up after about a minute, whether idle (keepalives) or with data
    // unacknowledged (tcp_user_timeout), and the server ends a statement that runs for five minutes.
    QList<std::pair<QString, QString>> options { { QStringLiteral("connect_timeout"), QStringLiteral("10") },
        { QStringLiteral("keepalives"), QStringLiteral("1") },
        { QStringLiteral("keepalives_idle"), QStringLiteral("30") },
        { QStringLiteral("keepalives_interval"), QStringLiteral("10") },
        { QStringLiteral("keepalives_count"), QStringLiteral("3") },
        { QStringLiteral("tcp_user_timeout"), QStringLiteral("60000") },
        { QStringLiteral("options"), QStringLiteral("-c statement_timeout=300000") } };
    for (const auto &[name, value] : parameters) {
        options.removeIf([&name](const std::pair<QString, QString> &p) { return p.first == name; });
        options.append({ name, value });
    }
    QStringList out;
    for (const auto &[name, value] : options)
        out.append(name + QLatin1Char('=') + quoted(value));
    return out.join(QLatin1Char(';'));
}

QString historyFileName()
{
    return QStringLiteral("推送记录.db");
}

HistoryLocation parseHistoryLocation(const QString &given)
{
    HistoryLocation location;
    if (schemeLength(given) == 0) {
        location.filePath = given;
        return location;
    }
    const QString text = asGiven(given);
    const UrlParts parts = splitUrl(text);
    location.kind = HistoryLocation::Kind::PostgreSql;
    location.user = decoded(parts.user);
    location.password = decoded(parts.password);

    QString host = parts.address;
    QString port;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            refuseUrl(parts);
        if (close + 1 < host.size()) {
            if (host.at(close + 1) != QLatin1Char(':'))
                refuseUrl(parts);
            port = host.mid(close + 2);
        }
        host = host.mid(1, close - 1);
    } else if (const qsizetype colon = host.indexOf(QLatin1Char(':')); colon >= 0) {
        port = host.mid(colon + 1);
        host.truncate(colon);
    }
    location.host = decoded(host);
    if (!port.isNull()) {
        bool ok = false;
        location.port = port.toInt(&ok);
        if (!ok || !port.at(0).isDigit() || location.port < 1 || location.port > 65535)
            refuseUrl(parts);
    }
    location.database = decoded(parts.path.mid(1));
    if (location.host.isEmpty() || location.database.isEmpty() || location.database.contains(QLatin1Char('/')))
        refuseUrl(parts);
    location.parameters = parameters(parts.query);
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

void concealHistoryPasswords(int argc, char *argv[])
{
#if defined(Q_OS_WIN)
    // Windows keeps the command line apart from argv, and Qt reads it from there.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
#else
    for (int i = 1; i < argc; ++i) {
        char *const argument = argv[i];
        const std::string_view whole(argument);
        size_t start = 0;
        if (schemeLength(whole) == 0) {
            const size_t equals = whole.find('=');
            if (!whole.starts_with('-') || equals == std::string_view::npos
                || schemeLength(whole.substr(equals + 1)) == 0)
                continue;
            start = equals + 1;
        }
        // The same split as parseHistoryLocation's: the password runs from the first ":" after the scheme to
        // the last "@".
        const std::string_view url = whole.substr(start);
        const size_t from = size_t(schemeLength(url));
        const size_t at = url.rfind('@');
        const size_t colon = url.find(':', from);
        if (at == std::string_view::npos || at < from || colon == std::string_view::npos || colon > at)
            continue;
        const QString given = QString::fromLocal8Bit(url.data(), qsizetype(url.size()));
        char *const base = argument + start;
        const size_t length = url.size();
        std::memmove(base + colon, base + at, length - at);
        std::memset(base + colon + (length - at), 0, at - colon);
        const std::lock_guard lock(concealedLock);
        concealed().append({ QString::fromLocal8Bit(base), given });
    }
#endif
}

#include "historydatabase.h"

#include "common/apperror.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {
QVariant nullableInt(const std::optional<qint64> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::LongLong));
}

// Text for a NOT NULL column: a null QString binds as NULL.
QString notNull(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

std::optional<qint64> optionalInt(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

QDateTime timeOf(const QVariant &value)
{
    return value.isNull() ? QDateTime() : QDateTime::fromSecsSinceEpoch(value.toLongLong());
}

// The values as a JSON array of strings in UTF-8, written directly: a reply's URLs are nearly always plain ASCII,
// and going through QJsonArray costs more than the statement that reads the array. The quote, the backslash and
// control characters are escaped, everything else goes as it is.
QByteArray jsonArray(const QStringList &values)
{
    static const char hex[] = "0123456789abcdef";
    const auto put = [](char *out, char c) {
        if (c == '"' || c == '\\') {
            *out++ = '\\';
            *out++ = c;
        } else if (uchar(c) < 0x20) {
            for (const char e : { '\\', 'u', '0', '0', hex[uchar(c) >> 4], hex[uchar(c) & 0xf] })
                *out++ = e;
        } else {
            *out++ = c;
        }
        return out;
    };
    qsizetype size = 2;
    for (const QString &value : values)
        size += value.size() + 3;
    QByteArray json;
    json.reserve(size);
    json += '[';
    for (qsizetype n = 0; n < values.size(); ++n) {
        const QString &value = values.at(n);
        // Room for the worst case, six bytes a character; what is left unused goes again below.
        const qsizetype at = json.size();
        json.resize(at + 6 * value.size() + 3);
        char *out = json.data() + at;
        if (n > 0)
            *out++ = ',';
        *out++ = '"';
        const QChar *const end = value.constData() + value.size();
        for (const QChar *ch = value.constData(); ch != end; ++ch) {
            const char16_t c = ch->unicode();
            if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
                *out++ = char(c);
            } else if (c < 0x80) {
                out = put(out, char(c));
            } else {
                // The rest in UTF-8, whose bytes beyond ASCII need no escape (at most three a character).
                for (const char byte : QStringView(ch, end).toUtf8())
                    out = put(out, byte);
                break;
            }
        }
        *out++ = '"';
        json.resize(out - json.constData());
    }
    json += ']';
    return json;
}

// The tables, in each server's words: the accepted URLs keyed by site and URL, so a URL is kept once per site
// however often it is accepted, and many programs may upsert into them at once.
const char *const sqliteSchema[] = {
    "CREATE TABLE IF NOT EXISTS sites (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, last_push INTEGER, "
    "last_remain INTEGER, last_error TEXT)",
    "CREATE TABLE IF NOT EXISTS accepted (site_id INTEGER NOT NULL, url TEXT NOT NULL, "
    "first_accepted INTEGER NOT NULL, times INTEGER NOT NULL, PRIMARY KEY (site_id, url)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS requests (id INTEGER PRIMARY KEY, site_id INTEGER NOT NULL, time INTEGER NOT NULL, "
    "interface TEXT NOT NULL, kind TEXT NOT NULL, urls_sent INTEGER NOT NULL, status INTEGER NOT NULL, "
    "success INTEGER, remain INTEGER, message TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS requests_site_time ON requests (site_id, time)",
};

const char *const postgresSchema[] = {
    "CREATE TABLE IF NOT EXISTS sites (id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL UNIQUE, last_push BIGINT, "
    "last_remain BIGINT, last_error TEXT)",
    "CREATE TABLE IF NOT EXISTS accepted (site_id BIGINT NOT NULL, url TEXT NOT NULL, "
    "first_accepted BIGINT NOT NULL, times BIGINT NOT NULL, PRIMARY KEY (site_id, url))",
    "CREATE TABLE IF NOT EXISTS requests (id BIGSERIAL PRIMARY KEY, site_id BIGINT NOT NULL, time BIGINT NOT NULL, "
    "interface TEXT NOT NULL, kind TEXT NOT NULL, urls_sent INTEGER NOT NULL, status INTEGER NOT NULL, "
    "success BIGINT, remain BIGINT, message TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS requests_site_time ON requests (site_id, time)",
};

// Any number, the same for every program: the lock that lets only one of them create the tables at a time.
constexpr qint64 SchemaLockKey = 0x4d6f7276656c6c6f;

// The table of a list of URLs, each with its position, from one JSON array bound as a single value (urlArray).
QString urlTable(bool postgres)
{
    // SQLite reads the bound bytes as text in the file's encoding, UTF-8, and spares the conversion from UTF-16.
    return postgres ? QStringLiteral("json_array_elements_text(CAST(? AS json)) WITH ORDINALITY AS j(value, key)")
                    : QStringLiteral("json_each(CAST(? AS TEXT)) AS j");
}

QVariant urlArray(bool postgres, const QStringList &urls)
{
    const QByteArray json = jsonArray(urls);
    return postgres ? QVariant(QString::fromUtf8(json)) : QVariant(json);
}
} // namespace

HistoryDatabase::HistoryDatabase(QString connectionName)
    : m_connection(std::move(connectionName))
{
}

HistoryDatabase::~HistoryDatabase()
{
    close();
}

bool HistoryDatabase::isOpen() const
{
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

void HistoryDatabase::close()
{
    m_prepared.clear();
    if (!QSqlDatabase::contains(m_connection))
        return;
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

namespace {
[[noreturn]] void failQuery(const QSqlQuery &query)
{
    throw AppError(QStringLiteral("推送记录读写失败: ") + query.lastError().text());
}

QSqlQuery prepareQuery(const QString &connection, const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        failQuery(query);
    return query;
}

// One use of a statement: its values bound in order, run, and done with when it goes (a statement still stepping
// would hold a transaction's commit and the checkpoints back).
class Statement {
public:
    // A statement prepared for this use only.
    Statement(const QString &connection, const QString &sql)
        : m_own(prepareQuery(connection, sql))
        , m_query(m_own)
    {
    }
    // A statement the connection keeps prepared (HistoryDatabase::prepared).
    explicit Statement(QSqlQuery &prepared)
        : m_query(prepared)
    {
    }
    ~Statement() { m_query.finish(); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(const QVariant &value)
    {
        m_query.bindValue(m_bound++, value);
        return *this;
    }
    QSqlQuery &run()
    {
        if (!m_query.exec())
            failQuery(m_query);
        return m_query;
    }

private:
    QSqlQuery m_own;
    QSqlQuery &m_query;
    int m_bound = 0;
};

// A statement without values, run as it stands (PostgreSQL prepares no table definitions).
void execute(const QString &connection, const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.exec(sql))
        throw AppError(QStringLiteral("推送记录读写失败: ") + query.lastError().text());
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(const QString &connection)
        : m_db(QSqlDatabase::database(connection, false))
    {
        if (!m_db.transaction())
            throw AppError(QStringLiteral("推送记录读写失败: ") + m_db.lastError().text());
    }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    void commit()
    {
        if (!m_db.commit())
            throw AppError(QStringLiteral("推送记录读写失败: ") + m_db.lastError().text());
        m_done = true;
    }

private:
    QSqlDatabase m_db;
    bool m_done = false;
};
} // namespace

QStringList HistoryDatabase::open(const HistoryLocation &location)
{
    close();
    m_postgres = location.kind == HistoryLocation::Kind::PostgreSql;
    if (m_postgres) {
        openServer(location);
        return {};
    }
    return openFile(location);
}

QStringList HistoryDatabase::openFile(const HistoryLocation &location)
{
    const auto attempt = [this, &location]() {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(location.filePath);
        // Another program on the same file waits its turn instead of failing.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            throw AppError(QStringLiteral("推送记录打不开: ") + db.lastError().text());
        execute(m_connection, QStringLiteral("PRAGMA journal_mode=WAL"));
        execute(m_connection, QStringLiteral("PRAGMA synchronous=NORMAL"));
        createSchema();
    };
    try {
        attempt();
        return {};
    } catch (const AppError &e) {
        close();
        if (!QFileInfo::exists(location.filePath))
            throw;
        // The file is no store we can use: keep it for the operator and start a fresh one beside it.
        const QFileInfo info(location.filePath);
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString aside = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-损坏-") + stamp
            + QLatin1Char('.') + info.suffix();
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-损坏-") + stamp
                + QLatin1Char('-') + QString::number(n) + QLatin1Char('.') + info.suffix();
        if (!QFile::rename(location.filePath, aside))
            throw AppError(e.message() + QStringLiteral(",也无法改名"));
        for (const char *sidecar : { "-wal", "-shm" })
            QFile::remove(location.filePath + QLatin1String(sidecar));
        attempt();
        return { QString(QStringLiteral(" 推送记录文件已损坏(") + e.message() + QStringLiteral("),已改名为")
            + QFileInfo(aside).fileName() + QStringLiteral(",已新建推送记录!")) };
    }
}

void HistoryDatabase::openServer(const HistoryLocation &location)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
    db.setHostName(location.host);
    db.setPort(location.port);
    db.setUserName(location.user);
    db.setPassword(location.password);
    db.setDatabaseName(location.database);
    db.setConnectOptions(location.connectOptions());
    if (!db.open()) {
        QString reason = db.lastError().text();
        if (!location.password.isEmpty())
            reason.replace(location.password, QStringLiteral("******"));
        db = QSqlDatabase(); // the connection can only be removed once no handle to it is left
        close();
        throw AppError(
            QStringLiteral("推送记录服务器连接失败(") + location.displayName() + QStringLiteral("): ") + reason);
    }
    // Programs starting together take turns at creating the tables.
    Statement(m_connection, QStringLiteral("SELECT pg_advisory_lock(?)")).bind(SchemaLockKey).run();
    try {
        createSchema();
    } catch (...) {
        Statement(m_connection, QStringLiteral("SELECT pg_advisory_unlock(?)")).bind(SchemaLockKey).run();
        throw;
    }
    Statement(m_connection, QStringLiteral("SELECT pg_advisory_unlock(?)")).bind(SchemaLockKey).run();
}

void HistoryDatabase::createSchema()
{
    if (m_postgres) {
        for (const char *sql : postgresSchema)
            execute(m_connection, QLatin1String(sql));
    } else {
        for (const char *sql : sqliteSchema)
            execute(m_connection, QLatin1String(sql));
    }
}

QSqlQuery &HistoryDatabase::prepared(const QString &sql)
{
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end())
        it = m_prepared.emplace(sql, prepareQuery(m_connection, sql)).first;
    return it->second;
}

std::optional<qint64> HistoryDatabase::siteId(const QString &site)
{
    Statement statement(m_connection, QStringLiteral("SELECT id FROM sites WHERE name = ?"));
    QSqlQuery &query = statement.bind(site).run();
    if (!query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

void HistoryDatabase::record(const HistoryRecord &record)
{
    // Each URL once, in one order for every program, so concurrent writers of one site never deadlock.
    // The recorder hands over its URLs in order and each once: then the list is used as it is, not copied.
    QStringList accepted = record.accepted;
    accepted.removeAll(QString());
    if (!std::is_sorted(accepted.cbegin(), accepted.cend()))
        std::sort(accepted.begin(), accepted.end());
    if (std::adjacent_find(accepted.cbegin(), accepted.cend()) != accepted.cend())
        accepted.erase(std::unique(accepted.begin(), accepted.end()), accepted.end());

    const qint64 time = record.time.toSecsSinceEpoch();
    Transaction transaction(m_connection);
    // The statements of every reply stay prepared.
    Statement upsertSite(
        prepared(QStringLiteral("INSERT INTO sites (name, last_push, last_remain, last_error) VALUES (?, ?, ?, ?) "
                                "ON CONFLICT (name) DO UPDATE SET last_push = excluded.last_push, "
                                "last_remain = COALESCE(excluded.last_remain, sites.last_remain), "
                                "last_error = COALESCE(excluded.last_error, sites.last_error) RETURNING id")));
    QSqlQuery &site
        = upsertSite.bind(record.site)
              .bind(time)
              .bind(nullableInt(record.remain))
              .bind(record.error.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(record.error))
              .run();
    if (!site.next())
        throw AppError(QStringLiteral("推送记录读写失败: 没有站点编号"));
    const qint64 id = site.value(0).toLongLong();
    site.finish(); // a statement still stepping would hold the commit back
    if (!accepted.isEmpty()) {
        Statement(
            prepared(QStringLiteral("INSERT INTO accepted (site_id, url, first_accepted, times) "
                                    "SELECT CAST(? AS BIGINT), j.value, CAST(? AS BIGINT), 1 FROM ")
                + urlTable(m_postgres)
                + QStringLiteral(" WHERE true ON CONFLICT (site_id, url) DO UPDATE SET times = accepted.times + 1")))
            .bind(id)
            .bind(time)
            .bind(urlArray(m_postgres, accepted))
            .run();
    }
    Statement(
        prepared(QStringLiteral("INSERT INTO requests (site_id, time, interface, kind, urls_sent, status, success, "
                                "remain, message) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        .bind(id)
        .bind(time)
        .bind(notNull(record.interfaceName))
        .bind(notNull(record.endpointKind))
        .bind(record.urlsSent)
        .bind(record.status)
        .bind(nullableInt(record.success))
        .bind(nullableInt(record.remain))
        .bind(notNull(record.message))
        .run();
    transaction.commit();
}

QList<int> HistoryDatabase::acceptedAmong(const QString &site, const QStringList &urls)
{
    QList<int> positions;
    const std::optional<qint64> id = siteId(site);
    if (!id || urls.isEmpty())
        return positions;
    // One statement looks every URL up in the site's index; only the positions of the accepted ones come back.
    const QString sql = m_postgres
        ? QString(QStringLiteral("SELECT j.key - 1 FROM ") + urlTable(true)
            + QStringLiteral(" WHERE EXISTS (SELECT 1 FROM accepted a WHERE a.site_id = CAST(? AS BIGINT) "
                             "AND a.url = j.value)"))
        : QString(QStringLiteral("SELECT j.key FROM ") + urlTable(false)
            + QStringLiteral(" WHERE EXISTS (SELECT 1 FROM accepted a WHERE a.site_id = ? AND a.url = j.value)"));
    Statement statement(m_connection, sql);
    QSqlQuery &query = statement.bind(urlArray(m_postgres, urls)).bind(*id).run();
    while (query.next())
        positions.append(query.value(0).toInt());
    std::sort(positions.begin(), positions.end());
    return positions;
}

QList<SiteSummary> HistoryDatabase::sites()
{
    Statement statement(m_connection,
        QStringLiteral("SELECT s.name, (SELECT COUNT(*) FROM accepted a WHERE a.site_id = s.id), s.last_push, "
                       "s.last_remain, s.last_error FROM sites s ORDER BY s.name"));
    QSqlQuery &query = statement.run();
    QList<SiteSummary> out;
    while (query.next()) {
        out.append(SiteSummary { query.value(0).toString(), query.value(1).toLongLong(), timeOf(query.value(2)),
            optionalInt(query.value(3)), query.value(4).toString() });
    }
    return out;
}

QList<DayFigures> HistoryDatabase::days(const QString &site, QDate last, int count)
{
    QList<DayFigures> out;
    const QDate first = last.addDays(1 - count);
    for (QDate d = first; d <= last; d = d.addDays(1))
        out.append(DayFigures { d, 0, std::nullopt });
    const std::optional<qint64> id = siteId(site);
    if (!id || out.isEmpty())
        return out;
    Statement statement(m_connection,
        QStringLiteral("SELECT time, success, remain FROM requests WHERE site_id = ? AND time >= ? AND time < ? "
                       "ORDER BY time, id"));
    QSqlQuery &query = statement.bind(*id)
                           .bind(first.startOfDay().toSecsSinceEpoch())
                           .bind(last.addDays(1).startOfDay().toSecsSinceEpoch())
                           .run();
    while (query.next()) {
        const qint64 index = first.daysTo(timeOf(query.value(0)).date());
        if (index < 0 || index >= out.size())
            continue;
        DayFigures &day = out[index];
        day.accepted += query.value(1).toLongLong();
        if (const std::optional<qint64> remain = optionalInt(query.value(2)))
            day.remain = remain;
    }
    return out;
}

QList<AcceptedUrl> HistoryDatabase::lookup(const QString &url)
{
    Statement statement(m_connection,
        QStringLiteral("SELECT s.name, a.first_accepted, a.times FROM accepted a JOIN sites s ON s.id = a.site_id "
                       "WHERE a.url = ? ORDER BY s.name"));
    QSqlQuery &query = statement.bind(url).run();
    QList<AcceptedUrl> out;
    while (query.next())
        out.append(AcceptedUrl { query.value(0).toString(), url, timeOf(query.value(1)), query.value(2).toLongLong() });
    return out;
}

QList<AcceptedUrl> HistoryDatabase::acceptedUrls(const QString &site)
{
    QList<AcceptedUrl> out;
    const std::optional<qint64> id = siteId(site);
    if (!id)
        return out;
    Statement statement(m_connection,
        QStringLiteral(
            "SELECT url, first_accepted, times FROM accepted WHERE site_id = ? ORDER BY first_accepted, url"));
    QSqlQuery &query = statement.bind(*id).run();
    while (query.next())
        out.append(
            AcceptedUrl { site, query.value(0).toString(), timeOf(query.value(1)), query.value(2).toLongLong() });
    return out;
}

void HistoryDatabase::clearSite(const QString &site)
{
    const std::optional<qint64> id = siteId(site);
    if (!id)
        return;
    Transaction transaction(m_connection);
    for (const char *sql : { "DELETE FROM accepted WHERE site_id = ?", "DELETE FROM requests WHERE site_id = ?",
             "DELETE FROM sites WHERE id = ?" })
        Statement(m_connection, QLatin1String(sql)).bind(*id).run();
    transaction.commit();
}

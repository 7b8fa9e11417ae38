#include "historydatabase.h"

#include "common/apperror.h"
#include "common/privatefile.h"
#include "common/safepath.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <sqlite3.h>
#include <vector>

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

// The schema, step by step: each step brings a store from the version before it to its own, in each server's words.
// A store records the version it has in schema_version; one without that table has none, and every step runs (the
// first creates only what is missing, so the tables of a program from before the versions are kept). A change of
// the tables is one more step at the end of the list.
struct SchemaStep {
    int version;
    std::vector<const char *> sqlite;
    std::vector<const char *> postgres;
};

const std::vector<SchemaStep> &schemaSteps()
{
    static const std::vector<SchemaStep> steps {
        // 1: the accepted URLs keyed by site and URL, so a URL is kept once per site however often it is accepted,
        // and many programs may upsert into them at once.
        { 1,
            {
                "CREATE TABLE IF NOT EXISTS sites (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
                "last_push INTEGER, last_remain INTEGER, last_error TEXT)",
                "CREATE TABLE IF NOT EXISTS accepted (site_id INTEGER NOT NULL, url TEXT NOT NULL, "
                "first_accepted INTEGER NOT NULL, times INTEGER NOT NULL, PRIMARY KEY (site_id, url)) WITHOUT ROWID",
                "CREATE TABLE IF NOT EXISTS requests (id INTEGER PRIMARY KEY, site_id INTEGER NOT NULL, "
                "time INTEGER NOT NULL, interface TEXT NOT NULL, kind TEXT NOT NULL, urls_sent INTEGER NOT NULL, "
                "status INTEGER NOT NULL, success INTEGER, remain INTEGER, message TEXT NOT NULL)",
                "CREATE INDEX IF NOT EXISTS requests_site_time ON requests (site_id, time)",
            },
            {
                "CREATE TABLE IF NOT EXISTS sites (id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
                "last_push BIGINT, last_remain BIGINT, last_error TEXT)",
                "CREATE TABLE IF NOT EXISTS accepted (site_id BIGINT NOT NULL, url TEXT NOT NULL, "
                "first_accepted BIGINT NOT NULL, times BIGINT NOT NULL, PRIMARY KEY (site_id, url))",
                "CREATE TABLE IF NOT EXISTS requests (id BIGSERIAL PRIMARY KEY, site_id BIGINT NOT NULL, "
                "time BIGINT NOT NULL, interface TEXT NOT NULL, kind TEXT NOT NULL, urls_sent INTEGER NOT NULL, "
                "status INTEGER NOT NULL, success BIGINT, remain BIGINT, message TEXT NOT NULL)",
                "CREATE INDEX IF NOT EXISTS requests_site_time ON requests (site_id, time)",
            } },
        // 2: the accepted URLs keyed by a text of bounded length (url_key, see urlKey()), so a URL of any length
        // fits the index (PostgreSQL refuses an index entry beyond about 2.7 KB); url keeps the URL when its key is
        // not the URL itself.
        { 2,
            {
                "CREATE TABLE accepted_v2 (site_id INTEGER NOT NULL, url_key TEXT NOT NULL, url TEXT, "
                "first_accepted INTEGER NOT NULL, times INTEGER NOT NULL, PRIMARY KEY (site_id, url_key)) "
                "WITHOUT ROWID",
                "INSERT INTO accepted_v2 (site_id, url_key, url, first_accepted, times) "
                "SELECT site_id, url_key(url), CASE WHEN url_key(url) = url THEN NULL ELSE url END, first_accepted, "
                "times FROM accepted",
                "DROP TABLE accepted",
                "ALTER TABLE accepted_v2 RENAME TO accepted",
            },
            {
                "CREATE TABLE accepted_v2 (site_id BIGINT NOT NULL, url_key TEXT NOT NULL, url TEXT, "
                "first_accepted BIGINT NOT NULL, times BIGINT NOT NULL, PRIMARY KEY (site_id, url_key))",
                "INSERT INTO accepted_v2 (site_id, url_key, url, first_accepted, times) "
                "SELECT site_id, k.key, CASE WHEN k.key = url THEN NULL ELSE url END, first_accepted, times "
                "FROM accepted, LATERAL (SELECT CASE WHEN octet_length(url) <= 1000 THEN url ELSE left(url, 200) "
                "|| ' ' || encode(sha256(convert_to(url, 'UTF8')), 'hex') END AS key) k",
                "DROP TABLE accepted",
                "ALTER TABLE accepted_v2 RENAME TO accepted",
                "ALTER TABLE accepted RENAME CONSTRAINT accepted_v2_pkey TO accepted_pkey",
            } },
    };
    return steps;
}

// The key an accepted URL is kept under, as SQL over the text expr. A URL of up to 1,000 bytes (in UTF-8) is its
// own key, so the index keeps URLs in their order and a list's neighbours stay neighbours; a longer one is keyed by
// its first 200 characters, a space and the SHA-256 of all of it in hexadecimal, at most 865 bytes.
constexpr int OwnKeyBytes = 1000;
constexpr int KeyPrefixCharacters = 200;

QString urlKey(bool postgres, const QString &expr)
{
    return postgres ? QStringLiteral("CASE WHEN octet_length(%1) <= %2 THEN %1 ELSE left(%1, %3) || ' ' || "
                                     "encode(sha256(convert_to(%1, 'UTF8')), 'hex') END")
                          .arg(expr)
                          .arg(OwnKeyBytes)
                          .arg(KeyPrefixCharacters)
                    : QStringLiteral("url_key(%1)").arg(expr);
}

// What the url column keeps for the URL expr: nothing when the key is the URL.
QString urlKept(bool postgres, const QString &expr)
{
    return QStringLiteral("CASE WHEN %1 = %2 THEN NULL ELSE %2 END").arg(urlKey(postgres, expr), expr);
}

// SQLite has no SHA-256 of its own: url_key(text) is added to each connection.
void sqliteUrlKey(sqlite3_context *context, int count, sqlite3_value **values)
{
    if (count != 1 || sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
    const int size = text ? sqlite3_value_bytes(values[0]) : 0;
    if (size <= OwnKeyBytes) {
        sqlite3_result_text(context, text ? text : "", size, SQLITE_TRANSIENT);
        return;
    }
    // The prefix ends after a whole character: continuation bytes of UTF-8 go with the character they belong to.
    int end = 0;
    for (int characters = 0; end < size && characters < KeyPrefixCharacters; ++characters) {
        ++end;
        while (end < size && (uchar(text[end]) & 0xc0) == 0x80)
            ++end;
    }
    QByteArray key(text, end);
    key += ' ';
    key += QCryptographicHash::hash(QByteArrayView(text, size), QCryptographicHash::Sha256).toHex();
    sqlite3_result_text(context, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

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

HistoryError::HistoryError(Kind kind, QString message)
    : AppError(std::move(message))
    , m_kind(kind)
{
}

namespace {
// What SQLite's result code says about the store: busy or locked by another program, or damaged.
HistoryError::Kind kindOf(const QSqlError &error, const QSqlDriver *driver)
{
    if (!driver || driver->dbmsType() != QSqlDriver::SQLite)
        return HistoryError::Kind::Failed;
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff; // the primary code of an extended one
    if (!ok)
        return HistoryError::Kind::Failed;
    switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return HistoryError::Kind::Busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return HistoryError::Kind::Damaged;
    default:
        return HistoryError::Kind::Failed;
    }
}

[[noreturn]] void fail(const QSqlError &error, const QSqlDriver *driver)
{
    throw HistoryError(kindOf(error, driver), QStringLiteral("推送记录读写失败: ") + error.text());
}

[[noreturn]] void failQuery(const QSqlQuery &query)
{
    fail(query.lastError(), query.driver());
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
        failQuery(query);
}

// A transaction that rolls back unless committed. On SQLite it takes the write lock at once (BEGIN IMMEDIATE), so
// a writer waits for another at the start, and through a statement of its own, whose error carries SQLite's code.
class Transaction {
public:
    explicit Transaction(const QString &connection)
        : m_db(QSqlDatabase::database(connection, false))
        , m_sqlite(m_db.driver() && m_db.driver()->dbmsType() == QSqlDriver::SQLite)
    {
        if (m_sqlite)
            execute(connection, QStringLiteral("BEGIN IMMEDIATE"));
        else if (!m_db.transaction())
            fail(m_db.lastError(), m_db.driver());
    }
    ~Transaction()
    {
        if (m_done)
            return;
        if (m_sqlite)
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        else
            m_db.rollback();
    }
    void commit()
    {
        if (m_sqlite)
            execute(m_db.connectionName(), QStringLiteral("COMMIT"));
        else if (!m_db.commit())
            fail(m_db.lastError(), m_db.driver());
        m_done = true;
    }

private:
    QSqlDatabase m_db;
    bool m_sqlite;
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

namespace {
// The files SQLite keeps beside a store.
const char *const sidecars[] = { "-wal", "-shm", "-journal" };

// Moves the damaged store at path aside, with its sidecar files under the same new name, so SQLite pairs them again
// when the operator opens the copy; nothing is deleted. Returns the new name, or throws when the store cannot move.
QString moveAside(const QString &path, const QString &reason)
{
    const QFileInfo info(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const auto name = [&](int n) {
        QString aside = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-损坏-") + stamp;
        if (n > 1)
            aside += QLatin1Char('-') + QString::number(n);
        return QString(aside + QLatin1Char('.') + info.suffix());
    };
    const auto taken = [](const QString &candidate) {
        if (QFileInfo(candidate).isSymLink() || QFileInfo::exists(candidate))
            return true;
        for (const char *sidecar : sidecars) {
            if (QFileInfo::exists(candidate + QLatin1String(sidecar)))
                return true;
        }
        return false;
    };
    QString aside = name(1);
    for (int n = 2; taken(aside); ++n)
        aside = name(n);
    if (!QFile::rename(path, aside))
        throw HistoryError(HistoryError::Kind::Failed, reason + QStringLiteral(",也无法改名"));
    // A log left behind would be read into the fresh store: it goes with the store, or no fresh store starts.
    for (const char *sidecar : sidecars) {
        const QString from = path + QLatin1String(sidecar);
        if (QFileInfo::exists(from) && !QFile::rename(from, aside + QLatin1String(sidecar)))
            throw HistoryError(HistoryError::Kind::Failed,
                reason + QStringLiteral(",已改名为") + QFileInfo(aside).fileName() + QStringLiteral(",但其")
                    + QLatin1String(sidecar) + QStringLiteral("文件无法改名"));
    }
    return aside;
}

// Why the store at path, or a file SQLite keeps beside it, may not be opened: a link out of its folder.
QString linkReason(const QString &path)
{
    const QFileInfo info(path);
    QStringList names { info.fileName() };
    for (const char *sidecar : sidecars)
        names.append(info.fileName() + QLatin1String(sidecar));
    for (const QString &name : names) {
        const QString reason = checkListPath(info.path(), name);
        if (!reason.isEmpty())
            return QStringLiteral("推送记录文件\"%1\"%2,不打开").arg(name, reason);
    }
    return {};
}
} // namespace

QStringList HistoryDatabase::openFile(const HistoryLocation &location)
{
    const QString reason = linkReason(location.filePath);
    if (!reason.isEmpty())
        throw HistoryError(HistoryError::Kind::Failed, reason);
    const auto attempt = [this, &location]() {
        // SQLite gives its "-wal" and "-shm" files the store's mode: a new store is its owner's only.
        createPrivateFile(location.filePath);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(location.filePath);
        // Another program on the same file waits its turn instead of failing.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            fail(db.lastError(), db.driver());
        const QVariant handle = db.driver()->handle();
        sqlite3 *sqlite = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
            ? *static_cast<sqlite3 *const *>(handle.constData())
            : nullptr;
        if (!sqlite
            || sqlite3_create_function(
                   sqlite, "url_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqliteUrlKey, nullptr, nullptr)
                != SQLITE_OK)
            throw HistoryError(HistoryError::Kind::Failed, QStringLiteral("推送记录打不开: 无法使用 SQLite"));
        // Until the store has passed its check, closing leaves its "-wal" and "-shm" files where they are (SQLite
        // removes them when the last connection closes): a damaged store is moved aside with them.
        const auto keepLog
            = [sqlite](int keep) { sqlite3_file_control(sqlite, "main", SQLITE_FCNTL_PERSIST_WAL, &keep); };
        keepLog(1);
        execute(m_connection, QStringLiteral("PRAGMA journal_mode=WAL"));
        execute(m_connection, QStringLiteral("PRAGMA synchronous=NORMAL"));
        // The check reads the whole file (about a second for a million URLs): only when the store is suspect.
        if (m_check) {
            Statement check(m_connection, QStringLiteral("PRAGMA quick_check(1)"));
            QSqlQuery &query = check.run();
            const QString verdict = query.next() ? query.value(0).toString() : QString();
            if (verdict != QLatin1String("ok"))
                throw HistoryError(HistoryError::Kind::Damaged, QStringLiteral("推送记录文件检查未通过: ") + verdict);
        }
        upgradeSchema();
        keepLog(0);
        m_check = false;
    };
    try {
        attempt();
        return {};
    } catch (const HistoryError &e) {
        close();
        // Only a file SQLite finds damaged is moved aside; a busy or newer one is left for the next attempt.
        if (e.kind() != HistoryError::Kind::Damaged || !QFileInfo::exists(location.filePath))
            throw;
        const QString aside = moveAside(location.filePath, e.message());
        attempt();
        return { QString(QStringLiteral(" 推送记录文件已损坏(") + e.message() + QStringLiteral("),已改名为")
            + QFileInfo(aside).fileName() + QStringLiteral("(连同其-wal和-shm文件),已新建推送记录!")) };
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
        throw HistoryError(HistoryError::Kind::Failed,
            QStringLiteral("推送记录服务器连接失败(") + location.displayName() + QStringLiteral("): ") + reason);
    }
    try {
        upgradeSchema();
    } catch (...) {
        close();
        throw;
    }
}

int HistoryDatabase::latestSchemaVersion()
{
    return schemaSteps().back().version;
}

int HistoryDatabase::schemaVersion()
{
    {
        Statement exists(m_connection,
            m_postgres ? QStringLiteral("SELECT to_regclass('schema_version') IS NOT NULL")
                       : QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                        "AND name = 'schema_version')"));
        QSqlQuery &query = exists.run();
        if (!query.next() || !query.value(0).toBool())
            return 0;
    }
    Statement version(m_connection, QStringLiteral("SELECT MAX(version) FROM schema_version"));
    QSqlQuery &query = version.run();
    return query.next() ? query.value(0).toInt() : 0;
}

void HistoryDatabase::upgradeSchema()
{
    const int latest = latestSchemaVersion();
    const auto refuseNewer = [latest](int version) {
        if (version > latest)
            throw HistoryError(HistoryError::Kind::TooNew,
                QStringLiteral(
                    "推送记录的格式(第%1版)比本程序使用的(第%2版)新,本程序不能读写它,请先把本程序更新到最新版本")
                    .arg(version)
                    .arg(latest));
    };
    // Most opens find the store up to date: a read, without waiting for the write lock.
    int version = schemaVersion();
    refuseNewer(version);
    if (version == latest)
        return;
    // Programs starting together take turns at changing the tables; on PostgreSQL the lock is the session's, taken
    // before the transaction and given back after it.
    if (m_postgres)
        Statement(m_connection, QStringLiteral("SELECT pg_advisory_lock(?)")).bind(SchemaLockKey).run();
    try {
        Transaction transaction(m_connection);
        version = schemaVersion();
        refuseNewer(version);
        if (version < latest) {
            execute(
                m_connection, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
            for (const SchemaStep &step : schemaSteps()) {
                if (step.version <= version)
                    continue;
                for (const char *sql : m_postgres ? step.postgres : step.sqlite)
                    execute(m_connection, QLatin1String(sql));
            }
            execute(m_connection, QStringLiteral("DELETE FROM schema_version"));
            Statement(m_connection, QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"))
                .bind(latest)
                .run();
            transaction.commit();
        }
    } catch (...) {
        if (m_postgres)
            QSqlQuery(QSqlDatabase::database(m_connection, false))
                .exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(SchemaLockKey));
        throw;
    }
    if (m_postgres)
        Statement(m_connection, QStringLiteral("SELECT pg_advisory_unlock(?)")).bind(SchemaLockKey).run();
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
        throw HistoryError(HistoryError::Kind::Failed, QStringLiteral("推送记录读写失败: 没有站点编号"));
    const qint64 id = site.value(0).toLongLong();
    site.finish(); // a statement still stepping would hold the commit back
    if (!accepted.isEmpty()) {
        Statement(prepared(QStringLiteral("INSERT INTO accepted (site_id, url_key, url, first_accepted, times) "
                                          "SELECT CAST(? AS BIGINT), ")
                      + urlKey(m_postgres, QStringLiteral("j.value")) + QStringLiteral(", ")
                      + urlKept(m_postgres, QStringLiteral("j.value")) + QStringLiteral(", CAST(? AS BIGINT), 1 FROM ")
                      + urlTable(m_postgres)
                      + QStringLiteral(
                          " WHERE true ON CONFLICT (site_id, url_key) DO UPDATE SET times = accepted.times + 1")))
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
    const QString sql = QStringLiteral("SELECT ") + (m_postgres ? QStringLiteral("j.key - 1") : QStringLiteral("j.key"))
        + QStringLiteral(" FROM ") + urlTable(m_postgres)
        + QStringLiteral(" WHERE EXISTS (SELECT 1 FROM accepted a WHERE a.site_id = CAST(? AS BIGINT) "
                         "AND a.url_key = ")
        + urlKey(m_postgres, QStringLiteral("j.value")) + QStringLiteral(")");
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
                       "WHERE a.url_key = (SELECT ")
            + urlKey(m_postgres, QStringLiteral("u.value"))
            + QStringLiteral(" FROM (SELECT CAST(? AS TEXT) AS value) u) ORDER BY s.name"));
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
            "SELECT COALESCE(url, url_key) AS full_url, first_accepted, times FROM accepted WHERE site_id = ? "
            "ORDER BY first_accepted, full_url"));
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

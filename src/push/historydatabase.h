#pragma once

#include "common/apperror.h"
#include "push/historylocation.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// One push request as the history keeps it.
struct HistoryRecord {
    QString site;
    QDateTime time;
    QString interfaceName; // the API URL without its token
    QString endpointKind;
    int urlsSent = 0;
    int status = 0;
    std::optional<qint64> success;
    std::optional<qint64> remain;
    QString message; // the service's own message
    QString error; // what went wrong, empty for a request the service took
    QStringList accepted; // the URLs the service accepted
};

struct SiteSummary {
    QString site;
    qint64 accepted = 0;
    QDateTime lastPush;
    std::optional<qint64> lastRemain;
    QString lastError;
};

struct DayFigures {
    QDate day;
    qint64 accepted = 0;
    std::optional<qint64> remain; // the last remaining quota the service reported that day
};

struct AcceptedUrl {
    QString site;
    QString url;
    QDateTime firstAccepted;
    qint64 times = 0;
};

// Why the store failed; the kind decides what the program does about it.
class HistoryError : public AppError {
public:
    enum class Kind {
        Failed, // any other failure: reported, and tried again later
        Busy, // another program held the store longer than the wait: nothing is wrong with it
        Damaged, // SQLite found the file is no database or is corrupt
        TooNew, // a newer program has changed the tables: this one may not write them
    };
    HistoryError(Kind kind, QString message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The push history on one Qt SQL connection: an SQLite file or a PostgreSQL server. Used from one thread only,
// the one that opened it. Every failure throws HistoryError.
class HistoryDatabase {
public:
    explicit HistoryDatabase(QString connectionName);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase &) = delete;
    HistoryDatabase &operator=(const HistoryDatabase &) = delete;

    // Opens the store, creates its tables when missing and brings older tables up to this program's schema, in
    // one transaction. A file that SQLite finds damaged (no database, corrupt, or failing the quick check that
    // checkOnNextOpen() asks for) is moved aside with the time in its name, together with its
    // "-wal" and "-shm" files, and a fresh one takes its place; the returned lines say so for the run log. A store
    // that is only busy, or whose schema is newer than this program's, is left as it is (HistoryError).
    QStringList open(const HistoryLocation &location);
    bool isOpen() const;
    void close();
    // Has the next opening of an SQLite file run its quick check first (after SQLite reported it corrupt in use):
    // a file that fails it is moved aside. Every opening checks what it reads itself.
    void checkOnNextOpen() { m_check = true; }

    // Records one request and the URLs it got accepted, in one transaction.
    void record(const HistoryRecord &record);
    // The positions in urls of the URLs already accepted for the site.
    QList<int> acceptedAmong(const QString &site, const QStringList &urls);
    QList<SiteSummary> sites();
    // The figures of the count days up to and including last, one entry per day, oldest first.
    QList<DayFigures> days(const QString &site, QDate last, int count);
    // Where and when the URL was accepted, one entry per site.
    QList<AcceptedUrl> lookup(const QString &url);
    QList<AcceptedUrl> acceptedUrls(const QString &site);
    void clearSite(const QString &site);

    // The schema version this program writes; a store with a higher one is refused.
    static int latestSchemaVersion();

private:
    QStringList openFile(const HistoryLocation &location);
    void openServer(const HistoryLocation &location);
    void upgradeSchema();
    int schemaVersion();
    std::optional<qint64> siteId(const QString &site);
    // The statement of sql, prepared on the first use and kept until the connection closes.
    QSqlQuery &prepared(const QString &sql);

    QString m_connection;
    std::map<QString, QSqlQuery> m_prepared; // a node stays where it is while others are added
    bool m_postgres = false;
    bool m_check = false;
};

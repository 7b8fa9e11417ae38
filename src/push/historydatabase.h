#pragma once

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

// The push history on one Qt SQL connection: an SQLite file or a PostgreSQL server. Used from one thread only,
// the one that opened it. Every failure throws AppError.
class HistoryDatabase {
public:
    explicit HistoryDatabase(QString connectionName);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase &) = delete;
    HistoryDatabase &operator=(const HistoryDatabase &) = delete;

    // Opens the store and creates its tables when missing. A file that is no usable store is renamed with the
    // time and a fresh one takes its place; the returned lines say so for the run log.
    QStringList open(const HistoryLocation &location);
    bool isOpen() const;
    void close();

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

private:
    QStringList openFile(const HistoryLocation &location);
    void openServer(const HistoryLocation &location);
    void createSchema();
    std::optional<qint64> siteId(const QString &site);
    // The statement of sql, prepared on the first use and kept until the connection closes.
    QSqlQuery &prepared(const QString &sql);

    QString m_connection;
    std::map<QString, QSqlQuery> m_prepared; // a node stays where it is while others are added
    bool m_postgres = false;
};

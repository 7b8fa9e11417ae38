#pragma once

#include "push/historydatabase.h"
#include "status/runnerstatus.h"

#include <QByteArray>
#include <QDateTime>

// The status API's answers, rendered from one snapshot. Times are ISO 8601 in UTC; a figure not known is null.

// /api/status: the runner and one entry per interface.
QByteArray statusJson(const RunnerStatus &status, const QDateTime &now, qint64 lastLogLine);

// The sites of the interfaces, each once, in the order their first interface comes.
struct SiteEntry {
    QString site;
    QString label;
    QStringList engines;
    int interfaces = 0;
    qint64 acceptedToday = 0;
    qint64 acceptedTotal = 0;
    std::optional<qint64> quotaRemaining; // the most recent report of any of its interfaces
    QDateTime lastSuccessAt;
    QString lastError; // the most recent error of any of its interfaces
};
QList<SiteEntry> siteEntries(const RunnerStatus &status);

// /api/sites: page (from 1) of size sites.
QByteArray sitesJson(const QList<SiteEntry> &sites, int page, int size);
// /api/site: one site's days.
QByteArray siteDaysJson(const SiteEntry &site, const QList<DayFigures> &days);
// /api/log
QByteArray logJson(const LogTail &tail);
// An error answer: {"error": message}
QByteArray errorJson(const QString &message);

#include "statusmetrics.h"

#include <QMap>

#include <utility>

namespace {
using SeriesKey = std::pair<QString, QString>; // site, engine

struct Series {
    QMap<QString, qint64> requests;
    qint64 sent = 0;
    qint64 accepted = 0;
    std::optional<qint64> quota;
    QDateTime quotaAt;
    QDateTime lastSuccess;
};

QByteArray labelValue(const QString &value)
{
    QByteArray escaped;
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return '"' + escaped + '"';
}

QByteArray labels(const SeriesKey &key)
{
    return "site=" + labelValue(key.first) + ",engine=" + labelValue(key.second);
}

void family(QByteArray &out, const char *name, const char *type, const char *help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + '\n';
    out += QByteArray("# TYPE ") + name + ' ' + type + '\n';
}
} // namespace

QByteArray prometheusMetrics(const RunnerStatus &status)
{
    QMap<SeriesKey, Series> series;
    for (const InterfaceStatus &entry : status.interfaces) {
        Series &s = series[{ entry.site, entry.engine }];
        for (auto it = entry.requests.cbegin(); it != entry.requests.cend(); ++it)
            s.requests[it.key()] += it.value();
        s.sent += entry.urlsSent;
        s.accepted += entry.urlsAccepted;
        if (entry.quotaRemaining && (!s.quota || entry.lastSuccessAt >= s.quotaAt)) {
            s.quota = entry.quotaRemaining;
            s.quotaAt = entry.lastSuccessAt;
        }
        if (entry.lastSuccessAt.isValid() && entry.lastSuccessAt > s.lastSuccess)
            s.lastSuccess = entry.lastSuccessAt;
    }

    QByteArray out;
    family(out, "morvello_up", "gauge", "Whether the runner is up.");
    out += "morvello_up 1\n";
    family(out, "morvello_start_time_seconds", "gauge", "Start time of the runner since the Unix epoch in seconds.");
    out += "morvello_start_time_seconds " + QByteArray::number(status.started.toSecsSinceEpoch()) + '\n';
    family(out, "morvello_interfaces", "gauge", "Interfaces the runner walks.");
    out += "morvello_interfaces " + QByteArray::number(status.interfaces.size()) + '\n';

    family(out, "morvello_requests_total", "counter",
        "Push requests since the runner started, by reply status (error: no reply).");
    for (auto it = series.cbegin(); it != series.cend(); ++it) {
        for (auto r = it->requests.cbegin(); r != it->requests.cend(); ++r)
            out += "morvello_requests_total{" + labels(it.key()) + ",status=" + labelValue(r.key()) + "} "
                + QByteArray::number(r.value()) + '\n';
    }
    family(out, "morvello_urls_sent_total", "counter", "URLs sent since the runner started.");
    for (auto it = series.cbegin(); it != series.cend(); ++it)
        out += "morvello_urls_sent_total{" + labels(it.key()) + "} " + QByteArray::number(it->sent) + '\n';
    family(out, "morvello_urls_accepted_total", "counter", "URLs the service accepted since the runner started.");
    for (auto it = series.cbegin(); it != series.cend(); ++it)
        out += "morvello_urls_accepted_total{" + labels(it.key()) + "} " + QByteArray::number(it->accepted) + '\n';
    family(out, "morvello_quota_remaining", "gauge", "Remaining daily quota as the service last reported it.");
    for (auto it = series.cbegin(); it != series.cend(); ++it) {
        if (it->quota)
            out += "morvello_quota_remaining{" + labels(it.key()) + "} " + QByteArray::number(*it->quota) + '\n';
    }
    family(out, "morvello_last_success_timestamp_seconds", "gauge",
        "Time of the last successful push since the Unix epoch in seconds.");
    for (auto it = series.cbegin(); it != series.cend(); ++it) {
        if (it->lastSuccess.isValid())
            out += "morvello_last_success_timestamp_seconds{" + labels(it.key()) + "} "
                + QByteArray::number(it->lastSuccess.toSecsSinceEpoch()) + '\n';
    }
    return out;
}

#include "statusjson.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
QJsonValue timeValue(const QDateTime &when)
{
    if (!when.isValid())
        return QJsonValue::Null;
    return when.toUTC().toString(Qt::ISODate);
}

QJsonValue optionalValue(const std::optional<qint64> &value)
{
    if (!value)
        return QJsonValue::Null;
    return *value;
}

QJsonValue textValue(const QString &text)
{
    if (text.isEmpty())
        return QJsonValue::Null;
    return text;
}

QJsonObject interfaceObject(const InterfaceStatus &entry, int index)
{
    QJsonObject requests;
    for (auto it = entry.requests.cbegin(); it != entry.requests.cend(); ++it)
        requests.insert(it.key(), it.value());
    return {
        { QStringLiteral("index"), index },
        { QStringLiteral("interface"), entry.interfaceName },
        { QStringLiteral("site"), entry.site },
        { QStringLiteral("label"), entry.label },
        { QStringLiteral("engine"), entry.engine },
        { QStringLiteral("listSize"), entry.listSize },
        { QStringLiteral("done"), entry.done },
        { QStringLiteral("acceptedToday"), entry.acceptedToday },
        { QStringLiteral("acceptedTotal"), entry.acceptedTotal },
        { QStringLiteral("quotaRemaining"), optionalValue(entry.quotaRemaining) },
        { QStringLiteral("lastStatus"), entry.lastStatus == 0 ? QJsonValue(QJsonValue::Null) : entry.lastStatus },
        { QStringLiteral("lastMessage"), textValue(entry.lastMessage) },
        { QStringLiteral("next"), textValue(entry.next) },
        { QStringLiteral("nextAt"), timeValue(entry.nextAt) },
        { QStringLiteral("lastError"), textValue(entry.lastError) },
        { QStringLiteral("lastErrorAt"), timeValue(entry.lastErrorAt) },
        { QStringLiteral("lastSuccessAt"), timeValue(entry.lastSuccessAt) },
        { QStringLiteral("requests"), requests },
        { QStringLiteral("urlsSent"), entry.urlsSent },
        { QStringLiteral("urlsAccepted"), entry.urlsAccepted },
    };
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
} // namespace

QByteArray statusJson(const RunnerStatus &status, const QDateTime &now, qint64 lastLogLine)
{
    QJsonArray interfaces;
    qint64 acceptedToday = 0;
    qint64 acceptedTotal = 0;
    int withErrors = 0;
    for (int i = 0; i < status.interfaces.size(); ++i) {
        const InterfaceStatus &entry = status.interfaces.at(i);
        interfaces.append(interfaceObject(entry, i));
        acceptedToday += entry.acceptedToday;
        acceptedTotal += entry.acceptedTotal;
        if (!entry.lastError.isEmpty())
            ++withErrors;
    }
    const QJsonObject totals {
        { QStringLiteral("interfaces"), static_cast<qint64>(status.interfaces.size()) },
        { QStringLiteral("acceptedToday"), acceptedToday },
        { QStringLiteral("acceptedTotal"), acceptedTotal },
        { QStringLiteral("withErrors"), withErrors },
    };
    return compact({
        { QStringLiteral("started"), timeValue(status.started) },
        { QStringLiteral("now"), timeValue(now) },
        { QStringLiteral("current"), status.current },
        { QStringLiteral("logLast"), lastLogLine },
        { QStringLiteral("totals"), totals },
        { QStringLiteral("interfaces"), interfaces },
    });
}

QList<SiteEntry> siteEntries(const RunnerStatus &status)
{
    QList<SiteEntry> sites;
    QHash<QString, qsizetype> position;
    QHash<QString, QDateTime> quotaAt;
    QHash<QString, QDateTime> errorAt;
    for (const InterfaceStatus &entry : status.interfaces) {
        auto found = position.constFind(entry.site);
        if (found == position.constEnd()) {
            found = position.insert(entry.site, sites.size());
            sites.append(SiteEntry { entry.site, entry.label, {}, 0, 0, 0, {}, {}, {} });
        }
        SiteEntry &site = sites[*found];
        if (!site.engines.contains(entry.engine))
            site.engines.append(entry.engine);
        ++site.interfaces;
        site.acceptedToday += entry.acceptedToday;
        site.acceptedTotal += entry.acceptedTotal;
        // The quota is the service's latest word on the site: the newest reply that carried it.
        const QDateTime reportedAt = entry.lastSuccessAt;
        if (entry.quotaRemaining && (!site.quotaRemaining || reportedAt >= quotaAt.value(entry.site))) {
            site.quotaRemaining = entry.quotaRemaining;
            quotaAt.insert(entry.site, reportedAt);
        }
        if (entry.lastSuccessAt > site.lastSuccessAt)
            site.lastSuccessAt = entry.lastSuccessAt;
        if (!entry.lastError.isEmpty() && (site.lastError.isEmpty() || entry.lastErrorAt > errorAt.value(entry.site))) {
            site.lastError = entry.lastError;
            errorAt.insert(entry.site, entry.lastErrorAt);
        }
    }
    return sites;
}

QByteArray sitesJson(const QList<SiteEntry> &sites, int page, int size)
{
    QJsonArray entries;
    const qint64 first = static_cast<qint64>(page - 1) * size;
    for (qint64 i = first; i < sites.size() && i < first + size; ++i) {
        const SiteEntry &site = sites.at(i);
        entries.append(QJsonObject {
            { QStringLiteral("site"), site.site },
            { QStringLiteral("label"), site.label },
            { QStringLiteral("engines"), QJsonArray::fromStringList(site.engines) },
            { QStringLiteral("interfaces"), site.interfaces },
            { QStringLiteral("acceptedToday"), site.acceptedToday },
            { QStringLiteral("acceptedTotal"), site.acceptedTotal },
            { QStringLiteral("quotaRemaining"), optionalValue(site.quotaRemaining) },
            { QStringLiteral("lastSuccessAt"), timeValue(site.lastSuccessAt) },
            { QStringLiteral("lastError"), textValue(site.lastError) },
        });
    }
    return compact({
        { QStringLiteral("page"), page },
        { QStringLiteral("size"), size },
        { QStringLiteral("total"), static_cast<qint64>(sites.size()) },
        { QStringLiteral("sites"), entries },
    });
}

QByteArray siteDaysJson(const SiteEntry &site, const QList<DayFigures> &days)
{
    QJsonArray entries;
    for (const DayFigures &day : days) {
        entries.append(QJsonObject {
            { QStringLiteral("day"), day.day.toString(Qt::ISODate) },
            { QStringLiteral("accepted"), day.accepted },
            { QStringLiteral("remain"), optionalValue(day.remain) },
        });
    }
    return compact({
        { QStringLiteral("site"), site.site },
        { QStringLiteral("label"), site.label },
        { QStringLiteral("days"), entries },
    });
}

QByteArray logJson(const LogTail &tail)
{
    QJsonArray lines;
    for (const LogLine &line : tail.lines)
        lines.append(QJsonObject { { QStringLiteral("n"), line.number }, { QStringLiteral("text"), line.text } });
    return compact({ { QStringLiteral("last"), tail.last }, { QStringLiteral("lines"), lines } });
}

QByteArray errorJson(const QString &message)
{
    return compact({ { QStringLiteral("error"), message } });
}

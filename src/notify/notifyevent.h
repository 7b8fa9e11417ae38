#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What an operator can be told about. The push run's outcomes name the first five; the runner the rest.
enum class NotifyEvent {
    TokenRefused,
    SiteRefused,
    QuotaSpent,
    IndexNowKeyRefused, // 403 or 422 from an IndexNow engine
    BatchGivenUp,
    StoreUnreachable,
    RunnerEnded,
    DailySummary,
    Test, // the test message of every webhook; no webhook asks for it
};

namespace NotifyEvents {
// The events a webhook may ask for.
QList<NotifyEvent> all();
// The event's name in a plain JSON message: English camelCase.
QString key(NotifyEvent event);
// The event's name as "通知.ini" spells it and messages show it.
QString name(NotifyEvent event);
// An event by its name, ignoring spaces and case; "全部" is not an event and gives nothing.
std::optional<NotifyEvent> fromName(QStringView name);
} // namespace NotifyEvents

// One event as reported: what, for which site (empty when it concerns no site), the details, and when.
struct NotifyItem {
    NotifyEvent event = NotifyEvent::RunnerEnded;
    QString site;
    QString text;
    QDateTime time;
};

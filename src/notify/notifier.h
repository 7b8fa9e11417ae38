#pragma once

#include "notifyevent.h"
#include "webhook.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
struct HttpResult;

// Delivers events to the webhooks that want them, in the background: report() returns at once and a push never
// waits for a robot. The same event for the same site goes out at most once an hour; each webhook gets at most
// MaxPerMinute messages a minute, the last of which folds together whatever is still waiting; a delivery that failed
// for want of an answer, a server error or the receiver's rate limit is tried again later, MaxTries times in all.
class Notifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Notifier)

public:
    static constexpr int MaxPerMinute = 20; // the group robots' own limit
    static constexpr int MaxTries = 5;
    static constexpr int RepeatSeconds = 60 * 60;

    explicit Notifier(QList<Webhook> webhooks, QObject *parent = nullptr);
    ~Notifier() override;

    void report(NotifyEvent event, const QString &site, const QString &text);
    // Where the daily summary's lines come from (one line per site); asked when a webhook's summary time comes.
    void setSummarySource(std::function<QStringList()> source);

    // Messages not yet delivered nor given up, over all webhooks.
    int pendingCount() const;
    // Seconds before the try after the given number of failed tries.
    static int retryDelaySeconds(int failedTries);

Q_SIGNALS:
    // A line for the run log about a delivery that failed: it names the webhook, never its address or secret.
    void logLine(const QString &line);
    void deliveryFinished(const QString &webhook, bool delivered, const QString &detail);
    // Nothing is waiting any more: what was reported is delivered or given up.
    void idle();

private:
    struct Channel;
    void pump(size_t index);
    void poll();
    void sendSummaries();
    void finished(size_t index, const HttpResult &result);

    std::vector<std::unique_ptr<Channel>> m_channels;
    QHash<QString, QDateTime> m_lastReported; // by event and site
    QHash<QString, int> m_suppressed; // reports left out since the last one that went
    std::function<QStringList()> m_summarySource;
    QTimer *m_pollTimer = nullptr;
};

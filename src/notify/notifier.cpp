#include "notifier.h"

#include "common/clock.h"
#include "common/httpclient.h"
#include "common/timerintervals.h"
#include "webhookformat.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <utility>

Q_LOGGING_CATEGORY(lcNotify, "morvello.notify", QtWarningMsg)

struct Notifier::Channel {
    Webhook hook;
    QList<QDateTime> sent; // when each request of the last minute went
    QList<NotifyItem> waiting; // reported, not yet sent
    QList<NotifyItem> current; // the message in flight or to try again
    int tries = 0; // of the current message
    QDateTime retryAt;
    bool inFlight = false;
    QDate summaryDone;

    int pending() const { return int(waiting.size()) + (current.isEmpty() ? 0 : 1); }
};

Notifier::Notifier(QList<Webhook> webhooks, QObject *parent)
    : QObject(parent)
{
    const QDateTime now = Clock::now();
    for (Webhook &hook : webhooks) {
        auto channel = std::make_unique<Channel>();
        // A summary time already past when the program starts waits for tomorrow.
        if (hook.summaryTime.isValid() && now.time() >= hook.summaryTime)
            channel->summaryDone = now.date();
        channel->hook = std::move(hook);
        m_channels.push_back(std::move(channel));
    }
    if (m_channels.empty())
        return;
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &Notifier::poll);
    m_pollTimer->start(Clock::scaled(TimerInterval::NotifyPollMs));
}

Notifier::~Notifier() = default;

void Notifier::report(NotifyEvent event, const QString &site, const QString &text)
{
    const QDateTime now = Clock::now();
    const QString key = NotifyEvents::key(event) + QLatin1Char('\n') + site;
    const auto last = m_lastReported.constFind(key);
    if (last != m_lastReported.constEnd() && last->secsTo(now) >= 0 && last->secsTo(now) < RepeatSeconds) {
        ++m_suppressed[key];
        return;
    }
    m_lastReported.insert(key, now);
    NotifyItem item { event, site, text, now };
    if (const int left = m_suppressed.take(key); left > 0)
        item.text += QStringLiteral(" (上次通知后又出现%1次)").arg(left);
    for (size_t i = 0; i < m_channels.size(); ++i) {
        if (!m_channels[i]->hook.wants(event))
            continue;
        m_channels[i]->waiting.append(item);
        pump(i);
    }
}

void Notifier::setSummarySource(std::function<QStringList()> source)
{
    m_summarySource = std::move(source);
}

int Notifier::pendingCount() const
{
    int count = 0;
    for (const auto &channel : m_channels)
        count += channel->pending();
    return count;
}

int Notifier::retryDelaySeconds(int failedTries)
{
    static constexpr int delays[] = { 10, 30, 60, 300 };
    return delays[std::clamp(failedTries - 1, 0, int(std::size(delays)) - 1)];
}

void Notifier::pump(size_t index)
{
    Channel &channel = *m_channels[index];
    if (channel.inFlight)
        return;
    const QDateTime now = Clock::now();
    while (!channel.sent.isEmpty() && channel.sent.first().secsTo(now) >= 60)
        channel.sent.removeFirst();
    const qsizetype room = MaxPerMinute - channel.sent.size();
    if (room <= 0)
        return;
    QList<NotifyItem> items;
    if (!channel.current.isEmpty()) {
        // What came later waits behind the message that failed, so the group reads events in order.
        if (now < channel.retryAt)
            return;
        items = channel.current;
    } else if (channel.waiting.isEmpty()) {
        return;
    } else if (room == 1) {
        items = std::exchange(channel.waiting, {}); // the minute's last message carries all that waits
        channel.tries = 0;
    } else {
        items.append(channel.waiting.takeFirst());
        channel.tries = 0;
    }
    channel.inFlight = true;
    channel.sent.append(now);
    ++channel.tries;
    channel.current = items;
    HttpClient::send(webhookRequest(channel.hook, items, now), this,
        [this, index](const HttpResult &result) { finished(index, result); });
}

void Notifier::finished(size_t index, const HttpResult &result)
{
    Channel &channel = *m_channels[index];
    channel.inFlight = false;
    const DeliveryResult outcome = readWebhookReply(channel.hook.format, result);
    qCDebug(lcNotify) << channel.hook.name << outcome.detail;
    Q_EMIT deliveryFinished(channel.hook.name, outcome.delivered, outcome.detail);
    if (outcome.delivered) {
        channel.current.clear();
    } else if (outcome.retry && channel.tries < MaxTries) {
        const int delay = retryDelaySeconds(channel.tries);
        channel.retryAt = Clock::now().addSecs(delay);
        Q_EMIT logLine(
            QStringLiteral("通知发送失败(%1): %2, %3秒后重试").arg(channel.hook.name, outcome.detail).arg(delay));
    } else {
        Q_EMIT logLine(QStringLiteral("通知发送失败(%1): %2, 已放弃此条通知").arg(channel.hook.name, outcome.detail));
        channel.current.clear();
    }
    pump(index);
    if (pendingCount() == 0)
        Q_EMIT idle();
}

void Notifier::poll()
{
    sendSummaries();
    for (size_t i = 0; i < m_channels.size(); ++i)
        pump(i);
}

void Notifier::sendSummaries()
{
    const QDateTime now = Clock::now();
    for (size_t i = 0; i < m_channels.size(); ++i) {
        Channel &channel = *m_channels[i];
        if (!channel.hook.summaryTime.isValid() || channel.summaryDone == now.date()
            || now.time() < channel.hook.summaryTime)
            continue;
        channel.summaryDone = now.date();
        QStringList lines = m_summarySource ? m_summarySource() : QStringList();
        if (lines.isEmpty())
            lines.append(QStringLiteral("没有站点的推送数据"));
        channel.waiting.append(NotifyItem {
            NotifyEvent::DailySummary, now.date().toString(Qt::ISODate), lines.join(QLatin1Char('\n')), now });
        pump(i);
    }
}

#include "notifytest.h"

#include "common/clock.h"
#include "common/httpclient.h"
#include "webhookformat.h"

QStringList testNotify(const QList<Webhook> &webhooks)
{
    if (webhooks.isEmpty())
        return { QStringLiteral("通知测试: 没有可用的接收方") };
    QStringList lines;
    for (const Webhook &hook : webhooks) {
        const QDateTime now = Clock::now();
        const NotifyItem item { NotifyEvent::Test, QString(),
            QStringLiteral("这是一条测试消息, 收到即表示通知设置可用"), now };
        const DeliveryResult outcome
            = readWebhookReply(hook.format, HttpClient::fetch(webhookRequest(hook, { item }, now)));
        lines.append(
            QStringLiteral("通知测试(%1): %2, %3")
                .arg(hook.name, outcome.delivered ? QStringLiteral("成功") : QStringLiteral("失败"), outcome.detail));
    }
    return lines;
}

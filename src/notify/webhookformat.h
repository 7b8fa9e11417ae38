#pragma once

#include "common/httpclient.h"
#include "notifyevent.h"
#include "webhook.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace WebhookFormats {
// The format's name as "通知.ini" spells it.
QString name(WebhookFormat format);
QStringList names();
// A format by its Chinese or English name, ignoring case.
std::optional<WebhookFormat> fromName(QStringView name);
} // namespace WebhookFormats

// DingTalk's signature: HMAC-SHA256 of "timestamp\nsecret" keyed by the secret, in Base64 (not yet URL-encoded);
// the timestamp in milliseconds.
QByteArray dingTalkSign(const QString &secret, qint64 timestampMs);
// Feishu's signature: HMAC-SHA256 of the empty message keyed by "timestamp\nsecret", in Base64; the timestamp in
// seconds.
QByteArray feishuSign(const QString &secret, qint64 timestampSeconds);

// The text a person reads: one event, or several folded into one message.
QString notifyMessageText(const QList<NotifyItem> &items);

// The request that delivers items to the webhook in its format, signed at now when the webhook has a secret.
HttpRequest webhookRequest(const Webhook &hook, const QList<NotifyItem> &items, const QDateTime &now);

// What became of one delivery.
struct DeliveryResult {
    bool delivered = false;
    bool retry = false; // worth trying again later: no answer, a server error, or the receiver's own rate limit
    QString detail; // status or reason, for the log: never the URL or the secret
};
DeliveryResult readWebhookReply(WebhookFormat format, const HttpResult &result);

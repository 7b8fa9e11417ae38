#include "webhookformat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QUrl>

namespace {
struct FormatName {
    WebhookFormat format;
    const char16_t *name;
    const char *alias;
};
constexpr FormatName formatNames[] = {
    { WebhookFormat::Json, u"json", "json" },
    { WebhookFormat::DingTalk, u"钉钉", "dingtalk" },
    { WebhookFormat::WeCom, u"企业微信", "wecom" },
    { WebhookFormat::Feishu, u"飞书", "feishu" },
};

// The robots' own "too many messages" codes (DingTalk 130101, WeCom 45009): worth a later try.
bool isRobotRateLimit(WebhookFormat format, qint64 code)
{
    return (format == WebhookFormat::DingTalk && code == 130101) || (format == WebhookFormat::WeCom && code == 45009);
}

QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString headline(const NotifyItem &item)
{
    QString line = NotifyEvents::name(item.event);
    if (!item.site.isEmpty())
        line += QLatin1Char(' ') + item.site;
    return line;
}

// A network error text may hold the address it was sent to, which holds the robot's token.
QString withoutAddresses(QString text)
{
    static const QRegularExpression address(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.-]*://\S*)"));
    return text.replace(address, QStringLiteral("(地址)"));
}

// The most text, in UTF-8 bytes, a robot takes in one text message (WeCom 2048; DingTalk and Feishu take about 20 KB
// of request), with room for the note that lines were left out.
qsizetype maxTextBytes(WebhookFormat format)
{
    switch (format) {
    case WebhookFormat::WeCom:
        return 2048;
    case WebhookFormat::DingTalk:
    case WebhookFormat::Feishu:
        return 18000;
    case WebhookFormat::Json:
        break;
    }
    return 0;
}

// Whole lines from the start that fit max bytes, and a note of how many were left out.
QString cutToFit(const QString &text, qsizetype max)
{
    if (max <= 0 || text.toUtf8().size() <= max)
        return text;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const qsizetype budget = max - 64; // the note
    QString kept;
    qsizetype used = 0;
    qsizetype count = 0;
    for (const QString &line : lines) {
        const qsizetype size = line.toUtf8().size() + 1;
        if (used + size > budget)
            break;
        kept += line + QLatin1Char('\n');
        used += size;
        ++count;
    }
    return kept + QStringLiteral("……(消息过长, 其余%1行未列出)").arg(lines.size() - count);
}

QJsonObject textMessage(WebhookFormat format, const QString &fullText)
{
    const QString text = cutToFit(fullText, maxTextBytes(format));
    if (format == WebhookFormat::Feishu)
        return { { QStringLiteral("msg_type"), QStringLiteral("text") },
            { QStringLiteral("content"), QJsonObject { { QStringLiteral("text"), text } } } };
    // DingTalk and WeCom share the text message's shape.
    return { { QStringLiteral("msgtype"), QStringLiteral("text") },
        { QStringLiteral("text"), QJsonObject { { QStringLiteral("content"), text } } } };
}

QJsonObject plainMessage(const QList<NotifyItem> &items, const QString &text, const QDateTime &now)
{
    QJsonArray events;
    for (const NotifyItem &item : items) {
        events.append(QJsonObject { { QStringLiteral("event"), NotifyEvents::key(item.event) },
            { QStringLiteral("name"), NotifyEvents::name(item.event) }, { QStringLiteral("site"), item.site },
            { QStringLiteral("text"), item.text },
            { QStringLiteral("time"), item.time.toOffsetFromUtc(item.time.offsetFromUtc()).toString(Qt::ISODate) } });
    }
    return { { QStringLiteral("source"), QStringLiteral("Morvello") },
        { QStringLiteral("time"), now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate) },
        { QStringLiteral("text"), text }, { QStringLiteral("events"), events } };
}
} // namespace

QString WebhookFormats::name(WebhookFormat format)
{
    for (const FormatName &f : formatNames) {
        if (f.format == format)
            return QString::fromUtf16(f.name);
    }
    return {};
}

QStringList WebhookFormats::names()
{
    QStringList list;
    for (const FormatName &f : formatNames)
        list.append(QString::fromUtf16(f.name));
    return list;
}

std::optional<WebhookFormat> WebhookFormats::fromName(QStringView name)
{
    const QStringView wanted = name.trimmed();
    for (const FormatName &f : formatNames) {
        if (wanted.compare(QString::fromUtf16(f.name), Qt::CaseInsensitive) == 0
            || wanted.compare(QLatin1String(f.alias), Qt::CaseInsensitive) == 0)
            return f.format;
    }
    return std::nullopt;
}

QByteArray dingTalkSign(const QString &secret, qint64 timestampMs)
{
    const QByteArray key = secret.toUtf8();
    const QByteArray stringToSign = QByteArray::number(timestampMs) + '\n' + key;
    return QMessageAuthenticationCode::hash(stringToSign, key, QCryptographicHash::Sha256).toBase64();
}

QByteArray feishuSign(const QString &secret, qint64 timestampSeconds)
{
    const QByteArray key = QByteArray::number(timestampSeconds) + '\n' + secret.toUtf8();
    return QMessageAuthenticationCode::hash(QByteArray(), key, QCryptographicHash::Sha256).toBase64();
}

QString notifyMessageText(const QList<NotifyItem> &items)
{
    const QString brand = QStringLiteral("【Morvello】");
    if (items.size() == 1) {
        const NotifyItem &item = items.first();
        QString text = brand + headline(item) + QLatin1Char('\n');
        if (!item.text.isEmpty())
            text += item.text + QLatin1Char('\n');
        return text + QStringLiteral("时间: ") + timeText(item.time);
    }
    QString text = brand + QStringLiteral("%1条通知").arg(items.size());
    for (const NotifyItem &item : items) {
        text += QStringLiteral("\n- ") + item.time.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ')
            + headline(item);
        if (!item.text.isEmpty())
            text += QStringLiteral(": ") + item.text;
    }
    return text;
}

HttpRequest webhookRequest(const Webhook &hook, const QList<NotifyItem> &items, const QDateTime &now)
{
    const QString text = notifyMessageText(items);
    HttpRequest request;
    request.method = "POST";
    request.url = hook.url;
    request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json; charset=utf-8"));
    request.timeoutMs = 15000;
    request.deadlineMs = 30000; // a receiver that trickles its answer must not hold the next message for long
    request.maxBodyBytes = 64 * 1024; // the robots answer a few bytes of JSON
    request.followRedirects = false; // a redirect would carry the signed address elsewhere
    QJsonObject body
        = hook.format == WebhookFormat::Json ? plainMessage(items, text, now) : textMessage(hook.format, text);
    if (!hook.secret.isEmpty() && hook.format == WebhookFormat::DingTalk) {
        const qint64 ms = now.toMSecsSinceEpoch();
        const QString sign
            = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(dingTalkSign(hook.secret, ms))));
        request.url += (hook.url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?'))
            + QStringLiteral("timestamp=") + QString::number(ms) + QStringLiteral("&sign=") + sign;
    } else if (!hook.secret.isEmpty() && hook.format == WebhookFormat::Feishu) {
        const qint64 seconds = now.toSecsSinceEpoch();
        body.insert(QStringLiteral("timestamp"), QString::number(seconds));
        body.insert(QStringLiteral("sign"), QString::fromLatin1(feishuSign(hook.secret, seconds)));
    }
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

DeliveryResult readWebhookReply(WebhookFormat format, const HttpResult &result)
{
    DeliveryResult outcome;
    if (result.status < 0) {
        outcome.retry = !result.certificateRefused;
        outcome.detail = QStringLiteral("没有回复: ")
            + withoutAddresses(result.certificateRefused ? result.certificateError : result.error);
        return outcome;
    }
    outcome.detail = QStringLiteral("HTTP %1").arg(result.status);
    if (result.status < 200 || result.status >= 300) {
        outcome.retry = result.status >= 500 || result.status == 429;
        return outcome;
    }
    if (!result.error.isEmpty()) { // the reply broke off: whether the message was taken is unknown
        outcome.retry = true;
        outcome.detail += QStringLiteral(", 回复不完整: ") + withoutAddresses(result.error);
        return outcome;
    }
    if (format == WebhookFormat::Json) {
        outcome.delivered = true;
        return outcome;
    }
    // The robots answer 200 and say in the body whether they took the message.
    const QJsonObject reply = QJsonDocument::fromJson(result.body).object();
    const QString codeKey = format == WebhookFormat::Feishu
        ? (reply.contains(QStringLiteral("code")) ? QStringLiteral("code") : QStringLiteral("StatusCode"))
        : QStringLiteral("errcode");
    const QString messageKey = format == WebhookFormat::Feishu
        ? (reply.contains(QStringLiteral("msg")) ? QStringLiteral("msg") : QStringLiteral("StatusMessage"))
        : QStringLiteral("errmsg");
    if (!reply.contains(codeKey)) {
        outcome.detail += QStringLiteral(", 回复无法识别");
        return outcome;
    }
    const qint64 code = reply.value(codeKey).toInteger();
    if (code == 0) {
        outcome.delivered = true;
        return outcome;
    }
    outcome.retry = isRobotRateLimit(format, code);
    outcome.detail += QStringLiteral(", 错误码 %1: %2")
                          .arg(code)
                          .arg(withoutAddresses(reply.value(messageKey).toString().left(200)));
    return outcome;
}

#pragma once

#include "notifyevent.h"

#include <QSet>
#include <QString>
#include <QTime>

// The message shapes a webhook takes: a plain JSON object, or a group robot's text message.
enum class WebhookFormat { Json, DingTalk, WeCom, Feishu };

// One receiver of notifications, as "通知.ini" describes it. The URL and the secret are secrets: neither goes into a
// log line or an error text.
struct Webhook {
    QString name; // the file's section name, which messages and log lines use instead of the URL
    QString url;
    WebhookFormat format = WebhookFormat::Json;
    QString secret; // DingTalk's or Feishu's signing secret; empty when the robot does not sign
    QSet<NotifyEvent> events;
    QTime summaryTime; // when the daily summary goes out; invalid when the webhook wants none

    bool wants(NotifyEvent event) const { return events.contains(event); }
};

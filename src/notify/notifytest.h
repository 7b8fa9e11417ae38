#pragma once

#include "webhook.h"

#include <QList>
#include <QStringList>

// Sends one test message to every webhook, one after another, waiting for each, and says what became of each: one
// line per webhook with its name and the reply's status or the reason it failed (never the address or the secret).
QStringList testNotify(const QList<Webhook> &webhooks);

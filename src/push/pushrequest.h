#pragma once

#include "common/httpclient.h"

#include <QString>

// How long a push may wait for the connection and for each read.
inline constexpr int PushTimeoutMs = 10000;
// How long a whole push may take, however slowly the reply keeps coming.
inline constexpr int PushDeadlineMs = 60000;
// The service's answer is a few dozen bytes; anything past this is not its answer.
inline constexpr qint64 PushReplyMaxBytes = 1024 * 1024;

// One push as it goes to the link-submission service: a POST over HTTP/1.1 of the batch text, in the locale's
// encoding, as "text/plain" to the endpoint exactly as the interface file writes it.
HttpRequest makePushRequest(const QString &endpoint, const QString &batchText);

// The status the push log reports: the reply's status when a whole reply came or the service answered with an error
// status; -1 when no status line came or the reply broke off.
int pushReplyStatus(const HttpResult &result);

// Whether the service's answer is a failure in itself (no whole reply, or a status of 400 or more).
bool isPushRequestError(const HttpResult &result);

// The reply body as text, in the character set the reply declares (UTF-8 when it names none).
QString pushReplyText(const HttpResult &result);

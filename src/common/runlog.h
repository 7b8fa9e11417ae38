#pragma once

#include <QDateTime>
#include <QString>

// One run-log line: the short date, a space and the long time (the time left out at exactly midnight),
// directly followed by the message, which begins with its own space.
QString formatLogLine(const QDateTime &when, const QString &message);
QString logTimestamp(const QDateTime &when);

#include "runlog.h"

#include <QLocale>

namespace {
// The locale's long time format without a time-zone part.
QString longTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}
} // namespace

QString logTimestamp(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(when.time(), longTimeFormat(locale));
    return text;
}

QString formatLogLine(const QDateTime &when, const QString &message)
{
    return logTimestamp(when) + message;
}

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
    // A run writes several lines a second; the locale's formats are looked up and applied once for each second.
    struct Stamp {
        QDate date;
        QTime time;
        QString text;
    };
    thread_local Stamp last;
    const QDate date = when.date();
    const QTime time = when.time();
    const QTime second(time.hour(), time.minute(), time.second());
    // The first second of a day is left alone: its first instant is written without the time.
    const bool cached = time.isValid() && second != QTime(0, 0);
    if (cached && !last.text.isNull() && last.date == date && last.time == second)
        return last.text;
    const QLocale locale = QLocale::system();
    QString text = locale.toString(date, QLocale::ShortFormat);
    if (time != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(time, longTimeFormat(locale));
    if (cached)
        last = Stamp { date, second, text };
    return text;
}

QString formatLogLine(const QDateTime &when, const QString &message)
{
    return logTimestamp(when) + message;
}

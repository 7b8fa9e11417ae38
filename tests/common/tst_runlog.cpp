/*
 * Checks the log-line format: formatLogLine puts a date in the system locale's short format, a
 * space and a clock time in front of the message it is given, and logTimestamp returns that stamp
 * on its own. Each expected date is built with QLocale::system(), so the tests hold in any locale.
 * Because the rest of the clock text depends on the locale, the tests only look for a substring
 * such as "9:05:07". At exactly midnight the time part is left out and the stamp is the bare date.
 */
#include "common/runlog.h"

#include <QLocale>
#include <QTest>

class TestRunLog final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void line_dateSpaceTimeMessage();
    void line_midnight_leavesTimeOut();
    void line_eachInstantItsOwnStamp();
};

void TestRunLog::line_dateSpaceTimeMessage()
{
    // The hour has one digit and the minutes and seconds carry leading zeros, so the substring
    // check at the end passes whether the locale writes "9:05:07" or "09:05:07".
    const QDateTime when(QDate(2026, 12, 13), QTime(9, 5, 7));
    const QString date = QLocale::system().toString(when.date(), QLocale::ShortFormat);
    // The message brings its own leading space, so the line is the stamp followed directly by the
    // message with no separator added.
    const QString line = formatLogLine(when, QStringLiteral(" 本次推送完成!"));
    QVERIFY2(line.startsWith(date + QLatin1Char(' ')), qPrintable(line));
    QVERIFY(line.endsWith(QStringLiteral(" 本次推送完成!")));
    QVERIFY2(line.contains(QStringLiteral("9:05:07")), qPrintable(line));
    // The stamp shows local time with no "UTC" marker.
    QVERIFY2(!line.contains(QStringLiteral("UTC")), qPrintable(line));
}

void TestRunLog::line_midnight_leavesTimeOut()
{
    const QDateTime midnight(QDate(2026, 12, 13), QTime(0, 0));
    const QString date = QLocale::system().toString(midnight.date(), QLocale::ShortFormat);
    // At 00:00:00 the line is the date followed directly by the message, with no time between
    // them.
    QCOMPARE(formatLogLine(midnight, QStringLiteral(" x")), date + QStringLiteral(" x"));
    // One second later the time is there again.
    QVERIFY(formatLogLine(midnight.addSecs(1), QStringLiteral(" x")).contains(QStringLiteral(":01")));
}

// Lines come several a second: each still carries its own second, its own day, and the midnight rule.
void TestRunLog::line_eachInstantItsOwnStamp()
{
    // The 100 ms offset keeps the 800 ms step below within the same second (100 + 800 = 900 ms),
    // so milliseconds must not change the stamp.
    const QDateTime when(QDate(2026, 12, 13), QTime(9, 5, 7, 100));
    const QString first = logTimestamp(when);
    QCOMPARE(logTimestamp(when.addMSecs(800)), first);
    // One whole second later the seconds field changes from 07 to 08.
    QVERIFY2(
        logTimestamp(when.addSecs(1)).contains(QStringLiteral("9:05:08")), qPrintable(logTimestamp(when.addSecs(1))));
    const auto dateOf = [](const QDateTime &t) { return QLocale::system().toString(t.date(), QLocale::ShortFormat); };
    const QDateTime nextDay = when.addDays(1);
    // On the next day the time text is unchanged. Cutting the first stamp at the length of the old
    // date text leaves the space and time that followed it, and these are joined to the new date.
    QCOMPARE(logTimestamp(nextDay), dateOf(nextDay) + first.mid(dateOf(when).size()));
    const QDateTime midnight(QDate(2026, 12, 14), QTime(0, 0));
    const QString date = QLocale::system().toString(midnight.date(), QLocale::ShortFormat);
    // Midnight on any day gives the bare date, not only on the first day used.
    QCOMPARE(logTimestamp(midnight), date);
    // Half a second after midnight already counts as not midnight: the time is shown even though
    // its seconds still read zero.
    QVERIFY(logTimestamp(midnight.addMSecs(500)).startsWith(date + QLatin1Char(' ')));
    // Asking for midnight again after another instant still gives the bare date, so no earlier
    // call changes the answer.
    QCOMPARE(logTimestamp(midnight), date);
}

QTEST_GUILESS_MAIN(TestRunLog)
#include "tst_runlog.moc"

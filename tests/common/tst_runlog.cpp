#include "common/clock.h"
#include "common/pumpwait.h"
#include "common/runlog.h"

#include <QLocale>
#include <QTest>
#include <QTimer>

class TestRunLog final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void line_dateSpaceTimeMessage();
    void line_midnight_leavesTimeOut();
    void pumpWait_handlesEventsAndNeverReturnsEarly();
    void pumpWait_nonPositive_returnsAtOnce();
    void clock_scaledIntervals();
};

void TestRunLog::line_dateSpaceTimeMessage()
{
    const QDateTime when(QDate(2026, 12, 13), QTime(9, 5, 7));
    const QString date = QLocale::system().toString(when.date(), QLocale::ShortFormat);
    const QString line = formatLogLine(when, QStringLiteral(" 本次推送完成!"));
    QVERIFY2(line.startsWith(date + QLatin1Char(' ')), qPrintable(line));
    QVERIFY(line.endsWith(QStringLiteral(" 本次推送完成!")));
    QVERIFY2(line.contains(QStringLiteral("9:05:07")), qPrintable(line));
    QVERIFY2(!line.contains(QStringLiteral("UTC")), qPrintable(line));
}

void TestRunLog::line_midnight_leavesTimeOut()
{
    const QDateTime midnight(QDate(2026, 12, 13), QTime(0, 0));
    const QString date = QLocale::system().toString(midnight.date(), QLocale::ShortFormat);
    QCOMPARE(formatLogLine(midnight, QStringLiteral(" x")), date + QStringLiteral(" x"));
    // One second later the time is there again.
    QVERIFY(formatLogLine(midnight.addSecs(1), QStringLiteral(" x")).contains(QStringLiteral(":01")));
}

void TestRunLog::pumpWait_handlesEventsAndNeverReturnsEarly()
{
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks]() { ++ticks; });
    timer.start(10);
    const qint64 start = Clock::ticks();
    PumpWait(120);
    const qint64 elapsed = Clock::ticks() - start;
    QVERIFY2(elapsed >= 120, qPrintable(QString::number(elapsed)));
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
}

void TestRunLog::pumpWait_nonPositive_returnsAtOnce()
{
    bool fired = false;
    QTimer::singleShot(0, this, [&fired]() { fired = true; });
    PumpWait(0);
    PumpWait(-5);
    QVERIFY(!fired);
}

void TestRunLog::clock_scaledIntervals()
{
    QCOMPARE(Clock::scaled(3000), 3000);
    Clock::setTimerScale(0.01);
    QCOMPARE(Clock::scaled(3000), 30);
    QCOMPARE(Clock::scaled(10), 1);
    QCOMPARE(Clock::scaled(0), 0);
    Clock::setTimerScale(1.0);
}

QTEST_GUILESS_MAIN(TestRunLog)
#include "tst_runlog.moc"

#include "common/clock.h"

#include <QTest>

class TestClock final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void scaled_data();
    void scaled();
    void setNow_replacesNowAndToday_emptyRestoresRealClock();
    void ticks_followTheSteadyClock();
};

void TestClock::cleanup()
{
    Clock::setTimerScale(1.0);
    Clock::setNow({});
}

void TestClock::scaled_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("expected");
    QTest::newRow("real scale keeps the interval") << 1.0 << 3000 << 3000;
    QTest::newRow("shrunk") << 0.01 << 3000 << 30;
    QTest::newRow("half rounds away from zero") << 0.1 << 15 << 2;
    QTest::newRow("never below 1 ms") << 0.01 << 10 << 1;
    QTest::newRow("zero scale still arms 1 ms") << 0.0 << 3000 << 1;
    QTest::newRow("zero stays zero") << 0.01 << 0 << 0;
    QTest::newRow("negative left as is") << 0.01 << -5 << -5;
}

void TestClock::scaled()
{
    QFETCH(double, scale);
    QFETCH(int, interval);
    QFETCH(int, expected);
    Clock::setTimerScale(scale);
    QCOMPARE(Clock::timerScale(), scale);
    QCOMPARE(Clock::scaled(interval), expected);
}

void TestClock::setNow_replacesNowAndToday_emptyRestoresRealClock()
{
    const QDateTime fixed(QDate(2026, 12, 31), QTime(23, 59, 59));
    Clock::setNow([fixed]() { return fixed; });
    QCOMPARE(Clock::now(), fixed);
    QCOMPARE(Clock::today(), QDate(2026, 12, 31));

    Clock::setNow({});
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = Clock::now();
    QVERIFY2(now >= before && now <= QDateTime::currentDateTime(), qPrintable(now.toString(Qt::ISODateWithMs)));
    QCOMPARE(Clock::today(), QDate::currentDate());
}

void TestClock::ticks_followTheSteadyClock()
{
    // A replaced date does not move the tick count: waits and time-outs run on real time.
    Clock::setNow([]() { return QDateTime(QDate(2000, 1, 1), QTime(0, 0)); });
    const qint64 start = Clock::ticks();
    QTest::qSleep(30);
    const qint64 elapsed = Clock::ticks() - start;
    QVERIFY2(elapsed >= 30, qPrintable(QString::number(elapsed)));
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"

#include "common/clock.h"
#include "common/pumpwait.h"

#include <QTest>
#include <QTimer>

class TestPumpWait final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void handlesEventsAndNeverReturnsEarly();
    void nonPositive_returnsAtOnce_data();
    void nonPositive_returnsAtOnce();
    void nestedWait_outerStillWaitsItsOwnTime();
};

void TestPumpWait::handlesEventsAndNeverReturnsEarly()
{
    int ticks = 0;
    bool queuedCallRan = false;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks]() { ++ticks; });
    timer.start(10);
    QMetaObject::invokeMethod(
        this, [&queuedCallRan]() { queuedCallRan = true; }, Qt::QueuedConnection);
    const qint64 start = Clock::ticks();
    PumpWait(120);
    const qint64 elapsed = Clock::ticks() - start;
    QVERIFY2(elapsed >= 120, qPrintable(QString::number(elapsed)));
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    QVERIFY(queuedCallRan);
}

void TestPumpWait::nonPositive_returnsAtOnce_data()
{
    QTest::addColumn<int>("ms");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -5;
}

void TestPumpWait::nonPositive_returnsAtOnce()
{
    QFETCH(int, ms);
    bool fired = false;
    QTimer::singleShot(0, this, [&fired]() { fired = true; });
    PumpWait(ms);
    QVERIFY(!fired);
    QTRY_VERIFY(fired);
}

void TestPumpWait::nestedWait_outerStillWaitsItsOwnTime()
{
    // A handler that waits inside the wait (a tick during the window's show waits) neither cuts the outer wait
    // short nor is cut short by it.
    qint64 innerElapsed = -1;
    QTimer::singleShot(10, this, [&innerElapsed]() {
        const qint64 innerStart = Clock::ticks();
        PumpWait(150);
        innerElapsed = Clock::ticks() - innerStart;
    });
    const qint64 start = Clock::ticks();
    PumpWait(60);
    const qint64 elapsed = Clock::ticks() - start;
    QVERIFY2(elapsed >= 60, qPrintable(QString::number(elapsed)));
    QVERIFY2(innerElapsed >= 150, qPrintable(QString::number(innerElapsed)));
}

QTEST_GUILESS_MAIN(TestPumpWait)
#include "tst_pumpwait.moc"

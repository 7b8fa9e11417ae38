#include "pumpwait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

void PumpWait(int ms)
{
    if (ms <= 0)
        return;
    QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(std::max<qint64>(deadline.remainingTime(), 0), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

#include "scopedtestclock.h"

#include "common/clock.h"
#include "common/programdir.h"

ScopedTestClock::ScopedTestClock(double timerScale, std::function<QDateTime()> now)
{
    Clock::setTimerScale(timerScale);
    if (now)
        setNow(std::move(now));
}

ScopedTestClock::~ScopedTestClock()
{
    Clock::setTimerScale(1.0);
    if (m_setsNow)
        Clock::setNow({});
}

void ScopedTestClock::setTimerScale(double scale)
{
    Clock::setTimerScale(scale);
}

void ScopedTestClock::setNow(std::function<QDateTime()> now)
{
    m_setsNow = true;
    Clock::setNow(std::move(now));
}

ScopedProgramDir::ScopedProgramDir(const QString &dir)
{
    setProgramDirForTesting(dir);
}

ScopedProgramDir::~ScopedProgramDir()
{
    setProgramDirForTesting(QString());
}

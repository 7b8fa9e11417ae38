#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The clock a test runs on, for the test's scope: the timer scale (and, when given, what now() answers) is set
// when it is made, and when it goes the scale is back at 1 and a now() it set is the real one again, however the
// test ends, so a failed check cannot leave a shortened clock to the tests after it.
class ScopedTestClock {
public:
    explicit ScopedTestClock(double timerScale = 1.0, std::function<QDateTime()> now = {});
    ~ScopedTestClock();
    ScopedTestClock(const ScopedTestClock &) = delete;
    ScopedTestClock &operator=(const ScopedTestClock &) = delete;

    void setTimerScale(double scale);
    void setNow(std::function<QDateTime()> now);

private:
    bool m_setsNow = false;
};

// The program folder a test works in, for the test's scope; the executable's own folder is back when it goes.
class ScopedProgramDir {
public:
    explicit ScopedProgramDir(const QString &dir);
    ~ScopedProgramDir();
    ScopedProgramDir(const ScopedProgramDir &) = delete;
    ScopedProgramDir &operator=(const ScopedProgramDir &) = delete;
};

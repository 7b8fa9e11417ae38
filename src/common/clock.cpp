#include "clock.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cmath>

namespace {
std::function<QDateTime()> &nowOverride()
{
    static std::function<QDateTime()> f;
    return f;
}
std::atomic<double> g_scale { 1.0 };
} // namespace

QDateTime Clock::now()
{
    if (const auto &f = nowOverride())
        return f();
    return QDateTime::currentDateTime();
}

QDate Clock::today()
{
    return now().date();
}

qint64 Clock::ticks()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int Clock::scaled(int ms)
{
    const double scale = g_scale.load();
    if (scale == 1.0 || ms <= 0)
        return ms;
    return std::max(1, static_cast<int>(std::lround(ms * scale)));
}

void Clock::setNow(std::function<QDateTime()> now)
{
    nowOverride() = std::move(now);
}

void Clock::setTimerScale(double scale)
{
    g_scale.store(scale);
}

double Clock::timerScale()
{
    return g_scale.load();
}

#include "stopdeadline.h"

#include "common/clock.h"
#include "common/runlog.h"

#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>

StopDeadline::StopDeadline(const QString &lockPath)
    : m_lockPath(QFile::encodeName(lockPath))
{
}

StopDeadline::~StopDeadline()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void StopDeadline::arm()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_armed)
        return;
    m_armed = true;
    m_thread = std::thread([this]() { watch(); });
}

void StopDeadline::setRequestInFlight(bool inFlight)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_inFlight = inFlight;
}

void StopDeadline::watch()
{
    using Steady = std::chrono::steady_clock;
    const Steady::time_point start = Steady::now();
    const Steady::time_point grace = start + std::chrono::milliseconds(GraceMs);
    const Steady::time_point last = grace + std::chrono::milliseconds(RequestMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_done) {
        const Steady::time_point until
            = m_inFlight ? std::min(last, Steady::now() + std::chrono::milliseconds(200)) : grace;
        m_wake.wait_until(lock, until);
        if (m_done)
            return;
        const Steady::time_point now = Steady::now();
        if (now >= last || (now >= grace && !m_inFlight))
            break;
    }
    if (m_done)
        return;
    // The runner's thread is held up: the process ends from here, its lock file first.
    const QByteArray line
        = (formatLogLine(Clock::now(), QStringLiteral(" 停止等待超时,程序强制退出!")) + QLatin1Char('\n')).toUtf8();
    std::fflush(stdout);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    std::remove(m_lockPath.constData());
    std::_Exit(0);
}

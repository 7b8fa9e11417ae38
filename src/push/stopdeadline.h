#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// Once the runner is to end (a stop was asked for, or its walk is over), it ends within GraceMs however it is held
// up: a store that does not answer keeps its thread waiting where no event comes. A thread of its own watches the
// time; when it is up, the lock file is removed and the process ends with status 0 and a last log line. A request
// in flight is waited for (as the runner's thread last saw it), up to RequestMs more.
class StopDeadline final {
public:
    static constexpr int GraceMs = 5000;
    static constexpr int RequestMs = 60000;

    explicit StopDeadline(const QString &lockPath);
    ~StopDeadline();
    StopDeadline(const StopDeadline &) = delete;
    StopDeadline &operator=(const StopDeadline &) = delete;

    // Starts the count; later calls change nothing.
    void arm();
    void setRequestInFlight(bool inFlight);

private:
    void watch();

    QByteArray m_lockPath;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_armed = false;
    bool m_done = false;
    bool m_inFlight = false;
    std::thread m_thread;
};

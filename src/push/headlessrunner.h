#pragma once

#include "push/headlessoptions.h"

#include <QDateTime>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

// The one setting for tests of the real process: a factor in (0, 1] for the pauses, the back-off, the wait a 429
// asks for and the request time-outs (Clock::setTimerScale). It never shortens the second between two requests to
// one endpoint. Read once at start by applyTestTimerScale.
inline constexpr char TestTimerScaleVariable[] = "MORVELLO_TEST_TIMER_SCALE";
void applyTestTimerScale();

class Abort;
class PushHistory;
class PushRecorder;
class PushRun;

// The unattended walk without a window: a PushRun in unattended mode over the program folder's interface file,
// every run-log line handed to the log function with its timestamp as the window's run log shows it.
class HeadlessRunner final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeadlessRunner)

public:
    using Log = std::function<void(const QString &line)>;

    HeadlessRunner(const HeadlessOptions &options, Log output, QObject *parent = nullptr);
    ~HeadlessRunner() override;

    // Reads the interface file and takes the first interface; throws AppError when the file cannot be read. A stop
    // asked for meanwhile ends it early: the runner then is stopping() and is not to be started.
    void prepare();
    // Starts the walk; finished() follows after a single walk (--once) or after stop().
    void start();
    // Ends after the request in flight: its reply is still handled and counted. A refresh under way gives up at
    // once, its list left as it was.
    void stop();
    bool stopping() const { return m_ending; }
    // The last log line of a runner stopped before its walk started.
    void endBeforeStart();

    PushRun &run() { return *m_run; }
    // The single walk (--once) ended with some list given up after its batch failed again and again.
    bool givenUp() const;

Q_SIGNALS:
    void finished();
    // A run-log line (with its timestamp) that also belongs on standard error: the history's store was moved aside,
    // or records could not be written.
    void alert(const QString &line);

private:
    void log(const QString &message);
    void select(int slot);
    void refreshLists();
    void loadInterfaceFile();

    struct FileStamp {
        qint64 size = 0;
        QDateTime modified;
        bool operator==(const FileStamp &) const = default;
    };

    HeadlessOptions m_options;
    Log m_log;
    PushRun *m_run = nullptr;
    PushHistory *m_history = nullptr;
    std::unique_ptr<PushRecorder> m_recorder;
    Abort *m_abort = nullptr; // asked by stop(): a refresh gives up
    bool m_started = false;
    bool m_ending = false;
    bool m_walkDone = false;
    std::optional<FileStamp> m_interfaceStamp; // the interface file as last read
    QSet<int> m_placeholders; // its lines with "#"
};

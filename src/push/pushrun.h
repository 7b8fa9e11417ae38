#pragma once

#include "common/timerintervals.h"
#include "push/interfacetable.h"
#include "push/pushbatch.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;
class PushEngine;
class PushRecorder;
struct EngineRequest;
struct HttpResult;
struct PushOutcome;

// The timer intervals of a push run as the program starts, in milliseconds before the clock's scale
// (Clock::scaled), as common/timerintervals.h defines them. Tests shorten them through Clock::setTimerScale only.
namespace PushTiming {
inline constexpr int SendWaitMs = TimerInterval::PushSendWaitMs; // click, until the first Start step sets it
inline constexpr int PauseMs = TimerInterval::PushPauseMs; // deng, until its first firing sets it
inline constexpr int DayCheckMs = TimerInterval::PushDayCheckMs; // quanjuguaji, never changed
} // namespace PushTiming

// What follows a step of the run: the value every step returns, and what it has armed.
enum class PushStep {
    None, // nothing armed: the day gate or the stop box held the Start step, or a request was already in flight
    RequestSent, // a batch went out; its reply decides what follows
    SendNext, // click armed: the next batch goes out after the interval
    PauseAndRetry, // deng armed: the same batch goes again after the pause
    ListDone, // deng armed: the list's last batch (or a spent quota) ended the list; the end shows after the pause
    Finished, // the list was found exhausted and unattended mode is off: " 本次推送完成!", nothing armed
    NextInterface, // unattended: the next interface was switched to, deng armed
    StartOver, // unattended loop: back at the first interface, deng armed
    WaitForNextDay, // unattended: back at the first interface, the resume day moved on, quanjuguaji enabled
    WaitAndResend, // the service asked for a pause (429): the same batch goes again when it ends
    GivenUp, // unattended: the batch failed PushGiveUpTries times in a row; the list ends, deng armed
};

// Unattended, a batch that fails this many times in a row is given up with the rest of its list.
inline constexpr int PushGiveUpTries = 5;

// One push run without widgets: the interface table and the current list with its progress counters, the batch
// choice, the one request that may be in flight and its reply handling, and the chain of timers (click, deng,
// quanjuguaji) with the day gate, the stop box and unattended mode.
//
// Driving it from a front end:
//  - Connect logged() to the run log (prefix each message with formatLogLine's timestamp, as Memo1 shows it),
//    failed() to the error report (the window's error box; a headless runner's log), and the counter signals
//    (lastIndexChanged = zong, progressChanged = jin, acceptedChanged = cheng, perRequestChanged = Edit6) to the
//    display.
//  - Hand it the numbers the operator types (progress, per request, accepted, interval) as text whenever they
//    change: they are kept as typed and converted when a step uses them, so a number typed during a run counts at
//    the next step and a bad one fails that step with the conversion's message. setPerRequest and
//    setIntervalSeconds take plain numbers for front ends without edits.
//  - setStopBox / setUnattended / setLoop mirror tingzhi, guaji and xunhuan; stopBoxClicked() is tingzhi's click.
//  - Switching: loadInterfaceFile() reads "接口.txt" into interfaces(); switchTo(slot) loads that interface's list
//    (the window's xiala, after it has refreshed its drop-down). Unattended mode moves on through the selector
//    (setInterfaceSelector); without one it reloads the interface file and calls switchTo itself, logging the
//    index as the window does.
//  - start() is the Start button (Button1Click); the timers then drive the run by themselves. A step that the
//    front end calls directly throws AppError; a step run by a timer or a reply reports through failed() instead.
//  - stopAfterRequest() (SIGTERM) arms nothing further: the request in flight still has its reply handled and
//    counted, then stoppedAfterRequest() is emitted (from the event loop when nothing is in flight).
//  - walkCompleted() marks the end of one unattended walk over all interfaces (a runner's "once"), finished() the
//    end of an attended run.
//  - No endpoint (an API URL with its query) gets more than one request a second: a request due sooner waits on
//    requestFloorTimer, which the clock's scale never shortens. A 429 waits its Retry-After, at least a minute.
//  - Unattended mode never waits for a person: a failure reported through failed() still arms the next step.
//  - Time: intervals go through Clock::scaled and dates through Clock::today. An interval of 0 seconds never fires
//    (as a window timer with interval 0); a runner that wants no pauses sets Clock::setTimerScale(0), which makes
//    every positive interval 1 ms.
class PushRun final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PushRun)

public:
    explicit PushRun(QObject *parent = nullptr);
    ~PushRun() override;

    // Interfaces and switching
    InterfaceTable &interfaces() { return m_interfaces; }
    const InterfaceTable &interfaces() const { return m_interfaces; }
    // Reads the program folder's interface file into the table (see InterfaceTable::load); throws AppError.
    // A line the table refuses (an IndexNow key that breaks the protocol's rule) goes to onRefused, or without one
    // to failed().
    void loadInterfaceFile(const std::function<void(int slot)> &onPlaceholder = {},
        const std::function<void(int slot)> &onItem = {},
        const std::function<void(int slot, const QString &why)> &onRefused = {});
    // Makes slot the current interface's list: reads its push list file (throws AppError when it cannot be read,
    // changing nothing), puts the progress at 0, sets the batch size from the endpoint kind with its log lines, and
    // takes the API URL as the endpoint. The current index is the caller's (interfaces().setCurrentIndex). An IndexNow
    // endpoint has its key file checked once, the verdict logged when it comes.
    void switchTo(int slot);
    // How unattended mode selects interface slot; it must not throw (report failures itself) and returns when the
    // switch has run. The window goes through its drop-down.
    void setInterfaceSelector(std::function<void(int slot)> select);

    // The history beside the run (may be null; not owned): a switch leaves out what it says was accepted, and each
    // reply, once handled, is recorded and followed by the service's own notes in the log.
    void setRecorder(PushRecorder *recorder) { m_recorder = recorder; }

    const QStringList &list() const { return m_list; }
    const QString &endpoint() const { return m_endpoint; }
    // A list and endpoint given directly (tests, tools); the progress goes back to 0 as on a switch.
    void setList(const QStringList &list, const QString &endpoint);
    // Lets the list's memory go (the window's close); the counters stay as they are.
    void releaseList() { m_list.clear(); }

    // Counters, as text (the edits' contents) and as numbers
    QString lastIndexText() const { return m_lastText; } // zong
    QString progressText() const { return m_progressText; } // jin
    QString acceptedText() const { return m_acceptedText; } // cheng
    QString perRequestText() const { return m_perRequestText; } // Edit6
    QString intervalText() const { return m_intervalText; } // jian, in seconds
    void setProgressText(const QString &text);
    void setAcceptedText(const QString &text);
    void setPerRequestText(const QString &text);
    void setIntervalText(const QString &text);
    void setPerRequest(int count) { setPerRequestText(QString::number(count)); }
    void setIntervalSeconds(int seconds) { setIntervalText(QString::number(seconds)); }

    // Switches of the run
    void setStopBox(bool checked) { m_stopBox = checked; } // tingzhi
    void setUnattended(bool on) { m_unattended = on; } // guaji
    void setLoop(bool on) { m_loop = on; } // xunhuan
    // An interval of 0 seconds makes the next step follow at once instead of never (the headless runner's
    // --interval 0); the window keeps its timers' rule.
    void setZeroIntervalFires(bool on) { m_zeroIntervalFires = on; }
    // Consecutive failures of one batch wait longer each time (the headless runner): the pause doubles from the
    // interval (a second at least) up to ten minutes. The window keeps its pause.
    void setBackOff(bool on) { m_backOff = on; }
    void stopBoxClicked(); // tingzhi's click: today becomes the resume day
    QDate resumeDate() const { return m_resumeDate; }
    void setResumeDate(QDate date) { m_resumeDate = date; }

    // Steps. Each returns what it has armed.
    PushStep start(); // the Start step (Button1Click)
    PushStep post(); // one request (post_tijiao), or the end-of-list step when the list is exhausted
    PushStep endOfList();

    // The request's reply handling, given what went out and the list it went out from (listSerial()): the current
    // endpoint's engine reads the reply into its outcome, which applyOutcome follows.
    PushStep handleReply(const PushBatch &sent, quint64 sentList, const HttpResult &result);
    // Moves the counters and arms the timers as the outcome of a reply to sent says. Attended, a reply that cannot be
    // read throws AppError (after counting what it could, as the run always has); unattended it is logged with its
    // text, counts nothing, and the next batch follows without this one going again. Unattended, a batch that fails
    // PushGiveUpTries times in a row ends its list with a log line and the walk goes on.
    PushStep applyOutcome(const PushBatch &sent, quint64 sentList, const PushOutcome &outcome);
    // How many lists unattended mode has given up since the run was made.
    int givenUpCount() const { return m_givenUp; }
    quint64 listSerial() const { return m_listSerial; }
    bool listDone() const { return m_listDone; }

    // Stop after the request in flight: nothing further is armed or sent; stoppedAfterRequest() follows.
    void stopAfterRequest();
    bool stopping() const { return m_stopping; }
    bool requestInFlight() const { return m_inFlight; }
    bool requestDeferred() const { return m_deferred; }
    // Nothing in flight, neither click nor deng armed, no pause a service asked for and no request held back.
    bool idle() const;

    // The chain's timers, named click, deng and quanjuguaji.
    QTimer *sendTimer() const { return m_click; }
    QTimer *pauseTimer() const { return m_deng; }
    QTimer *dayTimer() const { return m_dayCheck; }
    // Holds a request back until a second has passed since the last one to its endpoint; the request follows it.
    QTimer *requestFloorTimer() const { return m_floor; }
    // The pause a service asked for with 429; the Start step follows it.
    QTimer *tooManyRequestsTimer() const { return m_tooManyWait; }

    // The interval in milliseconds (as the clock scales it) that intervalText asks for; throws AppError for a text
    // that is no whole number of seconds a timer can wait.
    static int intervalOf(const QString &intervalText);

Q_SIGNALS:
    void logged(const QString &message);
    void failed(const QString &message);
    void lastIndexChanged(const QString &text);
    void progressChanged(const QString &text);
    void acceptedChanged(const QString &text);
    void perRequestChanged(const QString &text);
    // Unattended mode went back to the first interface after the last one (a whole walk is done).
    void walkCompleted();
    // The list was found exhausted with unattended mode off.
    void finished();
    void stoppedAfterRequest();
    // Unattended mode gave up the current list after PushGiveUpTries failures of one batch.
    void interfaceGivenUp();

private:
    void setLastIndex(int last);
    void markListDone();
    void selectInterface(int slot);
    // Arms a timer by the window timer rules (arming an armed timer changes nothing; interval 0 never fires);
    // false once the run stops after its request.
    bool arm(QTimer *timer);
    void replyArrived(const PushBatch &sent, quint64 sentList, const PushEngine &engine, const EngineRequest &request,
        const HttpResult &result);
    PushStep nextBatch(const PushBatch &sent, bool sameList, bool quotaSpent);
    PushStep retryLater(bool sameList);
    PushStep giveUp();
    void afterFailure() noexcept;
    void onSendTimer();
    void onPauseTimer();
    void onDayTimer();
    template<typename Step>
    void reportFailure(Step &&step) noexcept;

    InterfaceTable m_interfaces;
    std::function<void(int)> m_selector;
    PushRecorder *m_recorder = nullptr;
    QStringList m_list;
    QString m_endpoint;
    QString m_lastText = QStringLiteral("0");
    QString m_progressText = QStringLiteral("0");
    QString m_acceptedText = QStringLiteral("0");
    QString m_perRequestText = QStringLiteral("10");
    QString m_intervalText = QStringLiteral("3");
    bool m_stopBox = false;
    bool m_unattended = false;
    bool m_loop = false;
    QDate m_resumeDate;
    bool m_inFlight = false;
    bool m_deferred = false;
    bool m_listDone = false;
    bool m_stopping = false;
    bool m_zeroIntervalFires = false;
    bool m_backOff = false;
    int m_failures = 0; // consecutive failures of the current batch
    int m_givenUp = 0;
    QHash<QString, qint64> m_lastSent; // when each endpoint was last sent a request (Clock::ticks)
    quint64 m_listSerial = 0;
    QTimer *m_click = nullptr;
    QTimer *m_deng = nullptr;
    QTimer *m_dayCheck = nullptr;
    QTimer *m_tooManyWait = nullptr;
    QTimer *m_floor = nullptr;
};

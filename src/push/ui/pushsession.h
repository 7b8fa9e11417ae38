#pragma once

#include "push/pushbatch.h"

#include <QObject>
#include <QStringList>

class QTimer;
class TForm1;
struct HttpResult;

// The working state of a push run on the window: the one request that may be in flight, a request asked for
// meanwhile, and whether the current list's last URL has gone out. The counters themselves stay in the window's
// edits.
class PushSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PushSession)

public:
    explicit PushSession(TForm1 *form);
    ~PushSession() override;

    // One push request (post_tijiao). While another is in flight it is kept back and sent once that one's reply
    // has been handled.
    void post();
    // The switch to an interface has put the progress back to the start of a fresh list.
    void listSwitched();

    bool requestInFlight() const { return m_inFlight; }
    bool requestDeferred() const { return m_deferred; }

    // The timer interval in milliseconds (as the clock scales it) that the edit jian asks for; throws AppError for a
    // text that is no whole number of seconds a timer can wait.
    static int intervalOf(const QString &jianText);
    // Window timer rules: arming an armed timer changes nothing, an unchanged interval keeps the wait going,
    // and a timer with interval 0 never fires.
    static void arm(QTimer *timer);
    static void setInterval(QTimer *timer, int ms);

private:
    struct Sent {
        PushBatch batch;
        quint64 list = 0; // which list the batch came from
        QString endpoint;
        QStringList urls; // for the history
    };

    void endOfList();
    void finish(const Sent &sent, const HttpResult &result);
    void handleReply(const Sent &sent, const HttpResult &result);
    void markListDone();

    TForm1 *m_form;
    bool m_inFlight = false;
    bool m_deferred = false;
    bool m_listDone = false;
    quint64 m_list = 0;
};

#pragma once

#include "lists/grablinks.h"
#include "lists/presenceindex.h"
#include "lists/ui/webcontrol.h"

#include <QObject>

class GrabHost;

// The working state of the link grabber and of the browser it shares with the auto-mode refresh: the visit
// position in GrabList, the presence index that mirrors GrabList, and who is waiting for a page in Web1.
class GrabSession final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GrabSession)

public:
    // How long a page may take before the wait gives up on it.
    static constexpr int PageWaitMs = 30000;

    enum class Waiter { None, GrabStep, Refresh };

    // The host holds the links and the browser and outlives the session (the window is both host and parent).
    GrabSession(GrabHost *host, QObject *parent);
    ~GrabSession() override;

    // Position in GrabList of the next page to visit; it only grows.
    int GrabIndex = 0;

    // One grab step (the start button, also performed by the zhua timer).
    void step();
    // Saves GrabList under a fresh name in the program folder; returns the name.
    QString save();

    // Who is waiting for a page at the moment.
    Waiter waiter() const { return m_waiter; }

    // Whether the auto-mode refresh may start now. A refresh asked for while a grab step waits for its page
    // runs once that page is in; one asked for while a refresh runs is dropped.
    bool mayStartRefresh();
    void setRefreshRunning(bool running) { m_refreshRunning = running; }

    // Loads an address into Web1 and waits until a document has completed (Tag set), then reads its links.
    // TimedOut: no document completed within the page wait.
    struct Visit {
        bool timedOut = false;
        DocumentLinks document;
    };
    Visit visit(const QString &address, Waiter who);

    // The window closed: a page wait ends at once, and later visits do not wait for their page.
    void windowClosed();

Q_SIGNALS:
    void closing();
    // A refresh asked for while a grab step waited for its page may run now (emitted once that page is in).
    void queuedRefreshDue();

private:
    void pageStep(GrabPage which);
    void showStatus();
    PresenceIndex &presence();
    void pageNotLoaded(const QString &address);

    GrabHost *m_host;
    Waiter m_waiter = Waiter::None;
    bool m_refreshRunning = false;
    bool m_refreshQueued = false;
    bool m_closing = false;
    PresenceIndex m_presence; // mirrors GrabList
};

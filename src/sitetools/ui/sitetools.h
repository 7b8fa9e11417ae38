#pragma once

#include "sitetools/sitelistfetch.h"

#include <QObject>

// The batch page's working state: the site list fetches under way. Each fetch runs on a worker thread and hands
// its outcome back to the GUI thread; an outcome that arrives after the window is gone is dropped (the window is
// the parent).
class SiteTools final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SiteTools)

public:
    explicit SiteTools(QObject *parent);
    ~SiteTools() override;

    // Starts one fetch with the cookie as it is now; does not wait for it.
    void startFetch(const QString &cookie);

Q_SIGNALS:
    // One fetch is over, on the GUI thread.
    void fetchFinished(const SiteListOutcome &outcome);
};

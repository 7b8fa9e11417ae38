#pragma once

#include <QObject>
#include <QPointer>

class TForm1;
struct SiteListOutcome;

// The batch page's working state: the site list fetches under way. Each fetch runs on a worker thread and hands
// its outcome back to the GUI thread; an outcome that arrives after the window is gone is dropped.
class SiteTools final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SiteTools)

public:
    explicit SiteTools(TForm1 *form);
    ~SiteTools() override;

    // Starts one fetch with the cookie as it is now; does not wait for it.
    void startFetch(const QString &cookie);

private:
    void fetchFinished(const SiteListOutcome &outcome);

    QPointer<TForm1> m_form;
};

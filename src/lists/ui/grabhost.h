#pragma once

#include <QString>
#include <QStringList>

class QTimer;
class WebControl;

// What the link grabber reaches of the window that holds it: the collected links, the grab page's controls, the
// browser it shares with the auto mode and that browser's page-complete flag, the run log and the message box.
class GrabHost {
public:
    virtual ~GrabHost() = default;

    // The collected links (GrabList); the grabber replaces and extends them in place.
    virtual QStringList &grabList() = 0;
    virtual QString grabStartAddress() const = 0;
    virtual bool grabStopChecked() const = 0;
    virtual void setGrabStatus(const QString &text) = 0;
    // The timer whose tick performs the next grab step.
    virtual QTimer *grabStepTimer() const = 0;

    virtual WebControl *browser() const = 0;
    // Set to 1 once the browser has completed a document; the grabber clears it before each load.
    virtual int pageComplete() const = 0;
    virtual void setPageComplete(int tag) = 0;

    // One run-log line, and the program's box with OK only.
    virtual void log(const QString &message) = 0;
    virtual void inform(const QString &text, const QString &caption) = 0;

protected:
    GrabHost() = default;
    Q_DISABLE_COPY_MOVE(GrabHost)
};

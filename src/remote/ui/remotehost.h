#pragma once

#include <QString>

#include <functional>

class QImage;
class QTimer;

// What the remote configuration chain reaches of the window that holds it: the run log, the instruction picture
// and the change log, the timers of its steps, the program's single-instance name, and the window's handler guard.
class RemoteHost {
public:
    virtual ~RemoteHost() = default;

    // Runs one effect of the chain as the window runs a handler: an error it throws is reported and ends it only.
    virtual void runGuarded(const std::function<void()> &effect) = 0;

    // One run-log line, and the bare status line of a configuration fetch.
    virtual void log(const QString &message) = 0;
    virtual void logStatusLine(int status) = 0;
    virtual void setInstructionPicture(const QImage &image) = 0;
    virtual void setChangeLog(const QString &text) = 0;

    virtual QTimer *configTimer() const = 0;
    virtual QTimer *updateTimer() const = 0;
    virtual QTimer *downloadTimer() const = 0;
    // Closes the window, and with it the program, a moment after it is started.
    virtual QTimer *closeTimer() const = 0;

    // Gives up the name that makes a later copy of the program give way, so that a successor can take it.
    virtual void releaseInstance() = 0;
    // Takes the name back; false when another copy took it meanwhile (true when this copy never held it).
    virtual bool reclaimInstance() = 0;

protected:
    RemoteHost() = default;
    Q_DISABLE_COPY_MOVE(RemoteHost)
};

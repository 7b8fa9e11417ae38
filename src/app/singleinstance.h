#pragma once

#include <QObject>

class QLocalServer;

// Only one copy of the program runs. The first copy listens under a fixed name; a later copy tells it to come
// forward, waits for its answer and ends without showing a window. A holder that does not answer within two
// seconds, or that runs as another user, does not keep a copy from starting: the later copy takes the name.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The fixed name, in the user's runtime folder where the system has one.
    static QString name();

    // True when this is the only copy (it now holds the name); false when another copy runs and was told.
    bool claim();
    // Gives up the name, so that a program started after this can take it.
    void release();

    // The copy's instance once it has claimed the name (also after a release), or null.
    static SingleInstance *current();

Q_SIGNALS:
    // A later copy asked this one to come forward.
    void raiseRequested();

private:
    QLocalServer *m_server = nullptr;
};

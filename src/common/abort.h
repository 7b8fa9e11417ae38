#pragma once

#include <QObject>

// A request to give up what is under way, for work that waits long (a fetch, a refresh): it looks at the request
// between its steps, and a request in flight is given up the moment it comes.
class Abort final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Abort)

public:
    explicit Abort(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    void request()
    {
        if (m_requested)
            return;
        m_requested = true;
        Q_EMIT requested();
    }
    bool isRequested() const { return m_requested; }

Q_SIGNALS:
    void requested();

private:
    bool m_requested = false;
};

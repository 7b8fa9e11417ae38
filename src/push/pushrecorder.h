#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class PushHistory;
struct PushOutcome;

// The site an API URL pushes for: its "site" query value.
QString siteOfEndpoint(const QString &apiUrl);
// The API URL as the history keeps it: without the token.
QString endpointWithoutToken(const QString &apiUrl);
// The endpoint kind the history files a request under: the "type" value, else the service's path word.
QString endpointKindName(const QString &apiUrl);

// The endpoint kind the history files an IndexNow request under.
QString indexNowEndpointKind();

// The run-log line that says how many URLs the switch to an interface left out as already accepted.
QString skippedMessage(int count);
// The file in the program folder that collects the URLs the service called foreign or invalid.
QString invalidUrlFileName();

// What a push run leaves behind once a reply has been handled: the service's own notes for the run log, the
// URLs it refused in "无效网址.txt", and the request in the history (when there is one). Shared by the window and
// the headless runner.
class PushRecorder {
public:
    // history may be null: the notes and the file still come.
    PushRecorder(PushHistory *history, QString programDir);

    // Stores one reply's outcome as its engine read it: the request in the history (for a site, when a request went
    // out), the URLs the service refused in "无效网址.txt"; returns the service's notes, the log lines that follow
    // the run's own lines for this reply.
    QStringList record(const PushOutcome &outcome);

    // Whether a switch leaves out the URLs already accepted (off unless the operator turns it on).
    void setSkipAccepted(bool on) { m_skipAccepted = on; }
    bool skipAccepted() const { return m_skipAccepted; }
    // With skipping on and a history, leaves out of list the URLs accepted for site (historySiteOf: the interface's
    // "site", or an IndexNow engine's key for the list's host) and returns how many; nothing otherwise. It waits for
    // the store while the thread's events go on being handled.
    std::optional<int> leaveOutAccepted(const QString &site, QStringList &list);

private:
    PushHistory *m_history;
    bool m_skipAccepted = false;
    QString m_programDir;
};

#pragma once

#include "status/statusaccess.h"

#include <QString>

#include <memory>

class StatusBoard;

// Where Debian's libjs-chart.js puts Chart.js; the page loads it from the server, which reads it from here.
#ifndef MORVELLO_CHARTJS_FILE
#define MORVELLO_CHARTJS_FILE "/usr/share/javascript/chart.js/chart.min.js"
#endif

struct StatusServerSettings {
    ListenAddress address;
    QString tokenFile; // required unless the address is a loopback one
    QString chartScript = QStringLiteral(MORVELLO_CHARTJS_FILE);
    int threads = 4; // requests are answered on this many threads of the server's own
    int timeoutSeconds = 5; // a client that sends or reads slower than this is dropped
};

// The runner's status page, its JSON API and its Prometheus metrics, served read-only from the board's snapshots on
// threads of the server's own: nothing it does waits on or holds up the thread that publishes.
class StatusServer {
public:
    explicit StatusServer(const StatusBoard &board); // the board outlives the server
    ~StatusServer();
    StatusServer(const StatusServer &) = delete;
    StatusServer &operator=(const StatusServer &) = delete;

    // Listens (port 0 takes a free one); false with the reason in error when it may not or cannot, and then nothing
    // listens.
    bool start(const StatusServerSettings &settings, QString *error);
    void stop();
    int port() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

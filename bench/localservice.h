#pragma once

// The local link-submission service of the benchmarks: cpp-httplib, the server library of the tests, in a child
// process of its own so that its work is not counted, answering every POST with a quota reply. A benchmark that
// fails ends through failBench(), which ends the services it started; a service whose benchmark dies ends as well.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace BenchService {
// The tests' certificates: the service's own and the authority that signed it.
inline QString tlsDir()
{
    return QStringLiteral(MORVELLO_SOURCE_DIR "/tests/data/tls/");
}

struct Service {
    pid_t pid = 0;
    int port = 0;
};

inline std::vector<pid_t> &children()
{
    static std::vector<pid_t> pids;
    return pids;
}

inline void stop(const Service &service)
{
    if (service.pid <= 0)
        return;
    kill(service.pid, SIGTERM);
    waitpid(service.pid, nullptr, 0);
    auto &pids = children();
    pids.erase(std::remove(pids.begin(), pids.end(), service.pid), pids.end());
}

// Says why the benchmark failed, ends every service it started and exits with status 1.
[[noreturn]] inline void failBench(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    for (const pid_t pid : children())
        kill(pid, SIGTERM);
    for (const pid_t pid : children())
        waitpid(pid, nullptr, 0);
    children().clear();
    std::exit(1);
}

// Starts the service in a child process (before any thread of this process exists) and returns its port.
inline Service start(bool tls)
{
    const QByteArray cert = QFile::encodeName(tlsDir() + QStringLiteral("server.pem"));
    const QByteArray key = QFile::encodeName(tlsDir() + QStringLiteral("server.key"));
    if (tls && (!QFile::exists(QString::fromLocal8Bit(cert)) || !QFile::exists(QString::fromLocal8Bit(key))))
        failBench("the local service did not start: its certificate is missing");
    int fds[2];
    if (pipe(fds) != 0)
        failBench("the local service did not start: no pipe");
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        failBench("the local service did not start: no process");
    if (pid == 0) {
        // The service does not outlive its benchmark, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(0);
        close(fds[0]);
        std::unique_ptr<httplib::Server> server;
        if (tls)
            server = std::make_unique<httplib::SSLServer>(cert.constData(), key.constData());
        else
            server = std::make_unique<httplib::Server>();
        server->Post(".*", [](const httplib::Request &req, httplib::Response &res) {
            const size_t urls = req.body.empty() ? 0 : size_t(std::count(req.body.begin(), req.body.end(), '\n')) + 1;
            res.set_content("{\"remain\":99998,\"success\":" + std::to_string(urls) + "}", "application/json");
        });
        const int port = server->is_valid() ? server->bind_to_any_port("127.0.0.1") : -1;
        if (write(fds[1], &port, sizeof port) != sizeof port)
            _exit(1);
        close(fds[1]);
        if (port > 0)
            server->listen_after_bind();
        _exit(0);
    }
    close(fds[1]);
    children().push_back(pid);
    Service service { pid, 0 };
    const bool told = read(fds[0], &service.port, sizeof service.port) == sizeof service.port;
    close(fds[0]);
    if (!told || service.port <= 0)
        failBench("the local service did not start");
    return service;
}
} // namespace BenchService

#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One request as the local server received it.
struct RecordedRequest {
    std::string method;
    std::string target; // the request target as sent: path and query
    std::string path;
    std::multimap<std::string, std::string> headers; // names in lower case
    std::string body;
    std::string version;

    std::string header(const std::string &lowerName) const;
    bool hasHeader(const std::string &lowerName) const { return headers.count(lowerName) != 0; }
};

// What the server answers to one request.
struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0; // wait this long before answering
    bool truncated = false; // announce the whole body, send half of it and close the connection
    // A streamed body, sent uncompressed as "application/octet-stream":
    size_t padding = 0; // this many spaces follow the body, made while they are sent
    bool chunked = false; // no Content-Length: the body goes out in chunks
    int trickleMs = 0; // the body goes out in chunks of one byte, this long apart
    size_t declaredLength = 0; // a Content-Length to announce instead of the true one
    int holdMs = 0; // once all is out, the connection is held open this long before the reply ends

    static ScriptedReply json(const std::string &body, int status = 200);
    static ScriptedReply text(const std::string &body, int status = 200);
};

// A real HTTP or HTTPS server on 127.0.0.1 that plays an outside service for the tests: it records every request
// and answers from a script (a queue of replies, then a handler, then a default reply).
class LocalServer {
public:
    enum class Tls { Off, TrustedByTests, Untrusted };
    // port 0 takes any free port; a fixed port serves a program built with the server's address in it.
    explicit LocalServer(Tls tls = Tls::Off, int port = 0);
    ~LocalServer();
    LocalServer(const LocalServer &) = delete;
    LocalServer &operator=(const LocalServer &) = delete;

    int port() const;
    // "http://127.0.0.1:port" or "https://127.0.0.1:port"
    QString baseUrl() const;
    QString url(const QString &target) const { return baseUrl() + target; }

    void enqueue(ScriptedReply reply);
    void setHandler(std::function<ScriptedReply(const RecordedRequest &)> handler);
    void setDefault(ScriptedReply reply);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    void clearRequests();

    // Waits, handling Qt events, until at least count requests have arrived; false on time-out.
    bool waitForRequests(size_t count, int timeoutMs = 10000) const;

    // Trusts the test certificate authority in the program's HTTP client (tests only).
    static void trustTestAuthority();
    static QList<QSslCertificate> testAuthority();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

QString testDataPath(const QString &relative);

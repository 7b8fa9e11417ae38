#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// How a LocalPostgres is set up.
struct LocalPostgresSettings {
    QString password = QStringLiteral("pa55-w0rd"); // of the user "morvello"
    QStringList listenAddresses { QStringLiteral("127.0.0.1") };
    // PEM files: with a certificate and its key the server speaks TLS; with an authority it asks clients for their
    // certificates (verified where pg_hba.conf says so).
    QString certificate;
    QString key;
    QString authority;
    // pg_hba.conf's lines; empty: initdb's, which asks every user for the password.
    QStringList hbaLines;
};

// A PostgreSQL server of its own in a temporary folder, on a free loopback port; run as "nobody" when the test
// runs as root, since the server refuses to run as root.
class LocalPostgres {
public:
    LocalPostgres() = default;
    ~LocalPostgres();
    LocalPostgres(const LocalPostgres &) = delete;
    LocalPostgres &operator=(const LocalPostgres &) = delete;

    // Whether the server programs are installed.
    static bool available();

    bool start(const LocalPostgresSettings &settings = {});
    void stop();

    quint16 port() const { return m_port; }
    // "postgresql://morvello:PASSWORD@127.0.0.1:PORT/postgres", the password percent-encoded.
    QString url() const;
    // What initdb and the server said, for a failed start.
    QString output() const { return m_output; }

private:
    bool run(const QString &program, const QStringList &arguments);
    QString copyForServer(const QString &source, const QString &name);

    QTemporaryDir m_dir;
    QString m_data;
    QString m_password;
    quint16 m_port = 0;
    bool m_runAs = false;
    bool m_running = false;
    QString m_output;
};

#pragma once

#include <QList>
#include <QString>

#include <utility>

// Where the push history is kept: the SQLite file in the program folder, or a PostgreSQL server that several
// machines share.
struct HistoryLocation {
    enum class Kind { File, PostgreSql };

    Kind kind = Kind::File;
    QString filePath;
    QString host;
    int port = 5432;
    QString user;
    QString password; // empty: libpq looks in PGPASSWORD, the file PGPASSFILE names, or ~/.pgpass
    QString database;
    // The connection parameters the URL sets (sslmode, sslrootcert, ...), in the URL's order.
    QList<std::pair<QString, QString>> parameters;

    // How the log names the store: the file name, or the server without the password.
    QString displayName() const;
    // The connection options for Qt's PostgreSQL driver: the URL's parameters, and time-outs for connecting and
    // for each statement where the URL sets none.
    QString connectOptions() const;
};

// The file name of the default store in the program folder.
QString historyFileName();

// The store a "postgresql://user:password@host:port/db?parameter=value&..." URL names; any other text names an
// SQLite file. The user information runs to the URL's last "@", so the password may hold any character, as it is
// or percent-encoded. A URL without host or database, with a bad port, or with a parameter other than sslmode,
// sslrootcert, sslcert, sslkey, connect_timeout and application_name throws AppError; no message holds the
// password. A URL that concealHistoryPasswords took the password out of gets it back.
HistoryLocation parseHistoryLocation(const QString &text);

// The store the command line's --history names (push/commandline.h), or the default file in programDir when it
// names none (an empty text).
HistoryLocation historyLocation(const QString &text, const QString &programDir);

// Takes the password out of every PostgreSQL URL among the process's arguments, standing alone or after
// "--option=", in the memory that ps and /proc/PID/cmdline show other local users; the URL then reads there
// without it. The password stays in this process only, for parseHistoryLocation. Called first thing by the
// program that keeps running (after an exec the new program sees what was left).
void concealHistoryPasswords(int argc, char *argv[]);

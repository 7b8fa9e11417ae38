#pragma once

#include <QString>

// Where the push history is kept: the SQLite file in the program folder, or a PostgreSQL server that several
// machines share.
struct HistoryLocation {
    enum class Kind { File, PostgreSql };

    Kind kind = Kind::File;
    QString filePath;
    QString host;
    int port = 5432;
    QString user;
    QString password;
    QString database;

    // How the log names the store: the file name, or the server without the password.
    QString displayName() const;
};

// The file name of the default store in the program folder.
QString historyFileName();

// The store a "postgresql://user:password@host:port/db" URL names; any other text names an SQLite file.
// A PostgreSQL URL without host or database throws AppError (its text, password left out, in the message).
HistoryLocation parseHistoryLocation(const QString &text);

// The store the command line's --history names (push/commandline.h), or the default file in programDir when it
// names none (an empty text).
HistoryLocation historyLocation(const QString &text, const QString &programDir);

#pragma once

#include <QString>

// Files that hold push tokens, secrets or the history are made readable by their owner only when the program
// creates them (mode 0600 on POSIX; Windows keeps the folder's own access rules). A file that exists keeps its mode.

// Creates path, empty, readable and writable by its owner only, unless it exists. Returns false when it could not
// be created.
bool createPrivateFile(const QString &path);

// Whether users other than the owner may read the file at path (always false on Windows and for a missing file).
bool othersMayRead(const QString &path);

// The run-log line for a file holding push tokens that other users may read, saying how to make it private; empty
// when they may not.
QString tokenFileExposedNotice(const QString &path);

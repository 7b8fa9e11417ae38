#pragma once

#include <QString>

// The program's own files are named relative to the program folder, by the interface file and by the program
// itself. Such a name must stay inside that folder: subfolders are fine, but not "..", an absolute path, a drive
// letter ("C:x") or a network path ("\\server\share"), and "\" separates folders as "/" does. A name that exists
// (or a folder on its way) must not lead outside through a symbolic link either.

// Why name may not be used as a file of folder, or an empty text when it may.
QString checkListPath(const QString &folder, const QString &name);

// folder + name when checkListPath allows it; otherwise throws AppError that says where the name stands (for
// example the line of the interface file) and why it is refused.
QString listFilePath(const QString &folder, const QString &name, const QString &where);

#pragma once

#include <QString>

// The program folder with a trailing separator: every file the program reads and writes next to itself lives there.
// It is the executable's folder unless the command line chose another (--dir).
QString ProgramDir();
// The executable's full path.
QString ProgramPath();

// The folder given by --dir, relative to the working folder; an empty text goes back to the executable's folder.
void setProgramDir(const QString &dir);
// Makes the chosen folder (and its parents) if need be and makes it the program folder, as the window does with
// --dir; returns why it could not, or an empty text.
QString useProgramDir(const QString &dir);

// The program replaces itself only when it runs from its own folder and may write there; a program folder chosen
// elsewhere, or an executable installed by the package manager, is updated by the package manager.
bool selfUpdateAllowed();

// Tests point the program folder at a temporary folder, which stands in for the executable's own.
void setProgramDirForTesting(const QString &dir);

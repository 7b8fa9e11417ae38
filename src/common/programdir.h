#pragma once

#include <QString>

// The executable's folder with a trailing separator; every data file lives there.
QString ProgramDir();
// The executable's full path.
QString ProgramPath();

// Tests point the program folder at a temporary folder.
void setProgramDirForTesting(const QString &dir);

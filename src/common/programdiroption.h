#pragma once

#include <QString>
#include <QStringList>

// The program folder a command line chooses with "--dir DIR" or "--dir=DIR".
struct ProgramDirOption {
    QString dir; // empty: none chosen
    QString error; // why the option was refused; empty when it was taken
};
ProgramDirOption programDirOption(const QStringList &arguments);

// Makes the chosen folder (and its parents) if need be and makes it the program folder; returns why it could not,
// or an empty text.
QString useProgramDir(const QString &dir);

#pragma once

#include "push/headlessoptions.h"

#include <QString>
#include <QStringList>

// The two programs that share one command line: the window takes --dir and --history, the headless runner those
// and the options of its walk.
enum class CommandLineProgram { Window, Headless };

struct CommandLine {
    enum class Action {
        Run,
        Help, // print text on standard output and end with status 0
        Version, // likewise
        Refuse, // print text on standard error and end with status 2
    };
    Action action = Action::Run;
    QString text; // the help or version text, or why the command line was refused
    HeadlessOptions options;
};

// Reads the arguments (the program's name first, as QCoreApplication::arguments() gives them). --help and
// --version win over any fault, so that they work beside options of Qt's own the window has not yet taken out.
// The help text names the program as the running application's arguments do, so it wants an application object.
CommandLine readCommandLine(CommandLineProgram program, const QStringList &arguments);

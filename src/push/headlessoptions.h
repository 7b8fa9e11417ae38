#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The command line of the headless runner (morvello --headless ...).
struct HeadlessOptions {
    QString dir; // the program folder; empty: the executable's folder
    int intervalSeconds = 3; // what jian holds: the pause after each reply
    std::optional<int> perRequest; // the batch size; otherwise the endpoint kind sets it on every switch
    bool loop = false; // start over after the last interface instead of waiting for the next day
    bool once = false; // one walk over every interface, then end
    bool refresh = false; // rebuild the rule lines' lists before each walk
    QString history; // the push history's store (--history); empty: the program folder's file
    bool skipPushed = false; // leave out the URLs the history says were accepted
};

struct HeadlessCommandLine {
    HeadlessOptions options;
    QString error; // why the command line was refused; empty when it was taken
    bool help = false;
};

// Reads the arguments after the program name; "--headless" itself may stand anywhere among them. Every option
// takes its value as the next argument or after "=".
HeadlessCommandLine parseHeadlessArguments(const QStringList &arguments);

// The usage text for --help and after a refused command line.
QString headlessUsage();

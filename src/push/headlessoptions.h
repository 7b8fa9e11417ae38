#pragma once

#include <QString>

#include <optional>

// What the command line chose: the program folder and the history store for both programs, the rest for the
// headless runner (push/commandline.h reads it).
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

#pragma once

// morvello --headless: the unattended push walk without a display, on a QCoreApplication of its own. Returns the
// process's exit status: 0 after a single walk or a stop signal, 2 for a refused command line, an unreadable
// interface file or a folder another runner works on.
int runHeadless(int argc, char *argv[]);

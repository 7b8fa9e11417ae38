#include "push/headlessmain.h"

// The headless runner's own program: it links the core alone, so a server process maps neither the window's
// libraries nor the browser. `morvello --headless` becomes this program where it stands beside morvello.
int main(int argc, char *argv[])
{
    return runHeadless(argc, argv);
}

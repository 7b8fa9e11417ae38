#include "app/applicationsetup.h"
#include "app/form1.h"
#include "app/singleinstance.h"
#include "common/programdir.h"
#include "push/commandline.h"
#include "push/headlessmain.h"
#include "push/historylocation.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>

#if defined(Q_OS_LINUX)
#include <climits>
#include <unistd.h>
#endif

namespace {
bool hasDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

bool headlessAsked(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
    }
    return false;
}

// The headless runner's own program stands beside this one and links none of the window's libraries: this
// process becomes it, keeping its process id, its arguments and its standard streams. Returns only where that
// program is missing or cannot start; the runner then runs in this process.
void becomeHeadlessProgram(char *argv[])
{
#if defined(Q_OS_LINUX)
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return;
    std::string path(self, size_t(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return;
    path.replace(slash + 1, std::string::npos, "morvello-headless");
    execv(path.c_str(), argv);
#else
    Q_UNUSED(argv);
#endif
}

// Prints what the command line asks for and gives the status to end with.
int answer(const CommandLine &line)
{
    const QByteArray text = line.text.toUtf8();
    std::FILE *stream = line.action == CommandLine::Action::Refuse ? stderr : stdout;
    if (line.action == CommandLine::Action::Refuse)
        std::fputs("morvello: ", stream);
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
    return line.action == CommandLine::Action::Refuse ? 2 : 0;
}

// --help and --version need no display: they are answered before the window's application is made, beside any of
// Qt's own options, which only that application takes out of the command line.
bool answeredWithoutDisplay(int argc, char *argv[], int *status)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine::Action action = readCommandLine(CommandLineProgram::Window, arguments).action;
    if (action != CommandLine::Action::Help && action != CommandLine::Action::Version)
        return false;
    const QCoreApplication app(argc, argv);
    *status = answer(readCommandLine(CommandLineProgram::Window, QCoreApplication::arguments()));
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    // The headless runner starts before anything of the window's libraries is set up: no GUI application, no
    // platform plugin, no browser. It hides the history's password itself, being the program that keeps running.
    if (headlessAsked(argc, argv)) {
        becomeHeadlessProgram(argv);
        return runHeadless(argc, argv);
    }
    if (int status = 0; answeredWithoutDisplay(argc, argv, &status))
        return status;
    // A password in the history's URL is no business of other local users (ps shows them the arguments).
    concealHistoryPasswords(argc, argv);

    if (!hasDisplay()) {
        std::fputs("Morvello is a desktop program and needs a graphical display: no display was found "
                   "(DISPLAY is not set).\n",
            stderr);
        return 2;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    setUpApplication();

    const CommandLine line = readCommandLine(CommandLineProgram::Window, QCoreApplication::arguments());
    if (line.action != CommandLine::Action::Run)
        return answer(line);
    if (!line.options.dir.isEmpty()) {
        const QString dirError = useProgramDir(line.options.dir);
        if (!dirError.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(dirError));
            return 2;
        }
    }

    SingleInstance instance;
    if (!instance.claim())
        return 0;

    TForm1 form(nullptr, line.options.history);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &form, [&form]() { form.S1Click(); });
    QObject::connect(&form, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    form.show();
    return app.exec();
}

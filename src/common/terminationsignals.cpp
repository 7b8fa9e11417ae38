#include "terminationsignals.h"

#include <csignal>

#if defined(Q_OS_WIN)

#include <QMetaObject>

#include <windows.h>

// Windows has no SIGTERM for a console program: Ctrl+C and Ctrl+Break come to a console-control handler instead,
// on a thread the system starts for it. The handler hands the event to the object's thread and returns at once;
// other events (closing the console, logging off) keep their default, which ends the process.
namespace {
TerminationSignals *g_instance = nullptr;

BOOL WINAPI onConsoleControl(DWORD type)
{
    if ((type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) || !g_instance)
        return FALSE;
    const int signalNumber = type == CTRL_C_EVENT ? SIGINT : SIGTERM;
    QMetaObject::invokeMethod(
        g_instance, [signalNumber]() { Q_EMIT g_instance->received(signalNumber); }, Qt::QueuedConnection);
    return TRUE;
}
} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    g_instance = this;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

TerminationSignals::~TerminationSignals()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    g_instance = nullptr;
}

void TerminationSignals::readPipe()
{
}

#else

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// The handler may only do what is safe in a signal handler: it writes the signal's number to a pipe, which the
// event loop reads.
namespace {
int g_pipe[2] = { -1, -1 };

void onSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void install(void (*handler)(int))
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    install(onSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (g_pipe[0] < 0)
        return;
    install(SIG_DFL);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::readPipe()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        Q_EMIT received(byte);
}

#endif

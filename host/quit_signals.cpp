#include "quit_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Shared with the handler: only lock-free atomics and plain file descriptors are safe to touch there.
volatile std::sig_atomic_t g_quitting = 0;
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[std::size(QuitSignals::kSignals)];
bool g_installed[std::size(QuitSignals::kSignals)] = {};

void onSignal(int number)
{
    if (g_quitting)
        ::_exit(128 + number);
    g_quitting = 1;
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // The pipe is non-blocking and holds one byte at most: the flag above lets only the first signal write.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    if (g_pipe[0] >= 0) {
        qWarning("quit signals: already handled by another instance");
        return;
    }
    g_quitting = 0;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("quit signals: no pipe (%s); the signals keep their previous handling", strerror(errno));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The handler runs for one signal at a time, so two arriving together still count as first and second.
    for (int number : kSignals)
        sigaddset(&action.sa_mask, number);
    // Interrupted system calls resume: the rest of the program need not expect EINTR.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            qWarning("quit signals: signal %d keeps its default handling (%s)", kSignals[i], strerror(errno));
            continue;
        }
        g_installed[i] = true;
        m_active = true;
    }
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return; // another instance owns the pipe and the handlers
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (g_installed[i])
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
    delete m_notifier;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    g_quitting = 0;
}

void QuitSignals::markQuitting() { g_quitting = 1; }

void QuitSignals::readPipe()
{
    unsigned char byte = 0;
    ssize_t n = 0;
    while ((n = ::read(g_pipe[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1)
        Q_EMIT quitRequested(byte);
}

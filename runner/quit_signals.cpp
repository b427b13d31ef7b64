#include "quit_signals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace palimo::runner {

namespace {

constexpr std::array kQuitSignals{SIGTERM, SIGINT, SIGHUP};

// A signal handler can reach nothing but process-wide state: the socket's
// write end and how many quit signals came.
int g_writeEnd = -1;
std::atomic<int> g_received{0}; // lock-free, so safe in a handler
static_assert(std::atomic<int>::is_always_lock_free);

void onQuitSignal(int signal)
{
    // The three signals are blocked while this runs, so this count is never raced.
    if (g_received.fetch_add(1) > 0)
        ::_exit(128 + signal);
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int signal)> onSignal, QObject *parent)
    : QObject(parent), _onSignal(std::move(onSignal))
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return;
    _readEnd = ends[0];
    g_writeEnd = ends[1];
    _notifier = new QSocketNotifier(_readEnd, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, [this] { _read(); });

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kQuitSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    _installed = true;
    for (int signal : kQuitSignals)
        _installed = ::sigaction(signal, &action, nullptr) == 0 && _installed;
}

QuitSignals::~QuitSignals()
{
    // The handlers stay: a signal during the rest of the exit still counts as
    // the second one, and the write end stays open for them.
    if (_readEnd >= 0) {
        delete _notifier;
        _notifier = nullptr;
    }
}

void QuitSignals::_read()
{
    unsigned char number = 0;
    while (::read(_readEnd, &number, 1) == 1)
        _onSignal(number);
}

} // namespace palimo::runner

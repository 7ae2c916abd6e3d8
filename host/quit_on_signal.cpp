/*
 * Makes SIGTERM and SIGINT end the Qt event loop through a socket pair. The handler writes a byte
 * to one end; a QSocketNotifier on the other end calls onSignal on the main thread, which drains
 * the bytes and quits. The descriptors live in a file-scope array because that is all the handler
 * can reach. The destructor restores default handling before closing them.
 */
#include "host/quit_on_signal.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wrenlow::host {

namespace {

// Both ends are -1 when no pair is set up; the destructor uses that to skip teardown.
int g_fds[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    // errno is saved and restored so the interrupted code sees its own value.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a pending wake-up; nothing else to do.
    [[maybe_unused]] const ssize_t written = ::write(g_fds[0], &byte, 1);
    errno = saved;
}

} // namespace

QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent) {
    // Non-blocking ends keep the handler's write and the drain loop in onSignal from stalling.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        platform::logLine(QStringLiteral("wrenlow: could not watch for termination signals"));
        return;
    }
    notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitOnSignal::onSignal);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal() {
    if (g_fds[0] < 0) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    delete notifier_;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void QuitOnSignal::onSignal() {
    char buffer[64];
    // Reads until the pair is empty, so several signals in a row give a single quit.
    while (::read(g_fds[1], buffer, sizeof buffer) > 0) {
    }
    QCoreApplication::quit();
}

} // namespace wrenlow::host

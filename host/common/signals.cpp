#include "host/common/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "host/common/errors.h"

namespace koopwind::signals {

static volatile std::sig_atomic_t ending_signal;
static volatile std::sig_atomic_t stop_asked;
static volatile std::sig_atomic_t resized;
static int pipe_fds[2] = {-1, -1};
static int ending_fds[2] = {-1, -1};

extern "C" void on_signal(int sig)
{
    const int saved = errno;
    if (sig == SIGWINCH)
        resized = 1;
    else if (sig == SIGTSTP)
        stop_asked = 1;
    else if (!ending_signal)
        ending_signal = sig;
    if (sig != SIGWINCH && sig != SIGTSTP && ending_fds[1] >= 0) {
        const char b = char(sig);
        [[maybe_unused]] auto r = ::write(ending_fds[1], &b, 1);
    }
    if (pipe_fds[1] >= 0) {
        const char b = char(sig);
        [[maybe_unused]] auto r = ::write(pipe_fds[1], &b, 1);
    }
    errno = saved;
}

// Installed without SA_RESTART, so that a signal also ends a write or a read that
// is blocked (a terminal that stopped reading its output).
static void install_handler(int sig)
{
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Every signal whose default action ends the process, bar the faults of the
// program itself (SIGSEGV and the like, whose handler could not go on safely) and
// SIGPIPE: the terminal is given back and the recording finished before the
// process ends by it. SIGXFSZ (a file grew past `ulimit -f`) also makes the write
// fail with EFBIG, which says why.
static std::vector<int> ending_signals()
{
    std::vector<int> all = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                            SIGXFSZ, SIGXCPU,   SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        all.push_back(sig);
    return all;
}

// A signal that the process was started with ignored (nohup's SIGHUP, a
// background job's SIGINT) stays ignored, as whoever started it asked.
static void catch_unless_ignored(int sig)
{
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO))
        return;
    install_handler(sig);
}

void catch_all()
{
    if (pipe_fds[0] < 0) {
        if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(ending_fds, O_CLOEXEC | O_NONBLOCK) != 0)
            throw host_error(std::string("cannot make the signal pipe: ") + std::strerror(errno));
    }
    ending_signal = 0;
    stop_asked = 0;
    char bytes[64];
    while (::read(ending_fds[0], bytes, sizeof bytes) > 0) {
    }
    for (int sig : ending_signals())
        catch_unless_ignored(sig);
    catch_unless_ignored(SIGTSTP);
    // A resize is only news: caught even when it was ignored.
    install_handler(SIGWINCH);
    // A terminal that went away must not kill the process before it has given
    // back what it can; a failed write is reported as an error instead.
    std::signal(SIGPIPE, SIG_IGN);
}

int fd() { return pipe_fds[0]; }
int ending_fd() { return ending_fds[0]; }

void drain()
{
    char bytes[64];
    while (pipe_fds[0] >= 0 && ::read(pipe_fds[0], bytes, sizeof bytes) > 0) {
    }
}

int ending() { return ending_signal; }

bool take_stop()
{
    if (!stop_asked)
        return false;
    stop_asked = 0;
    return true;
}

bool take_resize()
{
    if (!resized)
        return false;
    resized = 0;
    return true;
}

// Takes the signal's default action on the process itself: the process ended by
// the signal, or stopped by it.
static void raise_default(int sig)
{
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
}

void stop_for_the_shell()
{
    raise_default(SIGTSTP);
    // Continued.
    install_handler(SIGTSTP);
}

void end_by(int sig)
{
    raise_default(sig);
    _exit(128 + sig);
}

std::string name(int sig)
{
    if (sig >= SIGRTMIN && sig <= SIGRTMAX)
        return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
    const char* abbrev = ::sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

} // namespace koopwind::signals

// The window's X connection apart from SDL: see host/window/x_connection.h.
#include "host/window/x_connection.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "host/common/errors.h"
#include "host/common/presenter.h"
#include "host/common/signals.h"

namespace koopwind::x11 {
namespace {

constexpr std::int64_t answer_ns = std::int64_t(answer_ms) * 1'000'000;

// What DISPLAY names: [protocol/]host:number[.screen]. An empty host, "unix" or
// the protocol "unix" is this machine's socket; any other host is reached over
// TCP at port 6000 + number, as Xlib reaches it (ssh -X gives localhost:10.0).
struct x_display {
    bool tcp = false;
    std::string host;
    int number = 0;
};

// Returns false for what this cannot ask (DECnet's "host::0", a socket's path):
// SDL then connects as it can.
bool parse_x_display(const std::string& display, x_display& d)
{
    const auto colon = display.rfind(':');
    if (colon == std::string::npos || colon + 1 >= display.size())
        return false;
    std::string host = display.substr(0, colon), protocol;
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    if (const auto slash = host.find('/'); slash != std::string::npos) {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }
    if (!host.empty() && host.back() == ':')
        return false;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    d.number = std::stoi(number);
    d.tcp = protocol != "unix" && !host.empty() && host != "unix";
    if (!d.tcp && !protocol.empty() && protocol != "unix")
        return false;
    d.host = host;
    return d.number < 60000;
}

enum class ready { yes, late, signalled };

// Waits until `fd` is ready for `events` (fd -1: only the time), host time
// `until` passes or a signal asks the process to end, whichever comes first.
ready wait_for(int fd, short events, std::int64_t until)
{
    for (;;) {
        if (signals::ending())
            return ready::signalled;
        const std::int64_t left = until - host_now_ns();
        if (left <= 0)
            return ready::late;
        pollfd p[2] = {{fd, events, 0}, {signals::fd(), POLLIN, 0}};
        const int n = ::poll(p, 2, int(left / 1'000'000) + 1);
        if (n > 0 && (p[1].revents & POLLIN))
            signals::drain();
        if (n > 0 && p[0].revents)
            return ready::yes;
    }
}

// A name lookup of its own thread: the C library's lookup waits as long as the
// name service takes and no signal ends it, so the asker waits on the pipe that
// the thread writes when it is done, with the time limit and the signals. A
// lookup given up finishes in its thread, which alone then holds the result.
struct name_lookup {
    std::mutex m;
    std::vector<sockaddr_storage> addresses;
    std::vector<socklen_t> lengths;
    int pipe_fds[2] = {-1, -1};
    ~name_lookup()
    {
        for (int fd : pipe_fds)
            if (fd >= 0)
                ::close(fd);
    }
};

ready look_up(const std::string& host, int port, std::int64_t until, std::shared_ptr<name_lookup>& found)
{
    auto lookup = std::make_shared<name_lookup>();
    if (::pipe2(lookup->pipe_fds, O_CLOEXEC) != 0)
        return ready::yes;  // found stays empty: SDL connects as it can
    std::thread([lookup, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        const std::lock_guard<std::mutex> hold(lookup->m);
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) == 0) {
            for (const addrinfo* a = list; a; a = a->ai_next) {
                sockaddr_storage s{};
                std::memcpy(&s, a->ai_addr, std::min<std::size_t>(a->ai_addrlen, sizeof s));
                lookup->addresses.push_back(s);
                lookup->lengths.push_back(socklen_t(std::min<std::size_t>(a->ai_addrlen, sizeof s)));
            }
            ::freeaddrinfo(list);
        }
        const char done = 1;
        [[maybe_unused]] auto r = ::write(lookup->pipe_fds[1], &done, 1);
    }).detach();
    const ready r = wait_for(lookup->pipe_fds[0], POLLIN, until);
    if (r == ready::yes) {
        const std::lock_guard<std::mutex> hold(lookup->m);
        found = lookup;
    }
    return r;
}

// A socket connected to the X server that `d` names, or -1 (with `r` saying
// why: yes when nothing listens there, which SDL then says itself at once).
int connect_to(const x_display& d, std::int64_t until, ready& r)
{
    r = ready::yes;
    if (!d.tcp) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(d.number);
        // The abstract socket first, as Xlib does, then the one in the file system.
        for (bool abstract : {true, false}) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                return -1;
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const std::size_t at = abstract ? 1 : 0;
            std::memcpy(a.sun_path + at, path.c_str(), path.size());
            const socklen_t len =
                socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), len) == 0 || errno == EINPROGRESS)
                return fd;
            ::close(fd);
        }
        return -1;
    }
    std::shared_ptr<name_lookup> found;
    r = look_up(d.host, 6000 + d.number, until, found);
    if (r != ready::yes || !found)
        return -1;
    for (std::size_t i = 0; i < found->addresses.size(); i++) {
        const auto* a = reinterpret_cast<const sockaddr*>(&found->addresses[i]);
        const int fd = ::socket(a->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            continue;
        if (::connect(fd, a, found->lengths[i]) == 0)
            return fd;
        if (errno == EINPROGRESS) {
            r = wait_for(fd, POLLOUT, until);
            int error = 0;
            socklen_t len = sizeof error;
            if (r == ready::yes && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)
                return fd;
            if (r != ready::yes) {
                ::close(fd);
                return -1;
            }
        }
        ::close(fd);  // refused there: the next address (localhost has two)
    }
    r = ready::yes;
    return -1;
}

} // namespace

std::string server_silence(const std::string& display)
{
    x_display d;
    if (!parse_x_display(display, d))
        return "";
    const std::int64_t until = host_now_ns() + answer_ns;
    ready r = ready::yes;
    const int fd = connect_to(d, until, r);
    if (fd >= 0) {
        // The connection setup of X11, little-endian, protocol 11.0, no authorization.
        const unsigned char hello[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        r = wait_for(fd, POLLOUT, until);
        if (r == ready::yes && ::send(fd, hello, sizeof hello, MSG_NOSIGNAL) != ssize_t(sizeof hello)) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            return "cannot be written to: " + why;
        }
        if (r == ready::yes)
            r = wait_for(fd, POLLIN, until);
        unsigned char answer;
        const bool closed = r == ready::yes && ::recv(fd, &answer, 1, 0) != 1;
        ::close(fd);
        if (closed)
            return "closed the connection";
    }
    switch (r) {
    case ready::yes: return "";
    case ready::late:
        return "does not answer (" + std::to_string(answer_ms / 1000) + " s" +
               (d.tcp ? " over TCP, port " + std::to_string(6000 + d.number) : std::string()) + ")";
    case ready::signalled: return "was still being asked when " + signals::name(signals::ending()) + " came";
    }
    return "";
}

namespace {

// The one window's connection, for the handlers and the watcher.
std::atomic<std::int64_t> inside_since{0};  // host time the main thread entered SDL; 0: outside
std::atomic<int> x_socket{-1};              // the connection's socket, once the window is there
std::atomic<unsigned long> x_window{0};     // the window, for telling its errors from others
std::atomic<bool> window_destroyed{false};  // by another program
std::atomic<bool> connection_lost{false};
void (*on_lost)(const std::string&) = nullptr;

// The window or the connection is lost: `on_lost` keeps the recordings and ends
// the process with its status (or by the signal that was ending the show).
[[noreturn]] void lose(const std::string& why)
{
    connection_lost = true;
    if (on_lost)
        on_lost(why);
    if (const int sig = signals::ending())
        signals::end_by(sig);
    _exit(exit_display_lost);
}

// Xlib calls this when the connection to the X server broke (the server went
// away, the window was killed, or the watcher shut the connection down) and ends
// the process when it returns. It returns never.
extern "C" int on_connection_lost(Display*) { lose("the connection to the display server broke: the window is gone"); }

// Xlib's own handler of an error prints it raw and ends the process with
// exit(), whose clean-up then calls into Xlib again in the middle of its work
// (and may wait there for ever). Ours notes only that the window no longer
// exists; any other error (a request that a resize overtook, say) costs at most
// that frame, which the next redraw makes good.
extern "C" int on_error(Display*, XErrorEvent* e)
{
    if (e->error_code == BadWindow || e->error_code == BadDrawable)
        destroyed(e->resourceid);
    return 0;
}

} // namespace

inside::inside() : outer(inside_since == 0)
{
    if (outer)
        inside_since = host_now_ns();
}

inside::~inside()
{
    if (outer)
        inside_since = 0;
}

void begin(void (*lost)(const std::string& why))
{
    connection_lost = false;
    window_destroyed = false;
    on_lost = lost;
}

void handle_errors() { XSetErrorHandler(on_error); }

void take(Display* d, Window w)
{
    x_window = w;
    XSetIOErrorHandler(on_connection_lost);
    x_socket = ConnectionNumber(d);
}

void destroyed(Window w)
{
    if (x_window && w == x_window)
        window_destroyed = true;
}

bool window_gone() { return window_destroyed; }
bool gone() { return window_destroyed || connection_lost; }

void lose_window() { lose("the window was destroyed by another program: the show cannot go on"); }

void end()
{
    x_socket = -1;
    x_window = 0;
    on_lost = nullptr;
}

namespace {

void watch(int control, int ending)
{
    bool signalled = false, closing = false;
    for (;;) {
        pollfd p[2] = {{control, POLLIN, 0}, {signalled ? -1 : ending, POLLIN, 0}};
        if (::poll(p, 2, signalled || closing ? 100 : -1) < 0)
            continue;
        if (p[0].revents) {
            char b = 0;
            if (::read(control, &b, 1) != 1 || b == 's')
                return;
            closing = true;
        }
        if (p[1].revents)
            signalled = true;
        const std::int64_t since = inside_since;
        if (!since)
            continue;
        const int fd = x_socket;
        if (fd < 0) {
            if (signalled)
                lose("");
            continue;
        }
        const std::int64_t held = host_now_ns() - since;
        if ((signalled && held > 1'000'000'000) || (closing && held > answer_ns)) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

} // namespace

void watcher::start()
{
    if (thread.joinable() || ::pipe2(control, O_CLOEXEC) != 0)
        return;
    const int c = control[0], ending = signals::ending_fd();
    thread = std::thread([c, ending] { watch(c, ending); });
}

void watcher::closing() { send('c'); }

void watcher::stop()
{
    if (thread.joinable()) {
        send('s');
        thread.join();
    }
    for (int& fd : control) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void watcher::send(char b)
{
    if (control[1] >= 0) {
        [[maybe_unused]] auto r = ::write(control[1], &b, 1);
    }
}

// Without such a manager a fullscreen request goes unanswered, and the window
// stays as it was.
bool window_manager_fullscreen(Display* d)
{
    const Window root = DefaultRootWindow(d);
    const auto property = [d](Window w, const char* name, Atom type, std::vector<unsigned long>& values) {
        values.clear();
        const Atom a = XInternAtom(d, name, True);
        Atom got_type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (a == None || XGetWindowProperty(d, w, a, 0, 4096, False, type, &got_type, &format, &count, &after,
                                            &data) != Success)
            return false;
        if (data && format == 32 && got_type == type)
            values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
        if (data)
            XFree(data);
        return !values.empty();
    };
    std::vector<unsigned long> check, again, supported;
    // The manager's own window names itself: a stale property names a window
    // that no longer does (or no longer exists, an error that on_error passes by).
    if (!property(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, check) ||
        !property(Window(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, again) || again[0] != check[0] ||
        !property(root, "_NET_SUPPORTED", XA_ATOM, supported))
        return false;
    const Atom fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", True);
    return fullscreen != None && std::find(supported.begin(), supported.end(), fullscreen) != supported.end();
}

} // namespace koopwind::x11

// koopwind: sets up the stand-in for the device, plays the show and hands the
// device back. The key that ended the show is the exit status.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/common/messages.h"
#include "host/linux/options.h"
#include "host/linux/session.h"
#include "host/common/signals.h"

// Descriptors 0 to 2 that the process was started without are opened on
// /dev/null, so that nothing the stand-in opens itself (its signal pipe, a
// recording) is taken for standard input or output.
static void hold_standard_streams()
{
    for (int fd = 0; fd <= 2; fd++)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int got = ::open("/dev/null", O_RDWR);
            if (got >= 0 && got != fd) {
                ::dup2(got, fd);
                ::close(got);
            }
        }
}

int main(int argc, char** argv)
{
    hold_standard_streams();
    const koopwind::parsed_options opts = koopwind::parse_options(argc, argv);
    if (opts.help) {
        // Help or a version that could not be written (a full disk, a closed
        // pipe) is an error.
        if (std::fputs(opts.text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
            koopwind::say(std::string("cannot write the ") + (opts.cfg.version ? "version" : "help") + ": " +
                          std::strerror(errno));
            return koopwind::exit_error;
        }
        return 0;
    }
    if (!opts.ok) {
        std::fputs(koopwind::printable(opts.text).c_str(), stderr);
        return koopwind::exit_usage;
    }
    if (opts.cfg.explain)
        return koopwind::explain(opts.cfg);
    try {
        koopwind::start(opts.cfg);
    } catch (const koopwind::output_error& e) {
        koopwind::say(e.what());
        return koopwind::exit_error;
    } catch (const koopwind::host_error& e) {
        // The device could not be had as asked (no terminal, say): nothing has been
        // shown yet, and the fix lies in the options. A signal that came while the
        // display was being asked ends the process as that signal.
        koopwind::say(e.what());
        if (const int sig = koopwind::signals::ending())
            koopwind::signals::end_by(sig);
        return koopwind::exit_usage;
    }
    return koopwind::play();
}

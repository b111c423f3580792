/*
 * Creates a hidden file in the target's folder, lets the caller fill it through the descriptor,
 * and moves it over the target in commit(); without a successful commit() the destructor deletes
 * it.
 */
#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/errors.h"

namespace dev {

output_file::output_file(const std::string& path) : path_(path)
{
    if (path.empty())
        throw device_error("an output file needs a name");
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw device_error("cannot write " + path + ": it is a directory");
    // "shots/a.png" gives "shots/.a.png.koopwind-XXXXXX": staying in one folder matters because
    // rename() cannot cross file systems.
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    temp_ = dir + "/." + base + ".koopwind-XXXXXX";
    // mkstemp overwrites the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> name(temp_.begin(), temp_.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0)
        throw device_error("cannot write " + path + ": " + std::strerror(errno));
    temp_ = name.data();
    // mkstemp makes the file private; a recording is for sharing, so it gets the
    // mode any new file of the user's gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

output_file::~output_file()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_)
        ::unlink(temp_.c_str());
}

// Afterwards neither commit() nor the destructor closes the descriptor; its new owner must finish
// and close it before commit().
int output_file::release_fd()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void output_file::commit()
{
    if (fd_ >= 0) {
        if (::close(fd_) != 0) {
            // Cleared before the throw, so that the destructor does not close the same number
            // again.
            fd_ = -1;
            throw device_error("cannot finish " + path_ + ": " + std::strerror(errno));
        }
        fd_ = -1;
    }
    if (::rename(temp_.c_str(), path_.c_str()) != 0)
        throw device_error("cannot write " + path_ + ": " + std::strerror(errno));
    committed_ = true;
}

} // namespace dev

#include "host/record/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/common/errors.h"

namespace koopwind {
namespace {

constexpr const char* partial_prefix = ".koopwind-partial-";
// A partial file this old whose lock is free was left by a process that died.
// A younger one may be another run's, made and not yet locked, or a complete
// file just kept after a failure and said so: the person has a minute to move it.
constexpr time_t stale_after_s = 60;

std::string folder_of(const std::string& p)
{
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
}

std::string base_of(const std::string& p)
{
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string reason(int e) { return std::strerror(e); }

std::size_t name_max_of(const std::string& folder)
{
    const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? std::size_t(n) : 255;
}

// `s` cut to at most `n` bytes, never inside a UTF-8 character.
std::string cut_to(const std::string& s, std::size_t n)
{
    if (s.size() <= n)
        return s;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        n--;
    return s.substr(0, n);
}

const char* kind_of(mode_t m)
{
    if (S_ISDIR(m))
        return "a directory";
    if (S_ISCHR(m))
        return "a character device, not a regular file";
    if (S_ISBLK(m))
        return "a block device, not a regular file";
    if (S_ISFIFO(m))
        return "a named pipe (FIFO), not a regular file";
    if (S_ISSOCK(m))
        return "a socket, not a regular file";
    return "not a regular file";
}

struct target {
    std::string path;  // the file to write: `asked`, or where its link points
    bool exists = false;
    struct stat st {};
};

// What writing `asked` would replace, by the rules in the header; throws
// host_error for what must not be replaced.
target resolve(const std::string& asked)
{
    target t;
    t.path = asked;
    if (::lstat(asked.c_str(), &t.st) != 0) {
        if (errno == ENOENT)
            return t;  // a new file: its folder is checked when the temporary file is made
        throw host_error("cannot write " + asked + ": " + reason(errno));
    }
    if (S_ISLNK(t.st.st_mode)) {
        struct stat folder {};
        if (::stat(folder_of(asked).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) &&
            (folder.st_mode & S_IWOTH) && t.st.st_uid != ::geteuid() && t.st.st_uid != folder.st_uid)
            throw host_error("cannot write " + asked +
                               ": it is a symbolic link in a shared folder and belongs to someone else");
        char* real = ::realpath(asked.c_str(), nullptr);
        if (!real) {
            if (errno == ENOENT)
                throw host_error("cannot write " + asked + ": it is a symbolic link that points nowhere");
            throw host_error("cannot write " + asked + ": " + reason(errno));
        }
        t.path = real;
        ::free(real);
        if (::stat(t.path.c_str(), &t.st) != 0)
            throw host_error("cannot write " + asked + ": " + reason(errno));
    }
    if (!S_ISREG(t.st.st_mode))
        throw host_error("cannot write " + asked + ": it is " + kind_of(t.st.st_mode));
    t.exists = true;
    return t;
}

// Removes partial files of ours in `folder` that no living process holds.
void remove_stale(const std::string& folder)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    const time_t now = ::time(nullptr);
    const std::size_t prefix_len = std::strlen(partial_prefix);
    while (dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, partial_prefix, prefix_len) != 0)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_mtime > now - stale_after_s)
            continue;
        const int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(::dirfd(d), e->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

// Renames without replacing anything, never through a link: false with errno
// EEXIST when anything stands under `to` (a file, a link, even one that points
// nowhere, a folder, a named pipe, a socket). Where the file system cannot do
// that in one step, a hard link and an unlink do the same.
bool rename_no_replace(int from_dir, const char* from, int to_dir, const char* to)
{
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::linkat(from_dir, from, to_dir, to, 0) != 0)
        return false;
    ::unlinkat(from_dir, from, 0);
    return true;
}

// Copies the file `from` over the contents of `to`, which keeps its inode, links,
// owner and `mode`: the kernel clears the set-ID bits of a file that someone
// other than root writes, so the mode is set again after the last write (where
// we may: a file of someone else's keeps them cleared). Returns 0, or the errno
// of what failed.
int copy_into(const std::string& from, const std::string& to, mode_t mode)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int e = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            e = errno;
            break;
        }
        for (ssize_t done = 0; done < n && !e;) {
            const ssize_t w = ::write(out, buf + done, std::size_t(n - done));
            if (w > 0)
                done += w;
            else if (errno != EINTR)
                e = errno;
        }
        if (e)
            break;
    }
    ::close(in);
    if (!e)
        ::fchmod(out, mode);
    if (::close(out) != 0 && !e)
        e = errno;
    return e;
}

} // namespace

std::string numbered_name(const std::string& base, const std::string& tag, int n, std::size_t name_max)
{
    const auto dot = base.rfind('.');
    const bool has_ext = dot != std::string::npos && dot > 0;
    const std::string stem = has_ext ? base.substr(0, dot) : base;
    const std::string ext = has_ext ? base.substr(dot) : "";
    std::string mark;
    if (!tag.empty())
        mark.append("-").append(tag);
    if (n > 1)
        mark.append("-").append(std::to_string(n));
    const std::size_t room = name_max > mark.size() + ext.size() ? name_max - mark.size() - ext.size() : 1;
    return cut_to(stem, room) + mark + ext;
}

bool same_file(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Not both there yet: the same name in the same folder, however written.
    const auto canonical = [](const std::string& p) {
        char* real = ::realpath(folder_of(p).c_str(), nullptr);
        if (!real)
            return p;
        std::string c = std::string(real) + "/" + base_of(p);
        ::free(real);
        return c;
    };
    return canonical(a) == canonical(b);
}

output_file::output_file(const std::string& path) : asked_(path), shown_(path)
{
    if (path.empty())
        throw host_error("an output file needs a name");
    const target t = resolve(path);
    final_ = t.path;
    existed_ = t.exists;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    new_mode_ = unsigned(0666 & ~mask);
    mode_ = existed_ ? unsigned(t.st.st_mode & 07777) : new_mode_;
    if (existed_) {
        uid_ = unsigned(t.st.st_uid);
        gid_ = unsigned(t.st.st_gid);
    }
    const std::string folder = folder_of(final_);
    // The folder is held from here: the file is put in place in this folder,
    // whatever becomes of its name meanwhile.
    dir_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0)
        throw host_error("cannot write " + path + ": " + reason(errno));
    const std::size_t name_max = name_max_of(folder);
    const std::string head = std::string(partial_prefix) + "XXXXXX-";
    std::string tail = "-";
    tail.append(cut_to(base_of(final_), name_max > head.size() ? name_max - head.size() : 0));
    std::string name = (folder == "/" ? "" : folder) + "/" + partial_prefix + "XXXXXX" + tail;
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    fd_ = ::mkostemps(buf.data(), int(tail.size()), O_CLOEXEC);
    if (fd_ < 0) {
        const int e = errno;
        ::close(dir_fd_);
        dir_fd_ = -1;
        throw host_error("cannot write " + path + ": " + reason(e));
    }
    temp_ = buf.data();
    ::flock(fd_, LOCK_EX | LOCK_NB);
    struct stat made {}, there {};
    if (::fstat(fd_, &made) != 0 || ::fstatat(dir_fd_, base_of(temp_).c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        made.st_dev != there.st_dev || made.st_ino != there.st_ino) {
        ::unlink(temp_.c_str());
        ::close(fd_);
        ::close(dir_fd_);
        throw host_error("cannot write " + path + ": its folder was moved while the file was opened");
    }
    remove_stale(folder);
}

output_file::~output_file()
{
    discard();
    if (dir_fd_ >= 0)
        ::close(dir_fd_);
}

bool output_file::write(const void* data, std::size_t n)
{
    if (error_ || fd_ < 0) {
        if (!error_)
            error_ = EBADF;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w > 0) {
            p += w;
            n -= std::size_t(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            error_ = w < 0 ? errno : ENOSPC;
            return false;
        }
    }
    return true;
}

void output_file::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!committed_ && !kept_ && !temp_.empty())
        ::unlinkat(dir_fd_, base_of(temp_).c_str(), 0);
    temp_.clear();
}

// The complete file is kept under its temporary name after `why`, and the
// person is told where.
host_error output_file::keep(const std::string& why)
{
    struct stat st {};
    if (::fstatat(dir_fd_, base_of(temp_).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)  // its folder went away with it
        return host_error(why + "; nothing of it could be kept");
    kept_ = true;
    return host_error(why + "; the complete file is kept in " + temp_ +
                      " (move it away: a run that writes in that folder removes such files once they are a minute old)");
}

void output_file::commit(on_existing rule)
{
    if (committed_)
        return;
    if (fd_ < 0 || error_)
        throw host_error("cannot write " + asked_ + ": " + reason(error_ ? error_ : EBADF));
    // A name of the program's own (F9, F12) replaces nothing, so the file is new
    // whatever stood under the name when it was opened.
    const bool own_name = rule == on_existing::never_replace;
    // The owner first: changing it clears set-user-ID bits that the mode then sets.
    if (existed_ && !own_name && ::fchown(fd_, uid_t(uid_), gid_t(gid_)) != 0) {
        [[maybe_unused]] const int group_only = ::fchown(fd_, uid_t(-1), gid_t(gid_));
    }
    ::fchmod(fd_, mode_t(own_name ? new_mode_ : mode_));
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        const int e = errno;
        discard();
        throw host_error("cannot write " + asked_ + ": " + reason(e));
    }
    if (own_name)
        return put_beside();
    // What stands under the name now: the show may have run for a long while.
    target now;
    try {
        now = resolve(asked_);
    } catch (const host_error& e) {
        throw keep(e.what());
    }
    final_ = now.path;
    if (now.exists && rule == on_existing::keep_aside) {
        const std::string folder = folder_of(final_), base = base_of(final_);
        const std::size_t name_max = name_max_of(folder);
        for (int n = 1; n < 10000; n++) {
            const std::string name = (folder == "/" ? "" : folder) + "/" + numbered_name(base, "interrupted", n, name_max);
            if (rename_no_replace(AT_FDCWD, temp_.c_str(), AT_FDCWD, name.c_str())) {
                final_ = shown_ = name;
                // Told as it was asked: beside "show.gif" is "show-2.gif", not "./show-2.gif".
                if (asked_.find('/') == std::string::npos && folder == "." )
                    shown_ = name.substr(2);
                committed_ = true;
                return;
            }
            if (errno != EEXIST)
                throw keep("cannot write " + name + ": " + reason(errno));
        }
        throw keep("cannot write " + asked_ + ": no free name beside it");
    }
    if (now.exists && now.st.st_nlink > 1) {
        if (const int e = copy_into(temp_, final_, now.st.st_mode & 07777))
            throw keep("cannot write " + asked_ + ": " + reason(e) + "; it may be incomplete");
        ::unlink(temp_.c_str());
        committed_ = true;
        return;
    }
    if (::rename(temp_.c_str(), final_.c_str()) != 0)
        throw keep("cannot write " + asked_ + ": " + reason(errno));
    committed_ = true;
}

// The program's own names: the file goes under the name announced, or beside it
// as NAME-2.EXT, NAME-3.EXT, ... when anything took it meanwhile (a file, a
// symbolic link, a folder, a named pipe, a socket), in the folder it was
// announced in. Nothing is replaced and no link is followed: each name is taken
// only if it is free at the moment the file is put there.
void output_file::put_beside()
{
    const std::string folder = folder_of(asked_), base = base_of(asked_);
    // The temporary file was made in that folder unless the name led elsewhere
    // (a link under it when it was opened): its own folder is then opened now.
    const bool same_folder = folder == folder_of(temp_);
    const int to_dir = same_folder ? dir_fd_ : ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (to_dir < 0)
        throw keep("cannot write " + asked_ + ": " + reason(errno));
    const std::size_t name_max = name_max_of(folder);
    const std::string temp_name = base_of(temp_);
    std::string failed;
    for (int n = 1; n < 10000 && failed.empty(); n++) {
        const std::string name = numbered_name(base, "", n, name_max);
        if (rename_no_replace(dir_fd_, temp_name.c_str(), to_dir, name.c_str())) {
            // Told as it was asked: beside "show.gif" is "show-2.gif", not "./show-2.gif".
            final_ = shown_ = n == 1                                  ? asked_
                              : asked_.find('/') == std::string::npos ? name
                                                                      : (folder == "/" ? "" : folder) + "/" + name;
            committed_ = true;
            break;
        }
        if (errno != EEXIST)
            failed = "cannot write " + (folder == "/" ? "" : folder) + "/" + name + ": " + reason(errno);
    }
    if (!same_folder)
        ::close(to_dir);
    if (!committed_)
        throw keep(failed.empty() ? "cannot write " + asked_ + ": no free name beside it" : failed);
}

} // namespace koopwind

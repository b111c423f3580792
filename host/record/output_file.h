// Files the stand-in writes (recordings, screenshots): written under a temporary
// name beside the final one and put in place only when complete, so that a
// half-written file never stands under the name the user asked for.
//
// The rules, whatever asked for the file:
// - Only a regular file is ever replaced: a device node, a named pipe, a socket or
//   a folder under the name is refused, saying what it is.
// - A symbolic link is written through: the file it points to is replaced, and the
//   link stays. A link that points nowhere is refused, and so is a link in a shared
//   folder with the sticky bit (as /tmp) that belongs to someone else, as the kernel
//   refuses to follow those.
// - A replaced file keeps its mode and, where the user may set them, its owner and
//   group; a file with several hard links is rewritten in place so that every name
//   keeps showing it.
// - A name of the program's own (F9, F12: on_existing::never_replace) is neither
//   followed nor replaced: whatever takes it meanwhile, the file goes beside it,
//   numbered, in the folder the temporary file was made in (held open from then).
// - The temporary file is named `.koopwind-partial-XXXXXX-NAME` (shortened to fit
//   the folder's longest name) and locked while it is written. One left behind by a
//   process that was killed outright is removed by a later run that writes in that
//   folder once it is a minute old: a partial file is never mistaken for a result.
#pragma once

#include <cstddef>
#include <string>

namespace koopwind {

struct host_error;

// What commit() does when a file already stands under the final name.
enum class on_existing {
    replace,       // replace it (the user named it)
    keep_aside,    // keep it, and put the new file under NAME-interrupted.EXT (-2, -3, ...)
    never_replace  // a name of the program's own (F9, F12): keep whatever took it (a
                   // file, a link, a folder, a named pipe, a socket), follow no link,
                   // and put the new file beside it, NAME-2.EXT, NAME-3.EXT, ...
};

class output_file {
public:
    // Checks that `path` can be written (see the rules above; its folder must be
    // writable) and opens the temporary file; throws host_error saying why not.
    explicit output_file(const std::string& path);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Writes all of `data`. Returns false when it cannot, and every write after
    // that fails too; error() is then the system's reason (an errno). Never
    // throws, so that the C libraries' write callbacks can call it.
    bool write(const void* data, std::size_t n);
    int error() const { return error_; }

    // The open temporary file, for a writer that must seek in what it writes and
    // read it back (a video's index moved to the front). Such a writer keeps its
    // own errors and never commits after one.
    int fd() const { return fd_; }

    // Puts the finished file in place; throws host_error when it cannot, saying
    // where the complete data was kept if it was. path() then names the file written.
    void commit(on_existing rule = on_existing::replace);

    // The name the file goes (or went) under, and the name asked for.
    const std::string& path() const { return shown_; }
    const std::string& asked() const { return asked_; }

    // Whether a file stood under the final name when this one was opened.
    bool replaces() const { return existed_; }

    // Gives up: the temporary file is removed. Also what the destructor does when
    // commit() was not called or failed without keeping the data.
    void discard();

private:
    void put_beside();
    host_error keep(const std::string& why);

    std::string asked_;  // as given
    std::string final_;  // the regular file it resolves to (through a symbolic link)
    std::string shown_;  // the name to tell: as given, or the new name it went under
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;  // errno of the first failed write
    bool existed_ = false;
    int dir_fd_ = -1;    // the folder of the temporary file
    unsigned mode_ = 0;  // of the file replaced, or of a new file
    unsigned new_mode_ = 0;  // of a new file
    unsigned uid_ = 0, gid_ = 0;
    bool committed_ = false;
    bool kept_ = false;  // the temporary file was kept (and said so) after a failure
};

// The name a file with a counter gets: `name-TAG.ext`, `name-TAG-2.ext`, ... for
// n = 1, 2, ...; with an empty tag `name.ext`, `name-2.ext`, ... The name is
// shortened to fit `name_max` bytes. For tests.
std::string numbered_name(const std::string& base, const std::string& tag, int n, std::size_t name_max = 255);

// Whether two paths name the same file, whether it exists yet or not.
bool same_file(const std::string& a, const std::string& b);

} // namespace koopwind

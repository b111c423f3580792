// Files the stand-in writes (recordings, screenshots): written under a temporary
// name beside the final one and renamed into place only when complete, so that a
// half-written file never stands under the name the user asked for.
#pragma once

#include <string>

namespace dev {

class output_file {
public:
    // Checks that `path` can be written (not a directory, its folder writable)
    // and opens the temporary file; throws device_error saying why not.
    explicit output_file(const std::string& path);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    int fd() const { return fd_; }
    // Hands the descriptor over to a library that will close it.
    int release_fd();
    // Renames the finished file into place; throws device_error when it cannot.
    void commit();
    const std::string& path() const { return path_; }

private:
    std::string path_, temp_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace dev

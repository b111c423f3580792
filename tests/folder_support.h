// The output files' tests: a folder of the test's own for the files it writes,
// removed after it, writing a file through an output file there, and a working
// folder for a scope.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/record/output_file.h"

namespace lcd {

// A folder of its own in /tmp for a scope, removed with all it holds after it.
class own_folder {
public:
    own_folder()
    {
        char name[] = "/tmp/koopwind-out-XXXXXX";
        if (!::mkdtemp(name))
            throw std::filesystem::filesystem_error("cannot make a folder", name, std::error_code(errno, std::generic_category()));
        path_ = name;
    }
    ~own_folder() { std::filesystem::remove_all(path_); }
    own_folder(const own_folder&) = delete;
    own_folder& operator=(const own_folder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct folder_test : ::testing::Test {
    own_folder own;
    const std::filesystem::path dir = own.path();

    std::string at(const std::string& name) const { return (dir / name).string(); }

    static std::string read(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    // Writes `text` through an output file for `path` and commits it by `rule`;
    // returns the name it went under.
    static std::string write(const std::string& path, const std::string& text,
                             koopwind::on_existing rule = koopwind::on_existing::replace)
    {
        koopwind::output_file f(path);
        EXPECT_TRUE(f.write(text.data(), text.size()));
        f.commit(rule);
        return f.path();
    }

    // The folder's names, in order.
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            all.push_back(e.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }

    // Empties the folder, for the next case of a table.
    void clear() const
    {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
    }
};

// The working folder for a scope: a relative name a test gives then means the
// same wherever the tests were started from.
class working_in {
public:
    explicit working_in(const std::filesystem::path& dir) : before(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~working_in() { std::filesystem::current_path(before); }
    working_in(const working_in&) = delete;
    working_in& operator=(const working_in&) = delete;

private:
    std::filesystem::path before;
};

} // namespace lcd

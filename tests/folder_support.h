// The output files' tests: a folder of the test's own for the files it writes,
// removed after it, and writing a file through an output file there.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/record/output_file.h"

namespace lcd {

struct folder_test : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override
    {
        char name[] = "/tmp/koopwind-out-XXXXXX";
        dir = ::mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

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

} // namespace lcd

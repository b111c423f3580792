// The extension table: a recording and a screenshot are written in the format
// their name says, a name without an extension gets one, and a name that says
// another format is refused with a message naming the ones there are; a folder
// keeps its name (the file's own check refuses it).
#include <filesystem>

#include <gtest/gtest.h>

#include "host/record/output_kinds.h"
#include "tests/folder_support.h"

namespace {

// In a folder of the test's own, which holds one folder, clips: the relative
// names mean the same wherever the tests run from (the source root has a folder
// show) and whatever ran before.
TEST(output_kinds, names_choose_the_format_or_are_refused)
{
    const lcd::own_folder dir;
    std::filesystem::create_directory(dir.path() / "clips");
    const lcd::working_in here(dir.path());
    struct row {
        const char* path;
        koopwind::output_use use;
        const char* becomes;  // nullptr: refused
        const char* message_part;
    };
    using koopwind::output_use;
    const row rows[] = {
        {"show.gif", output_use::recording, "show.gif", ""},
        {"SHOW.GIF", output_use::recording, "SHOW.GIF", ""},
        {"show.mp4", output_use::recording, "show.mp4", ""},
        {"SHOW.MP4", output_use::recording, "SHOW.MP4", ""},
        {"dir.d/show.webm", output_use::recording, "dir.d/show.webm", ""},
        {"show.mp4.gif", output_use::recording, "show.mp4.gif", ""},
        {"show.mp4", output_use::screenshot, nullptr, "names an MP4 video (H.264); --screenshot writes .png"},
        {"dir.v2/show", output_use::recording, "dir.v2/show.gif", ""},
        {"show", output_use::recording, "show.gif", ""},
        {".show", output_use::recording, ".show.gif", ""},
        {"clips", output_use::recording, "clips", ""},
        {"clips/", output_use::screenshot, "clips/", ""},
        {"end.png", output_use::screenshot, "end.png", ""},
        {"end", output_use::screenshot, "end.png", ""},
        {"out.png", output_use::recording, nullptr, "names a PNG screenshot; --record writes .gif, .mp4, .webm"},
        {"out.gif", output_use::screenshot, nullptr, "names a GIF recording; --screenshot writes .png"},
        {"out.jpg", output_use::screenshot, nullptr, ".jpg is no format koopwind writes"},
        {"out.txt", output_use::recording, nullptr, ".txt is no format koopwind writes; --record writes .gif, .mp4, .webm"},
    };
    for (const row& r : rows) {
        std::string path = r.path, problem;
        const koopwind::output_format* f = koopwind::output_format_for(path, r.use, problem);
        if (r.becomes) {
            ASSERT_NE(f, nullptr) << r.path << ": " << problem;
            EXPECT_EQ(path, r.becomes);
            EXPECT_EQ(f->use, r.use) << r.path;
        } else {
            EXPECT_EQ(f, nullptr) << r.path;
            EXPECT_NE(problem.find(r.message_part), std::string::npos) << r.path << ": " << problem;
        }
    }
}

} // namespace

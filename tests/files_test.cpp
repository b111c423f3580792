// The files the host writes, at their edges: the mode of a new file under each
// umask, the mode and owner of a replaced file whose mode is not the temporary
// file's own, the names that a file kept beside an existing one goes under (and
// how they are told), and a GIF recording across a seek that lands on the
// display it left.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/record/gif_writer.h"
#include "host/record/output_checks.h"
#include "host/record/output_file.h"
#include "host/record/png_file.h"
#include "pictures/pictures.h"
#include "player/words.h"
#include "tests/folder_support.h"
#include "tests/gif_read.h"
#include "tests/player_host.h"

namespace {

namespace fs = std::filesystem;

std::string octal(unsigned mode)
{
    char s[16];
    std::snprintf(s, sizeof s, "%04o", mode);
    return s;
}

unsigned mode_of(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0xFFFFFFFF;
    return unsigned(st.st_mode & 07777);
}

// The process's umask for a scope.
class umask_set {
public:
    explicit umask_set(mode_t m) : before(::umask(m)) {}
    ~umask_set() { ::umask(before); }
    umask_set(const umask_set&) = delete;
    umask_set& operator=(const umask_set&) = delete;

private:
    mode_t before;
};

mode_t umask_now()
{
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

// The working folder for a scope.
class working_in {
public:
    explicit working_in(const fs::path& dir) : before(fs::current_path()) { fs::current_path(dir); }
    ~working_in() { fs::current_path(before); }
    working_in(const working_in&) = delete;
    working_in& operator=(const working_in&) = delete;

private:
    fs::path before;
};

struct files : lcd::folder_test {};

// A new file has the mode that any program creating a file gets under the
// umask (0666 less the umask), whichever writer makes it; and the umask is the
// process's own again afterwards.
TEST_F(files, a_new_file_has_the_mode_the_umask_leaves)
{
    const lcd::page closing(test, test + 1024);
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(002), mode_t(027), mode_t(0), mode_t(0277)}) {
        umask_set set(mask);
        // What the system gives a new file under this umask.
        const std::string plain = at("plain");
        const int fd = ::open(plain.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        ::close(fd);
        const unsigned want = mode_of(plain);
        fs::remove(plain);
        struct {
            const char* what;
            std::function<std::string()> make;  // returns the file written
        } writers[] = {
            {"an output file", [&] { return write(at("show.gif"), "x"); }},
            {"an output file kept aside with nothing there", [&] {
                 return write(at("show.gif"), "x", koopwind::on_existing::keep_aside);
             }},
            {"a screenshot", [&] {
                 return koopwind::write_png(at("end.png"), closing.data(), 1, dev::palette_of(dev::colour_scheme::lcd));
             }},
            {"a GIF recording", [&] {
                 koopwind::gif_writer gif(at("show.gif"), 1, dev::palette_of(dev::colour_scheme::lcd), 0);
                 gif.add(closing.data(), 0);
                 gif.finish(closing.data(), 1000);
                 return gif.path();
             }},
        };
        for (const auto& w : writers) {
            const std::string path = w.make();
            EXPECT_EQ(octal(mode_of(path)), octal(want))
                << w.what << " made under umask " << octal(unsigned(mask)) << ": " << path;
            EXPECT_EQ(octal(unsigned(umask_now())), octal(unsigned(mask)))
                << "the umask after " << w.what << " is made";
            fs::remove(path);
        }
        // Checking that a file can be written leaves nothing, and the umask as it was.
        koopwind::check_writable(at("probe.png"));
        EXPECT_EQ(octal(unsigned(umask_now())), octal(unsigned(mask))) << "the umask after a check";
        EXPECT_TRUE(names().empty()) << ::testing::PrintToString(names());
    }
}

// A replaced file keeps its own mode, also where that is not the temporary
// file's (0600) and the umask would not give it: replaced by a rename, through
// a symbolic link, and rewritten in place for its hard links. Set-user-ID and
// set-group-ID bits stay too (changing the owner clears them, so the mode is
// set after it).
TEST_F(files, a_replaced_file_keeps_a_mode_unlike_the_temporary_files)
{
    umask_set set(077);
    const bool root = ::geteuid() == 0;
    enum class way { rename, symlink, hard_link };
    const char* const way_names[] = {"replaced by a rename", "written through a symbolic link",
                                     "rewritten in place for its two hard links"};
    for (unsigned mode : {0644u, 0755u, 0444u, 0604u, 0640u, 0700u, 0666u, 0600u, 04755u, 02755u, 01644u}) {
        for (way w : {way::rename, way::symlink, way::hard_link}) {
            // A file that may not be written cannot be rewritten in place but by root.
            if (w == way::hard_link && !(mode & 0200) && !root)
                continue;
            const std::string real = at("real.gif");
            put(real, "old");
            ASSERT_EQ(::chmod(real.c_str(), mode), 0);
            std::string asked = real;
            if (w == way::symlink) {
                asked = at("link.gif");
                fs::create_symlink("real.gif", asked);
            } else if (w == way::hard_link) {
                ASSERT_EQ(::link(real.c_str(), at("other.gif").c_str()), 0);
            }
            write(asked, "new");
            const std::string what = "a file of mode " + octal(mode) + " " + way_names[int(w)];
            EXPECT_EQ(read(real), "new") << what;
            EXPECT_EQ(octal(mode_of(real)), octal(mode)) << what << ": its mode after";
            clear();
        }
    }
}

// Where the user may set them (root), a replaced file keeps its owner and group
// as well, with a mode that changing them would clear.
TEST_F(files, a_replaced_file_keeps_its_owner_and_group)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to someone else needs root";
    const std::string real = at("theirs.png");
    put(real, "old");
    ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(real.c_str(), 06755), 0);
    write(real, "new");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(octal(unsigned(st.st_mode & 07777)), "6755");
    EXPECT_EQ(read(real), "new");
}

// A file kept beside an existing one goes under the first free name:
// NAME-interrupted.EXT, then -2, -3..., past names taken by anything (a
// dangling link too, which is never written through); F9 and F12 files under
// NAME-2.EXT, NAME-3.EXT... The existing files are left as they were, and the
// name is told as it was asked: relative, or with its folder.
TEST_F(files, a_file_kept_aside_goes_under_the_first_free_name_told_as_asked)
{
    struct naming {
        std::vector<std::string> there;  // files in the folder before
        std::string dangling;            // a link that points nowhere, if any
        std::string asked;
        koopwind::on_existing rule;
        std::string told;  // the name the new file goes under, as told
    } cases[] = {
        {{"show.gif"}, "", "show.gif", koopwind::on_existing::keep_aside, "show-interrupted.gif"},
        {{"show.gif", "show-interrupted.gif"}, "", "show.gif", koopwind::on_existing::keep_aside, "show-interrupted-2.gif"},
        {{"show.gif", "show-interrupted.gif", "show-interrupted-2.gif"}, "", "show.gif", koopwind::on_existing::keep_aside,
         "show-interrupted-3.gif"},
        {{"show.gif", "show-interrupted-2.gif"}, "", "show.gif", koopwind::on_existing::keep_aside, "show-interrupted.gif"},
        {{"show.gif"}, "show-interrupted.gif", "show.gif", koopwind::on_existing::keep_aside, "show-interrupted-2.gif"},
        {{"show"}, "", "show", koopwind::on_existing::keep_aside, "show-interrupted"},
        {{".show"}, "", ".show", koopwind::on_existing::keep_aside, ".show-interrupted"},
        {{"show.tar.gif"}, "", "show.tar.gif", koopwind::on_existing::keep_aside, "show.tar-interrupted.gif"},
        {{"show.gif"}, "", "./show.gif", koopwind::on_existing::keep_aside, "./show-interrupted.gif"},
        {{"sub/show.gif"}, "", "sub/show.gif", koopwind::on_existing::keep_aside, "sub/show-interrupted.gif"},
        {{"sub/show.gif"}, "", "./sub/../sub/show.gif", koopwind::on_existing::keep_aside, "./sub/../sub/show-interrupted.gif"},
        {{"shot.png"}, "", "shot.png", koopwind::on_existing::never_replace, "shot-2.png"},
        {{"shot.png", "shot-2.png"}, "", "shot.png", koopwind::on_existing::never_replace, "shot-3.png"},
        {{"shot.png", "shot-3.png"}, "", "shot.png", koopwind::on_existing::never_replace, "shot-2.png"},
        {{"shot.png"}, "shot-2.png", "shot.png", koopwind::on_existing::never_replace, "shot-3.png"},
        {{}, "", "show.gif", koopwind::on_existing::keep_aside, "show.gif"},
    };
    for (const naming& c : cases) {
        fs::create_directory(dir / "sub");
        for (const std::string& name : c.there)
            put(at(name), "before: " + name);
        if (!c.dangling.empty())
            fs::create_symlink("nowhere", dir / c.dangling);
        std::string told;
        {
            working_in here(dir);
            told = write(c.asked, "new", c.rule);
        }
        const std::string what = "writing " + c.asked + " beside " + ::testing::PrintToString(c.there);
        EXPECT_EQ(told, c.told) << what;
        EXPECT_EQ(read(at(c.told)), "new") << what << ": the new file is not under " << c.told;
        for (const std::string& name : c.there)
            EXPECT_EQ(read(at(name)), "before: " + name) << what << ": " << name << " was changed";
        if (!c.dangling.empty()) {
            EXPECT_TRUE(fs::is_symlink(dir / c.dangling) && !fs::exists(dir / c.dangling))
                << what << ": the dangling link " << c.dangling << " was written through";
        }
        clear();
    }
}

// A GIF recording across a seek that lands within the pause it was in (back by
// playing again from power-on, or forward within what the show has done): the
// display stands in one frame, as long as it was watched before the seek and
// after it.
TEST_F(files, a_gif_holds_one_frame_across_a_seek_within_a_pause)
{
    dev::player& m = lcd::test_machine();
    const lcd::page maze(allyste, allyste + 1024);
    struct seek_case {
        const char* what;
        double at_seconds;  // into the maze's 10 s pause
        dev::request r;
    } cases[] = {
        {"back 5 s from 6 s into the maze", 6, dev::request::back},
        {"forward 5 s from 2 s into the maze", 2, dev::request::forward},
    };
    for (const seek_case& c : cases) {
        lcd::scripted_host h;
        h.wake_ns = lcd::second / 100;
        std::uint64_t maze_at = 0, ones_at = 0, asked_at = 0, target = 0;
        h.script = [&](lcd::scripted_host&) {
            if (!maze_at) {
                maze_at = m.scene_at(m.scene_index("maze")).at_cycles;
                ones_at = m.scene_at(m.scene_index("ones")).at_cycles;
            }
            const std::uint64_t shown = m.shown_cycles();
            if (!asked_at && shown >= maze_at + std::uint64_t(c.at_seconds * double(lcd::cps))) {
                asked_at = shown;
                target = m.player_target(c.r, shown);
                return lcd::asking(c.r);
            }
            return asked_at && shown > ones_at + lcd::cps ? lcd::ending() : dev::event_list{};
        };
        const std::string path = at("seek.gif");
        {
            koopwind::gif_writer gif(path, 1, dev::palette_of(dev::colour_scheme::mono), 0);
            lcd::play(h, {}, &gif);
            const std::uint64_t end = m.stop_recording(&gif);
            gif.finish(m.presented(), end);
            m.power_off();
        }
        ASSERT_TRUE(asked_at) << c.what;
        ASSERT_TRUE(target > maze_at && target < ones_at) << c.what << ": the seek leaves the maze";
        const double watched = double(asked_at - maze_at + ones_at - target) / double(lcd::cps);
        int loops = 0;
        const std::vector<lcd::decoded_frame> frames = lcd::decode(path, loops);
        std::vector<const lcd::decoded_frame*> showing;
        for (const lcd::decoded_frame& f : frames)
            if (lcd::from_bits(f.bits) == maze)
                showing.push_back(&f);
        ASSERT_FALSE(showing.empty()) << c.what << ": the maze is not in the GIF";
        EXPECT_EQ(showing.size(), 1u) << c.what << ": the maze is in " << showing.size() << " frames of the GIF";
        EXPECT_NEAR(showing.front()->seconds, watched, 0.021)
            << c.what << ": the maze stands " << showing.front()->seconds << " s in the GIF; it was watched "
            << watched << " s";
        fs::remove(path);
    }
}

} // namespace

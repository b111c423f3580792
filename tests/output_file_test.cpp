// Output files: only regular files are replaced, symbolic links are written
// through, a replaced file keeps its mode, owner and hard links, an existing file
// can be kept aside, long names fit, and partial files never stand as results.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "host/common/errors.h"
#include "host/record/output_file.h"
#include "tests/folder_support.h"

namespace {

namespace fs = std::filesystem;

struct output_file_test : lcd::folder_test {};

std::string refusal(const std::string& path)
{
    try {
        koopwind::output_file f(path);
    } catch (const koopwind::host_error& e) {
        return e.what();
    }
    return "";
}

TEST_F(output_file_test, what_is_not_a_regular_file_is_refused_and_left_alone)
{
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
    fs::create_directory(at("folder"));
    fs::create_symlink(at("missing"), at("dangling"));
    fs::create_symlink(at("fifo"), at("to-fifo"));
    struct {
        const char* name;
        const char* says;
    } cases[] = {
        {"fifo", "it is a named pipe (FIFO), not a regular file"},
        {"folder", "it is a directory"},
        {"dangling", "it is a symbolic link that points nowhere"},
        {"to-fifo", "it is a named pipe (FIFO), not a regular file"},
    };
    for (const auto& c : cases)
        EXPECT_NE(refusal(at(c.name)).find(c.says), std::string::npos) << c.name << ": " << refusal(at(c.name));
    EXPECT_TRUE(fs::is_fifo(at("fifo")));
    EXPECT_TRUE(fs::is_symlink(at("dangling")));
    EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "fifo", "folder", "to-fifo"}));
}

TEST_F(output_file_test, a_device_node_is_refused_and_left_alone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    // The same device as /dev/null, made in the test's own folder.
    ASSERT_EQ(::mknod(at("node").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_NE(refusal(at("node")).find("it is a character device, not a regular file"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::lstat(at("node").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(names(), std::vector<std::string>{"node"});
}

TEST_F(output_file_test, a_replaced_file_keeps_its_mode_its_links_and_the_link_to_it)
{
    put(at("real"), "old");
    ::chmod(at("real").c_str(), 0640);
    ASSERT_EQ(::link(at("real").c_str(), at("hard").c_str()), 0);
    fs::create_symlink("real", at("soft"));
    struct stat before {};
    ::stat(at("real").c_str(), &before);

    EXPECT_EQ(write(at("soft"), "new"), at("soft"));
    EXPECT_TRUE(fs::is_symlink(at("soft")));
    EXPECT_EQ(read(at("hard")), "new");
    struct stat after {};
    ::stat(at("real").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_nlink, 2u);

    // With one link the file is replaced by a rename, and keeps its mode still.
    put(at("single"), "old");
    ::chmod(at("single").c_str(), 0600);
    write(at("single"), "new");
    struct stat single {};
    ::stat(at("single").c_str(), &single);
    EXPECT_EQ(single.st_mode & 07777, 0600u);
    EXPECT_EQ(read(at("single")), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"hard", "real", "single", "soft"}));
}

TEST_F(output_file_test, an_existing_file_is_kept_aside_when_asked)
{
    struct {
        koopwind::on_existing rule;
        const char* first;   // the name the first new file goes under
        const char* second;  // and the next one
    } cases[] = {
        {koopwind::on_existing::keep_aside, "show-interrupted.gif", "show-interrupted-2.gif"},
        {koopwind::on_existing::never_replace, "show-2.gif", "show-3.gif"},
    };
    for (const auto& c : cases) {
        put(at("show.gif"), "complete");
        EXPECT_EQ(write(at("show.gif"), "one", c.rule), at(c.first));
        EXPECT_EQ(write(at("show.gif"), "two", c.rule), at(c.second));
        EXPECT_EQ(read(at("show.gif")), "complete");
        EXPECT_EQ(read(at(c.first)), "one");
        EXPECT_EQ(read(at(c.second)), "two");
        fs::remove(at(c.first));
        fs::remove(at(c.second));
    }
    // With nothing there, the file goes under its own name.
    fs::remove(at("show.gif"));
    EXPECT_EQ(write(at("show.gif"), "one", koopwind::on_existing::keep_aside), at("show.gif"));
}

// What may take a name of the program's own (F9's recording, F12's screenshot)
// while its file is written: made under `path`. `outside` is a file in the
// folder above, which a planted link points at.
enum class squatter { file, link_out, link_in, dangling, folder, link_to_folder, fifo, socket };
constexpr squatter squatters[] = {squatter::file,   squatter::link_out,       squatter::link_in, squatter::dangling,
                                  squatter::folder, squatter::link_to_folder, squatter::fifo,    squatter::socket};
const char* name_of(squatter k)
{
    switch (k) {
    case squatter::file: return "a file";
    case squatter::link_out: return "a link to a file outside the folder (../victim.txt)";
    case squatter::link_in: return "a link to a file of the folder";
    case squatter::dangling: return "a link that points nowhere";
    case squatter::folder: return "a folder";
    case squatter::link_to_folder: return "a link to a folder";
    case squatter::fifo: return "a named pipe";
    case squatter::socket: return "a socket";
    }
    return "";
}
bool plant(squatter k, const std::string& path)
{
    switch (k) {
    case squatter::file: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && ::write(fd, "theirs", 6) == 6 && ::close(fd) == 0;
    }
    case squatter::link_out: return ::symlink("../victim.txt", path.c_str()) == 0;
    case squatter::link_in: return ::symlink("mine.txt", path.c_str()) == 0;
    case squatter::dangling: return ::symlink("nowhere", path.c_str()) == 0;
    case squatter::folder: return ::mkdir(path.c_str(), 0755) == 0;
    case squatter::link_to_folder: return ::symlink("..", path.c_str()) == 0;
    case squatter::fifo: return ::mkfifo(path.c_str(), 0644) == 0;
    case squatter::socket: return ::mknod(path.c_str(), S_IFSOCK | 0644, 0) == 0;
    }
    return false;
}
void unplant(squatter k, const std::string& path)
{
    if (k == squatter::folder)
        ::rmdir(path.c_str());
    else
        ::unlink(path.c_str());
}

// The folder of an F9 name as the person sees it after the file was put in
// place: the file where it was said, and what took a name left as it was, with
// the files that links point at, in the folder and outside it.
struct own_name_folder : lcd::folder_test {
    std::string run, name;
    void SetUp() override
    {
        lcd::folder_test::SetUp();
        run = at("run");
        name = run + "/koopwind-20270101-120000.gif";
        fs::create_directory(run);
        put(at("victim.txt"), "victim");
        put(run + "/mine.txt", "mine");
    }
    std::string numbered(int n) const { return run + "/" + koopwind::numbered_name(fs::path(name).filename(), "", n); }
    // What is wrong with the folders, or nothing.
    std::string faults(const std::string& written, const std::string& text) const
    {
        std::string f;
        struct stat st {};
        if (::lstat(written.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || read(written) != text)
            f += "the recording is not a file of its own under " + written + "; ";
        if (fs::path(written).parent_path() != run)
            f += "the recording went outside the folder it was announced in; ";
        if (read(at("victim.txt")) != "victim" || read(run + "/mine.txt") != "mine")
            f += "a file that a link points at was written; ";
        if (names() != std::vector<std::string>{"run", "victim.txt"})
            f += "the folder above holds " + ::testing::PrintToString(names()) + "; ";
        for (const auto& e : fs::directory_iterator(run))
            if (e.path().filename().string().rfind(".koopwind-partial-", 0) == 0)
                f += "a partial file is left: " + e.path().filename().string() + "; ";
        return f;
    }
};

// F9 announced a name; before F9 stops, anything takes it: the recording goes
// beside it, numbered, in the same folder, never through a link, and whatever
// took the name (and -2 after it) is left as it was.
TEST_F(own_name_folder, whatever_takes_the_name_meanwhile_the_file_goes_beside_it)
{
    for (const squatter k : squatters) {
        for (const bool both : {false, true}) {
            const std::string what = std::string(name_of(k)) + " under the name" + (both ? ", and under -2" : "");
            koopwind::output_file f(name);
            ASSERT_TRUE(f.write("new", 3));
            ASSERT_TRUE(plant(k, name)) << what;
            if (both)
                ASSERT_TRUE(plant(k, numbered(2))) << what;
            try {
                f.commit(koopwind::on_existing::never_replace);
            } catch (const koopwind::host_error& e) {
                ADD_FAILURE() << what << ": " << e.what();
                continue;
            }
            const std::string want = numbered(both ? 3 : 2);
            EXPECT_EQ(f.path(), want) << what << ": recording saved in " << f.path();
            EXPECT_EQ(faults(f.path(), "new"), "") << what;
            struct stat st {};
            EXPECT_EQ(::lstat(name.c_str(), &st), 0) << what << ": what took the name is gone";
            unplant(k, name);
            if (both)
                unplant(k, numbered(2));
            fs::remove(want);
        }
    }
}

// The same against a racer that keeps taking and giving back the name and the
// numbered names after it, each time as something else, while the file is put
// in place: whatever the timing, the file lands under a free name beside the
// announced one, whole, and nothing else changes.
TEST_F(own_name_folder, a_racing_name_never_leads_the_file_astray_nor_loses_it)
{
    std::mt19937 random(37);
    for (int round = 0; round < 300; round++) {
        const std::string text = "round " + std::to_string(round);
        koopwind::output_file f(name);
        ASSERT_TRUE(f.write(text.data(), text.size()));
        std::atomic<bool> stop = false;
        std::thread racer([&, seed = random()] {
            std::mt19937 r(seed);
            while (!stop) {
                const std::string at = numbered(int(r() % 3) + 1);
                const squatter k = squatters[r() % std::size(squatters)];
                if (!plant(k, at))
                    continue;
                for (int spin = int(r() % 200); spin > 0; spin--)
                    std::atomic_signal_fence(std::memory_order_seq_cst);
                unplant(k, at);
            }
        });
        std::string failed;
        try {
            f.commit(koopwind::on_existing::never_replace);
        } catch (const koopwind::host_error& e) {
            failed = e.what();
        }
        stop = true;
        racer.join();
        ASSERT_EQ(failed, "") << "round " << round << ": the recording was not put in place";
        ASSERT_EQ(faults(f.path(), text), "") << "round " << round << ", saved in " << f.path();
        fs::remove(f.path());
    }
}

TEST_F(output_file_test, every_name_that_fits_the_folder_can_be_written)
{
    for (std::size_t length : {5u, 200u, 238u, 239u, 250u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".gif";
        EXPECT_EQ(write(at(name), "x"), at(name)) << length;
        const fs::path aside = write(at(name), "y", koopwind::on_existing::keep_aside);
        EXPECT_TRUE(fs::exists(aside)) << length;
        EXPECT_LE(aside.filename().string().size(), 255u) << length;
        fs::remove(aside);
    }
    // The numbered names are cut to fit and keep their extension.
    EXPECT_EQ(koopwind::numbered_name(std::string(251, 'n') + ".gif", "interrupted", 2, 255),
              std::string(251 - 14, 'n') + "-interrupted-2.gif");
    EXPECT_EQ(koopwind::numbered_name("a.b.png", "", 3), "a.b-3.png");
    EXPECT_EQ(koopwind::numbered_name("plain", "", 2), "plain-2");
}

TEST_F(output_file_test, a_partial_file_is_named_so_and_a_stale_one_is_removed)
{
    {
        koopwind::output_file f(at("show.gif"));
        f.write("x", 1);
        const auto during = names();
        ASSERT_EQ(during.size(), 1u);
        EXPECT_EQ(during[0].rfind(".koopwind-partial-", 0), 0u) << during[0];
        EXPECT_NE(during[0].find("show.gif"), std::string::npos);
        // Not committed: nothing is left.
    }
    EXPECT_TRUE(names().empty());

    // Left by a process killed outright: unlocked and old. One still locked (a run
    // in progress) or fresh stays.
    const std::string stale = at(".koopwind-partial-AAAAAA-old.gif");
    const std::string locked = at(".koopwind-partial-BBBBBB-live.gif");
    const std::string fresh = at(".koopwind-partial-CCCCCC-new.gif");
    const std::string other = at(".someone-elses.gif");
    for (const auto& p : {stale, locked, fresh, other})
        put(p, "partial");
    const utimbuf old{::time(nullptr) - 3600, ::time(nullptr) - 3600};
    for (const auto& p : {stale, locked, other})
        ::utime(p.c_str(), &old);
    const int held = ::open(locked.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    write(at("next.gif"), "x");
    ::close(held);
    EXPECT_FALSE(fs::exists(stale));
    for (const auto& p : {locked, fresh, other})
        EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(output_file_test, two_names_of_one_file_are_the_same_file)
{
    put(at("a.gif"), "x");
    fs::create_symlink("a.gif", at("link.gif"));
    EXPECT_TRUE(koopwind::same_file(at("a.gif"), at("link.gif")));
    EXPECT_TRUE(koopwind::same_file(at("new.gif"), (dir / "." / "new.gif").string()));
    EXPECT_FALSE(koopwind::same_file(at("new.gif"), at("new.png")));
}

} // namespace

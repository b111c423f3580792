// Output files: only regular files are replaced and the rest refused; a new
// file has the mode the umask leaves, whichever writer makes it; a replaced file
// keeps its mode, owner and hard links, whichever way it is replaced, and a
// symbolic link to it stays; a file kept beside an existing one goes under the
// first free name, told as it was asked, and a name of the program's own goes
// beside whatever takes it meanwhile; long names fit, and partial files never
// stand as results.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/common/errors.h"
#include "host/record/gif_writer.h"
#include "host/record/output_checks.h"
#include "host/record/output_file.h"
#include "host/record/png_file.h"
#include "pictures/pictures.h"
#include "tests/folder_support.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

struct output_file_test : lcd::folder_test {};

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

// Returns the constructor's complaint, or "" when the path is accepted. An accepted file is
// destroyed at once, uncommitted, and an exception of another type goes on to the caller.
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
    // The target is never created, so the link exists while what it names does not.
    fs::create_symlink(at("missing"), at("dangling"));
    // The message expected for this one is the pipe's own, so the link has to be followed before
    // the kind of file is judged.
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
    // An accepted path gives "", in which none of these texts is found, so it fails here too.
    for (const auto& c : cases)
        EXPECT_NE(refusal(at(c.name)).find(c.says), std::string::npos) << c.name << ": " << refusal(at(c.name));
    EXPECT_TRUE(fs::is_fifo(at("fifo")));
    EXPECT_TRUE(fs::is_symlink(at("dangling")));
    // The full listing also shows that no partial file stayed behind and that "missing" was not
    // created through the dangling link.
    EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "fifo", "folder", "to-fifo"}));
}

TEST_F(output_file_test, a_device_node_is_refused_and_left_alone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    // The same device as /dev/null, made in the test's own folder.
    ASSERT_EQ(::mknod(at("node").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_NE(refusal(at("node")).find("it is a character device, not a regular file"), std::string::npos);
    // lstat looks at the name itself, so a regular file renamed over the node would show up here.
    struct stat st {};
    ASSERT_EQ(::lstat(at("node").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(names(), std::vector<std::string>{"node"});
}

// A new file has the mode that any program creating a file gets under the
// umask (0666 less the umask), whichever writer makes it; and the umask is the
// process's own again afterwards.
TEST_F(output_file_test, a_new_file_has_the_mode_the_umask_leaves)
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
// file's (0600) and the umask would not give it, whichever way it is replaced:
// by a rename, through a symbolic link (which stays a link, and is the name
// told), rewritten in place for its hard links (the same file, its links all
// reading the new contents), and through a link to a file of two hard links.
// Set-user-ID and set-group-ID bits stay too, for root and for its owner who is
// not root (changing the owner clears them, and so does the kernel when someone
// other than root writes the file: the mode is set after both). Nothing else is
// left in the folder.
TEST_F(output_file_test, a_replaced_file_keeps_its_mode_and_links_whichever_way_it_is_replaced)
{
    umask_set set(077);
    const bool root = ::geteuid() == 0;
    enum class way { rename, symlink, hard_link, symlink_to_hard_link };
    const char* const way_names[] = {"replaced by a rename", "written through a symbolic link",
                                     "rewritten in place for its two hard links",
                                     "written through a symbolic link to it and its other hard link"};
    for (unsigned mode : {0644u, 0755u, 0444u, 0604u, 0640u, 0700u, 0666u, 0600u, 04755u, 02755u, 01644u}) {
        for (way w : {way::rename, way::symlink, way::hard_link, way::symlink_to_hard_link}) {
            const bool linked = w == way::hard_link || w == way::symlink_to_hard_link;
            // A file that may not be written cannot be rewritten in place but by root.
            if (linked && !(mode & 0200) && !root)
                continue;
            const std::string real = at("real.gif");
            put(real, "old");
            ASSERT_EQ(::chmod(real.c_str(), mode), 0);
            std::vector<std::string> there = {"real.gif"};
            std::string asked = real;
            if (w == way::symlink || w == way::symlink_to_hard_link) {
                asked = at("link.gif");
                fs::create_symlink("real.gif", asked);
                there.push_back("link.gif");
            }
            if (linked) {
                ASSERT_EQ(::link(real.c_str(), at("other.gif").c_str()), 0);
                there.push_back("other.gif");
            }
            struct stat before {};
            ASSERT_EQ(::stat(real.c_str(), &before), 0);
            const std::string told = write(asked, "new");
            const std::string what = "a file of mode " + octal(mode) + " " + way_names[int(w)];
            EXPECT_EQ(told, asked) << what << ": the name told";
            EXPECT_EQ(read(real), "new") << what;
            EXPECT_EQ(octal(mode_of(real)), octal(mode)) << what << ": its mode after";
            if (asked != real) {
                EXPECT_TRUE(fs::is_symlink(asked)) << what << ": the link was replaced by a file";
            }
            if (linked) {
                struct stat after {};
                ASSERT_EQ(::stat(real.c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino) << what << ": another file in its place";
                EXPECT_EQ(after.st_nlink, 2u) << what;
                EXPECT_EQ(read(at("other.gif")), "new") << what << ": its other link";
            }
            std::sort(there.begin(), there.end());
            EXPECT_EQ(names(), there) << what;
            clear();
        }
    }
}

// Where the user may set them (root), a replaced file keeps its owner and group
// as well, with a mode that changing them would clear.
TEST_F(output_file_test, a_replaced_file_keeps_its_owner_and_group)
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
// name is told as it was asked: relative, or with its folder (DIR/ stands for
// the test's folder, named from the root).
TEST_F(output_file_test, a_file_kept_aside_goes_under_the_first_free_name_told_as_asked)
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
        {{"show.gif"}, "", "DIR/show.gif", koopwind::on_existing::keep_aside, "DIR/show-interrupted.gif"},
        {{"show.gif", "show-interrupted.gif"}, "", "DIR/show.gif", koopwind::on_existing::keep_aside,
         "DIR/show-interrupted-2.gif"},
        {{"show.gif"}, "", "DIR/show.gif", koopwind::on_existing::never_replace, "DIR/show-2.gif"},
        {{"show.gif", "show-2.gif"}, "", "DIR/show.gif", koopwind::on_existing::never_replace, "DIR/show-3.gif"},
        {{}, "", "DIR/show.gif", koopwind::on_existing::keep_aside, "DIR/show.gif"},
    };
    const auto named = [&](const std::string& name) {
        return name.rfind("DIR/", 0) == 0 ? at(name.substr(4)) : name;
    };
    for (const naming& c : cases) {
        fs::create_directory(dir / "sub");
        for (const std::string& name : c.there)
            put(at(name), "before: " + name);
        if (!c.dangling.empty())
            fs::create_symlink("nowhere", dir / c.dangling);
        std::string told;
        {
            lcd::working_in here(dir);
            told = write(named(c.asked), "new", c.rule);
        }
        const std::string what = "writing " + c.asked + " beside " + ::testing::PrintToString(c.there);
        EXPECT_EQ(told, named(c.told)) << what;
        EXPECT_EQ(read(c.told.rfind("DIR/", 0) == 0 ? named(c.told) : at(c.told)), "new")
            << what << ": the new file is not under " << c.told;
        for (const std::string& name : c.there)
            EXPECT_EQ(read(at(name)), "before: " + name) << what << ": " << name << " was changed";
        if (!c.dangling.empty()) {
            EXPECT_TRUE(fs::is_symlink(dir / c.dangling) && !fs::exists(dir / c.dangling))
                << what << ": the dangling link " << c.dangling << " was written through";
        }
        clear();
    }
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
    // A partial name starts with the 18 characters of ".koopwind-partial-", so from length 238 on
    // (18 + 238 = 256) it cannot hold the whole name within 255.
    for (std::size_t length : {5u, 200u, 238u, 239u, 250u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".gif";
        EXPECT_EQ(write(at(name), "x"), at(name)) << length;
        // The name exists by now, so "-interrupted" adds 12 characters: a name of 250 would come
        // to 262 and has to be cut.
        const fs::path aside = write(at(name), "y", koopwind::on_existing::keep_aside);
        EXPECT_TRUE(fs::exists(aside)) << length;
        EXPECT_LE(aside.filename().string().size(), 255u) << length;
        fs::remove(aside);
    }
    // The numbered names are cut to fit and keep their extension.
    EXPECT_EQ(koopwind::numbered_name(std::string(251, 'n') + ".gif", "interrupted", 2, 255),
              std::string(251 - 14, 'n') + "-interrupted-2.gif");
    // Above, "-interrupted-2" takes 14 characters and ".gif" 4, which leaves 237 of the 251 n's:
    // 237 + 14 + 4 = 255. With an empty word only the number is added, before the last dot.
    EXPECT_EQ(koopwind::numbered_name("a.b.png", "", 3), "a.b-3.png");
    EXPECT_EQ(koopwind::numbered_name("plain", "", 2), "plain-2");
}

TEST_F(output_file_test, a_partial_file_is_named_so_and_a_stale_one_is_removed)
{
    {
        koopwind::output_file f(at("show.gif"));
        f.write("x", 1);
        // Listed while the file is still open, since the partial file is gone once the block ends.
        const auto during = names();
        ASSERT_EQ(during.size(), 1u);
        // rfind from position 0 can match only at the start, so this tests the prefix.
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
    // As old as the stale file and unlocked as well, so only its name can save it.
    const std::string other = at(".someone-elses.gif");
    for (const auto& p : {stale, locked, fresh, other})
        put(p, "partial");
    const utimbuf old{::time(nullptr) - 3600, ::time(nullptr) - 3600};
    // The fresh file is left out and keeps the time of its making.
    for (const auto& p : {stale, locked, other})
        ::utime(p.c_str(), &old);
    // flock belongs to the open file, not the process, so this lock also holds against another
    // open made by this same test. It must stay open until the write is over, as closing it gives
    // up the lock.
    const int held = ::open(locked.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Writing an unrelated name sets off the clearing, so it covers partial files of other outputs
    // too.
    write(at("next.gif"), "x");
    ::close(held);
    EXPECT_FALSE(fs::exists(stale));
    for (const auto& p : {locked, fresh, other})
        EXPECT_TRUE(fs::exists(p)) << p;
}

// A complete file kept after a failure (its name became a folder while it was
// written) is said, with when such files are removed; a run within the minute
// leaves it, one after it removes it, as the manual says.
TEST_F(output_file_test, a_kept_file_is_said_with_when_it_goes_and_stays_a_minute)
{
    std::string said;
    {
        koopwind::output_file f(at("show.gif"));
        ASSERT_TRUE(f.write("x", 1));
        fs::create_directory(at("show.gif"));
        try {
            f.commit();
        } catch (const koopwind::host_error& e) {
            said = e.what();
        }
    }
    EXPECT_NE(said.find("the complete file is kept in "), std::string::npos) << said;
    EXPECT_NE(said.find("a run that writes in that folder removes such files once they are a minute old"),
              std::string::npos)
        << "the person is not told when the kept file goes: " << said;
    const auto kept = [&] {
        for (const std::string& n : names())
            if (n.rfind(".koopwind-partial-", 0) == 0)
                return at(n);
        return std::string();
    };
    const std::string file = kept();
    ASSERT_NE(file, "") << "nothing was kept";
    write(at("soon.gif"), "y");
    EXPECT_EQ(kept(), file) << "a run within the minute removed the file kept";
    const utimbuf old{::time(nullptr) - 61, ::time(nullptr) - 61};
    ::utime(file.c_str(), &old);
    write(at("later.gif"), "z");
    EXPECT_EQ(kept(), "") << "a run after the minute left the file kept";
}

TEST_F(output_file_test, two_names_of_one_file_are_the_same_file)
{
    put(at("a.gif"), "x");
    fs::create_symlink("a.gif", at("link.gif"));
    EXPECT_TRUE(koopwind::same_file(at("a.gif"), at("link.gif")));
    // Neither path exists yet, so there is no inode to compare and the paths themselves must be
    // matched, with the "." in one of them making no difference.
    EXPECT_TRUE(koopwind::same_file(at("new.gif"), (dir / "." / "new.gif").string()));
    EXPECT_FALSE(koopwind::same_file(at("new.gif"), at("new.png")));
}

} // namespace

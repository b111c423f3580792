// The program as a user runs it: the whole show in a terminal (a pseudo-terminal
// whose output a model terminal replays), and a normal end that leaves the
// screenshot and the figures asked for.
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "device/lcd_image.h"
#include "pictures/pictures.h"
#include "tests/gif_read.h"
#include "tests/golden.h"
#include "tests/support.h"
#include "tests/terminal_model.h"

namespace {

namespace fs = std::filesystem;
using lcd::page;

struct finished_run {
    int status = -1;       // the exit status, or 128 + the signal
    std::string err;       // what it wrote on stderr
};

// Whether the program said `part` on stderr.
::testing::AssertionResult said(const std::string& err, const std::string& part)
{
    if (err.find(part) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "stderr lacks \"" << part << "\"; it was:\n" << err;
}

std::string slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

int status_of(int wait_status)
{
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

std::vector<char*> argv_of(std::vector<std::string>& args)
{
    std::vector<char*> v;
    for (std::string& a : args)
        v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

class program : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("koopwind-program-" + std::to_string(::getpid()) + "-" + lcd::test_file_stem());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs koopwind headless with `args`, standard input empty.
    finished_run run(std::vector<std::string> args)
    {
        args.insert(args.begin(), KOOPWIND_PROGRAM);
        const fs::path err = dir / "stderr";
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(null, 0), ::dup2(null, 1), ::dup2(e, 2);
            ::execv(args[0].c_str(), argv_of(args).data());
            std::_Exit(127);
        }
        int st = 0;
        ::waitpid(child, &st, 0);
        return {status_of(st), slurp(err)};
    }

    // Runs koopwind in a terminal of `cols` x `rows`, in the test's folder, and
    // hands everything it writes there to `term`; `type`, when given, is called
    // as the output is read and may write keys to the terminal. Gives up after a
    // minute.
    finished_run run_in_terminal(std::vector<std::string> args, int cols, int rows, lcd::terminal_model& term,
                                 const std::function<void(int terminal)>& type = {})
    {
        args.insert(args.begin(), KOOPWIND_PROGRAM);
        const fs::path err = dir / "stderr";
        winsize ws{};
        ws.ws_col = std::uint16_t(cols);
        ws.ws_row = std::uint16_t(rows);
        int master = -1;
        const pid_t child = ::forkpty(&master, nullptr, nullptr, &ws);
        if (child < 0) {
            ADD_FAILURE() << "cannot make a pseudo-terminal";
            return {};
        }
        if (child == 0) {
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(e, 2);
            if (::chdir(dir.c_str()) != 0)
                std::_Exit(127);
            ::setenv("TERM", "xterm-256color", 1);
            // The pseudo-terminal is no multiplexer's, whatever the tests run in.
            ::unsetenv("TMUX");
            ::unsetenv("STY");
            ::execv(args[0].c_str(), argv_of(args).data());
            std::_Exit(127);
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        char buf[65536];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0)
                    break;  // the terminal's last user closed it
                term.feed(std::string(buf, std::size_t(n)));
            }
            if (type)
                type(master);
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << "the show did not end within a minute";
                ::kill(child, SIGKILL);
                break;
            }
        }
        ::close(master);
        int st = 0;
        ::waitpid(child, &st, 0);
        return {status_of(st), slurp(err)};
    }

    fs::path dir;
};

// ---- The whole show in a terminal ----------------------------------------------

struct terminal_run {
    const char* speed;
    int cols, rows;
    bool braille;
    int left, top;  // where the LCD's cells begin, 0-based
};

void PrintTo(const terminal_run& t, std::ostream* os)
{
    *os << "--speed " << t.speed << " in " << t.cols << " x " << t.rows;
}

class in_a_terminal : public program, public ::testing::WithParamInterface<terminal_run> {};

TEST_P(in_a_terminal, the_whole_show_reaches_the_terminal_and_the_terminal_is_given_back)
{
    const terminal_run t = GetParam();
    lcd::terminal_model term(t.cols, t.rows);
    std::vector<page> shown;  // each different display the terminal showed, in order
    term.on_update = [&] {
        page p = term.lcd_shown(t.left, t.top, t.braille);
        if (shown.empty() || shown.back() != p)
            shown.push_back(std::move(p));
    };
    const finished_run r = run_in_terminal(
        {"--display", "terminal", "--speed", t.speed, "--key", "q", "--clock", "1000000"}, t.cols, t.rows, term);
    EXPECT_EQ(r.status, 'q') << r.err;
    EXPECT_EQ(term.faults, std::vector<std::string>{}) << "sequences a terminal would show as garbage";
    EXPECT_FALSE(term.in_alternate) << "left in the alternate screen";
    EXPECT_FALSE(term.cursor_hidden) << "the cursor left hidden";
    EXPECT_EQ(term.mouse_reports, 0) << "the terminal left sending mouse reports";
    EXPECT_FALSE(term.in_update) << "a synchronized update left open";
    EXPECT_EQ(term.fg, -1) << "colours left set";
    EXPECT_EQ(term.at(0, 0), lcd::terminal_model::cell{}) << "the shell's screen was drawn on";
    ASSERT_FALSE(shown.empty()) << "nothing was shown";

    // Braille keeps every pixel too: either way the last frame is the closing picture.
    EXPECT_TRUE(lcd::same_screen(shown.back(), page(test, test + 1024), "the terminal's last frame"));
    if (std::string(t.speed) == "max")
        return;  // frames then follow the host's clock: pauses may pass unseen

    // Paced, the terminal shows every pause of the show, in order.
    std::size_t next = 0;
    const char* previous = "the start";
    for (const lcd::golden_screen& g : lcd::goldens) {
        if (g.when != lcd::at::sleep && g.when != lcd::at::getch)
            continue;
        const std::optional<page> want = lcd::read_pbm(lcd::golden_path(g.file));
        ASSERT_TRUE(want) << g.file;
        std::size_t i = next;
        while (i < shown.size() && shown[i] != *want)
            i++;
        if (i == shown.size()) {
            // Say what the terminal showed instead: the frame after the last one
            // found that comes nearest.
            std::size_t best = next < shown.size() ? next : shown.size() - 1;
            int fewest = 1 << 30;
            for (std::size_t j = next; j < shown.size(); j++) {
                lcd::box b;
                const int n = lcd::differing_pixels(shown[j], *want, b);
                if (n < fewest)
                    fewest = n, best = j;
            }
            ADD_FAILURE() << "the terminal never showed " << g.shows << " after " << previous << "\n"
                          << lcd::same_screen(shown[best], *want, std::string("the nearest frame to ") + g.file)
                                 .message();
            return;
        }
        next = i;
        previous = g.shows;
    }
}

INSTANTIATE_TEST_SUITE_P(speeds, in_a_terminal,
                         ::testing::Values(terminal_run{"40", 140, 40, false, 6, 4},
                                           terminal_run{"100", 80, 24, true, 8, 4},
                                           terminal_run{"max", 140, 40, false, 6, 4}),
                         [](const ::testing::TestParamInfo<terminal_run>& i) {
                             return std::string("speed_") + i.param.speed + (i.param.braille ? "_braille" : "");
                         });

// A terminal over a slow link answers what the presenter asks at the start in
// pieces and late, and a person types at the closing picture: each piece comes
// after the presenter's wait for the answers and after the lone Esc's wait. No
// piece of an answer is a key, and every key typed reaches the show, Alt keys
// whose Esc and byte would begin a control string too.
TEST_F(program, late_answers_in_pieces_type_nothing_and_alt_keys_reach_the_show)
{
    struct piece {
        int after_ms;  // after the question, or the piece before
        const char* bytes;
    };
    const struct {
        const char* what;
        std::vector<piece> pieces;
        int status;
    } cases[] = {
        {"Primary Device Attributes as 'ESC [ ? 6' at 150 ms and '2;4c' at 250 ms, then q",
         {{150, "\x1b[?6"}, {100, "2;4c"}, {300, "q"}}, 'q'},
        {"the kitty answer split after its Esc, then Primary Device Attributes, then q",
         {{150, "\x1b"}, {100, "_Gi=1787;OK\x1b"}, {100, "\\\x1b[?62c"}, {300, "q"}}, 'q'},
        {"the answer at once, then Alt+Shift+P and q", {{0, "\x1b[?62c"}, {300, "\x1bPq"}}, 27},
        {"the answer at once, then Alt+] and Esc", {{0, "\x1b[?62c"}, {300, "\x1b]"}, {300, "\x1b"}}, 27},
    };
    // The presenter waits 100 ms for the answers at the start, so that they
    // come after it.
    ::setenv("KOOPWIND_TERMINAL_WAIT", "100", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lcd::terminal_model term(140, 40);
        std::size_t next = 0;
        auto last = std::chrono::steady_clock::time_point{};
        const finished_run r = run_in_terminal(
            {"--display", "terminal", "--start", "closing", "--stats"}, 140, 40, term, [&](int terminal) {
                if (next == c.pieces.size())
                    return;
                const auto now = std::chrono::steady_clock::now();
                if (last == std::chrono::steady_clock::time_point{}) {
                    if (std::find(term.queries.begin(), term.queries.end(), "ESC[c") == term.queries.end())
                        return;
                    last = now;  // asked
                }
                if (now - last < std::chrono::milliseconds(c.pieces[next].after_ms))
                    return;
                const std::string bytes = c.pieces[next++].bytes;
                ASSERT_EQ(::write(terminal, bytes.data(), bytes.size()), ssize_t(bytes.size()));
                last = now;
            });
        EXPECT_EQ(r.status, c.status) << "the show ended with another key than the one typed:\n" << r.err;
        EXPECT_FALSE(said(r.err, "kept")) << "a piece of the answer was taken as a key";
    }
    ::unsetenv("KOOPWIND_TERMINAL_WAIT");
}

// F9 in the terminal announces its name; while it records, someone plants a
// link to a file elsewhere (or a folder) under that name; F9 again: the
// recording is saved beside the announced name, numbered, in the folder it was
// announced in, and what was planted, and the file it points at, stay as they were.
TEST_F(program, an_f9_name_taken_while_it_records_is_left_alone_and_the_recording_goes_beside_it)
{
    const char* f9 = "\x1b[20~";
    for (const bool link : {true, false}) {
        const std::string planted = link ? "a link to elsewhere/victim.txt" : "a folder";
        SCOPED_TRACE(planted);
        fs::create_directories(dir / "elsewhere");
        std::ofstream(dir / "elsewhere" / "victim.txt") << "victim";
        lcd::terminal_model term(140, 40);
        enum { starting, recording, planted_it, stopped, done } step = starting;
        std::string name;
        auto since = std::chrono::steady_clock::now();
        const auto type = [&](int terminal) {
            const auto now = std::chrono::steady_clock::now();
            const auto send = [&](const char* bytes) {
                ASSERT_EQ(::write(terminal, bytes, std::strlen(bytes)), ssize_t(std::strlen(bytes)));
                since = now;
            };
            if (step == starting && now - since > std::chrono::milliseconds(300)) {
                send(f9);
                step = recording;
            } else if (step == recording) {
                for (const auto& e : fs::directory_iterator(dir)) {
                    const std::string n = e.path().filename().string();
                    if (n.rfind(".koopwind-partial-", 0) == 0)
                        name = n.substr(std::strlen(".koopwind-partial-XXXXXX-"));
                }
                if (name.empty())
                    return;
                if (link)
                    fs::create_symlink("elsewhere/victim.txt", dir / name);
                else
                    fs::create_directory(dir / name);
                step = planted_it;
                since = now;
            } else if (step == planted_it && now - since > std::chrono::milliseconds(300)) {
                send(f9);
                step = stopped;
            } else if (step == stopped && now - since > std::chrono::milliseconds(300)) {
                send("q");
                step = done;
            }
        };
        const finished_run r = run_in_terminal(
            {"--display", "terminal", "--terminal-graphics", "blocks", "--start", "closing"}, 140, 40, term, type);
        ASSERT_EQ(r.status, 'q') << r.err;
        ASSERT_FALSE(name.empty()) << "F9 made no recording:\n" << r.err;
        const fs::path beside = dir / (name.substr(0, name.size() - 4) + "-2.gif");
        EXPECT_TRUE(said(r.err, "recording saved in " + beside.string()));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(beside))) << "no recording at " << beside;
        EXPECT_EQ(slurp(dir / "elsewhere" / "victim.txt"), "victim") << "the file the link points at was written";
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), fs::directory_iterator()), 1)
            << "a file was written beside the link's target";
        EXPECT_EQ(link ? fs::is_symlink(dir / name) : fs::is_directory(fs::symlink_status(dir / name)), true)
            << planted << " under the name was changed";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

// ---- A normal end --------------------------------------------------------------

struct png_read {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

png_read read_png(const fs::path& path)
{
    png_read out;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return out;
    img.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr))
        return {};
    out.width = img.width, out.height = img.height;
    return out;
}

// The screenshot as display memory, and the colours it was drawn in.
page screen_of(const png_read& png, int scale, std::vector<std::array<int, 3>>& colours)
{
    page p = lcd::blank();
    for (unsigned y = 0; y < png.height; y++)
        for (unsigned x = 0; x < png.width; x++) {
            const std::uint8_t* c = &png.rgb[3 * (y * png.width + x)];
            const std::array<int, 3> rgb = {c[0], c[1], c[2]};
            if (std::find(colours.begin(), colours.end(), rgb) == colours.end())
                colours.push_back(rgb);
            if (x % unsigned(scale) == 0 && y % unsigned(scale) == 0)
                lcd::set_px(p, int(x) / scale, int(y) / scale, c[0] + c[1] + c[2] < 3 * 128);
        }
    return p;
}

TEST_F(program, a_normal_end_writes_the_screenshot_and_the_figures)
{
    const fs::path shot = dir / "end.png";
    const finished_run r = run({"--display", "none", "--speed", "max", "--key", "q", "--clock", "1000000",
                                "--screenshot", shot.string(), "--stats"});
    EXPECT_EQ(r.status, 'q') << r.err;
    EXPECT_TRUE(said(r.err, "device time   96.269 s\n")) << "--stats: the show's device time";
    for (const char* figure : {"wall time", "frames", "bytes written", "largest lag"})
        EXPECT_TRUE(said(r.err, figure)) << "--stats";
    EXPECT_TRUE(said(r.err, "screenshot saved in " + shot.string()));

    const png_read png = read_png(shot);
    ASSERT_EQ(png.width, 128u) << (fs::exists(shot) ? "the screenshot is not 128 x 64: " : "no screenshot at ")
                               << shot;
    ASSERT_EQ(png.height, 64u);
    std::vector<std::array<int, 3>> colours;
    EXPECT_TRUE(lcd::same_screen(screen_of(png, 1, colours), page(test, test + 1024), "the screenshot"));
    // The LCD's colours: dark pixels on grey-green, neither of them black or white.
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(colours, (std::vector<std::array<int, 3>>{{36, 43, 34}, {190, 201, 162}}));
}

TEST_F(program, colours_and_scale_reach_the_screenshot)
{
    const fs::path shot = dir / "mono.png";
    const finished_run r = run({"--display", "none", "--speed", "max", "--key", "q", "--colors", "mono",
                                "--record-scale", "3", "--screenshot", shot.string()});
    EXPECT_EQ(r.status, 'q') << r.err;
    const png_read png = read_png(shot);
    ASSERT_EQ(png.width, 384u) << (fs::exists(shot) ? "--record-scale 3 makes the screenshot three times as large"
                                                     : "no screenshot at " + shot.string());
    ASSERT_EQ(png.height, 192u);
    std::vector<std::array<int, 3>> colours;
    EXPECT_TRUE(lcd::same_screen(screen_of(png, 3, colours), page(test, test + 1024), "the screenshot at scale 3"));
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(colours, (std::vector<std::array<int, 3>>{{0, 0, 0}, {255, 255, 255}})) << "--colors mono: black on white";
}

// ---- The player's text and the show's pixels ------------------------------------

// Whether any row of the terminal shows `text`.
bool terminal_shows(const lcd::terminal_model& term, int cols, int rows, const std::string& text)
{
    for (int r = 0; r < rows; r++) {
        std::string line;
        for (int c = 0; c < cols; c++) {
            const char32_t ch = term.at(r, c).ch;
            line += ch < 128 ? char(ch) : '?';
        }
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// The help over the picture and the notices under it are the terminal's own text:
// display memory, the screenshots (F12 and --screenshot) and the recordings
// (--record and F9) hold the show's pixels only. The closing picture stands still
// while the keys are typed, so every one of them must be that picture.
TEST_F(program, help_and_notices_never_reach_display_memory_a_screenshot_or_a_recording)
{
    const int cols = 140, rows = 40;
    lcd::terminal_model term(cols, rows);
    const fs::path rec = dir / "rec.gif", shot = dir / "end.png";
    struct typed {
        const char* bytes;
        const char* then_shown;  // what the terminal shows after it, or nullptr
    };
    const std::string saved_here = "screenshot saved in " + dir.string() + "/koopwind-";
    const typed keys[] = {
        {"\x1bOP", "the player's keys"},           // F1: the help
        {"\x1b[20~", "recording to "},             // F9: a recording begins
        {"\x1b[15~", "paused at 1:3"},             // F5: paused, over the help
        {"\x1b[24~", "screenshot saved in /"},     // F12: while help and notices show
        {"\x1b[15~", "playing at 1x"},             // F5: plays on
        {"\x1b[20~", "recording saved in "},       // F9: the recording ends
        {"q", nullptr},
    };
    std::size_t next = 0;
    bool waiting = false;
    auto since = std::chrono::steady_clock::now();
    std::vector<std::string> missed;
    const finished_run r = run_in_terminal(
        {"--display", "terminal", "--start", "closing", "--clock", "1000000", "--record", rec.string(),
         "--screenshot", shot.string()},
        cols, rows, term, [&](int terminal) {
            const auto now = std::chrono::steady_clock::now();
            if (next >= std::size(keys) || term.updates == 0)
                return;
            if (waiting) {
                const char* want = keys[next].then_shown;
                if (!want || terminal_shows(term, cols, rows, want)) {
                    waiting = false;
                    next++;
                } else if (now - since > std::chrono::seconds(5)) {
                    missed.push_back(want);
                    waiting = false;
                    next++;
                }
                return;
            }
            if (now - since < std::chrono::milliseconds(200))
                return;
            const std::string bytes = keys[next].bytes;
            ASSERT_EQ(::write(terminal, bytes.data(), bytes.size()), ssize_t(bytes.size()));
            waiting = true;
            since = now;
        });
    EXPECT_EQ(r.status, 'q') << r.err;
    EXPECT_EQ(missed, std::vector<std::string>{}) << "confirmations that the terminal never showed";
    EXPECT_TRUE(said(r.err, saved_here)) << "F12 writes where koopwind was started and names the file from the root";

    const std::vector<std::uint8_t> closing = dev::screen_bits(test);
    std::vector<fs::path> pictures = {shot}, recordings = {rec};
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("koopwind-", 0) == 0)
            (e.path().extension() == ".png" ? pictures : recordings).push_back(e.path());
    ASSERT_EQ(pictures.size(), 2u) << "--screenshot and F12";
    ASSERT_EQ(recordings.size(), 2u) << "--record and F9";
    for (const fs::path& p : pictures) {
        std::vector<std::array<int, 3>> colours;
        const png_read png = read_png(p);
        ASSERT_EQ(png.width, 128u) << p;
        EXPECT_TRUE(lcd::same_screen(screen_of(png, 1, colours), page(test, test + 1024), p.filename().string()));
    }
    for (const fs::path& p : recordings) {
        int loops = 0;
        const std::vector<lcd::decoded_frame> frames = lcd::decode(p.string(), loops);
        ASSERT_FALSE(frames.empty()) << p;
        for (std::size_t i = 0; i < frames.size(); i++)
            EXPECT_EQ(frames[i].bits, closing) << p.filename() << ", frame " << i << " is not the closing picture";
    }
}

} // namespace

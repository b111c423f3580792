// The program as a user runs it: the whole show in a terminal (a pseudo-terminal
// whose output a model terminal replays), a normal end that leaves the
// screenshot and the figures asked for, and what F9 records between two presses.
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
#include <map>
#include <memory>

#include "device/lcd_image.h"
#include "pictures/pictures.h"
#include "player/words.h"
#include "tests/gif_read.h"
#include "tests/golden.h"
#include "tests/player_host.h"
#include "tests/study_support.h"
#include "tests/support.h"
#include "tests/terminal_model.h"
#ifdef KOOPWIND_VIDEO
#include "tests/video_read.h"
#endif

namespace {

namespace fs = std::filesystem;
using lcd::page;

struct finished_run {
    int status = -1;       // the exit status, or 128 + the signal
    std::string err;       // what it wrote on stderr
    std::string out;       // ...and on stdout (run() only)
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
        const fs::path err = dir / "stderr", out = dir / "stdout";
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(null, 0), ::dup2(o, 1), ::dup2(e, 2);
            ::execv(args[0].c_str(), argv_of(args).data());
            std::_Exit(127);
        }
        int st = 0;
        ::waitpid(child, &st, 0);
        return {status_of(st), slurp(err), slurp(out)};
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
        // Generous, for a busy machine: a show that plays on ends long before.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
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
                ADD_FAILURE() << "the show did not end within five minutes";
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

// The trace of the whole show in both formats says where each call was made:
// in JSON Lines each call's file and line is a call of its routine in the
// function it names, in the show's sources and the toolkit's; in the Trace Event
// Format each call of the show's own is at one of those places.
TEST_F(program, the_trace_says_where_each_call_was_made_in_the_sources)
{
    const auto field = [](const std::string& line, const std::string& name) {
        const std::string key = "\"" + name + "\":";
        const std::size_t at = line.find(key);
        if (at == std::string::npos)
            return std::string();
        const std::size_t from = at + key.size() + (line[at + key.size()] == '"');
        return line.substr(from, line.find_first_of(line[at + key.size()] == '"' ? "\"" : ",}", from) - from);
    };
    const fs::path lines = dir / "show.jsonl", events = dir / "show.json";
    for (const fs::path& p : {lines, events}) {
        const finished_run r =
            run({"--display", "none", "--speed", "max", "--clock", "1000", "--key", "q", "--trace", p.string()});
        ASSERT_EQ(r.status, 'q') << r.err;
    }
    // Each place once: the routine called there and the function, with how many
    // calls say so.
    std::map<std::string, std::size_t> places;  // "hline show/opening.cpp:54 draw_runs<17>"
    std::map<std::string, std::string> function_at;  // "hline show/opening.cpp:54" to its function
    std::ifstream in(lines);
    std::size_t calls = 0;
    for (std::string line; std::getline(in, line); calls++) {
        const std::string place = field(line, "routine") + " " + field(line, "file") + ":" + field(line, "line");
        function_at[place] = field(line, "function");
        places[place + " " + field(line, "function")]++;
    }
    EXPECT_GT(calls, 200000u);
    for (const auto& [place, count] : places) {
        const std::size_t blank = place.find(' '), colon = place.find(':'), second = place.find(' ', blank + 1);
        EXPECT_EQ(lcd::site_problem(place.substr(blank + 1, colon - blank - 1),
                                    unsigned(std::stoul(place.substr(colon + 1, second - colon - 1))),
                                    place.substr(0, blank), place.substr(second + 1)),
                  "")
            << count << " calls in " << lines.filename() << " say " << place;
    }
    std::ifstream ev(events);
    std::size_t shown = 0;
    for (std::string line; std::getline(ev, line);) {
        const std::string at = field(line, "at"), name = field(line, "name");
        if (at.empty() || line.find("\"tid\":2") == std::string::npos)
            continue;
        shown++;
        const std::string place = name.substr(0, name.find('(')) + " " + at;
        EXPECT_TRUE(function_at.count(place)) << events.filename() << " says " << name << " at " << at
                                              << ", where no call of the JSON Lines is";
    }
    EXPECT_GT(shown, 1000u) << "calls of the show's own in " << events.filename();
}

// --explain X,Y for a pixel in each byte column of each band of rows: the first
// line says where the layout puts the pixel and its value in the closing
// picture, and each road ends at that byte and bit.
TEST_F(program, explain_says_where_each_pixel_lies_across_the_screen)
{
    for (const lcd::laid_out_pixel& p : lcd::pixels_across_the_screen()) {
        const std::string command = "--clock 1000 --explain " + std::to_string(p.x) + "," + std::to_string(p.y);
        const finished_run r = run({"--clock", "1000", "--explain", std::to_string(p.x) + "," + std::to_string(p.y)});
        EXPECT_EQ(r.status, 0) << command << ": " << r.err;
        const std::string& said = r.out;
        const std::string first = said.substr(0, said.find('\n'));
        const bool black = (test[p.byte] >> p.bit) & 1;
        EXPECT_NE(first.find(p.words() + (black ? "; black" : "; white")), std::string::npos)
            << command << " says: " << first;
        EXPECT_NE(said.find("> " + p.road_end() + "\n"), std::string::npos) << command << " says:\n" << said;
    }
}

// ---- The player's text and the show's pixels ------------------------------------

// The row of the terminal that shows `text`, or "".
std::string terminal_row_with(const lcd::terminal_model& term, int cols, int rows, const std::string& text)
{
    for (int r = 0; r < rows; r++) {
        std::string line;
        for (int c = 0; c < cols; c++) {
            const char32_t ch = term.at(r, c).ch;
            line += ch < 128 ? char(ch) : '?';
        }
        if (line.find(text) != std::string::npos)
            return line;
    }
    return "";
}

bool terminal_shows(const lcd::terminal_model& term, int cols, int rows, const std::string& text)
{
    return !terminal_row_with(term, cols, rows, text).empty();
}

// Keys typed in turn as a person types them, into a terminal that shows the
// show: each 200 ms after the one before has had its answer (or 60 s went by
// without it: what it should have shown goes into `missed`). The wait is long
// for a busy machine's sake (a step back replays the show from power-on, which
// under the sanitizers on two loaded CPUs took over 5 s); an answer that comes
// ends it at once.
struct keys_in_turn {
    struct key {
        std::string bytes;
        std::string answer;              // what the terminal shows after it, for `missed`
        std::function<bool()> answered;  // whether it did; nullptr: nothing to wait for
    };
    std::vector<key> keys;
    std::vector<std::string> missed;
    std::size_t next = 0;
    bool waiting = false;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();

    void operator()(int terminal, const lcd::terminal_model& term)
    {
        const auto now = std::chrono::steady_clock::now();
        if (next >= keys.size() || term.updates == 0)
            return;
        if (waiting) {
            if (!keys[next].answered || keys[next].answered()) {
                waiting = false;
                next++;
            } else if (now - since > std::chrono::seconds(60)) {
                missed.push_back(keys[next].answer);
                waiting = false;
                next++;
            }
            return;
        }
        if (now - since < std::chrono::milliseconds(200))
            return;
        const std::string& bytes = keys[next].bytes;
        ASSERT_EQ(::write(terminal, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        waiting = true;
        since = now;
    }
};

// The help over the picture and the notices under it are the terminal's own text:
// display memory, the screenshots (F12 and --screenshot) and the recordings
// (--record and F9) hold the show's pixels only. The closing picture stands still
// while the keys are typed, so every one of them must be that picture.
TEST_F(program, help_and_notices_never_reach_display_memory_a_screenshot_or_a_recording)
{
    const int cols = 140, rows = 40;
    lcd::terminal_model term(cols, rows);
    const fs::path rec = dir / "rec.gif", shot = dir / "end.png";
    const std::string saved_here = "screenshot saved in " + dir.string() + "/koopwind-";
    keys_in_turn typed;
    const auto key = [&](const char* bytes, const char* then_shown) {
        typed.keys.push_back({bytes, then_shown ? then_shown : "", nullptr});
        if (then_shown)
            typed.keys.back().answered = [&term, then_shown] { return terminal_shows(term, cols, rows, then_shown); };
    };
    key("\x1bOP", "the player's keys");        // F1: the help
    key("\x1b[20~", "recording to ");          // F9: a recording begins
    key("\x1b[15~", "paused at 1:3");          // F5: paused, over the help
    key("\x1b[24~", "screenshot saved in /");  // F12: while help and notices show
    key("\x1b[15~", "playing at 1x");          // F5: plays on
    key("\x1b[20~", "recording saved in ");    // F9: the recording ends
    key("q", nullptr);
    const finished_run r = run_in_terminal(
        {"--display", "terminal", "--start", "closing", "--clock", "1000000", "--record", rec.string(),
         "--screenshot", shot.string()},
        cols, rows, term, [&](int terminal) { typed(terminal, term); });
    EXPECT_EQ(r.status, 'q') << r.err;
    EXPECT_EQ(typed.missed, std::vector<std::string>{}) << "confirmations that the terminal never showed";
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

// What the player shows, at the tests' calendar clock, asked `before` in turn
// from the start and then `after`: the displays in turn from the moment between
// them on, and the shown times of that moment and of the end.
struct stepped {
    std::vector<page> shown;  // each display that differs from the one before
    std::uint64_t start = 0, end = 0;
};

stepped played_by(const std::vector<dev::request>& before, const std::vector<dev::request>& after)
{
    stepped out;
    lcd::scripted_host h;
    std::size_t asked = 0, first = 0;
    h.script = [&](lcd::scripted_host&) {
        const std::size_t i = asked++;
        if (i == before.size()) {
            first = h.frames.size() - 1;
            out.start = lcd::test_machine().shown_cycles();
        }
        if (i < before.size() + after.size())
            return lcd::asking(i < before.size() ? before[i] : after[i - before.size()]);
        out.end = lcd::test_machine().shown_cycles();
        return lcd::ending();
    };
    lcd::play(h, {});
    for (std::size_t i = first; i < h.frames.size(); i++)
        if (out.shown.empty() || out.shown.back() != h.frames[i])
            out.shown.push_back(h.frames[i]);
    lcd::power_off();
    return out;
}

// F9 pressed with the show paused a few frames before the closing picture (F5,
// End, Shift+F6), frames stepped through to it with F6, and F9 again: the
// recording, a GIF or a video, begins with the display on view when F9 was
// pressed, the photograph, goes on with the displays that the steps showed, in
// turn, and lasts as long as the frames stepped through, plus the hold of its
// last display: not from the show's start, nor from anywhere but F9.
TEST_F(program, an_f9_recording_holds_what_was_shown_from_f9_to_f9)
{
    constexpr int steps = 6, scale = 2;
    using dev::request;
    std::vector<request> before = {request::pause, request::closing}, after(steps, request::step);
    before.insert(before.end(), steps, request::step_back);
    const stepped want = played_by(before, after);
    ASSERT_EQ(want.shown.size(), 2u) << "the steps show more or less than the photograph and the closing picture";
    EXPECT_TRUE(lcd::same_screen(want.shown[0], page(tits, tits + 1024), "the display when F9 is pressed"));
    const double watched = double(want.end - want.start) / double(lcd::cps);
    std::vector<std::string> formats = {"gif"};
#ifdef KOOPWIND_VIDEO
    formats.push_back("mp4");
#endif
    for (const std::string& format : formats) {
        SCOPED_TRACE("--f9-format " + format);
        const int cols = 140, rows = 40;
        lcd::terminal_model term(cols, rows);
        keys_in_turn typed;
        const auto key = [&](const char* bytes, const std::string& then) {
            typed.keys.push_back({bytes, then, [&term, then] { return terminal_shows(term, cols, rows, then); }});
        };
        // F6 and Shift+F6, each answered by a frame notice of its own.
        std::string last_frame;
        const auto step = [&](const char* bytes) {
            typed.keys.push_back({bytes, "a frame notice after the one before", [&] {
                                      const std::string row = terminal_row_with(term, cols, rows, "frame at ");
                                      if (row.empty() || row == last_frame)
                                          return false;
                                      last_frame = row;
                                      return true;
                                  }});
        };
        // A second watched first: a recording counted from the show's start
        // would begin with it.
        auto since = std::make_shared<std::chrono::steady_clock::time_point>();
        typed.keys.push_back({"", "a second of the show", [since] {
                                  const auto now = std::chrono::steady_clock::now();
                                  if (*since == std::chrono::steady_clock::time_point())
                                      *since = now;
                                  return now - *since > std::chrono::seconds(1);
                              }});
        key("\x1b[15~", "paused at ");  // F5
        key("\x1b[F", "the end: ");     // End
        for (int i = 0; i < steps; i++)
            step("\x1b[17;2~");  // Shift+F6
        key("\x1b[20~", "recording to ");  // F9
        for (int i = 0; i < steps; i++)
            step("\x1b[17~");  // F6
        key("\x1b[20~", "recording saved in ");           // F9
        typed.keys.push_back({"\x1b[21~", "", nullptr});  // F10
        const finished_run r = run_in_terminal({"--display", "terminal", "--terminal-graphics", "blocks", "--clock",
                                                "1000000", "--f9-format", format,
                                                "--record-scale", std::to_string(scale)},
                                               cols, rows, term, [&](int terminal) { typed(terminal, term); });
        EXPECT_EQ(r.status, 4) << r.err;
        ASSERT_EQ(typed.missed, std::vector<std::string>{}) << "what the terminal never showed";
        fs::path made;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == "." + format)
                made = e.path();
        ASSERT_FALSE(made.empty()) << "F9 left no ." << format << " recording:\n" << r.err;

        // The recording as a viewer sees it: each frame's display and how long it stands.
        std::vector<std::pair<page, double>> frames;
        if (format == "gif") {
            int loops = 0;
            for (const lcd::decoded_frame& f : lcd::decode(made.string(), loops, scale))
                frames.push_back({lcd::from_bits(f.bits), f.seconds});
        }
#ifdef KOOPWIND_VIDEO
        if (format == "mp4") {
            const dev::lcd_palette colours = dev::palette_of(dev::colour_scheme::lcd);
            lcd::cleanliness clean;
            lcd::decode(made.string(), [&](std::int64_t, const AVFrame* f) {
                const lcd::levels l{lcd::luma(colours.ground), lcd::luma(colours.ink)};
                frames.push_back({lcd::from_bits(lcd::one_bit(f, scale, l, clean, false)), 1.0 / 60});
            });
        }
#endif
        ASSERT_FALSE(frames.empty()) << made;
        double length = 0;
        for (const auto& f : frames)
            length += f.second;
        EXPECT_NEAR(length, watched + 3, format == "gif" ? 0.02 : 1.5 / 60)
            << "the recording lasts " << length << " s for the " << watched
            << " s stepped through from F9 to F9 and the last display's 3 s";
        EXPECT_TRUE(lcd::same_screen(frames[0].first, want.shown[0],
                                     "the recording's first frame, against the display on view when F9 was pressed"));
        // Each frame one of the displays that the steps showed, in turn, up to the last.
        std::size_t on = 0;
        double at = 0;
        for (const auto& [shown, seconds] : frames) {
            std::size_t next = on;
            while (next < want.shown.size() && want.shown[next] != shown)
                next++;
            if (next == want.shown.size()) {
                ADD_FAILURE() << "the recording's frame at " << at << " s is none of the displays that the steps "
                              << "showed from the " << on + 1 << "th of " << want.shown.size() << " on";
                break;
            }
            on = next;
            at += seconds;
        }
        EXPECT_TRUE(lcd::same_screen(frames.back().first, want.shown.back(),
                                     "the recording's last frame, against the display of the last step"));
    }
}

} // namespace

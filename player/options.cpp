#include "player/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "device/player.h"
#include "player/words.h"
#include "show/show.h"

// The checks are in a namespace of their own, which the page's build names as
// one that never waits (web/CMakeLists.txt): the table calls them through
// pointers, which the page's resumable waits would otherwise have to allow for.
namespace player::parsing {

// A thousandth: the show then lasts a day of real time, and every deadline of
// the pacing stays far inside its arithmetic. A million: the whole show in a
// tenth of a millisecond of pacing, which is as fast as max in practice.
constexpr double slowest_speed = 1e-3, fastest_speed = 1e6;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// "lcd|mono" as its words.
std::vector<std::string> words_of(const std::string& value)
{
    std::vector<std::string> words;
    for (std::size_t at = 0; at <= value.size();) {
        const std::size_t bar = std::min(value.find('|', at), value.size());
        words.push_back(value.substr(at, bar - at));
        at = bar + 1;
    }
    return words;
}

// The words for a sentence: "lcd or mono", "auto, window, terminal or none".
std::string listed(const std::vector<std::string>& words)
{
    std::string s;
    for (std::size_t i = 0; i < words.size(); i++)
        s += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return s;
}

std::string did_you_mean(const std::string& typed, const std::vector<std::string>& words)
{
    const std::string near = nearest(typed, words);
    return near.empty() ? "" : "; did you mean " + quoted(near) + "?";
}

// A whole number in decimal digits only: no sign, no blanks, no 0x, and a
// leading 0 read as decimal (010 is ten, not eight).
std::string take_whole(const option_given& g, std::int64_t lo, std::int64_t hi, std::int64_t& out)
{
    const std::string& v = g.value;
    bool ok = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
    std::int64_t n = 0;
    for (std::size_t i = 0; ok && i < v.size(); i++) {
        n = n * 10 + (v[i] - '0');
        ok = n <= hi;  // also keeps n far from overflowing
    }
    if (!ok || n < lo)
        return g.name + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
               "; got " + quoted(v);
    out = n;
    return {};
}

// One of the words of the row's value; `at` is its place among them.
std::string take_word(const option_given& g, std::size_t& at)
{
    const std::vector<std::string> words = words_of(g.row.value);
    const auto found = std::find(words.begin(), words.end(), g.value);
    if (found == words.end())
        return g.name + " takes " + listed(words) + "; got " + quoted(g.value) + did_you_mean(g.value, words);
    at = std::size_t(found - words.begin());
    return {};
}

// A file to write: never empty, never "-" (standard output is not written to),
// never something that looks like an option, which is what a forgotten value
// leaves in its place.
std::string take_file(const option_given& g, std::string& out)
{
    const std::string& v = g.value;
    if (v.empty())
        return g.name + " needs a file name";
    if (v == "-")
        return g.name + " cannot write to standard output; name a file (./- for a file named -)";
    if (v[0] == '-')
        return g.name + " needs a file name, and " + quoted(v) + " looks like an option (write ./" + v +
               " for such a file)";
    out = v;
    return {};
}

// The checks that rows name, each storing into the field it is given.

// A whole number from lo to hi.
template <auto field, std::int64_t lo, std::int64_t hi>
std::string whole(const option_given& g, options& o)
{
    std::int64_t n = 0;
    std::string problem = take_whole(g, lo, hi, n);
    if (problem.empty())
        o.*field = std::remove_reference_t<decltype(o.*field)>(n);
    return problem;
}

// One of the row's words: into a string as given, or into an enum whose values
// are in the words' order.
template <auto field>
std::string word(const option_given& g, options& o)
{
    std::size_t at = 0;
    std::string problem = take_word(g, at);
    if (!problem.empty())
        return problem;
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(o.*field)>, std::string>)
        o.*field = g.value;
    else
        o.*field = std::remove_reference_t<decltype(o.*field)>(at);
    return {};
}

template <auto field>
std::string file(const option_given& g, options& o)
{
    return take_file(g, o.*field);
}

template <auto field>
std::string flag(const option_given&, options& o)
{
    o.*field = true;
    return {};
}

// "max", or a plain decimal number of device seconds a real second: strtod alone
// would also take leading blanks, hexadecimal ("0x10" as 16), "inf" and "nan",
// which nobody means by a speed.
std::string take_speed(const option_given& g, options& o)
{
    const std::string& s = g.value;
    if (s == "max") {
        o.speed.reset();
        return {};
    }
    const bool decimal = !s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.') &&
                         s.find_first_not_of("0123456789.eE+-") == std::string::npos;
    char* end = nullptr;
    const double v = decimal ? std::strtod(s.c_str(), &end) : 0;
    if (!decimal || end != s.c_str() + s.size() || !std::isfinite(v) || v < slowest_speed || v > fastest_speed)
        return g.name + " takes a number from 0.001 to 1000000, or max; got " + quoted(s);
    o.speed = v;
    return {};
}

std::string take_clock(const option_given& g, options& o)
{
    std::int64_t n = 0;
    std::string problem = take_whole(g, 0, latest_clock, n);
    if (problem.empty())
        o.clock = n;
    return problem;
}

std::string take_key(const option_given& g, options& o)
{
    if (g.value.size() != 1) {
        // The device's keys are bytes: a character beyond ASCII is several.
        const std::size_t n = g.value.empty() ? 0 : utf8_length(g.value, 0);
        return g.name + " takes a single-byte character; got " + quoted(g.value) +
               (n > 1 && n == g.value.size() ? ", which is " + std::to_string(n) + " bytes" : "");
    }
    o.key = std::uint8_t(g.value[0]);
    return {};
}

// A screen pixel "X,Y": x from 0 to 127, y from 0 to 63.
std::string take_explain(const option_given& g, options& o)
{
    const std::size_t comma = g.value.find(',');
    std::int64_t x = -1, y = -1;
    const bool digits = comma != std::string::npos && comma > 0 && comma + 1 < g.value.size() &&
                        g.value.find_first_not_of("0123456789,") == std::string::npos &&
                        g.value.find(',', comma + 1) == std::string::npos && g.value.size() <= 9;
    if (digits) {
        x = std::strtoll(g.value.substr(0, comma).c_str(), nullptr, 10);
        y = std::strtoll(g.value.substr(comma + 1).c_str(), nullptr, 10);
    }
    if (!digits || x >= 128 || y >= 64)
        return g.name + " takes a screen pixel X,Y with X from 0 to 127 and Y from 0 to 63 (40,10); got " +
               quoted(g.value);
    o.explain = {int(x), int(y)};
    return {};
}

// --loop's seconds: none given, 10.
std::string take_loop(const option_given& g, options& o)
{
    if (g.value.empty()) {
        o.loop_seconds = 10;
        return {};
    }
    double seconds = 0;
    if (!player::parse_device_time(g.value, seconds) || seconds < 1 || seconds > 86400)
        return g.name + " takes the seconds that the closing picture stands, 1 to 86400 (10 when left out); got " +
               quoted(g.value);
    o.loop_seconds = seconds;
    return {};
}

std::vector<std::string> scene_words()
{
    std::vector<std::string> names;
    for (int i = 0; i < show::program.scene_count; i++)
        names.push_back(show::program.scenes[i].name);
    return names;
}

// A device time (65, 1:05.5) or the name of a scene.
std::string take_time(const option_given& g, double& seconds, int& scene)
{
    scene = player::scene_index(show::program, g.value);
    if (scene >= 0 || player::parse_device_time(g.value, seconds))
        return {};
    return player::device_time_problem(g.name.c_str(), g.value, &show::program) + did_you_mean(g.value, scene_words());
}

std::string take_start(const option_given& g, options& o)
{
    o.start = g.value;
    return take_time(g, o.start_seconds, o.start_scene);
}

std::string take_until(const option_given& g, options& o)
{
    o.until = g.value;
    std::string problem = take_time(g, o.until_seconds, o.until_scene);
    // The title is on from power-on: an end there would show nothing.
    if (problem.empty() && (o.until_scene < 0 ? o.until_seconds <= 0 : o.until_scene == 0))
        problem = g.name + " takes a device time after the show's start at 0; got " + quoted(g.value);
    return problem;
}

} // namespace player::parsing

namespace player {

using namespace parsing;

// The rows, in the order that --help, the usage line and the page's usage list
// them. The help says in the manual page's words what each does; a row's value of
// words alone is what `word` checks against.
const option option_table[] = {
    {.name = "speed", .value = "F|max",
     .help = "device seconds per real second, 0.001 to 1000000; 1 (the default) is the device's pace, max "
             "as fast as the host can",
     .page = true, .take = take_speed},
    {.name = "display", .value = "auto|window|terminal|none",
     .help = "where the LCD is shown: a desktop window, this terminal, nowhere (headless); auto (the "
             "default) is a window when a display server is reachable, else the terminal",
     .take = word<&options::display>},
    {.name = "clock", .value = "SECONDS",
     .help = "the device's calendar clock at start, in seconds since 1970; two runs with the same clock draw "
             "the same line fans",
     .page = true, .with_explain = true, .take = take_clock},
    {.name = "key", .value = "C", .help = "a key pressed at the start, ending the final key wait", .page = true,
     .take = take_key},
    {.name = "colors", .value = "lcd|mono", .help = "the LCD's grey-green (the default), or black on white",
     .page = true, .take = word<&options::colours>},
    {.name = "scale", .value = "N", .help = "window pixels per LCD pixel, 1 to 32; the default fits", .page = true,
     .take = whole<&options::scale, 1, 32>},
    {.name = "response", .value = "MS", .help = "window pixels darken and fade over MS ms, 0 (off) to 5000",
     .take = whole<&options::response_ms, 0, 5000>},
    {.name = "record", .value = "FILE", .help = "record the show at the device's pace: .gif, .mp4 or .webm",
     .take = file<&options::record>},
    {.name = "record-scale", .value = "N",
     .help = "recording and screenshot pixels per LCD pixel, 1 to 16 (default 1; for a video 10: 1280 x 640)",
     .page = true, .take = whole<&options::record_scale, 1, 16>},
    {.name = "f9-format", .value = "gif|mp4|webm", .help = "what F9 records (default gif)",
     .take = word<&options::f9_format>},
    {.name = "terminal-graphics", .value = "auto|kitty|sixel|blocks|braille",
     .help = "how the terminal draws the LCD: real pixels by the kitty graphics protocol or sixel, half blocks "
             "(braille when small), braille; auto (the default) asks the terminal (half blocks in tmux)",
     .take = word<&options::graphics>},
    {.name = "screenshot", .value = "FILE.png", .help = "write the display as a PNG when the show ends",
     .take = file<&options::screenshot>},
    {.name = "trace", .value = "FILE.json",
     .help = "write every call of the show, where in its source it was made and the pixels it wrote: .json in "
             "the Trace Event Format (Perfetto, chrome://tracing, speedscope), .jsonl as JSON Lines, .gz "
             "compressed",
     .with_explain = true, .take = file<&options::trace>},
    {.name = "explain", .value = "X,Y",
     .help = "print how screen pixel (X, Y) came to be, call by call, at --until's moment (the default: the "
             "closing picture), and exit",
     .with_explain = true, .take = take_explain},
    {.name = "stats", .value = "", .help = "print the run's figures and why the show ended on stderr",
     .take = flag<&options::stats>},
    {.name = "start", .value = "TIME|SCENE", .help = "begin at a device time or at a scene", .page = true,
     .take = take_start},
    {.name = "until", .value = "TIME|SCENE", .help = "end the show there, with status 0 (closing: its key wait)",
     .page = true, .with_explain = true, .take = take_until},
    {.name = "loop", .value = "[SECONDS]",
     .help = "play the show again from the start after the closing picture has stood SECONDS (default 10, "
             "1 to 86400) or a key, for ever; a recording ends at the first closing picture",
     .page = true, .value_optional = true, .take = take_loop},
    {.name = "version", .value = "", .help = "print the version and exit", .take = flag<&options::version>},
    {.name = "help", .value = "", .help = "print this help and exit", .letter = 'h', .take = flag<&options::help>},
};
const int option_count = int(sizeof option_table / sizeof option_table[0]);

} // namespace player

namespace player::parsing {

std::string named(const option& row, option_source from)
{
    return (from == option_source::page ? "" : "--") + std::string(row.name);
}

const option* row_named(const std::string& name)
{
    for (const option& row : option_table)
        if (name == row.name)
            return &row;
    return nullptr;
}

// An option that is not one of `from`'s, said with the nearest one that is
// (-speed and ---speed are near --speed too).
std::string unknown_option(const std::string& typed, option_source from)
{
    std::vector<std::string> names;
    for (const option& row : option_table)
        if (from == option_source::command_line || row.page)
            names.push_back(row.name);
    const std::size_t letters = std::min(typed.find_first_not_of('-'), typed.size());
    const std::string near = nearest(typed.substr(letters), names);
    const std::string said = near.empty() ? "" : "; did you mean " + quoted(named(*row_named(near), from)) + "?";
    if (from == option_source::page)
        return "the page has no option " + quoted(typed) + said;
    return "unknown option " + quoted(typed) + (said.empty() ? " (--help lists them)" : said);
}

// Not an option: a word that may be one without its dashes ("speed 2").
std::string stray(const std::string& arg, option_source from)
{
    std::vector<std::string> names;
    for (const option& row : option_table)
        names.push_back(row.name);
    const std::string near = nearest(arg, names);
    return quoted(arg) + " is not an option" +
           (near.empty() ? " (koopwind takes options only; --help lists them)"
                         : "; did you mean " + quoted(named(*row_named(near), from)) + "?");
}

// Checks of two options together, once all are taken.
std::string cross_checks(const options& o, option_source from)
{
    const auto late = [&] {
        return named(*row_named("until"), from) + " " + o.until + " does not come after " +
               named(*row_named("start"), from) + " " + o.start;
    };
    if (o.until.empty() || o.start.empty())
        return {};
    // An end at a time before a start at a scene is known only once the scenes
    // are mapped for the calendar clock (player::start).
    if (o.start_scene >= 0 ? o.until_scene >= 0 && o.until_scene <= o.start_scene
                           : o.until_scene < 0 && o.until_seconds <= o.start_seconds)
        return late();
    return {};
}

} // namespace player::parsing

namespace player {

std::string parse_arguments(const std::vector<std::string>& args, option_source from, options& o)
{
    std::vector<const option*> seen;
    for (std::size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-')
            return stray(arg, from);
        const std::size_t eq = arg.find('=');
        const std::string typed = arg.substr(0, eq);
        const option* row = nullptr;
        if (typed.size() == 2 && typed[1] != '-') {
            for (const option& r : option_table)
                if (r.letter == typed[1])
                    row = &r;
        } else if (typed.rfind("--", 0) == 0) {
            row = row_named(typed.substr(2));
        }
        const std::string shown = from == option_source::page ? typed.substr(std::min<std::size_t>(2, typed.size()))
                                                              : typed;
        if (!row || (from == option_source::page && !row->page))
            return unknown_option(shown, from);
        const std::string name = named(*row, from);
        if (std::find(seen.begin(), seen.end(), row) != seen.end())
            return name + " is given more than once";
        seen.push_back(row);

        option_given given{*row, name, ""};
        if (!*row->value) {
            if (eq != std::string::npos)
                return name + " takes no value; got " + quoted(arg.substr(eq + 1));
        } else if (eq != std::string::npos) {
            given.value = arg.substr(eq + 1);
        } else if (row->value_optional) {
            // The value, when the next word is a number.
            if (i + 1 < args.size() && !args[i + 1].empty() && std::isdigit(static_cast<unsigned char>(args[i + 1][0])))
                given.value = args[++i];
        } else if (i + 1 < args.size()) {
            given.value = args[++i];
        } else {
            return name + " needs a value";
        }
        if (std::string problem = row->take(given, o); !problem.empty())
            return problem;
    }
    // --explain prints and exits: it plays, shows and records nothing, so an
    // option for any of that would be silently dropped.
    if (o.explain)
        for (const option* row : seen)
            if (!row->with_explain)
                return named(*row, from) + " does nothing with " + named(*row_named("explain"), from) +
                       ", which prints the road of a pixel and exits without playing the show; " +
                       named(*row_named("explain"), from) + " takes --clock, --until and --trace";
    return cross_checks(o, from);
}

std::string wrapped(const std::string& first, const std::string& text, std::size_t indent, std::size_t width)
{
    std::string out, line = first;
    const std::string margin(indent, ' ');
    bool empty = true;  // nothing of `text` on the line yet
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t blank = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, blank - at);
        at = blank + 1;
        if (word.empty())
            continue;
        if (!empty && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = margin;
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    return out + line + "\n";
}

std::string usage_text()
{
    // An option and its value stay on one line: joined by a mark that is no
    // blank while the line is broken, and a blank after.
    constexpr char joined = '\x1f';
    std::string all;
    for (const option& row : option_table)
        all += std::string(all.empty() ? "" : " ") + "[--" + row.name +
               (*row.value ? std::string(1, joined) + row.value : "") + "]";
    std::string usage = wrapped("usage: koopwind ", all, 16);
    std::replace(usage.begin(), usage.end(), joined, ' ');
    return usage;
}

std::string page_usage_text()
{
    std::string s = "The page takes";
    for (const option& row : option_table)
        if (row.page)
            s += std::string(s.size() == 14 ? " ?" : " &") + row.name +
                 (row.value_optional ? "[=" + std::string(row.value).substr(1) : "=" + std::string(row.value));
    return s + ", each at most once, as the program's options of the same names do.";
}

std::string options_help()
{
    // The descriptions begin at one column, past the name and value of nearly
    // every option; a longer one has its description after two blanks where
    // that fits on its line, else on the next line.
    constexpr std::size_t column = 22;
    std::string s;
    for (const option& row : option_table) {
        std::string left = "  ";
        if (row.letter)
            left += std::string("-") + row.letter + ", ";
        left += std::string("--") + row.name + (*row.value ? " " : "") + row.value;
        if (left.size() + 2 <= column) {
            left.resize(column, ' ');
        } else if (left.size() + 2 + std::string(row.help).size() <= 80) {
            left += "  ";
        } else {
            s += left + "\n";
            left.assign(column, ' ');
        }
        s += wrapped(left, row.help, column);
    }
    return s + "\n" + wrapped("  ",
                       "TIME is device seconds (65, 65.5) or minutes and seconds (1:05); SCENE is one of " +
                           listed(scene_words()) + ".",
                       2);
}

std::string nearest(const std::string& typed, const std::vector<std::string>& words)
{
    const auto lower = [](std::string s) {
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // The optimal string alignment distance: letters changed, left out, put in
    // or swapped with the next.
    const auto distance = [](const std::string& a, const std::string& b) {
        std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
        for (std::size_t i = 0; i <= a.size(); i++)
            d[i][0] = i;
        for (std::size_t j = 0; j <= b.size(); j++)
            d[0][j] = j;
        for (std::size_t i = 1; i <= a.size(); i++)
            for (std::size_t j = 1; j <= b.size(); j++) {
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        return d[a.size()][b.size()];
    };
    const std::string t = lower(typed);
    // Near enough: a third of the letters typed wrong at most, and always one.
    const std::size_t allowed = std::max<std::size_t>(1, t.size() / 3);
    std::string best;
    std::size_t best_distance = allowed + 1;
    for (const std::string& w : words) {
        const std::size_t d = distance(t, lower(w));
        if (d < best_distance) {
            best = w;
            best_distance = d;
        }
    }
    return best;
}

dev::player_settings player_settings_of(const options& o, std::int64_t now)
{
    dev::player_settings settings;
    settings.power.calendar = o.clock.value_or(now);
    settings.power.speed = o.speed;
    settings.start_seconds = o.start_seconds;
    settings.start_scene = o.start_scene;
    settings.until_seconds = o.until_seconds;
    settings.until_scene = o.until_scene;
    settings.loop_seconds = o.loop_seconds;
    return settings;
}

} // namespace player

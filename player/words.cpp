/*
 * Turns device cycle counts, paces, key codes and player reports into short texts for a person,
 * and parses a typed device time back into seconds. The notices and both status lines are
 * assembled from the same time and speed formatters, so a moment rounds alike wherever it is shown
 * to the same number of digits. Nothing here keeps state between calls: each text depends on the
 * report, view or show passed in. Text from outside takes a separate path, where printable walks
 * the bytes and asks utf8_length which multibyte sequences may be copied whole.
 */
#include "player/words.h"

#include <cctype>
#include <cmath>

#include "device/cost.h"
#include "player/keys.h"

namespace player {
namespace {

constexpr std::uint64_t cps = dev::cost::cycles_per_second;

// Pads with leading zeros up to `width` but never cuts: 5 at width 2 gives "05", 123 stays "123".
void append_number(std::string& out, std::uint64_t n, int width)
{
    std::string digits = std::to_string(n);
    while (int(digits.size()) < width)
        digits.insert(digits.begin(), '0');
    out += digits;
}

// A null or empty scene name leaves the time alone, without the two separating spaces.
std::string at_scene(std::uint64_t cycles, const char* scene)
{
    return format_time(cycles) + (scene && *scene ? std::string("  ") + scene : std::string());
}

std::string key_of(dev::request r) { return key_for(dev::event::ask(r)); }

const char* seek_words(dev::request r)
{
    switch (r) {
    case dev::request::back: return "back to ";
    case dev::request::forward: return "on to ";
    case dev::request::previous_scene:
    case dev::request::next_scene: return "scene: ";
    case dev::request::restart: return "from the start: ";
    case dev::request::closing: return "the end: ";
    default: return "";
    }
}

} // namespace

std::string format_time(std::uint64_t cycles, int fraction_digits)
{
    const std::uint64_t per_second = fraction_digits >= 2 ? 100 : 10;
    // Rounds to the nearest tenth or hundredth before splitting into minutes and seconds, so a
    // carry runs through: 59.96 s becomes 600 tenths and reads "1:00.0", not "0:60.0". The product
    // cycles * per_second has to fit in 64 bits.
    const std::uint64_t parts = (cycles * per_second + cps / 2) / cps;
    std::string out = std::to_string(parts / per_second / 60) + ":";
    append_number(out, parts / per_second % 60, 2);
    out += ".";
    append_number(out, parts % per_second, fraction_digits >= 2 ? 2 : 1);
    return out;
}

std::string format_speed(const dev::pace& speed)
{
    if (!speed)
        return "as fast as possible";
    // Hundredths are enough: the ladder halves and doubles what the person chose.
    const long long hundredths = std::llround(*speed * 100);
    std::string out = std::to_string(hundredths / 100);
    // Whole speeds get no point. Otherwise two digits are written and one trailing zero dropped:
    // 0.5 gives 50 hundredths, "0.50", then "0.5", while 0.25 stays "0.25".
    if (hundredths % 100) {
        out += ".";
        append_number(out, std::uint64_t(hundredths % 100), 2);
        if (out.back() == '0')
            out.pop_back();
    }
    // Two decimals are too coarse for slow speeds: 0.0625 would read "0.06", so the reciprocal
    // replaces the text, giving "1/16". The division relies on a speed that is not zero.
    if (*speed < 0.2)
        out = "1/" + std::to_string(std::llround(1 / *speed));
    return out + "x";
}

std::string key_name(int code)
{
    switch (code) {
    case 8: return "Backspace";
    case 9: return "Tab";
    case 13: return "Enter";
    case 27: return "Esc";
    case 32: return "Space";
    case 127: return "Delete";
    default: break;
    }
    if (code >= 1 && code <= 26)
        return std::string("Ctrl+") + char('A' + code - 1);
    if (code > 32 && code < 127)
        return std::string("'") + char(code) + "'";
    return "code " + std::to_string(code);
}

std::string notice(const dev::report& r)
{
    using kind = dev::report::kind;
    switch (r.what) {
    case kind::paused:
        return "paused at " + at_scene(r.at, r.scene) + " (" + key_of(dev::request::pause) + " plays on, " +
               key_of(dev::request::step) + " a frame)";
    case kind::playing: return "playing at " + format_speed(r.speed);
    case kind::frame: return "frame at " + format_time(r.at, 2);
    case kind::speed: return "speed " + format_speed(r.speed);
    case kind::fastest_already: return "already as fast as possible";
    case kind::slowest_already: return "already the slowest speed, " + format_speed(r.speed);
    case kind::seek: return seek_words(r.how) + at_scene(r.at, r.scene);
    case kind::sought: return "at " + at_scene(r.at, r.scene);
    case kind::again: return "again from the start, play " + std::to_string(r.plays);
    case kind::key_kept:
        return "key " + key_name(r.key) + " kept: it ends the show's final key wait (" +
               key_for(dev::event::end(dev::end_reason::quit)) + " quits now)";
    }
    return "";
}

std::string status_line(const dev::player_view& v, std::int64_t now_ns)
{
    // The shown time is taken once, so the scene and the clock in the line describe the same
    // moment. A scene count of zero also guards the lookup in v.scenes.
    const std::uint64_t at = v.shown_at(now_ns);
    // Until the scenes are mapped, the time alone.
    std::string s = v.scene_count ? "scene: " + scene_title(v.scenes[v.scene_of(at)].name) + "  " : "";
    s += format_time(at) + (v.scene_count ? " / " + format_time(v.closing_cycles) : "");
    s += "  " + format_speed(v.speed);
    if (v.paused())
        s += "  paused";
    if (v.key_wait)
        s += "  waiting for a key";
    return s;
}

std::string time_line(const dev::player_view& v, std::int64_t now_ns)
{
    const std::uint64_t at = v.shown_at(now_ns);
    std::string s = format_time(at);
    if (v.scene_count)
        s += " / " + format_time(v.closing_cycles) + "  " + v.scenes[v.scene_of(at)].name;
    s += "  " + format_speed(v.speed);
    if (v.paused())
        s += "  paused";
    return s;
}

std::string scene_title(const std::string& name)
{
    static const struct {
        const char* name;
        const char* title;
    } titles[] = {{"fans", "line fans"}, {"ones", "rows of ones"}, {"photo", "photograph"}, {"closing", "closing picture"}};
    for (const auto& t : titles)
        if (name == t.name)
            return t.title;
    return name;
}

std::string scene_names(const dev::show_program& show)
{
    std::string list;
    for (int i = 0; i < show.scene_count; i++)
        list += (i ? ", " : "") + std::string(show.scenes[i].name);
    return list;
}

// The match is exact, including case, and the first of two equal names wins.
int scene_index(const dev::show_program& show, const std::string& name)
{
    for (int i = 0; i < show.scene_count; i++)
        if (name == show.scenes[i].name)
            return i;
    return -1;
}

bool parse_device_time(const std::string& s, double& seconds)
{
    const std::size_t colon = s.find(':');
    const std::string minutes = colon == std::string::npos ? "" : s.substr(0, colon);
    const std::string rest = colon == std::string::npos ? s : s.substr(colon + 1);
    // Admits only digits, plus one inner point where fractions are allowed, in at most 12
    // characters. Signs, exponents and a second colon fail here, so std::stod below gets input
    // that it can convert without throwing.
    const auto plain = [](const std::string& t, bool fraction) {
        if (t.empty() || !std::isdigit(static_cast<unsigned char>(t[0])))
            return false;
        int dots = 0;
        for (char c : t) {
            if (c == '.' && fraction)
                dots++;
            else if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
        }
        return dots <= 1 && t.back() != '.' && t.size() <= 12;
    };
    // After a colon the seconds need at least two digits before any point: "1:05" passes, "1:5"
    // and "1:5.5" do not.
    if (!plain(rest, true) || (colon != std::string::npos && (!plain(minutes, false) || rest.size() < 2 || rest[1] == '.')))
        return false;
    const double sec = std::stod(rest);
    // Only the colon form limits seconds to below 60: "65" is accepted, "1:65" is not. `seconds`
    // is left untouched on every failure.
    if (colon != std::string::npos && sec >= 60)
        return false;
    seconds = sec + (minutes.empty() ? 0.0 : 60.0 * std::stod(minutes));
    return true;
}

std::string device_time_problem(const char* option, const std::string& value, const dev::show_program* scenes)
{
    return std::string(option) + " takes a device time in seconds (65, 65.5) or minutes and seconds (1:05)" +
           (scenes ? ", or a scene: " + scene_names(*scenes) : std::string()) + "; got '" + value + "'";
}

std::size_t utf8_length(const std::string& s, std::size_t i)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // Comes before the loop so that a sequence cut off by the end of the string is refused without
    // reading past it. ASCII also arrives here with n of 0, which is why printable handles it
    // first.
    if (n == 0 || i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; k++)
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
    if (n == 2 && c == 0xC2 && b(i + 1) < 0xA0)
        return 0;  // U+0080 to U+009F: the C1 controls
    if (n == 3 && ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) >= 0xA0)))
        return 0;  // overlong, or a surrogate
    if (n == 4 && ((c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) >= 0x90)))
        return 0;  // overlong, or past U+10FFFF
    return n;
}

std::string printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Each branch advances `i` itself. A refused byte is escaped alone and the scan resumes at the
    // next one, so E2 followed by "A" becomes "\xe2A". A backslash in the input is copied
    // unchanged, so the result cannot be reliably turned back into the original bytes.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 0x20 && c < 0x7F) || c == '\n') {
            out += char(c);
            i++;
        } else if (const std::size_t n = c >= 0x80 ? utf8_length(text, i) : 0) {
            out.append(text, i, n);
            i += n;
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            i++;
        }
    }
    return out;
}

} // namespace player

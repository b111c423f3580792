#include "web/page_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "device/player.h"

namespace web {

const char* const page_usage =
    "The page takes ?speed=F|max &clock=SECONDS &key=C &colors=lcd|mono &scale=N &record-scale=N "
    "&start=TIME|SCENE &until=TIME, each at most once, as the program's options of the same names do.";

static constexpr double fastest_speed = 1e6;
// A thousandth, as on the command line: the show then lasts a day.
static constexpr double slowest_speed = 1e-3;

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding as a browser encodes a query; a '%' not followed by two hex
// digits stands for itself.
static std::string decoded(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); i++) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out += char(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A whole number as the command line reads one: decimal digits only (no sign,
// no blanks, no 0x), a leading 0 read as decimal, all of the text used.
static bool whole_number(const std::string& s, std::int64_t& v)
{
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    const long long got = std::strtoll(s.c_str(), &end, 10);
    if (end != s.c_str() + s.size() || errno == ERANGE)
        return false;
    v = got;
    return true;
}

static std::string quoted(const std::string& s) { return "'" + s + "'"; }

static std::string take_speed(const std::string& s, page_options& o)
{
    if (s == "max") {
        o.speed_max = true;
        return {};
    }
    // A plain decimal number, as the command line takes it (no leading blanks, no
    // hexadecimal), read as std::stod reads it but without its exceptions: all of
    // the text, neither too large nor too small for a double.
    const bool decimal = !s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.') &&
                         s.find_first_not_of("0123456789.eE+-") == std::string::npos;
    char* end = nullptr;
    errno = 0;
    const double v = decimal ? std::strtod(s.c_str(), &end) : 0;
    if (!decimal || end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v) ||
        v < slowest_speed || v > fastest_speed)
        return "speed takes a number from 0.001 to 1000000, or max; got " + quoted(s);
    o.speed = v;
    return {};
}

static std::string take_range(const char* name, const std::string& s, std::int64_t lo, std::int64_t hi,
                              std::int64_t& out)
{
    std::int64_t v = 0;
    if (!whole_number(s, v) || v < lo || v > hi)
        return std::string(name) + " takes a whole number from " + std::to_string(lo) + " to " +
               std::to_string(hi) + "; got " + quoted(s);
    out = v;
    return {};
}

// Takes one option into `o`; returns what is wrong with it, or nothing.
static std::string take(const std::string& name, const std::string& value, page_options& o)
{
    std::int64_t n = 0;
    std::string problem;
    if (name == "speed") {
        problem = take_speed(value, o);
    } else if (name == "clock") {
        if ((problem = take_range("clock", value, 0, std::int64_t(1) << 40, n)).empty())
            o.clock = n;
    } else if (name == "key") {
        if (value.size() != 1)
            problem = "key takes exactly one character; got " + quoted(value);
        else
            o.key = std::uint8_t(value[0]);
    } else if (name == "colors") {
        if (value == "lcd")
            o.colours = dev::colour_scheme::lcd;
        else if (value == "mono")
            o.colours = dev::colour_scheme::mono;
        else
            problem = "colors takes lcd or mono; got " + quoted(value);
    } else if (name == "scale") {
        if ((problem = take_range("scale", value, 1, 32, n)).empty())
            o.scale = int(n);
    } else if (name == "record-scale") {
        if ((problem = take_range("record-scale", value, 1, 16, n)).empty())
            o.record_scale = int(n);
    } else if (name == "start") {
        o.start = value;
        o.start_scene = dev::scene_index(value);
        if (o.start_scene < 0 && !dev::parse_device_time(value, o.start_seconds))
            problem = dev::device_time_problem("start", value, true);
    } else if (name == "until") {
        o.until = value;
        if (!dev::parse_device_time(value, o.until_seconds))
            problem = dev::device_time_problem("until", value, false);
        else if (o.until_seconds <= 0)
            problem = "until takes a device time after the show's start at 0; got " + quoted(value);
    } else {
        problem = "the page has no option " + quoted(name);
    }
    return problem;
}

parsed_page_options parse_page_options(const std::string& query)
{
    parsed_page_options r;
    page_options& o = r.opts;
    std::string q = query;
    if (!q.empty() && q[0] == '?')
        q.erase(0, 1);

    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= q.size();) {
        std::size_t amp = q.find('&', at);
        if (amp == std::string::npos)
            amp = q.size();
        if (amp > at)
            parts.push_back(q.substr(at, amp - at));
        at = amp + 1;
    }

    std::vector<std::string> seen;
    const auto fail = [&r](const std::string& problem) {
        r.ok = false;
        r.problem = problem;
        return r;
    };
    for (const std::string& part : parts) {
        const std::size_t eq = part.find('=');
        const std::string name = decoded(part.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : decoded(part.substr(eq + 1));

        std::string problem;
        for (const std::string& s : seen)
            if (s == name)
                problem = name + " is given more than once";
        seen.push_back(name);
        if (problem.empty())
            problem = take(name, value, o);
        if (!problem.empty())
            return fail(problem);
    }
    // As on the command line: an end at a time before a start at a time is
    // refused here; one before a scene's start, once the scenes are mapped.
    if (o.until_seconds > 0 && o.start_scene < 0 && o.until_seconds <= o.start_seconds)
        return fail("until " + o.until + " does not come after start " + o.start);
    return r;
}

} // namespace web

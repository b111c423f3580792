/*
 * Builds one table of options and uses it in both directions: out to the frontend as its option
 * structures, and back from the frontend's strings to core_settings. declare_options asks which
 * options version the frontend has and picks the form; both forms walk table(). read_options
 * fetches each value by key and compares it with the spellings the table was built from, so a key
 * or value text changed in the table must be changed there too.
 */
#include "libretro/core_options.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "libretro/show_thread.h"

namespace libretro {
namespace {

struct value_row {
    std::string value;
    std::string label;
};

// default_value must spell one of `values` exactly: declare_v1 puts it first and leaves out the
// equal entry.
struct option_row {
    const char* key;
    const char* desc;
    const char* info;
    std::vector<value_row> values;
    const char* default_value;
};

// The fixed calendar clocks offered: midnight UTC of the first of January of
// these years, besides the host's clock.
constexpr int clock_years[] = {1990, 1995, 2000, 2005, 2010, 2015, 2020, 2025};

// Seconds since the Unix epoch: 2000 gives 946684800.
std::int64_t new_year(int year)
{
    using namespace std::chrono;
    return duration_cast<seconds>(sys_days{std::chrono::year{year} / January / 1}.time_since_epoch()).count();
}

// A negative pace becomes a fraction, as shifting by it would be undefined: -4 gives "1/16x", 0
// gives "1x", 3 gives "8x".
std::string pace_name(int pace) { return pace < 0 ? "1/" + std::to_string(1 << -pace) + "x" : std::to_string(1 << pace) + "x"; }

const std::vector<option_row>& table()
{
    // Built at the first call and constant afterwards, so the c_str() pointers taken from its rows
    // stay valid.
    static const std::vector<option_row> rows = [] {
        std::vector<value_row> clocks = {{"now", "the host's clock at the start"}};
        for (const int y : clock_years)
            clocks.push_back({std::to_string(y) + "-01-01", "1 January " + std::to_string(y) + ", 00:00 UTC"});
        std::vector<value_row> speeds;
        for (int p = slowest_pace; p <= fastest_pace; p++)
            speeds.push_back({pace_name(p), ""});
        return std::vector<option_row>{
            {"koopwind_clock", "Calendar clock",
             "What the device's clock reads at power-on. It seeds the random line fans: a fixed date plays the same "
             "show every time. Taken when the show starts and at a reset.",
             clocks, "now"},
            {"koopwind_colours", "Colours", "The LCD's grey-green with dark pixels, or plain black on white.",
             {{"lcd", "LCD"}, {"mono", "black on white"}}, "lcd"},
            {"koopwind_speed", "Speed",
             "Device seconds a second of play. The frontend's fast-forward and slow motion work besides.", speeds,
             "1x"},
        };
    }();
    return rows;
}

void declare_v2(retro_environment_t environment)
{
    // Static, because the frontend is given pointers into them; cleared first so that a second
    // call doesn't list the options twice.
    static std::vector<retro_core_option_v2_definition> definitions;
    static retro_core_options_v2 options;
    definitions.clear();
    for (const option_row& row : table()) {
        retro_core_option_v2_definition d{};
        d.key = row.key;
        d.desc = row.desc;
        d.info = row.info;
        // Stops one short of the array's end, so a zeroed entry is left to close the list of
        // values. An empty label is passed as null.
        for (std::size_t i = 0; i < row.values.size() && i + 1 < RETRO_NUM_CORE_OPTION_VALUES_MAX; i++)
            d.values[i] = {row.values[i].value.c_str(), row.values[i].label.empty() ? nullptr : row.values[i].label.c_str()};
        d.default_value = row.default_value;
        definitions.push_back(d);
    }
    // The entry with a null key ends the list.
    definitions.push_back({});
    options = {nullptr, definitions.data()};
    environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &options);
}

// Plain variables: "Speed; 1x|2x|...", the default first.
void declare_v1(retro_environment_t environment)
{
    static std::vector<std::string> texts;
    static std::vector<retro_variable> variables;
    texts.clear();
    for (const option_row& row : table()) {
        // The colours give "Colours; lcd|mono".
        std::string t = std::string(row.desc) + "; " + row.default_value;
        for (const value_row& v : row.values)
            if (v.value != row.default_value)
                t += "|" + v.value;
        texts.push_back(t);
    }
    // Filled only once `texts` is complete: a growing vector moves its strings, and pointers taken
    // earlier could dangle.
    variables.clear();
    for (std::size_t i = 0; i < table().size(); i++)
        variables.push_back({table()[i].key, texts[i].c_str()});
    variables.push_back({nullptr, nullptr});
    environment(RETRO_ENVIRONMENT_SET_VARIABLES, variables.data());
}

const char* value_of(retro_environment_t environment, const char* key)
{
    // An unanswered query gives "", never null, so callers can build a string from it or compare
    // it directly.
    retro_variable v{key, nullptr};
    return environment(RETRO_ENVIRONMENT_GET_VARIABLE, &v) && v.value ? v.value : "";
}

} // namespace

void declare_options(retro_environment_t environment)
{
    // Stays 0 when the frontend doesn't answer, which leads to the plain variables.
    unsigned version = 0;
    if (environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 2)
        declare_v2(environment);
    else
        declare_v1(environment);
}

core_settings read_options(retro_environment_t environment)
{
    core_settings s;
    const std::string clock = value_of(environment, "koopwind_clock");
    // "now" matches no year and leaves the clock empty, as does an unknown text.
    for (const int y : clock_years)
        if (clock == std::to_string(y) + "-01-01")
            s.clock = new_year(y);
    s.colours = std::strcmp(value_of(environment, "koopwind_colours"), "mono") == 0 ? dev::colour_scheme::mono
                                                                                 : dev::colour_scheme::lcd;
    const std::string speed = value_of(environment, "koopwind_speed");
    // Matches by rebuilding each name: "1/4x" is found at p = -2.
    for (int p = slowest_pace; p <= fastest_pace; p++)
        if (speed == pace_name(p))
            s.pace = p;
    return s;
}

} // namespace libretro

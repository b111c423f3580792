// What the study's words and the trace must say, worked out by the tests from
// the sources and the display's layout alone: whether a line of the project's
// source is a call of a routine inside a function, and where the layout puts a
// screen pixel, for pixels across the whole screen.
#pragma once

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace lcd {

// The lines of a source file of the project, by its name from the project's
// root ("show/opening.cpp"); empty when there is none.
inline const std::vector<std::string>& source_lines(const std::string& file)
{
    static std::map<std::string, std::vector<std::string>> read;
    auto [at, fresh] = read.try_emplace(file);
    if (fresh) {
        std::ifstream in(std::string(KOOPWIND_SOURCE_DIR) + "/" + file);
        for (std::string line; std::getline(in, line);)
            at->second.push_back(line);
    }
    return at->second;
}

// What is wrong with the claim that line `line` of `file` calls `routine` and
// lies in the definition of `function` (its template arguments aside: the
// nearest line at or above it that begins a definition at the line's start, with
// the function's name before its first parenthesis; none is looked for when
// `function` is ""); "" when it holds.
inline std::string site_problem(const std::string& file, unsigned line, const std::string& routine,
                                const std::string& function)
{
    const std::vector<std::string>& lines = source_lines(file);
    if (line == 0 || line > lines.size())
        return file + " has no line " + std::to_string(line) + " (it has " + std::to_string(lines.size()) + ")";
    const std::string& text = lines[line - 1];
    if (!std::regex_search(text, std::regex("(^|[^A-Za-z0-9_])" + routine + "\\s*\\(")))
        return file + ":" + std::to_string(line) + " calls no " + routine + ": it reads \"" + text + "\"";
    if (function.empty())
        return "";
    const std::string name = function.substr(0, function.find('<'));
    for (unsigned n = line; n-- > 0;) {
        const std::string& l = lines[n];
        const bool header = !l.empty() && !std::isspace(static_cast<unsigned char>(l[0])) &&
                            std::string("#/}").find(l[0]) == std::string::npos && l.find('(') != std::string::npos &&
                            l.back() != ';';
        if (!header)
            continue;
        std::smatch m;
        const std::string before = l.substr(0, l.find('('));
        if (std::regex_search(before, m, std::regex("([A-Za-z_][A-Za-z0-9_]*)\\s*$")) && m[1] == name)
            return "";
        return file + ":" + std::to_string(line) + " is not in " + function + " but in the definition at line " +
               std::to_string(n + 1) + ": \"" + l + "\"";
    }
    return file + ":" + std::to_string(line) + " is in no function";
}

// A screen pixel and where the layout puts it: device (127 - x, 63 - y), bit
// X mod 8 of byte 64 * (X div 8) + Y of display memory at segment 1A20.
struct laid_out_pixel {
    int x, y, X, Y, byte, bit;
    // As the study's words say it: "screen (40, 10), device (87, 53): byte 64 *
    // (87 div 8) + 53 = 693, 1A20:02B5, bit 87 mod 8 = 7".
    std::string words() const
    {
        char out[160];
        std::snprintf(out, sizeof out,
                      "screen (%d, %d), device (%d, %d): byte 64 * (%d div 8) + %d = %d, 1A20:%04X, bit %d mod 8 = %d", x,
                      y, X, Y, X, Y, byte, byte, X, bit);
        return out;
    }
    // A road's last words: "byte 1A20:02B5, bit 7".
    std::string road_end() const
    {
        char out[40];
        std::snprintf(out, sizeof out, "byte 1A20:%04X, bit %d", byte, bit);
        return out;
    }
};

inline laid_out_pixel laid_out(int x, int y)
{
    const int X = 127 - x, Y = 63 - y;
    return {x, y, X, Y, 64 * (X / 8) + Y, X % 8};
}

// A pixel in each byte column (x div 8) of each band of eight rows (y div 8),
// at every bit and every row of a byte column in turn: 128 pixels across the
// screen, the corners among them.
inline std::vector<laid_out_pixel> pixels_across_the_screen()
{
    std::vector<laid_out_pixel> out;
    for (int band = 0; band < 8; band++)
        for (int column = 0; column < 16; column++)
            out.push_back(laid_out(8 * column + (column + 3 * band) % 8, 8 * band + (5 * column + band) % 8));
    out.front() = laid_out(0, 0);
    out.back() = laid_out(127, 63);
    return out;
}

} // namespace lcd

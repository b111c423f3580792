/*
 * Draws fixed-pitch text as filled squares and fits panels of such text into a rectangle. A panel
 * wraps its lines to the columns that a scale allows, measures the rows and steps down a scale
 * until one is accepted, then paints edge, ground and text in that order, each over the last.
 * Wrapping, measuring and drawing all count one cell a byte, so they must change together.
 */
#include "host/window/window_text.h"

#include <algorithm>

#include "device/console.h"

namespace koopwind {

using dev::console_font;

void draw_text(SDL_Surface* surface, int x, int y, const std::string& text, int scale, std::uint32_t ink)
{
    for (std::size_t i = 0; i < text.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A byte left out still takes up its cell, since x comes from the index i.
        if (c < 32 || c > 126)
            continue;
        const auto& glyph = console_font[std::size_t(c - 32)];
        // Bit 4 of a row is its leftmost column and bit 0 its fifth: a row of 0x11 inks columns 0
        // and 4.
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 5; col++)
                if (glyph[std::size_t(row)] >> (4 - col) & 1) {
                    const SDL_Rect r{x + int(i) * text_cell_w * scale + col * scale, y + row * scale, scale, scale};
                    SDL_FillRect(surface, &r, ink);
                }
    }
}

std::vector<std::string> wrap_words(const std::string& text, int width)
{
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    width = std::max(1, width);
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        // The tail of a cut word stays in `word` and can share its line with what follows: "ab
        // cdefgh" at width 4 gives "ab", "cdef", "gh".
        while (int(word.size()) > width) {
            if (!line.empty())
                lines.push_back(line), line.clear();
            lines.push_back(word.substr(0, std::size_t(width)));
            word.erase(0, std::size_t(width));
        }
        if (!line.empty() && int(line.size() + 1 + word.size()) > width)
            lines.push_back(line), line.clear();
        line += (line.empty() ? "" : " ") + word;
    }
    // Empty text still gives one empty line, so an empty panel line keeps its row.
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

int draw_panel(SDL_Surface* surface, const SDL_Rect& room, const std::vector<panel_line>& lines, int max_scale)
{
    int keys_w = 0, widest = 0;
    for (const panel_line& l : lines) {
        keys_w = std::max(keys_w, int(l.keys.size()));
        widest = std::max(widest, int(l.what.size()));
    }
    keys_w += 2;
    // The rows each line takes at a width of `chars` characters.
    const auto laid_out = [&](int chars) {
        std::vector<std::string> rows;
        for (const panel_line& l : lines) {
            if (l.keys.empty()) {
                for (const std::string& r : wrap_words(l.what, chars))
                    rows.push_back(r);
                continue;
            }
            const std::vector<std::string> what = wrap_words(l.what, chars - keys_w);
            for (std::size_t i = 0; i < what.size(); i++) {
                std::string k = i ? "" : l.keys;
                k.resize(std::size_t(keys_w), ' ');
                rows.push_back(k + what[i]);
            }
        }
        return rows;
    };
    int ts = std::max(1, max_scale);
    std::vector<std::string> rows;
    for (;; ts--) {
        // The 8 font pixels are the margins, 4 a side: a room 640 wide at scale 2 holds (320 - 8)
        // / 6 = 52 columns.
        const int chars = std::min(keys_w + widest, (room.w / ts - 8) / text_cell_w);
        rows = laid_out(std::max(chars, keys_w + 8));
        const int h = (int(rows.size()) * text_cell_h + 8) * ts;
        // Scale 1 is taken whether it fits or not, which ends the loop.
        if (ts == 1 || (h <= room.h && chars - keys_w >= 16))
            break;
    }
    int width = 0;
    for (const std::string& r : rows)
        width = std::max(width, int(r.size()));
    const int pw = (width * text_cell_w + 8) * ts, ph = (int(rows.size()) * text_cell_h + 8) * ts;
    // A panel larger than the room starts at the room's top left instead of before it.
    const SDL_Rect panel{room.x + std::max(0, (room.w - pw) / 2), room.y + std::max(0, (room.h - ph) / 2), pw, ph};
    const SDL_Rect edge{panel.x - ts, panel.y - ts, panel.w + 2 * ts, panel.h + 2 * ts};
    SDL_FillRect(surface, &edge, SDL_MapRGB(surface->format, 120, 124, 110));
    SDL_FillRect(surface, &panel, SDL_MapRGB(surface->format, 28, 30, 26));
    const std::uint32_t ink = SDL_MapRGB(surface->format, 240, 240, 232);
    for (std::size_t i = 0; i < rows.size(); i++)
        draw_text(surface, panel.x + 4 * ts, panel.y + 4 * ts + int(i) * text_cell_h * ts, rows[i], ts, ink);
    return ts;
}

} // namespace koopwind

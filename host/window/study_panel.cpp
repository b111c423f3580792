#include "host/window/study_panel.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "device/layout.h"
#include "host/window/window_text.h"
#include "player/options.h"
#include "player/words.h"
#include "show/show.h"

namespace koopwind {

using dev::lcd_height;
using dev::lcd_width;
using dev::page_bytes;
using dev::pixel_offset;
using player::wrapped;

namespace {

// The text under the LCD: at least this many characters a line.
constexpr int text_columns_wanted = 56;
// Display memory at scale 1: a row label of three characters, then 16 columns
// of two hex digits four characters apart, under a line of column offsets; rows
// a line apart. Its title above is in the panel's text.
constexpr int memory_label_w = 3 * text_cell_w, memory_column_w = 4 * text_cell_w, memory_row_h = text_cell_h;
constexpr int memory_grid_w = memory_label_w + 16 * memory_column_w, memory_grid_h = text_cell_h + 2 + 64 * memory_row_h;
// Lines under the LCD at the least (the keys, the place, the pixel) and with
// room for a history; lines under display memory (what its marks mean, the
// calls around the place).
constexpr int least_below_lines = 9, below_lines = 18, side_lines = 12;

int pad(study_scales s) { return 3 * s.text; }
int line_h(study_scales s) { return text_cell_h * s.text; }
int memory_w(study_scales s) { return memory_grid_w * s.memory; }
// The title, then the grid.
int memory_h(study_scales s) { return line_h(s) + memory_grid_h * s.memory; }
int column_w(study_scales s) { return memory_w(s) + 2 * pad(s); }

std::string hex(unsigned n, int digits)
{
    std::string out(std::size_t(digits), '0');
    for (int i = digits - 1; i >= 0; i--, n >>= 4)
        out[std::size_t(i)] = "0123456789ABCDEF"[n & 15];
    return out;
}

// A line cut to `columns` characters, "..." saying that it was.
std::string fit(const std::string& text, int columns)
{
    if (int(text.size()) <= columns || columns < 4)
        return text;
    return text.substr(0, std::size_t(columns - 3)) + "...";
}

// Items on lines of `columns` characters, three spaces apart, an item never
// broken.
std::vector<std::string> flow(const std::vector<std::string>& items, int columns)
{
    std::vector<std::string> lines(1);
    for (const std::string& item : items) {
        if (!lines.back().empty() && int(lines.back().size() + 3 + item.size()) > columns)
            lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : "   ") + item;
    }
    return lines;
}

struct palette {
    std::uint32_t ground, ink, dim, road, zero, lit, lit_ink, chosen;
};

palette palette_for(const SDL_PixelFormat* f)
{
    return {SDL_MapRGB(f, 26, 28, 26),    SDL_MapRGB(f, 235, 235, 235), SDL_MapRGB(f, 150, 150, 150),
            SDL_MapRGB(f, 196, 204, 196), SDL_MapRGB(f, 100, 106, 100), SDL_MapRGB(f, 222, 164, 48),
            SDL_MapRGB(f, 20, 20, 20),    SDL_MapRGB(f, 80, 190, 240)};
}

// Lines of text down a column from (x, y), cut to its width and its foot.
struct column {
    SDL_Surface* surface;
    std::vector<std::string>& drawn;
    int x, y, bottom, scale, columns;

    int lines_left() const { return std::max(0, (bottom - y) / (text_cell_h * scale)); }
    // One line; false where there was no room for it.
    bool line(const std::string& text, std::uint32_t ink)
    {
        if (lines_left() < 1)
            return false;
        const std::string shown = fit(text, columns);
        draw_text(surface, x, y, shown, scale, ink);
        drawn.push_back(shown);
        y += text_cell_h * scale;
        return true;
    }
    void lines(const std::vector<std::string>& texts, std::uint32_t ink)
    {
        for (const std::string& l : texts)
            line(l, ink);
    }
    void wrapped(const std::string& text, std::uint32_t ink) { lines(wrap_text(text, columns), ink); }
    void gap() { y += text_cell_h * scale / 2; }
};

column column_in(SDL_Surface* surface, std::vector<std::string>& drawn, const SDL_Rect& r, int top, study_scales s)
{
    return {surface, drawn, r.x + pad(s), top, r.y + r.h - pad(s), s.text,
            std::max(1, (r.w - 2 * pad(s)) / (text_cell_w * s.text))};
}

// A line of describe_pixel's that opens a call of the history ("  3. 0:18.84,
// step 16: black to white"), its road on the next.
bool opens_entry(const std::string& line) { return line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' '; }

} // namespace

study_scales study_scales_for(int lcd_scale, int screen_h)
{
    study_scales s;
    s.text = lcd_scale >= 3 ? std::max(2, lcd_scale / 4) : 1;
    s.memory = s.text;
    while (s.memory > 1 && study_window_size(lcd_scale, s).y > screen_h)
        s.memory--;
    return s;
}

study_layout lay_out_study(int w, int h, study_scales s)
{
    study_layout l;
    l.text = s;
    const int left_w = std::max(0, w - column_w(s));
    const int under = 2 * pad(s) + least_below_lines * line_h(s);
    l.scale = std::max(1, std::min(left_w / frame_w, (h - under) / frame_h));
    l.frame = {0, 0, frame_w * l.scale, frame_h * l.scale};
    l.below = {0, l.frame.h, std::max(left_w, l.frame.w), std::max(0, h - l.frame.h)};
    l.memory = {l.below.w, 0, std::max(0, w - l.below.w), h};
    return l;
}

SDL_Point study_window_size(int lcd_scale, study_scales s)
{
    const int left_w = std::max(frame_w * lcd_scale, text_columns_wanted * text_cell_w * s.text + 2 * pad(s));
    const int left_h = frame_h * lcd_scale + 2 * pad(s) + below_lines * line_h(s);
    const int right_h = pad(s) + memory_h(s) + pad(s) + side_lines * line_h(s) + pad(s);
    return {left_w + column_w(s), std::max(left_h, right_h)};
}

std::vector<std::string> wrap_text(const std::string& text, int columns)
{
    std::vector<std::string> out;
    const std::size_t first = text.find_first_not_of(' ');
    const std::string hang((first == std::string::npos ? 0 : first) + 2, ' ');
    const std::size_t width = std::size_t(std::max(columns, 1));
    std::string rest = text;
    while (rest.size() > width && width > hang.size() + 8) {
        // A road breaks after its " >", where that leaves the line half full.
        std::size_t at = rest.rfind(" > ", width - 2);
        if (at != std::string::npos && at > hang.size() && at + 2 >= width / 2) {
            out.push_back(rest.substr(0, at + 2));
            rest = hang + rest.substr(at + 3);
            continue;
        }
        at = rest.rfind(' ', width);
        if (at != std::string::npos && at > hang.size()) {
            out.push_back(rest.substr(0, at));
            rest = hang + rest.substr(at + 1);
        } else {
            out.push_back(rest.substr(0, width));
            rest = hang + rest.substr(width);
        }
    }
    out.push_back(rest);
    return out;
}

study_panel::study_panel(std::int64_t calendar) : study_(show::program, calendar) {}

bool study_panel::key(player::named_key k, bool shift)
{
    using player::named_key;
    const int by = shift ? 8 : 1;
    const int x = has_pixel() ? x_ : lcd_width / 2, y = has_pixel() ? y_ : lcd_height / 2;
    switch (k) {
    case named_key::f7: shift ? study_.step_back() : study_.step_forward(); return true;
    case named_key::f8: shift ? study_.to_next_step() : study_.to_routine_end(); return true;
    case named_key::left: choose(std::max(0, x - by), y); return true;
    case named_key::right: choose(std::min(lcd_width - 1, x + by), y); return true;
    case named_key::up: choose(x, std::max(0, y - by)); return true;
    case named_key::down: choose(x, std::min(lcd_height - 1, y + by)); return true;
    default: return false;
    }
}

void study_panel::choose(int x, int y)
{
    if (x < 0 || y < 0 || x >= lcd_width || y >= lcd_height)
        return;
    x_ = x, y_ = y;
}

void study_panel::draw(SDL_Surface* surface, const study_layout& l)
{
    drawn_.clear();
    const palette c = palette_for(surface->format);
    SDL_FillRect(surface, &l.below, c.ground);
    SDL_FillRect(surface, &l.memory, c.ground);
    mark_pixel(surface, l, c.chosen);
    draw_below(surface, l);
    draw_memory(surface, l);
}

// The chosen pixel's column and row, marked on the bezel on all four sides.
void study_panel::mark_pixel(SDL_Surface* surface, const study_layout& l, std::uint32_t colour) const
{
    if (!has_pixel())
        return;
    const int sc = l.scale;
    const int lcd_x = l.frame.x + bezel_pixels * sc, lcd_y = l.frame.y + bezel_pixels * sc;
    const SDL_Rect marks[] = {
        {lcd_x + x_ * sc, lcd_y - 3 * sc, sc, 2 * sc},
        {lcd_x + x_ * sc, lcd_y + lcd_height * sc + sc, sc, 2 * sc},
        {lcd_x - 3 * sc, lcd_y + y_ * sc, 2 * sc, sc},
        {lcd_x + lcd_width * sc + sc, lcd_y + y_ * sc, 2 * sc, sc},
    };
    for (const SDL_Rect& m : marks)
        SDL_FillRect(surface, &m, colour);
}

// Under the LCD: the keys, the place, the pixel and as much of its history as
// fits, each call of it whole.
void study_panel::draw_below(SDL_Surface* surface, const study_layout& l)
{
    const palette c = palette_for(surface->format);
    const study_scales s = l.text;
    column text = column_in(surface, drawn_, l.below, l.below.y + pad(s), s);
    text.lines(flow({"F7 next call", "Shift+F7 one back", "F8 to the routine's end", "Shift+F8 to the next step",
                     "mouse, arrows: a pixel", "F2, Esc: play on"},
                    text.columns),
               c.dim);
    text.gap();

    const dev::trace& t = study_.traced();
    const long place = study_.position();
    const std::size_t calls = t.calls().size();
    if (const dev::traced_call* now = study_.current()) {
        const dev::show_program& show = t.program();
        const char* step = now->step >= 1 && now->step <= show.step_count ? show.steps[now->step - 1].what : "";
        text.wrapped(player::format_time(study_.cycles(), 2) + ", after call " + std::to_string(place + 1) + " of " +
                         std::to_string(calls) + ", in step " + std::to_string(now->step) + ", " + step + ":",
                     c.ink);
        text.wrapped(player::call_text(t, *now) + " at " + study_.source_file_now() + ":" +
                         std::to_string(study_.source_line_now()),
                     c.lit);
    } else {
        text.wrapped(player::format_time(0, 2) + ", at power-on: no call yet (of " + std::to_string(calls) + ")",
                     c.ink);
    }
    text.gap();
    if (!has_pixel()) {
        text.wrapped("Point at a pixel of the LCD (the mouse, or the arrow keys): its byte and bit in display memory "
                     "and every call that changed it.",
                     c.dim);
        return;
    }
    // describe_pixel's lines: the pixel, how many calls changed it, then each
    // call (a numbered line) with its road on the next.
    std::vector<std::string> lines;
    std::istringstream words(study_.describe_pixel(x_, y_));
    for (std::string line; std::getline(words, line);)
        lines.push_back(line);
    const std::size_t entries = std::size_t(std::count_if(lines.begin(), lines.end(), opens_entry));
    std::size_t shown = 0;
    for (std::size_t i = 0; i < lines.size(); i++) {
        if (opens_entry(lines[i])) {
            // A call and its road only where both fit, with the line that says
            // how many more there are.
            const std::size_t need = wrap_text(lines[i], text.columns).size() +
                                     (i + 1 < lines.size() ? wrap_text(lines[i + 1], text.columns).size() : 0) +
                                     (shown + 1 < entries ? 1 : 0);
            if (int(need) > text.lines_left())
                break;
            shown++;
        }
        const bool road = lines[i].rfind("     ", 0) == 0;
        text.wrapped(lines[i], i == 0 || opens_entry(lines[i]) ? c.ink : road ? c.road : c.dim);
    }
    if (shown < entries)
        text.line("  ... and " + std::to_string(entries - shown) + " earlier: no room for them here", c.dim);
}

// Display memory as the device lays it out: column k holds bytes 64k to 64k + 63
// (device columns 8k to 8k + 7), row r the bytes of device row r. The bytes of
// the call at the place are lit, the chosen pixel's is framed. Under it what the
// marks mean and the calls around the place.
void study_panel::draw_memory(SDL_Surface* surface, const study_layout& l)
{
    const palette c = palette_for(surface->format);
    const study_scales s = l.text;
    const int ms = s.memory;
    column title = column_in(surface, drawn_, l.memory, l.memory.y + pad(s), s);
    title.line("display memory at " + player::segment_offset(0) + ":", c.dim);
    const int mx = title.x, my = title.y;

    const std::uint8_t* page = study_.pages();
    std::set<unsigned> lit;
    for (std::uint16_t offset : study_.current_writes())
        if (offset < page_bytes)
            lit.insert(offset);
    const int chosen =
        has_pixel() ? pixel_offset(std::uint16_t(lcd_width - 1 - x_), std::uint16_t(lcd_height - 1 - y_)) : -1;
    std::string header = "  ";
    for (int k = 0; k < 16; k++) {
        draw_text(surface, mx + (memory_label_w + k * memory_column_w) * ms, my, hex(unsigned(64 * k), 3), ms, c.dim);
        header += ' ';
        header += hex(unsigned(64 * k), 3);
    }
    drawn_.push_back(header);
    for (int r = 0; r < 64; r++) {
        const int y = my + (text_cell_h + 2 + r * memory_row_h) * ms;
        if (y + memory_row_h * ms > l.memory.y + l.memory.h)
            break;
        draw_text(surface, mx, y, hex(unsigned(r), 2), ms, c.dim);
        std::string row = hex(unsigned(r), 2) + " ";
        for (int k = 0; k < 16; k++) {
            const unsigned offset = unsigned(64 * k + r);
            const int x = mx + (memory_label_w + k * memory_column_w) * ms;
            const bool is_lit = lit.count(offset) > 0;
            if (is_lit) {
                const SDL_Rect box{x - ms, y - ms, (2 * text_cell_w + 1) * ms, memory_row_h * ms};
                SDL_FillRect(surface, &box, c.lit);
            }
            if (int(offset) == chosen) {
                const int fx = x - 2 * ms, fy = y - 2 * ms, fw = (2 * text_cell_w + 3) * ms,
                          fh = (memory_row_h + 1) * ms;
                const SDL_Rect sides[] = {{fx, fy, fw, ms}, {fx, fy + fh - ms, fw, ms}, {fx, fy, ms, fh},
                                          {fx + fw - ms, fy, ms, fh}};
                for (const SDL_Rect& side : sides)
                    SDL_FillRect(surface, &side, c.chosen);
            }
            const std::uint8_t b = page[offset];
            draw_text(surface, x, y, hex(b, 2), ms, is_lit ? c.lit_ink : b ? c.ink : c.zero);
            row += ' ';
            row += hex(b, 2);
            row += is_lit ? '*' : ' ';
        }
        drawn_.push_back(row);
    }

    column side = column_in(surface, drawn_, l.memory, my + memory_grid_h * ms + pad(s), s);
    side.wrapped("column c, row r: byte 64c + r", c.dim);
    side.wrapped("lit: the bytes the call changed", c.lit);
    if (chosen >= 0)
        side.wrapped("framed: the pixel's, " + player::segment_offset(unsigned(chosen)), c.chosen);
    side.gap();
    if (!side.line("the calls around the place:", c.dim))
        return;
    // As many as fit, the place in the middle, each indented as deep as it was
    // called.
    const long n = long(study_.traced().calls().size()), place = study_.position();
    const int rows = side.lines_left();
    long first = std::max(0L, std::min(place - (rows - 1) / 2, n - rows));
    for (long p = first; p < std::min(n, first + rows); p++) {
        const dev::traced_call& call = study_.traced().calls()[std::size_t(p)];
        side.line((p == place ? "> " : "  ") + std::string(2 * call.depth, ' ') + player::call_text(study_.traced(), call),
                  p == place ? c.lit : c.road);
    }
}

} // namespace koopwind

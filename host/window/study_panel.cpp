/*
 * Draws the two scrolling panes around the LCD and turns keys, clicks and the wheel into moves of
 * the study's place or of the chosen pixel. Input only changes state: the place held by `study_`,
 * the pixel, the filter and the two scroll positions; draw() then builds the panes' lines afresh
 * from that state and paints what fits. Drawing also leaves behind what input needs, namely the
 * page sizes, the boxes of the history entries and the byte grid. Clicks and paging are therefore
 * measured against the last picture drawn, and a click before the first draw hits nothing.
 */
#include "host/window/study_panel.h"

#include <algorithm>

#include "device/layout.h"
#include "host/window/window_text.h"
#include "player/options.h"
#include "player/words.h"
#include "show/show.h"

namespace koopwind {

using dev::lcd_height;
using dev::lcd_width;

namespace {

// Display memory a line a row: its row label, then the 16 columns' bytes in two
// hex digits, three characters apart; above them a line of column labels (the
// column in hex: byte 40 * column + row).
constexpr int memory_label_chars = 3, memory_column_chars = 3;
// 3 + 16 * 3 = 51 characters; column_w() sizes the side column from it, so a row of bytes fits
// without wrapping.
constexpr int memory_chars = memory_label_chars + 16 * memory_column_chars;
// The text under the LCD: at least this many characters a line where the
// window has the room.
constexpr int text_columns_wanted = 54;
// The calls listed around the place.
constexpr int calls_around = 4;

int pad(study_scales s) { return 3 * s.text; }
int line_h(study_scales s) { return text_cell_h * s.text; }
int column_w(study_scales s) { return memory_chars * text_cell_w * s.text + 2 * pad(s); }

// The low `digits` hex digits of n, filled in from the right and padded with zeros: hex(10, 2) is
// "0A", and higher digits that don't fit are dropped.
std::string hex(unsigned n, int digits)
{
    std::string out(std::size_t(digits), '0');
    for (int i = digits - 1; i >= 0; i--, n >>= 4)
        out[std::size_t(i)] = "0123456789ABCDEF"[n & 15];
    return out;
}

// Items on lines of `columns` characters, three spaces apart, an item never
// broken.
std::vector<std::string> flow(const std::vector<std::string>& items, int columns)
{
    std::vector<std::string> lines(1);
    for (const std::string& item : items) {
        // The 3 is the gap before the item. An item longer than `columns` still goes in whole, on
        // a line of its own.
        if (!lines.back().empty() && int(lines.back().size() + 3 + item.size()) > columns)
            lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : "   ") + item;
    }
    return lines;
}

// The panel's colours, by their place in `palette`.
enum colour { ground, ink, dim, road, zero, lit, lit_ink, chosen, colour_count };

// Indexed by `colour`, so palette_for() must list its values in the order of that enum.
struct palette {
    std::uint32_t c[colour_count];
};

// SDL_MapRGB packs a colour for one pixel format, so the values hold only for surfaces of the
// format `f`.
palette palette_for(const SDL_PixelFormat* f)
{
    return {{SDL_MapRGB(f, 26, 28, 26), SDL_MapRGB(f, 235, 235, 235), SDL_MapRGB(f, 170, 170, 170),
             SDL_MapRGB(f, 196, 204, 196), SDL_MapRGB(f, 130, 136, 130), SDL_MapRGB(f, 222, 164, 48),
             SDL_MapRGB(f, 20, 20, 20), SDL_MapRGB(f, 80, 190, 240)}};
}

// At least 1 even for a pane narrower than its padding, so the wrapping has a positive width to
// work with.
int columns_in(const SDL_Rect& r, study_scales s) { return std::max(1, (r.w - 2 * pad(s)) / (text_cell_w * s.text)); }

// The right and bottom edges are outside, so neighbouring boxes don't both claim a pixel and an
// empty rectangle contains none.
bool inside(const SDL_Rect& r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

} // namespace

study_scales study_scales_for(int lcd_scale, int screen_h)
{
    (void)lcd_scale;
    study_scales s;
    s.text = s.memory = screen_h >= 1000 ? 3 : 2;
    return s;
}

study_layout lay_out_study(int w, int h, study_scales s)
{
    study_layout l;
    l.text = s;
    // The side column gives way first: it shrinks, down to nothing, to leave the LCD frame its
    // width at scale 1.
    const int right = std::min(column_w(s), std::max(0, w - frame_w));
    const int left_w = std::max(0, w - right);
    // The LCD as large as leaves more than half of the height for the text under it.
    l.scale = std::max(1, std::min(left_w / frame_w, (h * 45 / 100) / frame_h));
    l.frame = {0, 0, frame_w * l.scale, frame_h * l.scale};
    const int notice_h = 10 * s.text;
    // Held to the bottom edge but not above the frame's foot; in a window too low for both, its
    // height shrinks to 0. `below` then takes what lies between the frame and this strip, so the
    // two don't overlap.
    l.notice = {0, std::max(l.frame.h, h - notice_h), left_w, std::min(notice_h, std::max(0, h - l.frame.h))};
    l.below = {0, l.frame.h, left_w, std::max(0, l.notice.y - l.frame.h)};
    l.memory = {left_w, 0, std::max(0, w - left_w), h};
    return l;
}

SDL_Point study_window_size(int lcd_scale, study_scales s, int screen_h)
{
    // The left part is wide enough for the LCD at its present scale and for 54 characters of text,
    // whichever needs more.
    const int left_w = std::max(frame_w * lcd_scale, text_columns_wanted * text_cell_w * s.text + 2 * pad(s));
    // As tall as the screen lets it be: the panes scroll in what there is.
    const int h = std::max(frame_h * lcd_scale + 12 * line_h(s), std::min(screen_h, 70 * line_h(s)));
    return {left_w + column_w(s), h};
}

std::vector<std::string> wrap_text(const std::string& text, int columns)
{
    std::vector<std::string> out;
    const std::size_t first = text.find_first_not_of(' ');
    // The indent of the lines after the first: the text's own leading spaces plus two. A blank
    // text counts as having none.
    const std::string hang((first == std::string::npos ? 0 : first) + 2, ' ');
    const std::size_t width = std::size_t(std::max(columns, 1));
    std::string rest = text;
    // A column with no more than eight characters beside the indent is not worth breaking for: the
    // rest then stays one long line. The same test keeps `width - 2` from wrapping below zero.
    while (rest.size() > width && width > hang.size() + 8) {
        // A road breaks after its " >", where that leaves the line half full.
        std::size_t at = rest.rfind(" > ", width - 2);
        // A break has to lie past the indent, or `rest` would not get shorter and the loop would
        // not end. At width 20, "alpha beta > gamma delta" has its " > " at 10; 12 is at least
        // half of 20, so the line is "alpha beta >" and the rest "  gamma delta".
        if (at != std::string::npos && at > hang.size() && at + 2 >= width / 2) {
            out.push_back(rest.substr(0, at + 2));
            rest = hang + rest.substr(at + 3);
            continue;
        }
        // The search may find the space at index `width` itself, which gives a line of exactly
        // `width` characters; the space is dropped.
        at = rest.rfind(' ', width);
        if (at != std::string::npos && at > hang.size()) {
            out.push_back(rest.substr(0, at));
            rest = hang + rest.substr(at + 1);
        } else {
            // No usable space: cut at the column's end. The indent put back is at least nine
            // characters shorter than the piece taken off, so this too makes progress.
            out.push_back(rest.substr(0, width));
            rest = hang + rest.substr(width);
        }
    }
    out.push_back(rest);
    return out;
}

study_panel::study_panel(std::int64_t calendar) : study_(show::program, calendar) {}

void study_panel::open_at(std::uint64_t cycles, std::uint64_t drawn_to)
{
    // The study has to move first, since moved() asks it for the bytes written at the new place.
    study_.open_at(cycles, drawn_to);
    moved();
}

// The place moved: the history from its start, display memory where the place's
// bytes are.
void study_panel::moved()
{
    // The history is another list at another place, so an old scroll position would mean nothing
    // in it.
    below_scroll_ = 0;
    // Offsets are 64 * column + row, hence the `% 64` below. A call that wrote all 1024 bytes
    // points to no row in particular and leaves the pane where it is.
    const std::vector<std::uint16_t> lit = study_.current_writes();
    // The side pane shows the row of the first lit byte, or stays.
    if (!lit.empty() && lit.size() < 1024)
        show_memory_row(lit.front() % 64);
}

// Display memory's row `row` scrolled into the side pane, where it is not in
// it: its title and column labels are its first two lines.
void study_panel::show_memory_row(int row)
{
    const int line = 2 + row;
    if (line <= side_scroll_ || line >= side_scroll_ + side_page_ - 1)
        side_scroll_ = std::max(0, line - side_page_ / 3);
}

bool study_panel::key(player::named_key k, bool shift)
{
    using player::named_key;
    const int by = shift ? 8 : 1;
    // With no pixel chosen the arrows start from the middle of the LCD, so the first Left chooses
    // (63, 32).
    const int x = has_pixel() ? x_ : lcd_width / 2, y = has_pixel() ? y_ : lcd_height / 2;
    switch (k) {
    case named_key::f7: shift ? study_.step_back() : study_.step_forward(); moved(); return true;
    case named_key::f8: shift ? study_.to_next_step() : study_.to_routine_end(); moved(); return true;
    case named_key::f3: {
        const int n = has_pixel() ? int(study_.history_filters(x_, y_).size()) : 1;
        // Adding n - 1 modulo n steps back by one without going negative: of 3 filters, 0 goes to
        // 2. This needs history_filters() to give at least one filter; with no pixel, n is 1 and
        // the filter returns to 0.
        filter_ = (filter_ + (shift ? n - 1 : 1)) % n;
        below_scroll_ = 0;
        return true;
    }
    case named_key::page_up:
    case named_key::page_down: {
        int& at = shift ? side_scroll_ : below_scroll_;
        const int page = std::max(1, (shift ? side_page_ : below_page_) - 2);
        // Only the top is limited here; the number of lines is known when the pane is drawn, and
        // draw_pane() pulls back a position past the end.
        at = std::max(0, at + (k == named_key::page_up ? -page : page));
        return true;
    }
    case named_key::left: choose(std::max(0, x - by), y); return true;
    case named_key::right: choose(std::min(lcd_width - 1, x + by), y); return true;
    case named_key::up: choose(x, std::max(0, y - by)); return true;
    case named_key::down: choose(x, std::min(lcd_height - 1, y + by)); return true;
    default: return false;
    }
}

void study_panel::scroll(const study_layout& l, int x, int y, int lines)
{
    // Anywhere outside the side column, the LCD included, the wheel moves the history.
    int& at = inside(l.memory, x, y) ? side_scroll_ : below_scroll_;
    at = std::max(0, at + 3 * lines);
}

bool study_panel::click(const study_layout& l, int x, int y)
{
    (void)l;
    // The boxes are those of the last draw and carry the position to go to, so the history need
    // not be worked out again.
    for (const auto& [box, call] : entry_boxes_)
        if (inside(box, x, y)) {
            study_.go_to(call);
            moved();
            return true;
        }
    // The cell sizes are 0 until a grid has been drawn; testing them guards the divisions.
    if (inside(grid_, x, y) && cell_w_ > 0 && cell_h_ > 0) {
        const int column = (x - grid_.x) / cell_w_, row = grid_first_row_ + (y - grid_.y) / cell_h_;
        if (column < 16 && row < 64) {
            // A byte holds eight pixels, so a click on it needs a bit to name one: the bit of the
            // pixel chosen so far, or 7 when there is none.
            const int bit = has_pixel() ? player::place_of_pixel(x_, y_).bit : 7;
            const auto [px, py] =
                player::pixel_of_place({std::uint16_t(64 * column + row), std::uint8_t(bit)});
            choose(px, py);
            return true;
        }
    }
    return false;
}

void study_panel::choose(int x, int y)
{
    // A point off the LCD is ignored and the former pixel stays chosen.
    if (x < 0 || y < 0 || x >= lcd_width || y >= lcd_height)
        return;
    // Choosing the same pixel again keeps the reader's place in its history.
    if (x != x_ || y != y_)
        below_scroll_ = 0;
    x_ = x, y_ = y;
    show_memory_row(player::place_of_pixel(x, y).offset % 64);
}

std::vector<study_panel::pane_line> study_panel::below_lines(int columns) const
{
    std::vector<pane_line> out;
    // Each piece of a wrapped text carries the same target, so an entry can be clicked on any of
    // its lines; -2 stands for no target.
    const auto add = [&](const std::string& text, int c, long goes_to = -2) {
        for (const std::string& l : wrap_text(text, columns))
            out.push_back({l, c, goes_to});
    };
    for (const std::string& l :
         flow({"F7 next call", "Shift+F7 one back", "F8 to the routine's end", "Shift+F8 to the next step",
               "F3 the history's filter", "PgUp PgDn, wheel: scroll", "click: a pixel, a byte, an entry",
               "F2, Esc: play on"},
              columns))
        out.push_back({l, dim});
    out.push_back({"", dim});

    const dev::trace& t = study_.traced();
    if (const dev::traced_call* now = study_.current()) {
        const dev::show_program& show = t.program();
        // Steps count from 1 and the array from 0; a call whose step is outside the program's
        // steps gets no description.
        const char* step = now->step >= 1 && now->step <= show.step_count ? show.steps[now->step - 1].what : "";
        add(player::format_time(study_.cycles(), 2) + ", step " + std::to_string(now->step) + ", " + step + ": " +
                study_.place_words(),
            ink);
    } else {
        add(player::format_time(0, 2) + ", " + study_.place_words(), ink);
    }
    out.push_back({"", dim});
    if (!has_pixel()) {
        add("Point at a pixel of the LCD (the mouse, the arrow keys, or a click on its byte in display memory): "
            "its byte and bit and every call that wrote it.",
            dim);
        return out;
    }
    add(player::pixel_words(t, x_, y_, study_.position()) + ".", ink);
    const std::vector<std::string> filters = study_.history_filters(x_, y_);
    // `filter_` outlives a change of pixel, and another pixel may have fewer filters; past their
    // end the first is used, while `filter_` itself is left alone.
    const int f = filter_ < int(filters.size()) ? filter_ : 0;
    const std::vector<player::study::history_entry> entries = study_.history(x_, y_, f);
    // Said only when there is a single filter; with more of them, an empty list is reported as "0
    // calls" so that F3 stays on offer.
    if (filters.size() == 1 && entries.empty()) {
        add("No call wrote it up to then: it is as the device powered on.", dim);
        return out;
    }
    add(std::to_string(entries.size()) + (entries.size() == 1 ? " call" : " calls") + " wrote it, the last first (" +
            filters[std::size_t(f)] + ", F3: " + std::to_string(filters.size()) +
            " filters); click one to go to just after it:",
        dim);
    for (std::size_t n = 0; n < entries.size(); n++) {
        add("  " + std::to_string(n + 1) + ". " + entries[n].what, ink, entries[n].position);
        std::string road;
        for (const std::string& part : entries[n].road)
            road += (road.empty() ? "" : " > ") + part;
        // Qualified because the local string `road` hides the colour of that name.
        add("     " + road, ::koopwind::road, entries[n].position);
    }
    return out;
}

std::vector<study_panel::pane_line> study_panel::side_lines(int columns) const
{
    std::vector<pane_line> out;
    const auto add = [&](const std::string& text, int c) {
        for (const std::string& l : wrap_text(text, columns))
            out.push_back({l, c});
    };
    // This line and the column labels are pushed without wrapping: show_memory_row() counts on
    // exactly two lines before row 0.
    out.push_back({"display memory at " + player::segment_offset(0) + ", in hex", dim});
    // Three spaces for the row label, then three characters a column, to stand above the bytes
    // that draw_memory_row() places.
    std::string header = "   ";
    for (int k = 0; k < 16; k++)
        header += " " + hex(unsigned(k), 1) + " ";
    out.push_back({header, dim});
    // Placeholders with no text: draw_pane() sees `memory_row` and has the bytes drawn in their
    // place.
    for (int r = 0; r < 64; r++)
        out.push_back({"", ink, -2, r});
    add("byte = 40 * column + row (hex)", dim);
    add("lit: the bytes the call wrote", lit);
    if (has_pixel()) {
        const player::pixel_place p = player::place_of_pixel(x_, y_);
        // The offset taken apart again: 323 is column 5, row 3, shown as "5" and "03".
        add("framed: the pixel's, " + player::segment_offset(p.offset) + " (column " + hex(p.offset / 64u, 1) +
                ", row " + hex(p.offset % 64u, 2) + "), bit " + std::to_string(p.bit),
            chosen);
    }
    out.push_back({"", dim});
    add("the calls around the place, each with its frame:", dim);
    const long n = long(study_.traced().calls().size()), place = study_.position();
    // Four calls on either side, cut off at the ends of the trace: at place 2 of 100 these are
    // calls 0 to 6.
    for (long p = std::max(0L, place - calls_around); p < std::min(n, place + calls_around + 1); p++) {
        const dev::traced_call& call = study_.traced().calls()[std::size_t(p)];
        std::string line(p == place ? "> " : "  ");
        line.append(std::size_t(2 * call.depth), ' ');
        line += player::call_span(call);
        line += "  ";
        line += player::call_with_frame(study_.traced(), call);
        add(line, p == place ? lit : road);
    }
    return out;
}

void study_panel::draw(SDL_Surface* surface, const study_layout& l)
{
    // The panes append to these, and an empty `grid_` tells draw_pane() that its first memory row
    // is still to come, so all three must be emptied before anything is drawn.
    drawn_.clear();
    entry_boxes_.clear();
    grid_ = {};
    const palette c = palette_for(surface->format);
    SDL_FillRect(surface, &l.below, c.c[ground]);
    SDL_FillRect(surface, &l.notice, c.c[ground]);
    SDL_FillRect(surface, &l.memory, c.c[ground]);
    // The marks lie on the bezel, which is not filled here, so the window has to paint its frame
    // before calling draw().
    mark_pixel(surface, l, c.c[chosen]);
    // The side pane's lines have no targets; this only fills the parameter.
    std::vector<std::pair<SDL_Rect, long>> none;
    draw_pane(surface, l.below, l, below_lines(columns_in(l.below, l.text)), below_scroll_, entry_boxes_);
    draw_pane(surface, l.memory, l, side_lines(columns_in(l.memory, l.text)), side_scroll_, none);
}

// A pane's lines from line `scroll` on, as many as fit, with a line at the
// foot (and the head) that says there is more; a history entry's lines are
// kept as boxes for clicks.
void study_panel::draw_pane(SDL_Surface* surface, const SDL_Rect& r, const study_layout& l,
                            const std::vector<pane_line>& lines, int& scroll, std::vector<std::pair<SDL_Rect, long>>& boxes)
{
    const palette c = palette_for(surface->format);
    const study_scales s = l.text;
    const int lh = line_h(s), x = r.x + pad(s), top = r.y + pad(s);
    // The count is kept for key() and show_memory_row(). The address of `scroll` tells which pane
    // this is, so a caller must pass the member itself and not a copy.
    const int room = std::max(1, (r.h - 2 * pad(s)) / lh);
    (&scroll == &below_scroll_ ? below_page_ : side_page_) = room;
    const int total = int(lines.size());
    // Written back through the reference, so paging far past the end is undone here and the next
    // Page Up works at once. With 100 lines and room for 20 the furthest is 81.
    scroll = std::max(0, std::min(scroll, total - room + 1));
    if (total <= room)
        scroll = 0;
    int y = top, shown = 0;
    for (int i = scroll; i < total && shown < room; i++, shown++) {
        // The foot gives up its line to a mark only if more than this one line is left; the last
        // line of all is shown as itself.
        const bool last_room = shown == room - 1 && i < total - 1;
        const bool first_hidden = shown == 0 && scroll > 0;
        if (last_room || first_hidden) {
            // In a pane of a single line both marks can apply, and the upper one wins. A mark
            // takes the place of line i and gets no click box.
            const std::string more = first_hidden ? "  ^ " + std::to_string(scroll) + " lines above (PgUp, wheel)"
                                                  : "  v " + std::to_string(total - i) +
                                                        " lines below (PgDn, wheel)";
            draw_text(surface, x, y, more, s.text, c.c[dim]);
            drawn_.push_back(more);
            y += lh;
            continue;
        }
        const pane_line& line = lines[std::size_t(i)];
        if (line.memory_row >= 0) {
            // The first memory row really drawn fixes the grid's origin and row number; the rows
            // after it follow without gaps and only add height. click() turns a point back into a
            // byte from these values.
            if (grid_.w == 0) {
                grid_first_row_ = line.memory_row;
                cell_w_ = memory_column_chars * text_cell_w * s.memory, cell_h_ = lh;
                grid_ = {x + memory_label_chars * text_cell_w * s.memory, y, 16 * cell_w_, 0};
            }
            grid_.h += lh;
            draw_memory_row(surface, x, y, line.memory_row, s.memory);
        } else {
            draw_text(surface, x, y, line.text, s.text, c.c[line.colour]);
            drawn_.push_back(line.text);
        }
        // -1 is a target like any other position; only -2 is left out. The box is as wide as the
        // pane, so a click beside the text counts too.
        if (line.goes_to >= -1)
            boxes.push_back({SDL_Rect{r.x, y, r.w, lh}, line.goes_to});
        y += lh;
    }
}

// Row `row` of display memory: its label, then byte 64k + row of each column
// k, the bytes the call at the place wrote lit, the chosen pixel's framed.
void study_panel::draw_memory_row(SDL_Surface* surface, int x, int y, int row, int ms)
{
    const palette c = palette_for(surface->format);
    const std::uint8_t* page = study_.pages();
    // Must be in ascending order, as the binary search below relies on it.
    std::vector<std::uint16_t> written = study_.current_writes();
    // -1 equals no offset, so nothing is framed while no pixel is chosen.
    const int chosen_offset = has_pixel() ? player::place_of_pixel(x_, y_).offset : -1;
    draw_text(surface, x, y, hex(unsigned(row), 2), ms, c.c[dim]);
    std::string text = hex(unsigned(row), 2) + " ";
    for (int k = 0; k < 16; k++) {
        const unsigned offset = unsigned(64 * k + row);
        const int bx = x + (memory_label_chars + k * memory_column_chars) * text_cell_w * ms;
        const bool is_lit = std::binary_search(written.begin(), written.end(), std::uint16_t(offset));
        if (is_lit) {
            const SDL_Rect box{bx - ms, y, (2 * text_cell_w + 1) * ms, text_cell_h * ms};
            SDL_FillRect(surface, &box, c.c[lit]);
        }
        if (int(offset) == chosen_offset) {
            // Drawn after the lit box so that it stays visible on it. It reaches one unit up into
            // the row above, which is already painted, and ends where the next row begins, so that
            // row doesn't paint over it.
            const int fx = bx - 2 * ms, fy = y - ms, fw = (2 * text_cell_w + 3) * ms, fh = (text_cell_h + 1) * ms;
            const SDL_Rect sides[] = {{fx, fy, fw, ms}, {fx, fy + fh - ms, fw, ms}, {fx, fy, ms, fh},
                                      {fx + fw - ms, fy, ms, fh}};
            for (const SDL_Rect& side : sides)
                SDL_FillRect(surface, &side, c.c[chosen]);
        }
        const std::uint8_t b = page[offset];
        draw_text(surface, bx, y + ms, hex(b, 2), ms, c.c[is_lit ? lit_ink : b ? ink : zero]);
        // The star stands in for the lit colour in the text that drawn() returns.
        text += hex(b, 2) + (is_lit ? "*" : " ");
    }
    drawn_.push_back(text);
}

// The chosen pixel's column and row, marked on the bezel below the LCD and on
// both sides: never above it, where the bezel's words are.
void study_panel::mark_pixel(SDL_Surface* surface, const study_layout& l, std::uint32_t colour) const
{
    if (!has_pixel())
        return;
    const int sc = l.scale;
    const int lcd_x = l.frame.x + bezel_pixels * sc, lcd_y = l.frame.y + bezel_pixels * sc;
    // Each mark is two LCD pixels long with a gap of one to the LCD, so it fits in the four of the
    // bezel. At scale 6 with the frame at 0, column 10 is marked at x = 24 + 60 = 84 and y = 24 +
    // 384 + 6 = 414.
    const SDL_Rect marks[] = {
        {lcd_x + x_ * sc, lcd_y + lcd_height * sc + sc, sc, 2 * sc},
        {lcd_x - 3 * sc, lcd_y + y_ * sc, 2 * sc, sc},
        {lcd_x + lcd_width * sc + sc, lcd_y + y_ * sc, 2 * sc, sc},
    };
    for (const SDL_Rect& m : marks)
        SDL_FillRect(surface, &m, colour);
}

} // namespace koopwind

#include "host/terminal/terminal_graphics.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "device/layout.h"
#include "device/lcd_image.h"
#include "device/video.h"
#include "host/record/png_file.h"
#include "player/options.h"

namespace koopwind {

using dev::lcd_height;
using dev::lcd_width;
using dev::page_bytes;
using dev::rgb;
using dev::screen_pixel;
using player::terminal_graphics;

namespace {

bool starts_with(const char* s, const char* prefix) { return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

void move_cursor(int row, int col, std::string& out)
{
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// `count` sixel columns of one pattern, with sixel's repeat where it is shorter.
void sixel_run(int count, char pattern, std::string& out)
{
    if (count > 3)
        out += "!" + std::to_string(count) + pattern;
    else
        out.append(std::size_t(count), pattern);
}

// A sixel colour register in percent.
void sixel_colour(int reg, rgb c, std::string& out)
{
    const auto pc = [](std::uint8_t v) { return std::to_string((v * 100 + 127) / 255); };
    out += "#" + std::to_string(reg) + ";2;" + pc(c.r) + ";" + pc(c.g) + ";" + pc(c.b);
}

void base64(const std::uint8_t* data, std::size_t n, std::string& out)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < n; i += 3) {
        const unsigned v = unsigned(data[i]) << 16 | (i + 1 < n ? unsigned(data[i + 1]) << 8 : 0) |
                           (i + 2 < n ? unsigned(data[i + 2]) : 0);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += i + 1 < n ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < n ? digits[v & 63] : '=';
    }
}

bool same_row(const std::uint8_t* a, const std::uint8_t* b, int y)
{
    for (int x = 0; x < lcd_width; x++)
        if (screen_pixel(a, x, y) != screen_pixel(b, x, y))
            return false;
    return true;
}

} // namespace

std::int64_t answer_wait_ns(const char* setting)
{
    constexpr std::int64_t ms = 1'000'000;
    if (setting && *setting >= '0' && *setting <= '9') {
        const char* end = setting + std::strlen(setting);
        std::int64_t n = 0;
        const auto [at, error] = std::from_chars(setting, end, n);
        if (error == std::errc() && at == end && n >= 1 && n <= 600'000)
            return n * ms;
    }
    return 1000 * ms;
}

bool behind_multiplexer(const char* term, const char* tmux, const char* sty)
{
    return (tmux && *tmux) || (sty && *sty) || starts_with(term, "screen") || starts_with(term, "tmux");
}

std::string graphics_queries(bool kitty, bool sizes)
{
    std::string q;
    if (kitty)  // a 1 x 1 picture that is only checked, never kept
        q += "\x1b_Gi=" + std::to_string(kitty_image_id) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    if (sizes)
        q += "\x1b[14t\x1b[16t";
    q += "\x1b[?2;1S";  // XTSMGRAPHICS: the largest sixel picture
    q += "\x1b[c";
    return q;
}

std::string graphics_queries_for(terminal_graphics asked, bool no_asking, bool kernel_knows_pixels)
{
    switch (asked) {
    case terminal_graphics::automatic: return no_asking ? std::string() : graphics_queries(true, !kernel_knows_pixels);
    case terminal_graphics::kitty: return kernel_knows_pixels ? std::string() : graphics_queries(false, true);
    case terminal_graphics::sixel: return graphics_queries(false, !kernel_knows_pixels);
    case terminal_graphics::blocks:
    case terminal_graphics::braille: break;
    }
    return {};
}

terminal_graphics chosen_graphics(terminal_graphics asked, bool no_asking, const terminal_replies& r)
{
    if (asked != terminal_graphics::automatic)
        return asked;
    if (no_asking)
        return terminal_graphics::blocks;
    if (r.kitty_graphics)
        return terminal_graphics::kitty;
    if (r.sixel)
        return terminal_graphics::sixel;
    return terminal_graphics::blocks;
}

void cell_pixels(int cols, int rows, int xpixel, int ypixel, const terminal_replies& r, int& cell_w, int& cell_h)
{
    cell_w = cell_h = 0;
    if (cols <= 0 || rows <= 0)
        return;
    if (xpixel > 0 && ypixel > 0)
        cell_w = xpixel / cols, cell_h = ypixel / rows;
    else if (r.cell_w > 0 && r.cell_h > 0)
        cell_w = r.cell_w, cell_h = r.cell_h;
    else if (r.area_w > 0 && r.area_h > 0)
        cell_w = r.area_w / cols, cell_h = r.area_h / rows;
}

bool terminal_image::relayout(int cols, int rows, int cw, int ch, int max_w, int max_h)
{
    drawn = false;
    n = 0;
    cell_w = cw;
    cell_h = ch;
    // A cell's size outside this is no terminal's: the answer was garbled.
    if (cw < 1 || ch < 1 || cw > 512 || ch > 512 || cols < 1 || rows < 2)
        return false;
    const int width = cols * cw, height = (rows - 1) * ch;
    // A sixel picture's height is counted in bands of six pixels: the last band
    // may reach five pixels below the LCD, and must stay above the status line.
    const int margin = protocol == image_protocol::sixel ? 5 : 0;
    for (n = std::min(width / lcd_width, (height - margin) / lcd_height); n > 0; n--) {
        left = (width - lcd_width * n) / 2;
        top = std::min((height - lcd_height * n) / 2, height - margin - lcd_height * n);
        const int picture_w = left % cw + lcd_width * n, picture_h = top % ch + lcd_height * n + margin;
        if ((max_w <= 0 || picture_w <= max_w) && (max_h <= 0 || picture_h <= max_h))
            break;
    }
    if (n < 1)
        return false;
    col0 = left / cw;
    row0 = top / ch;
    rows_used = (top + lcd_height * n - 1) / ch - row0 + 1;
    return true;
}

int terminal_image::last_col() const { return cell_w ? (left + lcd_width * n - 1) / cell_w : col0; }

void terminal_image::encode(const std::uint8_t* page, std::string& out)
{
    if (n == 0 || (drawn && std::memcmp(page, shown, page_bytes) == 0))
        return;
    // The cell rows that an LCD row that changed lies in (all of them when
    // nothing is drawn yet).
    std::vector<bool> dirty(std::size_t(rows_used), !drawn);
    for (int y = 0; drawn && y < lcd_height; y++)
        if (!same_row(page, shown, y))
            for (int r = (top + y * n) / cell_h; r <= (top + (y + 1) * n - 1) / cell_h; r++)
                dirty[std::size_t(r - row0)] = true;
    if (protocol == image_protocol::kitty) {
        // At most eight strips of whole cell rows, over the whole picture: a
        // strip's PNG costs some 150 bytes of its own, so that when much
        // changed the whole picture in one is smaller (and then the strips go).
        if (!drawn)
            remove_all(out);  // those of an earlier layout
        const int per_strip = (rows_used + 7) / 8, count = (rows_used + per_strip - 1) / per_strip;
        std::vector<int> changed;
        for (int r = 0; r < rows_used; r += per_strip) {
            const auto end = dirty.begin() + std::min(rows_used, r + per_strip);
            if (std::find(dirty.begin() + r, end, true) != end)
                changed.push_back(r);
        }
        // All of them changed: the whole picture, whose one PNG is smaller.
        std::string parts, whole;
        if (int(changed.size()) < count)
            for (int r : changed)
                kitty_strip(page, r, std::min(rows_used, r + per_strip) - 1, parts);
        if (changed.size() > 1 || int(changed.size()) == count) {
            delete_strips(whole);
            kitty_strip(page, 0, rows_used - 1, whole);
        }
        if (!whole.empty() && (parts.empty() || whole.size() < parts.size())) {
            out += whole;
            whole_sent = true;
        } else {
            out += parts;
            strips = count;
        }
    } else {
        // Runs of dirty rows, each a picture; or one picture over the gaps
        // between them when that is smaller.
        std::string parts;
        int first = -1, last = -1, runs = 0;
        for (int r = 0; r < rows_used; r++) {
            if (!dirty[std::size_t(r)])
                continue;
            int end = r;
            while (end + 1 < rows_used && dirty[std::size_t(end + 1)])
                end++;
            sixel_rows(page, row0 + r, row0 + end, parts);
            if (first < 0)
                first = r;
            last = end;
            runs++;
            r = end;
        }
        std::string span;
        if (runs > 1)
            sixel_rows(page, row0 + first, row0 + last, span);
        out += !span.empty() && span.size() < parts.size() ? span : parts;
    }
    std::memcpy(shown, page, page_bytes);
    drawn = true;
}

// Cell rows `first` to `last` of the screen as one sixel picture, from the
// picture's first column: both colours painted over the LCD, the rest left as
// it is. Its rows begin at the top of row `first` and end with the LCD or at
// the bottom of row `last`.
void terminal_image::sixel_rows(const std::uint8_t* page, int first, int last, std::string& out) const
{
    const int y0 = first * cell_h, y1 = std::min((last + 1) * cell_h, top + lcd_height * n);
    const int pad = left - col0 * cell_w;
    move_cursor(first, col0, out);
    // P2 = 1: pixels not painted stay as they are. The raster attributes give
    // square pixels and the picture's size.
    out += "\x1bP0;1;0q\"1;1;" + std::to_string(pad + lcd_width * n) + ";" + std::to_string(y1 - y0);
    sixel_colour(1, colours.ground, out);
    sixel_colour(2, colours.ink, out);
    std::uint8_t mask[lcd_width];
    for (int y = y0; y < y1; y += 6) {
        bool painted = false;
        for (int ink = 0; ink < 2; ink++) {
            int last_x = -1;
            for (int x = 0; x < lcd_width; x++) {
                std::uint8_t m = 0;
                for (int k = 0; k < 6; k++) {
                    const int sy = y + k;
                    if (sy >= top && sy < y1 && screen_pixel(page, x, (sy - top) / n) == ink)
                        m |= std::uint8_t(1 << k);
                }
                mask[x] = m;
                if (m)
                    last_x = x;
            }
            if (last_x < 0)
                continue;
            out += painted ? "$#" : "#";
            out += ink ? '2' : '1';
            painted = true;
            if (pad)
                sixel_run(pad, '?', out);
            for (int x = 0; x <= last_x;) {
                int end = x;
                while (end + 1 <= last_x && mask[end + 1] == mask[x])
                    end++;
                sixel_run((end - x + 1) * n, char(63 + mask[x]), out);
                x = end + 1;
            }
        }
        // No new band after the last: it would make the picture taller.
        if (y + 6 < y1)
            out += '-';
    }
    out += "\x1b\\";
}

// Cell rows `r` to `last` of the picture (counted from its first) as a picture
// of its own, under the image id of its strip and one placement id, so that
// each frame replaces the strips that changed in place; in chunks of 4096 bytes
// of base64 as the protocol asks, the cursor left where it was.
void terminal_image::kitty_strip(const std::uint8_t* page, int r, int last, std::string& out) const
{
    const int y0 = std::max(top, (row0 + r) * cell_h), y1 = std::min(top + lcd_height * n, (row0 + last + 1) * cell_h);
    const std::vector<std::uint8_t> png = lcd_png(page, n, colours, y0 - top, y1 - y0);
    if (png.empty())
        return;
    // The whole picture under the id after the strips', beneath them.
    const int whole_id = kitty_image_id + 8;
    const int id = r == 0 && last == rows_used - 1 ? whole_id : kitty_image_id + r / ((rows_used + 7) / 8);
    std::string data;
    base64(png.data(), png.size(), data);
    move_cursor(row0 + r, col0, out);
    constexpr std::size_t chunk = 4096;
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        const bool more = at + chunk < data.size();
        out += "\x1b_G";
        if (at == 0)
            out += "a=T,f=100,q=2,C=1,i=" + std::to_string(id) + ",z=" + (id == whole_id ? "0" : "1") + ",p=1,X=" +
                   std::to_string(left - col0 * cell_w) + ",Y=" + std::to_string(y0 - (row0 + r) * cell_h) + ",";
        out += more ? "m=1;" : "m=0;";
        out.append(data, at, std::min(chunk, data.size() - at));
        out += "\x1b\\";
    }
}

void terminal_image::delete_strips(std::string& out)
{
    for (int r = 0; r < strips; r++)
        out += "\x1b_Ga=d,d=I,q=2,i=" + std::to_string(kitty_image_id + r) + "\x1b\\";
    strips = 0;
}

void terminal_image::remove_all(std::string& out)
{
    delete_strips(out);
    if (whole_sent)
        out += "\x1b_Ga=d,d=I,q=2,i=" + std::to_string(kitty_image_id + 8) + "\x1b\\";
    whole_sent = false;
}

void terminal_image::remove(std::string& out)
{
    remove_all(out);
    drawn = false;
}

} // namespace koopwind

// A small model of a terminal, enough to replay what the terminal presenter
// writes and see what a person would see: cells with their character and colours,
// the cursor with absolute and relative moves and the deferred wrap at the right
// margin, the alternate screen, the hidden cursor and the synchronized update.
// Any other sequence, or a character that would scroll the screen, is noted as a
// fault: a real terminal would show garbage.
//
// With a cell's size in pixels it also draws pictures: sixel (DCS ... q, its
// bands decoded into the pixels under the cells, transparent where unpainted)
// and the kitty graphics protocol (APC G: PNG pictures in chunks, placed at the
// cursor with an offset, replaced by id, deleted). A sixel picture that reaches
// the last row (the terminal would scroll), a kitty picture that would make the
// terminal answer, and any text drawn at a cursor that a sixel picture moved are
// faults too.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support.h"

namespace lcd {

class terminal_model {
public:
    struct cell {
        char32_t ch = U' ';
        int fg = -1, bg = -1;  // 256-colour indices; -1 the terminal's own
        bool operator==(const cell&) const = default;
    };

    terminal_model(int cols, int rows, int cell_w = 0, int cell_h = 0)
        : cols(cols), rows(rows), cell_w(cell_w), cell_h(cell_h), main(std::size_t(cols * rows)), alt(main),
          pixels(std::size_t(cols * cell_w * rows * cell_h), -1)
    {
    }

    // Replays bytes written to the terminal; whole frames, or any pieces of them.
    void feed(const std::string& bytes)
    {
        for (char c : bytes)
            take(static_cast<unsigned char>(c));
    }

    // What went wrong so far, one line each; empty when the terminal was driven
    // only with what it understands.
    std::vector<std::string> faults;
    std::vector<std::string> queries;  // what the terminal was asked, in order

    bool in_alternate = false, cursor_hidden = false, in_update = false;
    int mouse_reports = 0;  // the mouse modes asked for and not yet taken back
    int updates = 0;        // synchronized updates completed
    std::function<void()> on_update;  // called as each synchronized update ends
    int fg = -1, bg = -1;   // the colours now set
    int row = 0, col = 0;   // the cursor, 0-based

    const cell& at(int r, int c) const { return screen()[std::size_t(r * cols + c)]; }

    // The LCD as the cells from (left, top) show it, read back into display memory:
    // half blocks (128 x 32 cells, two pixels each) or braille (64 x 16, 2 x 4 each).
    // A cell holding anything else counts as white and is noted in `odd`.
    page lcd_shown(int left, int top, bool braille, std::string* odd = nullptr) const
    {
        page p = blank();
        const int cw = braille ? 64 : 128, ch = braille ? 16 : 32;
        int strange = 0;
        for (int cy = 0; cy < ch; cy++)
            for (int cx = 0; cx < cw; cx++) {
                const char32_t c = at(top + cy, left + cx).ch;
                if (!braille) {
                    const int top_px = c == U'\u2580' || c == U'\u2588', bottom_px = c == U'\u2584' || c == U'\u2588';
                    if (!top_px && !bottom_px && c != U' ')
                        strange++;
                    set_px(p, cx, 2 * cy, top_px);
                    set_px(p, cx, 2 * cy + 1, bottom_px);
                } else {
                    if (c < 0x2800 || c > 0x28FF) {
                        strange++;
                        continue;
                    }
                    const unsigned dots = unsigned(c - 0x2800);
                    static constexpr unsigned bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
                    for (int dy = 0; dy < 4; dy++)
                        for (int dx = 0; dx < 2; dx++)
                            set_px(p, 2 * cx + dx, 4 * cy + dy, (dots & bit[dy][dx]) != 0);
                }
            }
        if (odd && strange)
            *odd = std::to_string(strange) + " cells of the LCD hold neither blocks nor braille";
        return p;
    }

    // Cells of the LCD's area not in the LCD's colours (dark on grey-green).
    int cells_not_in(int fg_colour, int bg_colour, int left, int top, int w, int h) const
    {
        int n = 0;
        for (int r = top; r < top + h; r++)
            for (int c = left; c < left + w; c++)
                n += at(r, c).fg != fg_colour || at(r, c).bg != bg_colour;
        return n;
    }

    // ---- Pictures ----
    struct kitty_picture {
        int w = 0, h = 0;
        std::vector<int> rgb;  // 0xRRGGBB a pixel
    };
    struct placement {
        int x = 0, y = 0;  // the top-left corner on the screen, in pixels
        int z = 0;         // the higher over the lower
    };
    std::map<int, kitty_picture> kitty_pictures;  // by image id
    std::map<std::pair<int, int>, placement> placements;  // by image id and placement id
    int sixel_pictures = 0, kitty_transmissions = 0;

    // The colour of a screen pixel: a kitty picture over the sixel pixels; -1 none.
    int pixel(int x, int y) const
    {
        int colour = -1, z = 0;
        bool found = false;
        for (const auto& [key, at] : placements) {
            const auto it = kitty_pictures.find(key.first);
            if (it == kitty_pictures.end())
                continue;
            const kitty_picture& k = it->second;
            if (x >= at.x && x < at.x + k.w && y >= at.y && y < at.y + k.h && (!found || at.z > z)) {
                colour = k.rgb[std::size_t((y - at.y) * k.w + x - at.x)];
                z = at.z;
                found = true;
            }
        }
        return found ? colour : pixels[std::size_t(y * cols * cell_w + x)];
    }

    // The LCD found in the pixels as display memory: the box of pixels in its two
    // colours must be 128N x 64N with N whole, every N x N square one colour, and
    // every pixel outside it empty. What differs is said in `problem`.
    page lcd_in_pixels(int ground, int ink, int& scale, std::string& problem) const
    {
        page p = blank();
        const int w = cols * cell_w, h = rows * cell_h;
        int left = w, top = h, right = -1, bottom = -1, others = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const int c = pixel(x, y);
                if (c == ground || c == ink)
                    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                    bottom = std::max(bottom, y);
                else if (c != -1)
                    others++;
            }
        scale = (right - left + 1) / 128;
        if (right < 0 || right - left + 1 != 128 * scale || bottom - top + 1 != 64 * scale || scale < 1) {
            problem = "no LCD at a whole scale: the box is " + std::to_string(right - left + 1) + " x " +
                      std::to_string(bottom - top + 1);
            return p;
        }
        int mixed = 0;
        for (int ly = 0; ly < 64; ly++)
            for (int lx = 0; lx < 128; lx++) {
                const int c = pixel(left + lx * scale, top + ly * scale);
                for (int dy = 0; dy < scale; dy++)
                    for (int dx = 0; dx < scale; dx++)
                        mixed += pixel(left + lx * scale + dx, top + ly * scale + dy) != c;
                set_px(p, lx, ly, c == ink);
            }
        lcd_left = left, lcd_top = top;
        if (mixed || others)
            problem = std::to_string(mixed) + " pixels break the squares, " + std::to_string(others) +
                      " pixels of other colours";
        return p;
    }
    mutable int lcd_left = 0, lcd_top = 0;  // where lcd_in_pixels found it

    // False after a sixel picture until the cursor is placed anew: terminals
    // leave it in different places.
    bool cursor_known = true;

private:
    std::vector<cell>& screen() { return in_alternate ? alt : main; }
    const std::vector<cell>& screen() const { return in_alternate ? alt : main; }

    void fault(const std::string& what)
    {
        if (faults.size() < 20)
            faults.push_back(what);
    }

    void take(unsigned char b)
    {
        if (state == text) {
            if (utf8_left) {
                if ((b & 0xC0) != 0x80) {
                    fault("a broken UTF-8 sequence");
                    utf8_left = 0;
                } else {
                    code = code << 6 | (b & 0x3F);
                    if (--utf8_left == 0)
                        put(code);
                }
                return;
            }
            if (b == 0x1B)
                state = escape;
            else if (b >= 0xF0)
                code = b & 0x07, utf8_left = 3;
            else if (b >= 0xE0)
                code = b & 0x0F, utf8_left = 2;
            else if (b >= 0xC0)
                code = b & 0x1F, utf8_left = 1;
            else if (b >= 0x20 && b < 0x7F)
                put(b);
            else if (b == '\r')
                col = 0, wrap_pending = false;
            else
                fault("control byte " + std::to_string(b));
            return;
        }
        if (state == escape) {
            if (b == '[') {
                state = csi;
                params.clear();
            } else if (b == 'P' || b == '_') {
                state = b == 'P' ? dcs : apc;
                params.clear();
            } else if (b == '\\') {
                state = text;  // ST outside a string: nothing
            } else {
                fault(std::string("ESC ") + char(b));
                state = text;
            }
            return;
        }
        if (state == dcs || state == apc) {
            if (b == 0x1B) {
                string_escape = true;
                return;
            }
            if (string_escape) {
                string_escape = false;
                if (b != '\\')
                    fault("a control string not ended by ST");
                (state == dcs ? run_sixel() : run_kitty());
                state = text;
                return;
            }
            params += char(b);
            return;
        }
        if (b >= 0x40 && b <= 0x7E) {
            run_csi(char(b));
            state = text;
        } else {
            params += char(b);
        }
    }

    std::vector<int> numbers() const
    {
        std::vector<int> v;
        std::string digits;
        for (char c : params + ";") {
            if (c == ';') {
                v.push_back(digits.empty() ? -1 : std::stoi(digits));
                digits.clear();
            } else if (c >= '0' && c <= '9') {
                digits += c;
            }
        }
        return v;
    }

    void run_csi(char final)
    {
        const std::string seq = "ESC[" + params + final;
        if (seq == "ESC[?2;1S") {
            queries.push_back(seq);
            return;
        }
        if (!params.empty() && params[0] == '?') {
            const std::string mode = params.substr(1);
            const bool on = final == 'h';
            if (final != 'h' && final != 'l')
                fault(seq);
            else if (mode == "2026") {
                if (on == in_update && on)
                    fault("a synchronized update begun inside another");
                const bool ended = !on && in_update;
                in_update = on;
                if (ended) {
                    updates++;
                    if (on_update)
                        on_update();
                }
            } else if (mode == "1049") {
                if (on && !in_alternate) {
                    saved_row = row, saved_col = col;
                    in_alternate = true;
                    std::fill(alt.begin(), alt.end(), cell{});
                } else if (!on && in_alternate) {
                    in_alternate = false;
                    row = saved_row, col = saved_col;
                    std::fill(pixels.begin(), pixels.end(), -1);  // the alternate screen's pictures go with it
                }
            } else if (mode == "25") {
                cursor_hidden = !on;
            } else if (mode == "1000" || mode == "1002" || mode == "1006") {
                mouse_reports += on ? 1 : -1;  // presses, drags, in SGR form
            } else {
                fault(seq);
            }
            return;
        }
        // What the presenter asks the terminal: its device attributes, its
        // sizes in pixels, its largest sixel picture. Noted; this terminal
        // answers nothing.
        if (seq == "ESC[c" || seq == "ESC[14t" || seq == "ESC[16t" || seq == "ESC[?2;1S") {
            queries.push_back(seq);
            return;
        }
        const std::vector<int> n = numbers();
        auto arg = [&](std::size_t i, int dflt) { return i < n.size() && n[i] > 0 ? n[i] : dflt; };
        wrap_pending = false;
        switch (final) {
        case 'H':
            cursor_known = true;
            row = std::min(arg(0, 1), rows) - 1;
            col = std::min(arg(1, 1), cols) - 1;
            if (arg(0, 1) > rows || arg(1, 1) > cols)
                fault(seq + " beyond the screen");
            break;
        case 'C':
            if (!cursor_known)
                fault("a relative move from where a picture left the cursor");
            if (col + arg(0, 1) > cols - 1)
                fault(seq + " beyond the right margin");
            col = std::min(col + arg(0, 1), cols - 1);
            break;
        case 'J':
            if (arg(0, 0) != 2)
                fault(seq);
            std::fill(screen().begin(), screen().end(), cell{U' ', fg, bg});
            std::fill(pixels.begin(), pixels.end(), -1);
            break;
        case 'm':
            for (std::size_t i = 0; i < n.size(); i++) {
                const int v = n[i] < 0 ? 0 : n[i];
                if (v == 0)
                    fg = bg = -1;
                else if ((v == 38 || v == 48) && i + 2 < n.size() && n[i + 1] == 5)
                    (v == 38 ? fg : bg) = n[i + 2], i += 2;
                else if (v == 39)
                    fg = -1;
                else if (v == 49)
                    bg = -1;
                else
                    fault(seq);
            }
            break;
        default:
            fault(seq);
        }
    }

    void put(char32_t c)
    {
        if (!cursor_known)
            fault("text drawn where a picture left the cursor");
        if (wrap_pending) {
            col = 0;
            wrap_pending = false;
            if (++row == rows) {
                fault("text ran off the bottom: the screen would scroll");
                row = rows - 1;
            }
        }
        screen()[std::size_t(row * cols + col)] = cell{c, fg, bg};
        if (col == cols - 1)
            wrap_pending = true;
        else
            col++;
    }

    // A sixel picture at the cursor: "P1;P2;P3 q", raster attributes, colours in
    // percent, bands of six rows.
    void run_sixel()
    {
        const std::size_t q = params.find('q');
        if (q == std::string::npos || cell_w == 0) {
            fault("a DCS string that is no sixel picture");
            return;
        }
        if (params.substr(0, q) != "0;1;0")
            fault("a sixel picture that paints its background (P2 is not 1)");
        sixel_pictures++;
        const int x0 = col * cell_w, y0 = row * cell_h;
        std::map<int, int> regs;
        int colour = -1, x = 0, band = 0, bands = 1;
        const std::string d = params.substr(q + 1);
        for (std::size_t i = 0; i < d.size();) {
            const char c = d[i];
            auto number = [&]() {
                int v = 0;
                while (i < d.size() && d[i] >= '0' && d[i] <= '9')
                    v = v * 10 + (d[i++] - '0');
                return v;
            };
            if (c == '"') {
                i++;
                for (int k = 0; k < 4 && i < d.size(); k++) {
                    number();
                    if (i < d.size() && d[i] == ';')
                        i++;
                }
            } else if (c == '#') {
                i++;
                const int reg = number();
                if (i < d.size() && d[i] == ';') {
                    i++;
                    const int kind = number();
                    int v[3] = {};
                    for (int& part : v) {
                        if (i < d.size() && d[i] == ';')
                            i++;
                        part = number() * 255 / 100;
                    }
                    if (kind != 2)
                        fault("a sixel colour not in RGB");
                    regs[reg] = v[0] << 16 | v[1] << 8 | v[2];
                } else {
                    colour = regs.count(reg) ? regs[reg] : -1;
                    if (colour < 0)
                        fault("a sixel colour used before it was set");
                }
            } else if (c == '!' || (c >= '?' && c <= '~')) {
                int count = 1;
                if (c == '!') {
                    i++;
                    count = number();
                }
                const int bits = i < d.size() ? d[i++] - '?' : 0;
                for (int k = 0; k < count; k++, x++)
                    for (int r = 0; r < 6; r++)
                        if (bits >> r & 1)
                            paint(x0 + x, y0 + band * 6 + r, colour);
            } else if (c == '$') {
                x = 0, i++;
            } else if (c == '-') {
                x = 0, band++, bands++, i++;
            } else {
                fault(std::string("a byte that is no sixel: ") + c);
                i++;
            }
        }
        if (y0 + bands * 6 > (rows - 1) * cell_h)
            fault("a sixel picture reaches the last row: the terminal would scroll");
        cursor_known = false;  // terminals leave the cursor in different places
    }

    void paint(int x, int y, int colour)
    {
        if (x < 0 || y < 0 || x >= cols * cell_w || y >= rows * cell_h) {
            fault("a pixel off the screen");
            return;
        }
        pixels[std::size_t(y * cols * cell_w + x)] = colour;
    }

    // A kitty graphics command: keys, ';', base64 data.
    void run_kitty()
    {
        if (params.empty() || params[0] != 'G') {
            fault("an APC string that is no kitty graphics");
            return;
        }
        const std::size_t semi = params.find(';');
        std::map<std::string, std::string> keys;
        const std::string list = params.substr(1, semi == std::string::npos ? std::string::npos : semi - 1);
        for (std::size_t at = 0; at < list.size();) {
            const std::size_t comma = std::min(list.find(',', at), list.size());
            const std::string kv = list.substr(at, comma - at);
            const std::size_t eq = kv.find('=');
            keys[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
            at = comma + 1;
        }
        const std::string data = semi == std::string::npos ? "" : params.substr(semi + 1);
        if (!chunk_keys.empty()) {  // a later chunk: only m
            for (const auto& [k, v] : keys)
                if (k != "m" && k != "q")
                    fault("a later chunk with the key " + k);
            chunk_data += data;
            if (keys["m"] == "1")
                return;
            keys = chunk_keys;
            chunk_keys.clear();
        } else if (keys["m"] == "1") {
            chunk_keys = keys;
            chunk_data = data;
            return;
        } else {
            chunk_data = data;
        }
        const int id = std::atoi(keys["i"].c_str());
        if (keys["a"] == "q") {
            queries.push_back("kitty graphics");
            return;
        }
        if (keys["a"] == "d") {
            if (keys["d"] != "I")
                fault("a deletion of other than one picture and its data");
            kitty_pictures.erase(id);
            for (auto it = placements.begin(); it != placements.end();)
                it = it->first.first == id ? placements.erase(it) : std::next(it);
            return;
        }
        if (keys["a"] != "T" || keys["f"] != "100") {
            fault("a kitty command other than a PNG to show, or a deletion");
            return;
        }
        if (keys["q"] != "2")
            fault("a kitty picture that the terminal would answer (no q=2)");
        if (keys["C"] != "1")
            fault("a kitty picture that moves the cursor (no C=1)");
        kitty_transmissions++;
        kitty_picture k;
        if (!decode_png(from_base64(chunk_data), k)) {
            fault("a kitty picture that is no PNG");
            return;
        }
        kitty_pictures[id] = k;
        placements[{id, std::atoi(keys["p"].c_str())}] =
            placement{col * cell_w + std::atoi(keys["X"].c_str()), row * cell_h + std::atoi(keys["Y"].c_str()),
                      std::atoi(keys["z"].c_str())};
        if (row * cell_h + std::atoi(keys["Y"].c_str()) + k.h > (rows - 1) * cell_h)
            fault("a kitty picture over the last row");
    }

    static std::string from_base64(const std::string& s)
    {
        std::string out;
        unsigned v = 0;
        int bits = 0;
        for (char c : s) {
            const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            const char* at = c ? std::strchr(digits, c) : nullptr;
            if (!at)
                continue;
            v = v << 6 | unsigned(at - digits);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out += char((v >> bits) & 0xFF);
            }
        }
        return out;
    }

    static bool decode_png(const std::string& bytes, kitty_picture& k)
    {
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
            return false;
        img.format = PNG_FORMAT_RGB;
        std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(img));
        if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr))
            return false;
        k.w = int(img.width), k.h = int(img.height);
        k.rgb.resize(std::size_t(k.w * k.h));
        for (std::size_t i = 0; i < k.rgb.size(); i++)
            k.rgb[i] = rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
        return true;
    }

    int cols, rows;
    int cell_w, cell_h;
    std::vector<cell> main, alt;
    std::vector<int> pixels;  // the pictures' pixels under the cells, 0xRRGGBB; -1 none
    std::map<std::string, std::string> chunk_keys;
    std::string chunk_data;
    bool string_escape = false;
    enum { text, escape, csi, dcs, apc } state = text;
    std::string params;
    char32_t code = 0;
    int utf8_left = 0;
    bool wrap_pending = false;
    int saved_row = 0, saved_col = 0;
};

} // namespace lcd

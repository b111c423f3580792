// A small model of a terminal, enough to replay what the terminal presenter
// writes and see what a person would see: cells with their character and colours,
// the cursor with absolute and relative moves and the deferred wrap at the right
// margin, the alternate screen, the hidden cursor and the synchronized update.
// Any other sequence, or a character that would scroll the screen, is noted as a
// fault: a real terminal would show garbage.
#pragma once

#include <cstdint>
#include <functional>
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

    terminal_model(int cols, int rows) : cols(cols), rows(rows), main(std::size_t(cols * rows)), alt(main) {}

    // Replays bytes written to the terminal; whole frames, or any pieces of them.
    void feed(const std::string& bytes)
    {
        for (char c : bytes)
            take(static_cast<unsigned char>(c));
    }

    // What went wrong so far, one line each; empty when the terminal was driven
    // only with what it understands.
    std::vector<std::string> faults;

    bool in_alternate = false, cursor_hidden = false, in_update = false;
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
            } else {
                fault(std::string("ESC ") + char(b));
                state = text;
            }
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
                }
            } else if (mode == "25") {
                cursor_hidden = !on;
            } else {
                fault(seq);
            }
            return;
        }
        const std::vector<int> n = numbers();
        auto arg = [&](std::size_t i, int dflt) { return i < n.size() && n[i] > 0 ? n[i] : dflt; };
        wrap_pending = false;
        switch (final) {
        case 'H':
            row = std::min(arg(0, 1), rows) - 1;
            col = std::min(arg(1, 1), cols) - 1;
            if (arg(0, 1) > rows || arg(1, 1) > cols)
                fault(seq + " beyond the screen");
            break;
        case 'C':
            if (col + arg(0, 1) > cols - 1)
                fault(seq + " beyond the right margin");
            col = std::min(col + arg(0, 1), cols - 1);
            break;
        case 'J':
            if (arg(0, 0) != 2)
                fault(seq);
            std::fill(screen().begin(), screen().end(), cell{U' ', fg, bg});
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

    int cols, rows;
    std::vector<cell> main, alt;
    enum { text, escape, csi } state = text;
    std::string params;
    char32_t code = 0;
    int utf8_left = 0;
    bool wrap_pending = false;
    int saved_row = 0, saved_col = 0;
};

} // namespace lcd

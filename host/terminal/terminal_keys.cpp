#include "host/terminal/terminal_keys.h"

#include <algorithm>

namespace koopwind {
namespace {

constexpr std::uint8_t esc = 0x1b;

terminal_key named(named_key k, int modifiers = 0) { return {k, 0, modifiers, {}}; }
terminal_key character(std::uint8_t c) { return {named_key::none, c, 0, {}}; }

// Esc [ n ~ keys: the VT220 numbers that xterm, rxvt, the Linux console and
// tmux send.
named_key tilde_key(int n)
{
    switch (n) {
    case 1: case 7: return named_key::home;
    case 2: return named_key::insert;
    case 4: case 8: return named_key::end;
    case 5: return named_key::page_up;
    case 6: return named_key::page_down;
    case 11: return named_key::f1;
    case 12: return named_key::f2;
    case 13: return named_key::f3;
    case 14: return named_key::f4;
    case 15: return named_key::f5;
    case 17: return named_key::f6;
    case 18: return named_key::f7;
    case 19: return named_key::f8;
    case 20: return named_key::f9;
    case 21: return named_key::f10;
    case 23: return named_key::f11;
    case 24: return named_key::f12;
    default: return named_key::none;
    }
}

// The final letter of Esc [ 1 ; m X and Esc O X.
named_key letter_key(std::uint8_t c)
{
    switch (c) {
    case 'A': return named_key::up;
    case 'B': return named_key::down;
    case 'C': return named_key::right;
    case 'D': return named_key::left;
    case 'H': return named_key::home;
    case 'F': return named_key::end;
    case 'P': return named_key::f1;
    case 'Q': return named_key::f2;
    case 'R': return named_key::f3;
    case 'S': return named_key::f4;
    default: return named_key::none;
    }
}

} // namespace

void terminal_keys::feed(const std::uint8_t* bytes, std::size_t n, std::vector<terminal_key>& out)
{
    for (std::size_t i = 0; i < n; i++)
        byte(bytes[i], out);
}

void terminal_keys::timeout(std::vector<terminal_key>& out)
{
    if (replies_due)
        return;
    if (state == escape || state == apc_start)
        out.push_back(character(esc));
    if (state == apc_start)
        out.push_back(character('_'));
    state = ground;
}

// The kitty graphics reply is "G", the keys of the query, ";" and OK or the error.
void terminal_keys::finish_string()
{
    state = ground;
    if (text.rfind("Gi=" + std::to_string(kitty_image_id) + ";", 0) == 0 && text.find(";OK") != std::string::npos)
        seen.kitty_graphics = true;
}

void terminal_keys::finish_csi(std::uint8_t final, std::vector<terminal_key>& out)
{
    state = ground;
    if (marker == '?' && final == 'c') {
        seen.attributes = true;
        seen.sixel = attribute4;
        replies_due = false;  // the last answer asked for
        return;
    }
    if (marker == '?' && final == 'S' && param_count == 4 && params[0] == 2 && params[1] == 0) {
        seen.sixel_w = params[2];  // CSI ? 2 ; 0 ; width ; height S
        seen.sixel_h = params[3];
        return;
    }
    if (final == 't' && !odd && param_count == 3 && (params[0] == 4 || params[0] == 6)) {
        // CSI 4 ; height ; width t and CSI 6 ; height ; width t.
        (params[0] == 4 ? seen.area_h : seen.cell_h) = params[1];
        (params[0] == 4 ? seen.area_w : seen.cell_w) = params[2];
        return;
    }
    if (marker == '<' && (final == 'M' || final == 'm') && param_count == 3 && params[1] > 0 && params[2] > 0) {
        terminal_key k;
        k.mouse.button = params[0] & ~(4 | 8 | 16 | 32);  // without Shift, Alt, Ctrl and motion
        k.mouse.drag = params[0] & 32;
        k.mouse.down = final == 'M';
        k.mouse.col = params[1] - 1;
        k.mouse.row = params[2] - 1;
        k.modifiers = (params[0] & 4 ? 1 : 0) | (params[0] & 8 ? 2 : 0) | (params[0] & 16 ? 4 : 0);
        out.push_back(k);
        return;
    }
    if (odd)
        return;
    // xterm's modifier parameter is 1 + the modifier bits; 1 or none is none.
    const int modifiers = param_count >= 2 && params[1] > 1 ? params[1] - 1 : 0;
    const named_key k = final == '~' ? (param_count ? tilde_key(params[0]) : named_key::none) : letter_key(final);
    if (final == '~' && param_count && params[0] == 3) {
        out.push_back(character(127));  // Delete, as the window gives it
        return;
    }
    if (k != named_key::none)
        out.push_back(named(k, modifiers));
}

void terminal_keys::byte(std::uint8_t b, std::vector<terminal_key>& out)
{
    switch (state) {
    case ground:
        if (b == esc)
            state = escape;
        else
            out.push_back(character(b));
        return;
    case escape:
        if (b == '[') {
            state = csi;
            param_count = 0;
            odd = false;
            marker = 0;
            attribute4 = false;
        } else if (b == '_' && replies_due) {
            state = apc_start;  // perhaps the kitty reply
        } else if (b == 'O') {
            state = ss3;
            param_count = 0;
        } else if (b == esc) {
            out.push_back(character(esc));  // Esc, then perhaps a sequence
        } else {
            // Alt and a key (Esc x): the Esc and the key, both for the show.
            out.push_back(character(esc));
            state = ground;
            byte(b, out);
        }
        return;
    case csi:
        if (b >= '0' && b <= '9') {
            if (!param_count)
                param_count = 1, params[0] = 0;
            int& p = params[param_count - 1];
            p = std::min(p * 10 + (b - '0'), 9999);  // no key, and no size in pixels, is larger
        } else if (b == ';' || b == ':') {
            if (!param_count)
                param_count = 1, params[0] = 0;
            if (marker == '?' && param_count > 1 && params[param_count - 1] == 4)
                attribute4 = true;
            if (marker == '?' && param_count == max_params)
                params[param_count - 1] = 0;  // the attributes' list is long: only 4 is looked for
            else if (param_count < max_params)
                params[param_count++] = 0;
            else
                odd = true;
        } else if (b == '[' && !param_count && !odd) {
            state = linux_fn;
        } else if (b >= 0x3c && b <= 0x3f) {
            odd = true;  // a private marker: a mouse report or a reply
            if (!param_count && !marker)
                marker = b;
        } else if (b >= 0x20 && b <= 0x2f) {
            odd = true;  // an intermediate byte
            marker = 0xff;
        } else if (b >= 0x40 && b <= 0x7e) {
            if (marker == '?' && param_count > 1 && params[param_count - 1] == 4)
                attribute4 = true;
            finish_csi(b, out);
        } else {
            // Not part of any sequence: the sequence is dropped and the byte is
            // taken as it comes, so that no key typed after it is lost.
            state = ground;
            byte(b, out);
        }
        return;
    case ss3:
        if (b >= '0' && b <= '9') {
            params[0] = b - '0';
            param_count = 1;
            return;
        }
        state = ground;
        if (b == 'M') {
            out.push_back(character(13));  // Enter on the keypad
        } else if (b >= 0x40 && b <= 0x7e) {
            const named_key k = letter_key(b);
            if (k != named_key::none)
                out.push_back(named(k, param_count && params[0] > 1 ? params[0] - 1 : 0));
        } else {
            byte(b, out);
        }
        return;
    case apc_start:
        if (b == 'G') {
            state = control_string;
            text = "G";
        } else {
            // Alt+_ and the key after it.
            out.push_back(character(esc));
            out.push_back(character('_'));
            state = ground;
            byte(b, out);
        }
        return;
    case control_string:
        // Up to ST (Esc \); CAN and SUB cancel it.
        if (b == esc)
            state = string_escape;
        else if (b == 0x18 || b == 0x1a)
            finish_string();
        else if (text.size() < 64)
            text += char(b);
        return;
    case string_escape:
        if (b == '\\') {
            finish_string();
        } else {
            // Another sequence begins: the string ended there.
            finish_string();
            state = escape;
            byte(b, out);
        }
        return;
    case linux_fn:
        state = ground;
        if (b >= 'A' && b <= 'E')
            out.push_back(named(named_key(int(named_key::f1) + (b - 'A'))));
        else if (b < 0x20 || b >= 0x7f)
            byte(b, out);
        return;
    }
}

} // namespace koopwind

#include "host/common/messages.h"

#include <cstdio>

namespace koopwind {

namespace {

// The length of the well-formed UTF-8 character at `s[i]` that is no C1
// control, or 0.
std::size_t utf8_length(const std::string& s, std::size_t i)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; k++)
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
    if (n == 2 && c == 0xC2 && b(i + 1) < 0xA0)
        return 0;  // U+0080 to U+009F: the C1 controls
    if (n == 3 && ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) >= 0xA0)))
        return 0;  // overlong, or a surrogate
    if (n == 4 && ((c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) >= 0x90)))
        return 0;  // overlong, or past U+10FFFF
    return n;
}

} // namespace

std::string printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 0x20 && c < 0x7F) || c == '\n') {
            out += char(c);
            i++;
        } else if (const std::size_t n = c >= 0x80 ? utf8_length(text, i) : 0) {
            out.append(text, i, n);
            i += n;
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            i++;
        }
    }
    return out;
}

void say(const std::string& what) { std::fprintf(stderr, "koopwind: %s\n", printable(what).c_str()); }

} // namespace koopwind

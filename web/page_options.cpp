#include "web/page_options.h"

#include "player/words.h"

namespace web {

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding as a browser encodes a query; a '%' not followed by two hex
// digits stands for itself.
static std::string decoded(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); i++) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out += char(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string> query_arguments(const std::string& query)
{
    const std::string q = !query.empty() && query[0] == '?' ? query.substr(1) : query;
    std::vector<std::string> args;
    for (std::size_t at = 0; at <= q.size();) {
        const std::size_t amp = std::min(q.find('&', at), q.size());
        const std::string part = q.substr(at, amp - at);
        at = amp + 1;
        if (part.empty())
            continue;
        const std::size_t eq = part.find('=');
        // The name and the value are decoded apart, so that an encoded '=' stays
        // in the value ("key=%3D" is the key '=').
        args.push_back("--" + decoded(part.substr(0, eq)) + "=" +
                       (eq == std::string::npos ? std::string() : decoded(part.substr(eq + 1))));
    }
    return args;
}

parsed_page_options parse_page_options(const std::string& query)
{
    parsed_page_options r;
    // Shown as text on the page: a control character in the address (a NUL,
    // which would end the message there) appears as \xNN.
    r.problem = player::printable(player::parse_arguments(query_arguments(query), player::option_source::page, r.opts));
    r.ok = r.problem.empty();
    return r;
}

std::string page_usage() { return player::page_usage_text(); }

} // namespace web

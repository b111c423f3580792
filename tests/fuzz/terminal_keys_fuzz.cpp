// libFuzzer target: arbitrary byte streams through the terminal's key parser,
// split into reads at places the input chooses, with the terminal's answers
// expected or not (as the input chooses). Whatever the bytes: no crash and
// nothing read outside them (AddressSanitizer), the keys do not depend on where
// the reads were split, every character delivered is a byte of the input in
// order (none twice; a mouse report is no character), and a stream without Esc
// comes out exactly as it went in.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/terminal/terminal_keys.h"

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool same(const std::vector<koopwind::terminal_key>& a, const std::vector<koopwind::terminal_key>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

// Feeds the bytes in reads whose lengths come from `cuts`, calling timeout()
// between reads when `with_waits` says so; the bytes are copied into buffers of
// exactly their size, so that a read past one is seen.
std::vector<koopwind::terminal_key> run(const std::uint8_t* data, std::size_t n, const std::uint8_t* cuts,
                                   std::size_t cut_count, bool with_waits, bool answers_expected)
{
    koopwind::terminal_keys p;
    p.expect_replies(answers_expected);
    std::vector<koopwind::terminal_key> out;
    std::size_t at = 0, c = 0;
    while (at < n) {
        std::size_t len = cut_count ? std::size_t(cuts[c++ % cut_count] % 16) + 1 : n;
        if (len > n - at)
            len = n - at;
        std::vector<std::uint8_t> read(data + at, data + at + len);
        p.feed(read.data(), read.size(), out);
        at += len;
        if (with_waits && p.waiting() && (cuts[c % cut_count] & 0x80))
            p.timeout(out);
    }
    p.expect_replies(false);  // the presenter gives up on them in the end
    if (p.waiting())
        p.timeout(out);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t cut_count = std::size_t(data[0] % 8) + 1;
    const bool answers = data[0] & 0x80;
    if (size < 1 + cut_count)
        return 0;
    const std::uint8_t* cuts = data + 1;
    const std::uint8_t* bytes = data + 1 + cut_count;
    const std::size_t n = size - 1 - cut_count;

    const std::vector<koopwind::terminal_key> whole = run(bytes, n, cuts, 0, false, answers);
    require(same(whole, run(bytes, n, cuts, cut_count, false, answers)), "the keys depend on where reads were split");

    bool has_escape = false;
    for (std::size_t i = 0; i < n; i++)
        has_escape |= bytes[i] == 0x1b;
    for (bool waits : {false, true}) {
        const std::vector<koopwind::terminal_key> keys = waits ? run(bytes, n, cuts, cut_count, true, answers) : whole;
        require(keys.size() <= n, "more keys than bytes");
        // Characters are the input's bytes in order, each once. 127 and 13 may
        // also stand for Delete and keypad Enter, which are sequences, so they
        // are left out of the match, as are mouse reports (no key, code 0).
        std::size_t next = 0;
        for (const koopwind::terminal_key& k : keys) {
            if (k.key != player::named_key::none || k.mouse.button != -1 || k.code == 127 || k.code == 13)
                continue;
            std::size_t j = next;
            while (j < n && bytes[j] != k.code)
                j++;
            require(j < n, "a character that was not in the input, or one twice");
            next = j + 1;
        }
        if (!has_escape) {
            require(keys.size() == n, "a stream without Esc lost or gained keys");
            for (std::size_t i = 0; i < n; i++)
                require(keys[i].key == player::named_key::none && keys[i].code == bytes[i], "a character changed");
        }
    }
    return 0;
}

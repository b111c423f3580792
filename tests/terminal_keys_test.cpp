// The terminal's key parser as a table: the bytes that terminals send for each
// key, whole and split at every place, give the same keys; unknown sequences are
// dropped; a lone Esc is 27 after the wait, Esc and another byte an Alt key;
// every character byte arrives once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/terminal_keys.h"

namespace {

using player::named_key;
using koopwind::terminal_key;

// Fills terminal_key in field order: key, code, modifiers, mouse. The code is cut to one byte, and
// the empty mouse part must leave its button negative, since shown() takes a button of 0 or more
// for a mouse report.
terminal_key ch(int c) { return {named_key::none, std::uint8_t(c), 0, {}}; }
// The code stays 0, and mods is the bit set that the parser is expected to give: 1 for Shift, 3
// for Shift+Alt, 4 for Ctrl.
terminal_key key(named_key k, int mods = 0) { return {k, 0, mods, {}}; }
// Columns and rows count from 0 here, while the terminal's reports count from 1: the bytes ESC [ <
// 0;12;5 M are expected as mouse(11, 4, true).
terminal_key mouse(int col, int row, bool down, bool drag = false, int button = 0)
{
    terminal_key k;
    k.mouse = {button, down, drag, col, row};
    return k;
}

// Runs a fresh parser over the bytes in two reads that end at split, both adding to one list. No
// timeout comes between the reads, so a sequence cut in the middle must be joined from the
// parser's own state.
std::vector<terminal_key> parse(const std::string& bytes, std::size_t split = std::string::npos)
{
    koopwind::terminal_keys p;
    std::vector<terminal_key> out;
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The default npos is cut down to the length, so everything goes into the first read and the
    // second is empty.
    const std::size_t first = std::min(split, bytes.size());
    p.feed(b, first, out);
    p.feed(b + first, bytes.size() - first, out);
    // The bytes have ended, so what the parser still holds is settled as after the wait: a lone
    // Esc comes out as 27, while the unfinished ESC [ 1 ; gives no key.
    if (p.waiting())
        p.timeout(out);
    return out;
}

// Turns keys into text so that two lists compare as strings and a failure is readable: q gives
// "c113 ", a drag to column 12, row 4 gives "mouse0downdrag@12,4 ". Only what is printed gets
// compared, so modifiers count for named keys but not for characters or mouse reports.
std::string shown(const std::vector<terminal_key>& keys)
{
    std::string s;
    for (const terminal_key& k : keys) {
        // The mouse comes first because mouse() sets no key or code; tested later, such a report
        // would print as a key and lose its position.
        if (k.mouse.button >= 0)
            s.append("mouse").append(std::to_string(k.mouse.button)).append(k.mouse.down ? "down" : "up")
                .append(k.mouse.drag ? "drag" : "").append("@").append(std::to_string(k.mouse.col))
                .append(",").append(std::to_string(k.mouse.row));
        else if (k.key == named_key::none)
            s.append("c").append(std::to_string(k.code));
        else
            s.append("k").append(std::to_string(int(k.key))).append("m").append(std::to_string(k.modifiers));
        s += ' ';
    }
    return s;
}

TEST(terminal_keys, sequences_become_keys_whole_and_split_anywhere)
{
    struct row {
        const char* what;
        std::string bytes;
        std::vector<terminal_key> keys;
    };
    // A modifier parameter is one more than the bits expected: 1;5C is Ctrl+Right with 4, and 1;4D
    // is Left with 3. The huge numbers show the limit: the parameter stops at 9999, which gives
    // 9998. In the wheel's 80, the Ctrl bit 16 is taken off and button 64 remains.
    const row rows[] = {
        {"letters", "q1 ", {ch('q'), ch('1'), ch(' ')}},
        {"Enter and Backspace", "\r\x7f\x08", {ch(13), ch(127), ch(8)}},
        {"a lone Esc", "\x1b", {ch(27)}},
        {"Esc Esc", "\x1b\x1b", {ch(27), ch(27)}},
        {"Alt+x", "\x1bx", {ch(27), ch('x')}},
        // The keyboard sends no control strings: Esc and the byte that would
        // begin a DCS, OSC, SOS, APC or PM string is an Alt key too, and the
        // keys after it still come.
        {"Alt+Shift+P, then q", "\x1bPq", {ch(27), ch('P'), ch('q')}},
        {"Alt+], then Esc", "\x1b]\x1b", {ch(27), ch(']'), ch(27)}},
        {"Alt+Shift+X, then q", "\x1bXq", {ch(27), ch('X'), ch('q')}},
        {"Alt+_, then q", "\x1b_q", {ch(27), ch('_'), ch('q')}},
        {"Alt+^, then Enter", "\x1b^\r", {ch(27), ch('^'), ch(13)}},
        {"Alt+_ alone", "\x1b_", {ch(27), ch('_')}},
        {"F1 (xterm)", "\x1bOP", {key(named_key::f1)}},
        {"F1 (Linux console)", "\x1b[[A", {key(named_key::f1)}},
        {"F5 (Linux console)", "\x1b[[E", {key(named_key::f5)}},
        {"F1 (rxvt)", "\x1b[11~", {key(named_key::f1)}},
        {"Shift+F1", "\x1b[1;2P", {key(named_key::f1, 1)}},
        {"F5", "\x1b[15~", {key(named_key::f5)}},
        {"F6", "\x1b[17~", {key(named_key::f6)}},
        {"F9", "\x1b[20~", {key(named_key::f9)}},
        {"F10", "\x1b[21~", {key(named_key::f10)}},
        {"F12", "\x1b[24~", {key(named_key::f12)}},
        {"Ctrl+F12", "\x1b[24;5~", {key(named_key::f12, 4)}},
        {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {key(named_key::up), key(named_key::down), key(named_key::right), key(named_key::left)}},
        {"arrows in application mode", "\x1bOC\x1bOD", {key(named_key::right), key(named_key::left)}},
        {"Ctrl+Right", "\x1b[1;5C", {key(named_key::right, 4)}},
        {"Shift+Alt+Left", "\x1b[1;4D", {key(named_key::left, 3)}},
        {"Home and End", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {key(named_key::home), key(named_key::end), key(named_key::home), key(named_key::end), key(named_key::home), key(named_key::end)}},
        {"Page Up and Down", "\x1b[5~\x1b[6~", {key(named_key::page_up), key(named_key::page_down)}},
        {"Delete", "\x1b[3~", {ch(127)}},
        {"keypad Enter", "\x1bOM", {ch(13)}},
        {"a mouse press, drag and release (SGR)", "\x1b[<0;12;5M\x1b[<32;13;5M\x1b[<0;13;5m" "a",
         {mouse(11, 4, true), mouse(12, 4, true, true), mouse(12, 4, false), ch('a')}},
        {"the wheel, with Ctrl", "\x1b[<80;1;1M", {mouse(0, 0, true, false, 64)}},
        {"a mouse report off the screen is dropped", "\x1b[<0;0;5M" "a", {ch('a')}},
        {"a focus event is dropped", "\x1b[I\x1b[O" "b", {ch('b')}},
        {"Shift+Tab is dropped", "\x1b[Z" "c", {ch('c')}},
        {"an unknown number is dropped", "\x1b[99~d", {ch('d')}},
        {"an unfinished sequence is dropped at the wait", "\x1b[1;", {}},
        {"a control byte inside a sequence is kept", "\x1b[1\r", {ch(13)}},
        {"keys between sequences", "x\x1b[Cy\x1bOPz", {ch('x'), key(named_key::right), ch('y'), key(named_key::f1), ch('z')}},
        {"huge numbers", "\x1b[99999999999999;99999999999C", {key(named_key::right, 9998)}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(shown(parse(r.bytes)), shown(r.keys)) << r.what;
        // Both ends are included: at 0 the first read is empty and at the full length the second
        // is, so an empty read must change nothing either.
        for (std::size_t split = 0; split <= r.bytes.size(); split++)
            EXPECT_EQ(shown(parse(r.bytes, split)), shown(r.keys)) << r.what << ", split at " << split;
    }
}

// Feeds the parser by hand, without parse(), to see its state between reads.
TEST(terminal_keys, esc_waits_only_while_a_sequence_may_follow)
{
    koopwind::terminal_keys p;
    std::vector<terminal_key> out;
    const std::uint8_t e = 0x1b, bracket = '[', c = 'C';
    p.feed(&e, 1, out);
    EXPECT_TRUE(p.waiting());
    EXPECT_TRUE(out.empty()) << "the Esc is held until the wait has passed";
    p.feed(&bracket, 1, out);
    p.feed(&c, 1, out);
    EXPECT_FALSE(p.waiting());
    // The arrow is the whole list: the Esc held earlier became part of the sequence and must not
    // also arrive as 27.
    EXPECT_EQ(shown(out), shown({key(named_key::right)}));
}

TEST(terminal_keys, every_key_has_its_binding)
{
    using kind = dev::event::kind;
    // The kind is compared as well as the value, because actions, requests and end reasons are all
    // reduced to one byte and their numbers may coincide. A key without an event gives false
    // before the event is read.
    const auto is = [](named_key k, kind what, std::uint8_t value) {
        const std::optional<dev::event> e = player::event_for(k);
        return e && e->what == what && e->value == value;
    };
    EXPECT_TRUE(is(named_key::f1, kind::action, std::uint8_t(dev::host_action::help)));
    EXPECT_TRUE(is(named_key::f10, kind::end, std::uint8_t(dev::end_reason::quit)));
    EXPECT_TRUE(is(named_key::f12, kind::action, std::uint8_t(dev::host_action::screenshot)));
    EXPECT_TRUE(is(named_key::f9, kind::action, std::uint8_t(dev::host_action::record)));
    EXPECT_TRUE(is(named_key::f11, kind::action, std::uint8_t(dev::host_action::fullscreen)));
    EXPECT_TRUE(is(named_key::f2, kind::action, std::uint8_t(dev::host_action::study)));
    const std::pair<named_key, dev::request> requests[] = {
        {named_key::f5, dev::request::pause},          {named_key::f6, dev::request::step},
        {named_key::left, dev::request::back},         {named_key::right, dev::request::forward},
        {named_key::page_up, dev::request::previous_scene}, {named_key::page_down, dev::request::next_scene},
        {named_key::home, dev::request::restart},      {named_key::end, dev::request::closing},
        {named_key::down, dev::request::slower},       {named_key::up, dev::request::faster},
    };
    for (const auto& [k, r] : requests)
        EXPECT_TRUE(is(k, kind::request, std::uint8_t(r))) << int(k);
    // Here the empty result itself is wanted; is() could not tell it from a wrong binding.
    EXPECT_FALSE(player::event_for(named_key::f3)) << "F3 does nothing";
}

} // namespace

/*
 * Ties named keys to events in one switch and holds the help texts that describe those keys. A key
 * goes in through event_for and comes out as a request for the player, an action for the host, an
 * end event or nothing. key_for runs the same mapping backwards by trying each key, so a notice
 * follows a changed binding without an edit. The help rows and the hint are plain text written by
 * hand, so a changed binding has to be changed there too. Nothing here keeps state between calls.
 */
#include "player/keys.h"

namespace player {
namespace {

constexpr dev::event asks(dev::request r) { return dev::event::ask(r); }
constexpr dev::event does(dev::host_action a) { return dev::event::act(a); }

} // namespace

std::optional<dev::event> event_for(named_key k, bool shift)
{
    using dev::host_action;
    using dev::request;
    // Tested ahead of the switch, which does not look at `shift`: after it, Shift+F6 would already
    // have returned as a step forward.
    if (k == named_key::f6 && shift)
        return asks(request::step_back);
    switch (k) {
    case named_key::f1: return does(host_action::help);
    case named_key::f2: return does(host_action::study);
    case named_key::f5: return asks(request::pause);
    case named_key::f6: return asks(request::step);
    case named_key::left: return asks(request::back);
    case named_key::right: return asks(request::forward);
    case named_key::page_up: return asks(request::previous_scene);
    case named_key::page_down: return asks(request::next_scene);
    case named_key::home: return asks(request::restart);
    case named_key::end: return asks(request::closing);
    case named_key::down: return asks(request::slower);
    case named_key::up: return asks(request::faster);
    case named_key::f9: return does(host_action::record);
    case named_key::f10: return dev::event::end(dev::end_reason::quit);
    case named_key::f11: return does(host_action::fullscreen);
    case named_key::f12: return does(host_action::screenshot);
    // Reached by none, F3, F4, F7, F8 and Insert; of these, F3, F7 and F8 appear in the study's
    // help rows.
    default: return std::nullopt;
    }
}

std::vector<key_line> key_lines(const host_features& f)
{
    std::vector<key_line> lines = {
        {"F1", "this help, on and off"},
        {"F5", "pause, play on"},
        {"F6 Shift+F6", "one frame forward, back (pauses)"},
        {"Left Right", "5 seconds back, forward"},
        {"PgUp PgDn", "previous, next scene"},
        {"Home End", "from the start, the closing picture"},
        {"Down Up", "half, double speed (then as fast as possible)"},
        {"F12", "screenshot (PNG, at the scale shown)"},
    };
    // The features only choose rows: event_for still returns the study, record and fullscreen
    // actions for a host that lacks them.
    if (f.study)
        lines.push_back({"F2", "the study of the show, call by call (pauses)"});
    if (f.recording)
        lines.push_back({"F9", "recording on, off (GIF or video)"});
    if (f.fullscreen)
        lines.push_back({"F11 Alt+Enter", "fullscreen, and back"});
    if (f.seek_bar)
        lines.push_back({"the bar", "a press seeks; on a scene's mark, to its start"});
    lines.push_back({"F10", f.exit_status ? "quit now (exit status 4)" : "stop the show now"});
    lines.push_back({"other keys", "go to the show: one ends its final key wait"});
    return lines;
}

std::vector<key_line> study_key_lines()
{
    // PgUp, PgDn, the arrows, F2 and F5 mean something else in event_for, so these meanings do not
    // come from it.
    return {
        {"F7 Shift+F7", "one call forward, back"},
        {"F8", "to the end of the show's routine the place is in"},
        {"Shift+F8", "to the end of the step"},
        {"F3 Shift+F3", "the history's filter: every write, a step, a routine"},
        {"PgUp PgDn", "scroll the history (Shift: display memory); the mouse wheel too"},
        {"arrows", "the chosen pixel (Shift: by 8); the mouse, a click on a byte"},
        {"a click", "on a history entry: to the moment just after its call"},
        {"F2 Esc F5", "play on from the place"},
    };
}

// Short enough for the status line of an 80-column terminal.
const char* const study_elsewhere = "the study is in the window and the page; here: koopwind --explain X,Y --until T";

const char* const hint = "F1 keys  F5 pause  Left/Right seek  F10 quit";
const char* const key_ends = "press a key to end the show";

const char* key_name_of(named_key k)
{
    // Indexed by the enum's value, so the order must be that of named_key; the assertion below
    // checks only the count, and two swapped names would still compile.
    static const char* const names[] = {"", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
                                        "Left", "Right", "Up", "Down", "Home", "End", "PgUp", "PgDn", "Insert"};
    static_assert(sizeof names / sizeof names[0] == named_key_count, "every named key has a name");
    return names[int(k)];
}

std::string key_for(const dev::event& e)
{
    // Plain keys are tried before shifted ones, since most keys give the same event with Shift: a
    // pause is found as "F5", while step_back matches only in the second pass, as "Shift+F6".
    // Starting at 1 skips none, and a key without an event is an empty optional, which equals no
    // event.
    for (const bool shift : {false, true})
        for (int k = 1; k < named_key_count; k++)
            if (const std::optional<dev::event> b = event_for(named_key(k), shift); b == e)
                return (shift ? std::string("Shift+") : std::string()) + key_name_of(named_key(k));
    return "";
}

} // namespace player

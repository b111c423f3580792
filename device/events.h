// One way in: everything a host hands the player reaches it as one ordered
// stream of small tagged values, as a game's platform layer queues its events. A
// host's wait fills an `event_list` with what happened, in the order it happened;
// the player takes the keys, the player's requests and the rest from it. A host's
// own actions (a screenshot, a recording, the help, fullscreen) travel in the same
// stream, so that three presses are three events, and the player passes over them.
#pragma once

#include <cstdint>
#include <optional>

namespace dev {

// What the person watching can ask of the player, by keys that have no character
// code. The pacing acts on them: a pause holds device time, a step lets one frame
// of it pass, a speed change takes up from now, and a seek plays the show
// silently to the device time asked for.
enum class request : std::uint8_t {
    pause,           // pause, or play on
    step,            // one frame of device time forward, then paused
    back,            // 5 seconds of device time back
    forward,         // 5 seconds forward
    previous_scene,  // the start of this scene, or of the one before near its start
    next_scene,
    restart,         // the show from the start
    closing,         // the closing picture
    slower,          // half the speed
    faster,          // double the speed; past the fastest, as fast as possible
    step_back,       // one frame of device time back, then paused: the step undone, by replay
};
inline constexpr int request_count = 11;

// What a host does itself when asked (the player passes over these). `study`
// opens or leaves the study of the show, where a host has one.
enum class host_action : std::uint8_t { help, screenshot, record, fullscreen, study };

// Why the show ended early, or where the host asked it to end. The same in every
// host; each host says it in its own words and maps it to its exit status.
enum class end_reason : std::uint8_t {
    until,          // device time reached the end that the host set
    quit,           // the person quit (F10)
    window_closed,  // the window was closed
    display_lost,   // the connection to the display server broke
    signal,         // a signal ends the process
};

struct event {
    enum class kind : std::uint8_t {
        key,      // a key press for the key buffer: `value` is its code
        request,  // one of the player's requests: `value` is a `request`
        action,   // one of the host's own: `value` is a `host_action`
        redraw,   // the host lost what it showed: present the page again
        retime,   // host time jumped (the process was stopped): take up from now
        end,      // the show must end now: `value` is an `end_reason`
        seek_to,  // show device time `at` (a savestate loaded, a moment chosen in a study of the show)
    };
    kind what;
    std::uint8_t value = 0;
    std::uint64_t at = 0;  // seek_to: where, in device cycles

    // Each kind of event, made...
    static constexpr event key(std::uint8_t code) { return {kind::key, code}; }
    static constexpr event ask(request r) { return {kind::request, std::uint8_t(r)}; }
    static constexpr event act(host_action a) { return {kind::action, std::uint8_t(a)}; }
    static constexpr event redraw() { return {kind::redraw}; }
    static constexpr event retime() { return {kind::retime}; }
    static constexpr event end(end_reason why) { return {kind::end, std::uint8_t(why)}; }
    static constexpr event seek_to(std::uint64_t cycles) { return {kind::seek_to, 0, cycles}; }

    // ...and read: what it carries, when it is of that kind.
    constexpr std::optional<std::uint8_t> key_code() const
    {
        return what == kind::key ? std::optional<std::uint8_t>(value) : std::nullopt;
    }
    constexpr std::optional<request> asked() const
    {
        return what == kind::request ? std::optional<request>(request(value)) : std::nullopt;
    }
    constexpr std::optional<host_action> action() const
    {
        return what == kind::action ? std::optional<host_action>(host_action(value)) : std::nullopt;
    }
    constexpr std::optional<end_reason> ending() const
    {
        return what == kind::end ? std::optional<end_reason>(end_reason(value)) : std::nullopt;
    }
    constexpr bool is(request r) const { return asked() == r; }
    constexpr bool is(host_action a) const { return action() == a; }

    constexpr bool operator==(const event&) const = default;
};

// What one wait saw, in order. Bounded: a storm of keys beyond it is dropped, as
// the device's own key buffer drops what does not fit.
class event_list {
public:
    static constexpr int capacity = 256;

    void key(std::uint8_t code) { add(event::key(code)); }
    void ask(request r) { add(event::ask(r)); }
    void act(host_action a) { add(event::act(a)); }
    void redraw() { add(event::redraw()); }
    void retime() { add(event::retime()); }
    void end(end_reason why) { add(event::end(why)); }
    void seek_to(std::uint64_t cycles) { add(event::seek_to(cycles)); }
    void add(event e)
    {
        if (n < capacity)
            items[n++] = e;
    }

    bool empty() const { return n == 0; }
    int size() const { return n; }
    const event* begin() const { return items; }
    const event* end() const { return items + n; }
    void clear() { n = 0; }

private:
    event items[capacity];
    int n = 0;
};

} // namespace dev

// The one interface between the player (device/player.h) and the host it runs
// on.
//
// The player knows no platform. Whatever it needs from the computer it asks of a
// host through this interface, as a game asks its platform layer: the host's
// clock, showing a page of display memory, and waiting until a time or an event.
// The wait hands back what happened as events (device/events.h); what the player
// did about them comes back to the host as reports (device/reports.h). Each host
// (the Linux one in host/, the browser one in web/) implements it once.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "device/events.h"
#include "device/reports.h"

namespace dev {

class host {
public:
    virtual ~host() = default;

    // Monotonic host time in nanoseconds; only differences mean anything.
    virtual std::int64_t now_ns() = 0;

    // Shows one 1024-byte page of display memory. Called when the shown page has
    // changed since the last call, or after an event asked for a redraw. The page
    // stays as it is until the next call (it is the player's copy of what is
    // shown), so the host need not copy it.
    virtual void present(const std::uint8_t* page) = 0;

    // Waits until host time `deadline_ns` or until something happens, whichever
    // comes first, and adds what happened to `out`, in order. A deadline in the
    // past only looks; -1 waits without limit (a host may still return early with
    // nothing, the caller then waits again). `now` is the player as it stands.
    virtual void wait(std::int64_t deadline_ns, const player_view& now, event_list& out) = 0;

    // Whether a key can still arrive. When none can, the final key wait ends the
    // show with no_key_error instead of waiting forever.
    virtual bool keys_can_come() const = 0;

    // Whether a person watches: at full speed a watched host gets about 60 frames
    // a second of host time, an unwatched one none.
    virtual bool watched() const = 0;

    // What the player did: paused, sought, changed the pace... The host says so
    // in its own words, outside display memory.
    virtual void hear(const report& r) { (void)r; }
};

// Thrown out of the show by the pacing when an event said the show must end. It
// carries the reason back to the host's own code that started the show.
struct show_ended {
    end_reason why;
};

// Thrown by getch when no key can ever come (no host, or one whose input ended).
struct no_key_error : std::runtime_error {
    no_key_error() : std::runtime_error("no key can come") {}
};

} // namespace dev

// The player's map of the scenes, and where its requests move the shown time:
// what the person watching can do with the show beyond the device's own keys is
// pause, step a frame, seek by seconds or by scene, restart, change the speed.
// The same for every host: a host only turns its keys into requests
// (device/events.h) and words what the player reports back.
//
// The show is deterministic for a given calendar clock, and the whole show runs
// in milliseconds without a host. So the player maps the scenes' device times with
// one silent run at the start, and a seek to any device time is the show played
// again from power-on with the same clock, silently and as fast as possible, up
// to that time; from there it goes on at the chosen pace. Keys buffered for the
// show survive a seek.
#include <algorithm>
#include <cstring>

#include "device/player.h"
#include "device/steps.h"

namespace dev {
namespace {

constexpr std::uint64_t cps = cost::cycles_per_second;

// The near end of a scene within which "previous scene" goes to the one before
// rather than back to its own start, as players of tracks do.
constexpr std::uint64_t previous_grace = 2 * cps;
constexpr std::uint64_t seek_step = 5 * cps;

// The steps of the timeline as the map tells them, each call told to the host's
// watcher beside it too (after the step is told, so that the watcher may wait
// there).
class mapping_steps : public step_tracker {
public:
    mapping_steps(const show_program& show, call_watcher* beside) : step_tracker(show), beside(beside) {}
    void begin(const call& c, int depth, std::uint64_t cycles) override
    {
        step_tracker::begin(c, depth, cycles);
        if (beside)
            beside->begin(c, depth, cycles);
    }
    void end(const call& c, int depth, std::uint64_t cycles) override
    {
        step_tracker::end(c, depth, cycles);
        if (beside)
            beside->end(c, depth, cycles);
    }

private:
    call_watcher* beside;
};

} // namespace

int player_view::scene_of(std::uint64_t at) const
{
    int on = 0;
    for (int i = 0; i < scene_count; i++)
        if (scenes[i].at_cycles <= at)
            on = i;
    return on;
}

// One silent run of the show on a device of its own, without a host, telling the
// steps of the timeline from the show's calls: each scene begins where the show's
// own table says, at the start of a step or when its drawing is done.
void player::map_scenes(const player_settings& settings, const show_program& show, call_watcher* beside) const
{
    mapping_steps steps(show, beside);
    closing = play_silently(show, settings.power.calendar, steps);
    scenes.assign(std::size_t(show.scene_count), scene{});
    for (int i = 0; i < show.scene_count; i++) {
        const scene_mark& m = show.scenes[i];
        const std::uint64_t at = steps.scene_start(m);
        // A show that made fewer calls than its table knows keeps its scenes in order.
        scenes[std::size_t(i)] = {m.name, i ? std::max(at, scenes[std::size_t(i - 1)].at_cycles) : at};
    }
    mapped = true;
}

void player::map_scenes_now(call_watcher* beside) const
{
    if (!mapped && program)
        map_scenes(mapped_for, *program, beside);
}

int player::scene_count() const
{
    map_scenes_now();
    return int(scenes.size());
}

const scene& player::scene_at(int i) const
{
    static const scene none{"", 0};
    map_scenes_now();
    if (scenes.empty())
        return none;
    return scenes[std::size_t(std::clamp(i, 0, int(scenes.size()) - 1))];
}

int player::scene_index(const char* name) const
{
    map_scenes_now();
    for (int i = 0; i < int(scenes.size()); i++)
        if (std::strcmp(name, scenes[std::size_t(i)].name) == 0)
            return i;
    return -1;
}

int player::scene_of(std::uint64_t at) const
{
    map_scenes_now();
    return view().scene_of(at);
}

// Where a request moves the device time from `from`.
std::uint64_t player::player_target(request r, std::uint64_t from) const
{
    map_scenes_now();
    const int on = scene_of(from);
    const int count = scene_count();
    std::uint64_t to = from;
    switch (r) {
    case request::back: to = from - std::min(from, seek_step); break;
    case request::forward: to = from + seek_step; break;
    case request::previous_scene:
        to = scene_at(from < scene_at(on).at_cycles + previous_grace && on > 0 ? on - 1 : on).at_cycles;
        break;
    case request::next_scene: to = on + 1 < count ? scene_at(on + 1).at_cycles : closing; break;
    case request::restart: to = 0; break;
    case request::closing: to = closing; break;
    default: break;
    }
    return std::min(to, closing);
}

} // namespace dev

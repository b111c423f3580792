// Which step of the timeline the show is in, told from the calls it makes.
//
// Every call that the show makes itself (depth 0) says which function of the
// show made it. A call made by `main` is one of main's own steps (printf,
// disp_bmp...) or the pause after a step (sleep). A call made by one of the
// show's routines belongs to the step whose routine that is. A call made by a
// helper of a routine (the title glyphs' draw_runs) belongs to the step that the
// next call from a step's routine or from main names, so its step is known a
// little later: until then it is pending.
//
// A step begins where the one before it ended: when its last call, or the pause
// after it, ended. So the steps come out the same whether the tracker hears of
// every call or only of the device's services and the picture copies (which is
// all that the player needs to map the scenes, and costs the show almost
// nothing): a step whose calls go unheard (the flash's pixels) lies between the
// pause before it and the pause after it.
#pragma once

#include <cstdint>
#include <vector>

#include "device/calls.h"
#include "device/program.h"

namespace dev {

class step_tracker : public call_watcher {
public:
    step_tracker(const show_program& show, std::uint32_t heard = services_and_pictures);

    std::uint32_t routines() const override { return heard; }
    void begin(const call& c, int depth, std::uint64_t cycles) override;
    void end(const call& c, int depth, std::uint64_t cycles) override;

    // The step of the calls seen so far, 1 to the number of steps.
    int step() const { return current; }
    // When step n began and when its drawing was done (its pause or the next step
    // began); 0 for a step not yet reached.
    std::uint64_t started(int n) const { return starts[std::size_t(n)]; }
    std::uint64_t drawn(int n) const { return drawn_at[std::size_t(n)]; }
    // Where a scene of the show's table begins, by what has been seen.
    std::uint64_t scene_start(const scene_mark& m) const
    {
        return m.from == scene_from::step_start ? started(m.step) : drawn(m.step);
    }

protected:
    // Told of each call of the show's own as its step becomes known (for a trace
    // that numbers every call): the calls pending before it belong to
    // `pending_step`, and this one to `step`. A call of a helper is not told of
    // until a later call tells its step. By default nothing.
    virtual void stepped(int pending_step, int step) { (void)pending_step, (void)step; }

private:
    void advance_to(int step, std::uint64_t at);
    void mark_drawn(std::uint64_t at);
    int next_step_of(const char* routine) const;

    const show_program& show;
    std::uint32_t heard;
    int current = 1;
    const char* current_routine = nullptr;  // the current step's routine as a call last named it
    bool in_pause = false;       // main sleeps after the current step
    std::uint64_t last_end = 0;  // when the current step's last call (or its pause) ended
    int pending = 0;             // calls of a helper whose step is not yet known
    std::vector<std::uint64_t> starts, drawn_at;
    std::vector<bool> drawn_set;
};

} // namespace dev

// The show as the device plays it: its entry point and what its timeline says
// of itself. The show names its own steps and scenes beside its `main`
// (show/timeline.cpp); the player reads them from here rather than knowing the
// show.
#pragma once

namespace dev {

// One step of the timeline: the routine that `main` calls for it, as the source
// names it (one of the show's own, "K", "Fill", "efekti1", or one of the toolkit
// and the device that main calls itself, "printf", "disp_bmp", "getch"), and what
// it is, for the person studying the show.
struct timeline_step {
    const char* routine;
    const char* what;
};

// Where a scene begins: at the start of a step, or once the step's drawing is
// done (a picture copied, the pause after it begun).
enum class scene_from : unsigned char { step_start, step_drawn };

struct scene_mark {
    const char* name;
    int step;  // 1 to the number of steps
    scene_from from;
};

struct show_program;
// The scene that step `step` belongs to: the last scene that begins at it or
// before it.
const char* scene_of_step(const show_program& show, int step);

struct show_program {
    int (*main)();
    // Puts the show's own globals as loading the program leaves them
    // (`segm_video` 0), before each start of main (device::run).
    void (*load)();
    const timeline_step* steps;  // steps[0] is step 1
    int step_count;
    const scene_mark* scenes;    // in timeline order
    int scene_count;
};

inline const char* scene_of_step(const show_program& show, int step)
{
    const char* name = show.scene_count ? show.scenes[0].name : "";
    for (int i = 0; i < show.scene_count; i++)
        if (show.scenes[i].step <= step)
            name = show.scenes[i].name;
    return name;
}

} // namespace dev

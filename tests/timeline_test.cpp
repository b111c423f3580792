// The whole show, headless and as fast as the host allows, as the device's services
// saw it: the order of the timeline's steps and their pauses.
#include <chrono>

#include "device/wait_counter.h"
#include "pictures/pictures.h"
#include "show/show.h"
#include "tests/support.h"

using lcd::page;
using lcd::snapshot;

namespace {

class timeline : public lcd::device {};

// A short name for each service call: "s4" a 4-second sleep, "c" a clear, "p" a
// text, "k" the key wait.
std::string step_name(const lcd::service_call& c)
{
    switch (c.what) {
    case lcd::service::sleep: return std::string(1, 's').append(std::to_string(c.seconds));
    case lcd::service::clrscr: return "c";
    case lcd::service::printf: return "p";
    case lcd::service::getch: return "k";
    }
    return "?";
}

TEST_F(timeline, plays_the_31_steps_in_order_with_their_pauses)
{
    restart({.key = 'z'});
    std::vector<std::string> steps;
    unsigned slept = 0;
    // Runs of the same call other than a sleep, from inside a scene, are counted:
    // fifty-one clears in a row are "cx51".
    std::string last;
    int run = 0;
    lcd::observe_services([&](const lcd::service_call& c) {
        const std::string name = step_name(c);
        if (name == last && name[0] != 's')
            steps.back() = name + "x" + std::to_string(++run);
        else
            steps.push_back(name), run = 1;
        last = name;
        slept += c.seconds;
    });

    const auto started = std::chrono::steady_clock::now();
    const int key = lcd::play_show();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const std::vector<std::string> expected = {
        "s1", "s1", "s1", "s1", "s1", "s1", "s1", "s1",  // the title, a glyph a second
        "px4", "s4",                                     // the credits
        "s3",                                            // after the flash
        "cx51", "s4", "c",                               // the fans between two clears
        "s2",                                            // the honeycomb
        "s1", "s3", "s1", "s3", "s1", "s3", "s1", "s3", "s1", "s4", "c",  // five cells
        "p", "s2", "c", "p", "s2", "c", "p", "s2", "c",  // the wave, three times
        "s10",                                           // the maze
        "px180",                                         // the rows of ones
        "s10",                                           // the photograph
        "k",                                             // the closing picture's key wait
    };
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(slept, 68u);
    EXPECT_EQ(lcd::machine().wait_counts(), 3u * 128 * 7000 + 180u * 30000);
    EXPECT_EQ(key, 'z');
    EXPECT_TRUE(lcd::same_screen(snapshot(), page(test, test + 1024), "the closing picture, which stays"));
    // Not a timed test: a generous bound that only a lost pacing switch would break.
    EXPECT_LT(wall, 30.0);
    std::printf("whole show: %.3f s of device time in %.3f s\n", lcd::device_seconds(), wall);
}

} // namespace

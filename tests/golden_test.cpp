// Golden screens: the display at every pause of the timeline, and where a scene
// ends, compared with the pictures kept in tests/golden/ (plain PBM in the screen
// frame: any image viewer shows them). The calendar clock is fixed, so the line
// fans are always the same ones.
//
// To write the pictures anew on purpose, after a change that is meant to change
// what the viewer sees, run scripts/write-golden: it says which pictures changed
// and where, and git shows the rest. A normal run never writes them.
#include <cstdlib>

#include "device/console.h"
#include "pictures/pictures.h"
#include "tests/golden.h"
#include "tests/support.h"

using lcd::page;
using lcd::snapshot;

namespace {

using lcd::at;
using lcd::golden_path;
using lcd::golden_screen;
using lcd::goldens;

bool writing() { return std::getenv("KOOPWIND_WRITE_GOLDEN") != nullptr; }

class golden : public lcd::device {
protected:
    // Plays the whole show once and takes every golden screen on the way.
    std::vector<page> play()
    {
        restart({.key = 'g'});
        std::vector<page> taken(std::size(goldens));
        int calls[4] = {};
        lcd::observe_services([&](const lcd::service_call& c) {
            const int n = ++calls[int(c.what)];
            for (std::size_t i = 0; i < std::size(goldens); i++) {
                const golden_screen& g = goldens[i];
                const bool here = (g.when == at::sleep && c.what == lcd::service::sleep) ||
                                  (g.when == at::clrscr && c.what == lcd::service::clrscr) ||
                                  (g.when == at::printf && c.what == lcd::service::printf) ||
                                  (g.when == at::getch && c.what == lcd::service::getch);
                if (here && g.nth == n)
                    taken[i] = snapshot();
            }
        });
        EXPECT_EQ(lcd::play_show(), 'g');

        // The two scenes that no pause follows, played as the timeline plays them:
        // the wave after a clear; the rows of ones over the maze, from the top-left
        // cell where the wave's last clear left the cursor.
        auto take_at = [&](at when) {
            for (std::size_t i = 0; i < std::size(goldens); i++)
                if (goldens[i].when == when)
                    taken[i] = snapshot();
        };
        restart();
        show::efekti2();
        take_at(at::end_of_wave);
        restart();
        disp_bmp(allyste, 0);
        show::efekti3();
        take_at(at::end_of_ones);
        return taken;
    }
};

TEST_F(golden, every_pause_of_the_show_shows_its_golden_screen)
{
    const std::vector<page> taken = play();
    std::map<std::string, page> written;
    for (std::size_t i = 0; i < std::size(goldens); i++) {
        const golden_screen& g = goldens[i];
        const std::string path = golden_path(g.file);
        const std::string what = std::string(g.shows) + " [tests/golden/" + g.file + ".pbm]";
        ASSERT_EQ(taken[i].size(), 1024u) << what << ": the show never got there";
        if (writing()) {
            auto [w, fresh] = written.try_emplace(g.file, taken[i]);
            if (!fresh) {
                EXPECT_TRUE(lcd::same_screen(taken[i], w->second, what + ", which shares its picture"));
                continue;
            }
            const std::optional<page> before = lcd::read_pbm(path);
            if (before && *before == taken[i])
                continue;
            lcd::write_pbm(path, taken[i], std::string(g.file) + ": " + g.shows +
                                               "\nWritten by scripts/write-golden from the show itself.");
            if (!before) {
                std::printf("wrote %s: new\n", path.c_str());
            } else {
                lcd::box b;
                const int n = lcd::differing_pixels(*before, taken[i], b);
                std::printf("wrote %s: %d pixels changed, in screen columns %d to %d and rows %d to %d\n",
                            path.c_str(), n, b.x0, b.x1, b.y0, b.y1);
            }
            continue;
        }
        const std::optional<page> expected = lcd::read_pbm(path);
        ASSERT_TRUE(expected) << "cannot read " << path << "; scripts/write-golden writes it from the show";
        EXPECT_TRUE(lcd::same_screen(taken[i], *expected, what));
    }
}

// The goldens were first written from the show; these tie them to what the show
// must put up whatever it is written from: the pictures themselves, byte for byte.
TEST_F(golden, the_pictures_screens_are_the_pictures)
{
    const struct {
        const char* file;
        const unsigned char* picture;
    } pictures[] = {{"13-honeycomb", hexa}, {"25-maze", allyste}, {"28-photograph", tits}, {"29-closing", test}};
    for (const auto& p : pictures) {
        const std::optional<page> g = lcd::read_pbm(golden_path(p.file));
        ASSERT_TRUE(g) << p.file;
        EXPECT_TRUE(lcd::same_screen(*g, page(p.picture, p.picture + 1024), std::string("tests/golden/") + p.file +
                                                                                ".pbm against the picture"));
    }
    const std::optional<page> blank = lcd::read_pbm(golden_path("12-blank"));
    ASSERT_TRUE(blank);
    EXPECT_TRUE(lcd::same_screen(*blank, lcd::blank(), "tests/golden/12-blank.pbm"));
}

} // namespace

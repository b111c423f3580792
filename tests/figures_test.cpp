// Figures stated, not derived: how long the show and each of its parts take in
// device time, and the generator's first numbers. They are written here as numbers
// (device cycles of the 8 MHz processor, seconds in the comments), so that a change
// of the speed table or of the generator shows up as a changed figure, on purpose
// or not.
#include "device/console.h"
#include "pictures/pictures.h"
#include "tests/support.h"

namespace {

class figures : public lcd::device {
protected:
    // The device time that `part` takes, played on a freshly powered-on device.
    template <class F>
    std::uint64_t time_of(F part)
    {
        const std::uint64_t before = lcd::machine().cycles();
        part();
        return lcd::machine().cycles() - before;
    }
};

TEST_F(figures, the_whole_show_takes_its_96_seconds)
{
    restart({.key = 'f'});
    lcd::play_show();
    EXPECT_TRUE(lcd::takes(lcd::machine().cycles(), 770'154'750, "the whole show, to the key wait"));  // 96.27 s
    EXPECT_EQ(dev::time(nullptr), 1'000'000 + 96) << "the calendar clock ran with it";
}

TEST_F(figures, each_part_of_the_show_takes_its_time)
{
    const struct {
        const char* part;
        void (*play)();
        std::uint64_t cycles;
    } parts[] = {
        // Eight glyphs, each its runs and one second.
        {"the title", [] { show::K(), show::O(), show::Ok(), show::P(), show::W(), show::I(), show::N(), show::D(); },
         64'055'830},  // 8.007 s
        {"the credits", [] {
             dev::printf("\n\n\n Koopwind mobiledemo");
             dev::printf("\n      by Brevlund");
             dev::printf("\n Special greetings to");
             dev::printf("     Quoralith");
         },
         216'000},  // 27 ms: 72 characters
        {"one pass of the flash", show::Fill, 1'520'190},  // 0.19 s; eight make 1.52 s
        {"the fifty fans", show::efekti1, 18'103'635},  // 2.26 s at clock 1000000, 45 ms a fan
        {"a fan's first line", [] { line(10, 10, 100, 50); }, 4'215},
        {"the first cell's fill", [] { show::flipflop(125, 31); }, 8'030'285},  // 1 s and 3.8 ms
        {"the wave's three passes", show::efekti2, 107'665'560},  // 13.46 s, 6 of them pauses
        {"the rows of ones", [] { disp_bmp(allyste, 0), show::efekti3(); }, 136'072'700},  // 17.01 s
        {"a picture copy", [] { disp_bmp(tits, 0); }, 4'700},
        {"a screen clear", [] { dev::clrscr(); }, 12'000},
    };
    for (const auto& p : parts) {
        restart();
        EXPECT_TRUE(lcd::takes(time_of(p.play), p.cycles, p.part));
    }
}

TEST_F(figures, a_scroll_of_the_console_costs_its_time)
{
    // Eight line breaks from the top row: the eighth scrolls the display up a row.
    for (int row = 0; row < 7; row++)
        dev::printf("\n");
    ASSERT_EQ(lcd::machine().con.scrolls(), 0u);
    EXPECT_TRUE(lcd::takes(time_of([] { dev::printf("\n"); }), 12'000, "one scroll of the console"));  // 1.5 ms
    EXPECT_EQ(lcd::machine().con.scrolls(), 1u);
    EXPECT_TRUE(lcd::takes(time_of([] { dev::printf("1"); }), 3'000, "one character"));
}

TEST_F(figures, the_counted_waits_take_their_time)
{
    // The wave waits 7000 counts after each dot, the ones 30000 after each string.
    EXPECT_TRUE(lcd::takes(time_of([] {
                               for (dev::wait_counter c; c < 7000; c++) {
                               }
                           }),
                           154'000, "the wait after a dot of the wave"));  // 19.25 ms
    EXPECT_TRUE(lcd::takes(time_of([] {
                               for (dev::wait_counter c; c < 30000; c++) {
                               }
                           }),
                           660'000, "the wait after a string of ones"));  // 82.5 ms
}

// The C standard's example generator: state * 1103515245 + 12345, the result bits
// 16 to 30 of the state.
TEST(generator, yields_the_standards_example_numbers)
{
    lcd::power_on();
    dev::srand(1);
    std::vector<int> first;
    for (int i = 0; i < 10; i++)
        first.push_back(dev::rand());
    EXPECT_EQ(first, (std::vector<int>{16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086}));

    // The fans' seed at clock 1000000 is its low 16 bits, 16960; the first fan's
    // start row and column, and its first end point.
    dev::srand(16960);
    std::vector<int> fan;
    for (int n : {64, 128, 128, 64})
        fan.push_back(dev::random(n));
    EXPECT_EQ(fan, (std::vector<int>{8, 104, 49, 2}));
    dev::srand(16960 + 65536);
    EXPECT_EQ(dev::random(64), fan[0]) << "only 16 bits of the seed count";
    lcd::power_off();
}

} // namespace

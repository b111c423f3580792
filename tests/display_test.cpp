// Display memory and pixels: the two frames, inversion, runs and picture copies.
#include "tests/support.h"

using lcd::page;
using lcd::snapshot;

namespace {

class pixels : public lcd::device {};

struct corner {
    int x, y;       // screen frame
    int byte, bit;  // in display memory
};

TEST_F(pixels, screen_and_device_frames_name_the_same_byte_and_bit)
{
    const corner table[] = {{0, 0, 1023, 7}, {127, 0, 63, 0}, {0, 63, 960, 7},
                            {127, 63, 0, 0}, {8, 10, 949, 7}};
    for (const corner& c : table) {
        SCOPED_TRACE(testing::Message() << "screen (" << c.x << ", " << c.y << ")");
        lcd::machine().memory.reset();
        inv_pixel(std::uint16_t(c.x), std::uint16_t(c.y));
        page expected(1024, 0);
        expected[std::size_t(c.byte)] = std::uint8_t(1 << c.bit);
        EXPECT_TRUE(lcd::same_screen(snapshot(), expected));

        // The same pixel in the device frame: set it there, invert it here, white.
        lcd::machine().memory.reset();
        Qlix_Bpixel(std::int16_t(127 - c.x), std::int16_t(63 - c.y));
        EXPECT_TRUE(lcd::same_screen(snapshot(), expected));
        inv_pixel(std::uint16_t(c.x), std::uint16_t(c.y));
        EXPECT_TRUE(lcd::same_screen(snapshot(), page(1024, 0)));
    }
}

TEST_F(pixels, set_and_clear_touch_one_bit_and_repeat_harmlessly)
{
    lcd::video_ram()[0] = 0xA0;
    Qlix_Bpixel(0, 0);
    Qlix_Bpixel(0, 0);
    EXPECT_EQ(lcd::video_ram()[0], 0xA1);
    Qlix_Wpixel(0, 0);
    Qlix_Wpixel(0, 0);
    EXPECT_EQ(lcd::video_ram()[0], 0xA0);
    Qlix_Wpixel(6, 0);  // already white
    EXPECT_EQ(lcd::video_ram()[0], 0xA0);
}

TEST_F(pixels, hline_inverts_its_run_both_ends_included)
{
    for (int i = 0; i < 1024; i++)
        lcd::video_ram()[i] = std::uint8_t(i * 37);
    const page before = snapshot();

    hline(0, 7, 0);
    EXPECT_EQ(lcd::video_ram()[1023], std::uint8_t(~before[1023]));
    hline(120, 127, 63);
    EXPECT_EQ(lcd::video_ram()[0], std::uint8_t(~before[0]));
    hline(0, 7, 0);
    hline(120, 127, 63);
    EXPECT_TRUE(lcd::same_screen(snapshot(), before));

    hline(0, 127, 20);
    for (int x = 0; x < 128; x++)
        EXPECT_NE(lcd::px(snapshot(), x, 20), lcd::px(before, x, 20)) << "x " << x;
    hline(0, 127, 20);

    hline(5, 5, 9);
    pixel(5, 9);  // the same single pixel inverted back
    hline(6, 5, 9);  // an empty run
    EXPECT_TRUE(lcd::same_screen(snapshot(), before));
}

TEST_F(pixels, picture_copies_replace_a_whole_page)
{
    BMPTabType picture;
    for (int i = 0; i < 1024; i++)
        picture[i] = std::uint8_t(i ^ (i >> 3));
    std::memset(lcd::video_ram(), 0x55, dev::page_bytes);

    const page copied(picture, picture + 1024);
    disp_bmp(picture, 0);
    EXPECT_TRUE(lcd::same_screen(snapshot(), copied, "page 0 after disp_bmp"));

    std::memset(lcd::video_ram(), 0, dev::page_bytes);
    drawPict(picture);
    EXPECT_TRUE(lcd::same_screen(snapshot(), copied, "page 0 after drawPict"));

    // Another page leaves page 0 alone, and is what the display shows once asked.
    std::memset(lcd::video_ram(), 0, dev::page_bytes);
    disp_bmp(picture, 2);
    EXPECT_TRUE(lcd::same_screen(snapshot(), page(1024, 0)));
    set_video_page(2);
    EXPECT_TRUE(lcd::same_screen(page(lcd::machine().memory.shown(), lcd::machine().memory.shown() + 1024), copied, "the page shown"));
    set_video_page(9);  // a page the device does not have: refused
    EXPECT_EQ(lcd::machine().memory.shown_page(), 2);
    init_graph();
    EXPECT_EQ(lcd::machine().memory.shown_page(), 2);
}

// Calls with arguments off the screen, a page beyond the device's or display memory
// not yet located: none may change anything in any page.
TEST_F(pixels, arguments_off_the_screen_touch_nothing)
{
    BMPTabType picture;
    std::memset(picture, 0xFF, sizeof picture);
    const std::vector<std::uint8_t> all_before(lcd::video_ram(), lcd::video_ram() + sizeof lcd::video_ram());
    auto unchanged = [&] {
        return std::equal(all_before.begin(), all_before.end(), lcd::video_ram());
    };

    Qlix_Bpixel(128, 0);
    Qlix_Bpixel(0, 64);
    Qlix_Bpixel(-1, 5);
    Qlix_Bpixel(-32768, 32767);
    inv_pixel(128, 0);
    inv_pixel(0, 64);
    inv_pixel(65535, 65535);
    hline(-40, -1, 10);
    hline(128, 32767, 10);
    hline(0, 127, -1);
    pixel(200, 3);
    disp_bmp(picture, 4);
    disp_bmp(picture, 255);
    EXPECT_TRUE(unchanged());

    segm_video = 0;
    Qlix_Bpixel(3, 3);
    Qlix_Wpixel(3, 3);
    EXPECT_TRUE(unchanged());
}

TEST_F(pixels, each_call_charges_its_device_time)
{
    const std::uint64_t start = lcd::machine().cycles();
    inv_pixel(1, 1);
    EXPECT_EQ(lcd::machine().cycles() - start, dev::cost::pixel_op);
    pixel(1, 1);
    EXPECT_EQ(lcd::machine().cycles() - start, 2 * dev::cost::pixel_op + dev::cost::hline + dev::cost::pixel);
}

} // namespace

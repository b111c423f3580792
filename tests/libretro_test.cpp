// The libretro core as a frontend drives it: loaded with dlopen, played frame by
// frame and compared with the native show, ended with the RetroPad, saved,
// played on, loaded back, rewound, reset and loaded again.
#include <filesystem>
#include <functional>

#include "tests/libretro_frontend.h"
#include "tests/support.h"

namespace {

using retro_test::frame;
using retro_test::frontend;
using retro_test::reference_show;
using retro_test::y2000;
using page = std::vector<std::uint8_t>;

const std::string core_path = KOOPWIND_LIBRETRO_CORE;

// The native show with the calendar clock of the option "2000-01-01", played
// once for all the tests.
const reference_show& native()
{
    static const reference_show show(y2000);
    return show;
}

// A frontend with the core loaded, its clock set to 2000-01-01.
std::unique_ptr<frontend> started(int slot = 0, const std::string& path = core_path,
                                  const std::map<std::string, std::string>& options = {})
{
    auto f = std::make_unique<frontend>(path, slot);
    f->options = options;
    f->options["koopwind_clock"] = "2000-01-01";
    EXPECT_TRUE(f->load());
    return f;
}

// The shown time after `n` frames from power-on at 1x, as the machine's pacing
// computes it from host time (a seek or a speed change starts from it).
std::uint64_t shown_after(int n)
{
    dev::player_view v;
    v.device_cycles = ~std::uint64_t(0);
    return v.shown_at(std::int64_t(n - 1) * std::int64_t(frame) * 125);
}

// What `f` plays next, frame by frame: the screen, and the state it would save.
struct played_frame {
    page screen;
    std::vector<std::uint8_t> state;
};
std::vector<played_frame> frames_of(frontend& f, int n, const std::function<void(int)>& before)
{
    std::vector<played_frame> out;
    for (int i = 0; i < n; i++) {
        before(i);
        f.run();
        out.push_back({f.screen(), f.serialize()});
    }
    return out;
}

std::string frame_name(int n, std::uint64_t shown)
{
    return "frame " + std::to_string(n) + " (shown time " + std::to_string(lcd::seconds_of(shown)) + " s, " +
           native().scene_at(shown) + ")";
}

TEST(libretro_core, tells_the_frontend_what_it_is)
{
    for (const unsigned version : {2u, 0u}) {
        SCOPED_TRACE("a frontend of core options version " + std::to_string(version));
        frontend f(core_path, 0, version);
        EXPECT_EQ(f.core.api_version(), unsigned(RETRO_API_VERSION));
        retro_system_info info{};
        f.core.get_system_info(&info);
        EXPECT_STREQ(info.library_name, "Koopwind");
        EXPECT_FALSE(info.need_fullpath);
        EXPECT_STREQ(info.valid_extensions, "");
        EXPECT_TRUE(f.no_game) << "the core needs no content";
        EXPECT_EQ(f.declared_v2, version >= 2);
        ASSERT_EQ(f.declared.size(), 3u);
        EXPECT_EQ(f.declared["koopwind_clock"].default_value, "now");
        EXPECT_EQ(f.declared["koopwind_colours"].values, (std::vector<std::string>{"lcd", "mono"}));
        EXPECT_EQ(f.declared["koopwind_speed"].default_value, "1x");
        EXPECT_EQ(f.declared["koopwind_speed"].values.size(), 11u) << "1/16x to 64x";
        const std::size_t state_size = f.core.serialize_size();

        ASSERT_TRUE(f.load());
        retro_system_av_info av{};
        f.core.get_system_av_info(&av);
        EXPECT_EQ(av.geometry.base_width, 128u);
        EXPECT_EQ(av.geometry.base_height, 64u);
        EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 2.0f);
        EXPECT_DOUBLE_EQ(av.timing.fps, 60.0);
        EXPECT_EQ(f.format, RETRO_PIXEL_FORMAT_XRGB8888);
        EXPECT_NE(f.keyboard, nullptr);
        EXPECT_EQ(f.input_descriptors, 8);
        EXPECT_EQ(f.core.serialize_size(), state_size) << "the state's size is fixed";
        EXPECT_EQ(state_size, 96u);

        // Each frame brings a frame's silence, at the sample rate told.
        f.run(60);
        EXPECT_EQ(f.frames, 60u);
        EXPECT_EQ(double(f.audio_frames), av.timing.sample_rate);
        EXPECT_EQ(f.problems, std::vector<std::string>{});
    }
}

// Frame n at 1x shows the device at n frames: display memory as the native
// pacing presents it once the shown time has passed n - 1 frames. Every frame
// of the show, from the title's first glyph through the fans, the honeycomb and
// its fills, the wave, the maze and the photograph to the closing picture.
TEST(libretro_core, every_frame_is_the_native_display_at_its_device_time)
{
    const reference_show& ref = native();
    auto f = started();
    const int last = int(ref.device.closing_cycles() / frame) + 120;
    for (int n = 1; n <= last; n++) {
        f->run();
        const std::uint64_t shown = std::uint64_t(n - 1) * frame;
        ASSERT_TRUE(lcd::same_screen(f->screen(), ref.after(shown), frame_name(n, shown)));
    }
    EXPECT_FALSE(f->shutdown) << "the closing picture waits for its key";
    EXPECT_EQ(f->problems, std::vector<std::string>{});
}

// The player's seeks on the RetroPad: the shown time moves to where the
// player's own rule says, and the frames follow it from there.
TEST(libretro_core, the_retropad_seeks_as_the_player_does)
{
    const reference_show& ref = native();
    struct seek_case {
        const char* what;
        int at_frame;  // the frame whose run presses the button
        unsigned button;
        dev::request request;
    };
    const seek_case cases[] = {
        {"Right: 5 s on", 600, RETRO_DEVICE_ID_JOYPAD_RIGHT, dev::request::forward},
        {"Left: 5 s back", 1500, RETRO_DEVICE_ID_JOYPAD_LEFT, dev::request::back},
        {"Left at the start", 100, RETRO_DEVICE_ID_JOYPAD_LEFT, dev::request::back},
        {"R: the next scene", 900, RETRO_DEVICE_ID_JOYPAD_R, dev::request::next_scene},
        {"L: this scene's start", 2500, RETRO_DEVICE_ID_JOYPAD_L, dev::request::previous_scene},
    };
    for (const seek_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = started();
        f->run(c.at_frame - 1);
        const std::uint64_t target = ref.device.player_target(c.request, shown_after(c.at_frame - 1));
        f->press(c.button);
        for (int k = 1; k <= 90; k++) {
            const std::uint64_t shown = target + std::uint64_t(k) * frame;
            ASSERT_TRUE(lcd::same_screen(f->screen(), ref.after(shown), frame_name(c.at_frame + k - 1, shown)));
            f->run();
        }
    }
}

// A through the closing picture ends the show, as a key did on the device, and
// so does a character typed on the keyboard; a key pressed earlier is kept and
// ends it as it comes.
TEST(libretro_core, a_key_from_the_retropad_or_the_keyboard_ends_the_closing_picture)
{
    const reference_show& ref = native();
    const int closing = int(ref.device.closing_cycles() / frame) + 2;
    struct end_case {
        const char* what;
        int at_frame;
        std::function<void(frontend&)> key;
        const char* said;
    };
    const end_case cases[] = {
        {"A at the closing picture", closing + 30, [](frontend& f) { f.press(RETRO_DEVICE_ID_JOYPAD_A); }, "Enter"},
        {"A in the wave, kept", 3000, [](frontend& f) { f.press(RETRO_DEVICE_ID_JOYPAD_A); }, "Enter"},
        {"q on the keyboard", closing + 30, [](frontend& f) { f.type(RETROK_q, 'q'); f.run(); }, "'q'"},
        {"Esc on the keyboard", closing + 30, [](frontend& f) { f.type(RETROK_ESCAPE, 0); f.run(); }, "Esc"},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = started();
        f->run(c.at_frame - 1);
        c.key(*f);
        if (c.at_frame < closing) {
            EXPECT_TRUE(f->said("kept")) << "the frontend is told that the key waits";
            EXPECT_FALSE(f->shutdown);
            f->run(closing - c.at_frame);
        }
        EXPECT_TRUE(f->shutdown) << "the core asks the frontend to close it";
        EXPECT_TRUE(f->said(std::string("the show ended on key ") + c.said));
        EXPECT_TRUE(lcd::same_screen(f->screen(), ref.waits.back().page, "the last frame"));
        f->run(3);  // a frontend that keeps calling sees the closing picture stand
        EXPECT_TRUE(lcd::same_screen(f->screen(), ref.waits.back().page, "a frame after the end"));
    }
}

// Where the frontend has the message interface of version 1, the notices come
// as its notifications, shown for some seconds; else as plain messages.
TEST(libretro_core, notices_are_the_frontends_notifications_where_it_has_them)
{
    for (const unsigned version : {0u, 1u}) {
        auto f = std::make_unique<frontend>(core_path);
        f->message_version = version;
        f->options["koopwind_clock"] = "2000-01-01";
        ASSERT_TRUE(f->load());
        f->run(30);
        f->press(RETRO_DEVICE_ID_JOYPAD_START);
        EXPECT_TRUE(f->said("paused at 0:00.5  title")) << "version " << version;
        EXPECT_EQ(f->ext_messages, version ? int(f->messages.size()) : 0) << "version " << version;
        EXPECT_EQ(f->problems, std::vector<std::string>{});
    }
}

// Start pauses: no device time passes until Start again, and the frames then
// go on where they stopped. Select plays one frame while paused.
TEST(libretro_core, start_pauses_and_select_steps_a_frame)
{
    const reference_show& ref = native();
    auto f = started();
    f->run(1199);
    f->press(RETRO_DEVICE_ID_JOYPAD_START);
    EXPECT_TRUE(f->said("paused at 0:20.0  fans (Start plays on, Select a frame)")) << "the scene is named";
    const page held = f->screen();
    for (int i = 0; i < 30; i++) {
        f->run();
        ASSERT_TRUE(lcd::same_screen(f->screen(), held, "paused, frame " + std::to_string(i)));
    }
    f->press(RETRO_DEVICE_ID_JOYPAD_SELECT);
    EXPECT_TRUE(lcd::same_screen(f->screen(), ref.after(1199 * frame), "a frame stepped"));
    // L2 goes a frame back, Select forward again: the same frames, no drift.
    for (int i = 0; i < 3; i++) {
        f->press(RETRO_DEVICE_ID_JOYPAD_L2);
        ASSERT_TRUE(lcd::same_screen(f->screen(), held, "a frame back"));
        f->press(RETRO_DEVICE_ID_JOYPAD_SELECT);
        ASSERT_TRUE(lcd::same_screen(f->screen(), ref.after(1199 * frame), "forward again"));
    }
    EXPECT_TRUE(f->said("frame at 0:19.9"));
    f->press(RETRO_DEVICE_ID_JOYPAD_START);
    EXPECT_TRUE(lcd::same_screen(f->screen(), ref.after(1200 * frame), "the first frame played on"));
    f->run();
    EXPECT_TRUE(lcd::same_screen(f->screen(), ref.after(1201 * frame), "the second frame played on"));
}

// The speed option: 2 to a power of device seconds a second, from the next
// frame; the colours option: black on white.
TEST(libretro_core, the_options_set_the_speed_and_the_colours)
{
    const reference_show& ref = native();
    struct speed_case {
        const char* value;
        std::uint64_t per_frame16;  // shown time a frame, in sixteenths of a cycle
    };
    for (const speed_case& c : {speed_case{"2x", 32 * frame}, speed_case{"8x", 128 * frame},
                                speed_case{"1/2x", 8 * frame}, speed_case{"1/16x", frame}}) {
        SCOPED_TRACE(c.value);
        auto f = started();
        f->run(700);
        f->set_option("koopwind_speed", c.value);
        // The change takes the shown time's line from the frame it comes in.
        const std::uint64_t from16 = shown_after(700) * 16;
        for (int k = 1; k <= 200; k++) {
            f->run();
            const std::uint64_t shown = (from16 + std::uint64_t(k) * c.per_frame16) / 16;
            ASSERT_TRUE(lcd::same_screen(f->screen(), ref.after(shown), "frame " + std::to_string(700 + k)));
        }
    }

    auto f = started();
    f->set_option("koopwind_colours", "mono");
    f->run(300);
    EXPECT_TRUE(lcd::same_screen(f->screen(dev::colour_scheme::mono), ref.after(299 * frame), "in black on white"));
    EXPECT_EQ(f->problems, std::vector<std::string>{});
}

TEST(libretro_core, frames_in_rgb565_when_the_frontend_takes_no_xrgb8888)
{
    frontend f(core_path);
    f.take_xrgb8888 = false;
    f.options["koopwind_clock"] = "2000-01-01";
    ASSERT_TRUE(f.load());
    EXPECT_EQ(f.format, RETRO_PIXEL_FORMAT_RGB565);
    f.run(1000);
    EXPECT_TRUE(lcd::same_screen(f.screen(), native().after(999 * frame), "frame 1000 in RGB565"));
    EXPECT_EQ(f.problems, std::vector<std::string>{});
}

// A state saved at a moment, played on, then loaded: the frames after it are
// the first time's, to the pixel and to the sixteenth of a cycle of the shown
// time, whatever the show was doing.
TEST(libretro_core, a_state_loaded_plays_the_frames_that_followed_it)
{
    struct state_case {
        const char* what;
        std::function<void(frontend&)> to_the_moment;
    };
    const auto play = [](int n) { return [n](frontend& f) { f.run(n); }; };
    const state_case cases[] = {
        {"at power-on", [](frontend&) {}},
        {"after the first frame", play(1)},
        {"in the fans", play(1000)},
        {"in the honeycomb's pause", play(2400)},
        {"at the closing picture", play(5900)},
        {"a frame after a seek", [](frontend& f) { f.run(600); f.press(RETRO_DEVICE_ID_JOYPAD_LEFT); }},
        {"a seek while paused", [](frontend& f) {
             f.run(1700);
             f.press(RETRO_DEVICE_ID_JOYPAD_START);
             f.press(RETRO_DEVICE_ID_JOYPAD_R);
             f.run(5);
         }},
        {"paused", [](frontend& f) { f.run(1100); f.press(RETRO_DEVICE_ID_JOYPAD_START); f.run(5); }},
        {"paused after a step", [](frontend& f) {
             f.run(1100);
             f.press(RETRO_DEVICE_ID_JOYPAD_START);
             f.press(RETRO_DEVICE_ID_JOYPAD_SELECT);
         }},
        {"at 2x", [](frontend& f) { f.set_option("koopwind_speed", "2x"); f.run(900); }},
        {"at 1/2x, halfway through a cycle", [](frontend& f) { f.run(800); f.set_option("koopwind_speed", "1/2x"); f.run(53); }},
        {"at 1/2x from power-on, in the fans, a frame after half a cycle", [](frontend& f) {
             f.set_option("koopwind_speed", "1/2x");
             f.core.reset();
             f.run(2041);
         }},
        {"at 1/16x", [](frontend& f) { f.run(900); f.set_option("koopwind_speed", "1/16x"); f.run(37); }},
        {"with a key kept", [](frontend& f) { f.run(5600); f.press(RETRO_DEVICE_ID_JOYPAD_A); f.run(10); }},
        {"after the show ended on a key kept", [](frontend& f) { f.run(5600); f.press(RETRO_DEVICE_ID_JOYPAD_A); f.run(400); }},
    };
    // What the frames after the moment are: Start and Select on the way, and the
    // speed changed, so that the state's pause and pace are played on too.
    const auto after = [](frontend& f, int n) {
        return frames_of(f, n, [&f](int i) {
            f.pad = i == 40 || i == 80 ? 1u << RETRO_DEVICE_ID_JOYPAD_START : i == 60 ? 1u << RETRO_DEVICE_ID_JOYPAD_SELECT : 0;
            if (i == 100)
                f.set_option("koopwind_speed", "4x");
        });
    };
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = started();
        c.to_the_moment(*f);
        const std::vector<std::uint8_t> state = f->serialize();
        ASSERT_EQ(state.size(), 96u);
        const std::vector<played_frame> first = after(*f, 400);
        f->pad = 0;
        f->set_option("koopwind_speed", "1x");
        f->run(25);

        const auto same = [&](frontend& g, const char* how) {
            ASSERT_TRUE(g.unserialize(state)) << how;
            g.set_option("koopwind_speed", "1x");  // the option as it stood: the state's pace stands
            g.options_updated = false;
            const std::vector<played_frame> again = after(g, 400);
            for (std::size_t i = 0; i < first.size(); i++) {
                const std::string what = std::string(how) + ", frame " + std::to_string(i + 1);
                ASSERT_TRUE(lcd::same_screen(again[i].screen, first[i].screen, what));
                // To the sixteenth of a cycle of the shown time, and the keys, the
                // pause and the pace as well.
                ASSERT_EQ(again[i].state, first[i].state) << what;
            }
        };
        same(*f, "loaded where it was saved");
        f.reset();
        // Into a core that plays another clock's show: the state brings its own.
        f = started();
        f->set_option("koopwind_clock", "1990-01-01");
        f->core.reset();
        f->run(3000);
        same(*f, "loaded into another show");
        f.reset();
        f = std::make_unique<frontend>(core_path);
        ASSERT_TRUE(f->load());
        same(*f, "loaded before the first frame");
    }
}

// Rewinding as RetroArch does: a state saved every frame, then loaded one by
// one backwards, each followed by one frame, which is the frame that followed
// it (given the same buttons).
TEST(libretro_core, rewinding_steps_back_exactly)
{
    auto f = started();
    f->run(950);
    std::vector<std::vector<std::uint8_t>> states;
    std::vector<page> played;
    // A frame, with a seek on the way (pressed again when rewound through).
    const auto step = [&](int i) {
        if (i == 150)
            f->press(RETRO_DEVICE_ID_JOYPAD_RIGHT);
        else
            f->run();
    };
    states.push_back(f->serialize());
    for (int i = 0; i < 300; i++) {
        step(i);
        played.push_back(f->screen());
        states.push_back(f->serialize());
    }
    for (int i = 299; i >= 0; i--) {
        ASSERT_TRUE(f->unserialize(states[std::size_t(i)]));
        step(i);
        const std::string what = "rewound to frame " + std::to_string(951 + i);
        ASSERT_TRUE(lcd::same_screen(f->screen(), played[std::size_t(i)], what));
        ASSERT_EQ(f->serialize(), states[std::size_t(i) + 1]) << what;
    }
}

// A shown time less than a frame of its pace from power-on is not power-on: a
// frame at 1/16x and then 64x leave one in the state before the 64x frame,
// which L2 goes back to; and a state may hold any shown time on its pace's
// steps. Such a state is played from where it stands, as any other.
TEST(libretro_core, a_state_within_a_frame_of_its_pace_from_power_on_is_not_power_on)
{
    const auto shown16 = [](const std::vector<std::uint8_t>& s) { return retro_test::read_le(s.data() + 16, 8); };
    {
        auto f = started();
        f->set_option("koopwind_speed", "1/16x");
        f->core.reset();
        f->run(2);
        f->set_option("koopwind_speed", "64x");
        f->run();
        const page at_64x = f->screen();
        const std::uint64_t at_64x16 = shown16(f->serialize());
        f->press(RETRO_DEVICE_ID_JOYPAD_L2);
        const std::uint64_t back16 = shown16(f->serialize());
        EXPECT_EQ(back16, at_64x16 - 64 * 16 * frame) << "L2 after the first frame at 64x went back to "
                                                       << back16 / 16 << " cycles, not a frame of 64x back";
        f->press(RETRO_DEVICE_ID_JOYPAD_SELECT);
        EXPECT_EQ(shown16(f->serialize()), at_64x16) << "Select after L2 is not where the frame L2 undid stood";
        EXPECT_TRUE(lcd::same_screen(f->screen(), at_64x, "Select after L2: the frame at 64x again"));
    }
    // At 1x, 176 cycles into the show.
    const reference_show& ref = native();
    auto f = started();
    f->run(1);
    std::vector<std::uint8_t> state = f->serialize();
    state[17] = 0x0B;  // 2816 sixteenths
    ASSERT_TRUE(f->unserialize(state));
    EXPECT_EQ(f->serialize(), state) << "the state at 176 cycles is not written back as it was given";
    for (int k = 1; k <= 120; k++) {
        f->run();
        ASSERT_TRUE(lcd::same_screen(f->screen(), ref.after(176 + std::uint64_t(k) * frame),
                                     "frame " + std::to_string(k) + " after the state at 176 cycles"));
    }
}

// A state is outside input (frontends share them, download them and take them
// from netplay peers): one that the core could not have written is refused, and
// the show plays on as if it had not been offered.
TEST(libretro_core, a_state_not_of_this_core_is_refused_and_the_show_plays_on)
{
    const reference_show& ref = native();
    auto f = started();
    f->run(500);
    const std::vector<std::uint8_t> good = f->serialize();
    const auto changed = [&](std::size_t at, std::uint64_t value, int bytes = 1) {
        std::vector<std::uint8_t> s = good;
        for (int i = 0; i < bytes; i++)
            s[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
        return s;
    };
    const auto fresh = [&](std::uint8_t flags, std::uint64_t shown16, std::uint8_t keys) {
        std::vector<std::uint8_t> s = changed(5, flags);
        s[7] = keys;
        s[28] = keys ? 'q' : 0;
        for (int i = 0; i < 8; i++)
            s[16 + std::size_t(i)] = std::uint8_t(shown16 >> (8 * i));
        return s;
    };
    const std::uint64_t shown16 = retro_test::read_le(good.data() + 16, 8);
    // The show ended on Enter, with `keys` kept after it.
    const auto ended_with = [&](std::uint8_t keys) {
        std::vector<std::uint8_t> s = changed(16, ref.device.closing_cycles() << 4, 8);
        s[5] = 2;
        s[7] = keys;
        s[26] = 13;
        return s;
    };
    struct bad_case {
        const char* what;
        std::vector<std::uint8_t> state;
    };
    const bad_case cases[] = {
        {"an empty state", {}},
        {"a short state", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"another magic", changed(0, 'X')},
        {"another version", changed(4, 2)},
        {"an unknown flag", changed(5, 8)},
        {"a pace past 64x", changed(6, 7)},
        {"a pace under 1/16x", changed(6, std::uint8_t(-5))},
        {"65 keys", changed(7, 65)},
        {"a calendar clock of 2^63 - 1, whose time() overflows", changed(8, 0x7FFF'FFFF'FFFF'FFFF, 8)},
        {"a calendar clock before 1970", changed(8, ~std::uint64_t(0), 8)},
        {"a calendar clock past --clock's latest, 2^40", changed(8, (std::uint64_t(1) << 40) + 1, 8)},
        {"a shown time past the closing picture's key wait",
         changed(16, (ref.device.closing_cycles() + 1) << 4, 8)},
        {"a shown time of 2^64 - 16 sixteenths", changed(16, ~std::uint64_t(15), 8)},
        {"a shown time between two steps of the pace (a sixteenth of a cycle at 1x)", changed(16, shown16 + 1, 8)},
        {"a button held that the core never reads (B)", changed(24, 1u << RETRO_DEVICE_ID_JOYPAD_B, 2)},
        {"an end key without the end", changed(26, 'q')},
        {"byte 27 not 0", changed(27, 1)},
        {"a key past the count of keys", changed(28, 'q')},
        {"the last byte not 0", changed(95, 1)},
        {"a show not yet begun with time shown", fresh(4, 16, 0)},
        {"a show not yet begun with a key kept", fresh(4, 0, 1)},
        {"a show not yet begun, paused", fresh(4 | 1, 0, 0)},
        {"a show not yet begun that ended", fresh(4 | 2, 0, 0)},
        {"an ended show with 64 keys kept (the key that ended it came out of the 64 that fit)", ended_with(64)},
    };
    int n = 500;
    for (const bad_case& c : cases) {
        EXPECT_FALSE(f->unserialize(c.state)) << "a state with " << c.what << " was loaded";
        f->run();
        n++;
        ASSERT_TRUE(lcd::same_screen(f->screen(), ref.after(std::uint64_t(n - 1) * frame), c.what));
    }
    // The state the core wrote is still taken, and so is an ended show with
    // all it can keep.
    ASSERT_TRUE(f->unserialize(ended_with(63))) << "an ended show with 63 keys kept was refused";
    EXPECT_EQ(f->serialize(), ended_with(63)) << "an ended show with 63 keys kept is not written back as it was given";
    ASSERT_TRUE(f->unserialize(good)) << "the state the core wrote was refused";
}

// Reset plays the show from power-on; the game unloaded and loaded, the core
// deinitialised and initialised, and the shared object closed and opened again,
// many times over, each plays it from the start. A second copy of the core in
// the same process (as RetroArch's run-ahead loads one) plays beside the first.
TEST(libretro_core, reset_reload_and_two_copies_in_one_process)
{
    const reference_show& ref = native();
    const page first = ref.after(0);
    auto f = started();
    f->run(2000);
    f->core.reset();
    f->run();
    EXPECT_TRUE(lcd::same_screen(f->screen(), first, "the first frame after a reset"));
    f->run(899);
    EXPECT_TRUE(lcd::same_screen(f->screen(), ref.after(899 * frame), "frame 900 after a reset"));
    f->unload();
    ASSERT_TRUE(f->load());
    f->run();
    EXPECT_TRUE(lcd::same_screen(f->screen(), first, "the first frame after a reload"));
    f.reset();

    for (int i = 0; i < 40; i++) {
        auto g = started();
        g->run(i % 4 == 0 ? 1500 : 3);
        if (i % 4 == 0) {
            ASSERT_TRUE(lcd::same_screen(g->screen(), ref.after(1499 * frame), "frame 1500, load " + std::to_string(i)));
        }
        if (i % 3 == 0)
            g->unload();  // a frontend that unloads before it deinitialises
    }

    const std::filesystem::path copy = std::filesystem::temp_directory_path() / "koopwind_libretro_second_copy.so";
    std::filesystem::copy_file(core_path, copy, std::filesystem::copy_options::overwrite_existing);
    {
        auto a = started(0);
        auto b = started(1, copy.string(), {{"koopwind_speed", "2x"}});
        for (int n = 1; n <= 1200; n++) {
            a->run();
            b->run();
            ASSERT_TRUE(lcd::same_screen(a->screen(), ref.after(std::uint64_t(n - 1) * frame), "the first copy"));
            ASSERT_TRUE(lcd::same_screen(b->screen(), ref.after(std::uint64_t(2 * (n - 1)) * frame), "the second copy"));
        }
    }
    std::filesystem::remove(copy);
}

} // namespace

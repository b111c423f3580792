// koopwind_libretro: the show as a libretro core, for RetroArch and every other
// libretro frontend. It needs no content; each retro_run plays one frame of
// device time (libretro/show_thread.h) and hands the frontend the LCD in its
// colours, 128 x 64 at 60 frames a second, shown at 2:1.
//
// The player is the RetroPad: Start pauses and plays on, Select steps a frame
// while paused, Left and Right seek 5 seconds, L and R go to the previous and
// the next scene, and A is a key for the show (Enter), which ends the closing
// picture as a key did on the device. Every character key of the frontend's
// keyboard goes to the show as well. The device has no sound: the core hands the
// frontend a frame's silence each frame, so that a frontend that paces itself
// by its audio, or records it, has a steady stream of it.
//
// Savestates are 96 bytes (libretro/savestate.h): the show is deterministic, so
// a state is what it needs to be played again to the same moment, and loading
// one plays it there, exactly, which makes the frontend's rewind exact too.
#include <libretro.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/layout.h"
#include "libretro/core_options.h"
#include "libretro/savestate.h"
#include "libretro/show_thread.h"
#include "player/options.h"
#include "player/words.h"

namespace {

retro_environment_t environment;
retro_video_refresh_t video_refresh;
retro_audio_sample_batch_t audio_batch;
retro_input_poll_t input_poll;
retro_input_state_t input_state;
retro_log_printf_t log_printf;

constexpr unsigned width = dev::lcd_width, height = dev::lcd_height;
constexpr unsigned sample_rate = 48'000;
constexpr unsigned samples_a_frame = sample_rate / 60;
const std::int16_t silence[2 * samples_a_frame] = {};
constexpr unsigned message_frames = 180;
constexpr unsigned message_ms = 3000;
// The frames that L2 can go back through, a state each (96 bytes): ten seconds.
constexpr std::size_t frames_back = 600;
// The frontend's message interface: 1 or more takes messages with a duration,
// a priority and a kind (RetroArch shows them as its own notifications).
unsigned message_version = 0;
constexpr std::uint8_t enter = 13;

enum class pixel_format { xrgb8888, rgb565, rgb1555 };

// The RetroPad's buttons that the player takes, and what the frontend shows of
// them.
constexpr retro_input_descriptor pad_descriptors[] = {
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Pause, play on"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "One frame forward (paused)"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L2, "One frame back (pauses)"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "5 seconds back"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "5 seconds forward"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L, "Previous scene"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R, "Next scene"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "A key for the show (Enter): ends the closing picture"},
    {0, 0, 0, 0, nullptr},
};
constexpr std::uint16_t bit(unsigned id) { return std::uint16_t(1u << id); }
constexpr std::uint16_t pad_buttons = [] {
    std::uint16_t all = 0;
    for (const retro_input_descriptor& d : pad_descriptors)
        if (d.description)
            all |= bit(d.id);
    return all;
}();

void log(retro_log_level level, const char* format, ...)
{
    if (!log_printf)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_printf(level, "[koopwind] %s\n", text);
}

void tell(const std::string& text)
{
    if (!environment)
        return;
    if (message_version >= 1) {
        retro_message_ext e{text.c_str(), message_ms, 1, RETRO_LOG_INFO, RETRO_MESSAGE_TARGET_ALL,
                            RETRO_MESSAGE_TYPE_NOTIFICATION, -1};
        if (environment(RETRO_ENVIRONMENT_SET_MESSAGE_EXT, &e))
            return;
    }
    const retro_message m{text.c_str(), message_frames};
    environment(RETRO_ENVIRONMENT_SET_MESSAGE, const_cast<retro_message*>(&m));
}

// A key of the frontend's keyboard as the show's character code: the printable
// characters as typed, Enter, Esc, Backspace, Tab and Delete by their codes,
// and Ctrl with a letter as the control codes 1 to 26, as the window takes them.
int key_code(unsigned keycode, std::uint32_t character, std::uint16_t modifiers)
{
    if (modifiers & RETROKMOD_CTRL)
        return keycode >= RETROK_a && keycode <= RETROK_z ? int(keycode - RETROK_a + 1) : -1;
    if ((character >= 32 && character < 127) || (character >= 160 && character <= 255))
        return int(character);
    switch (keycode) {
    case RETROK_RETURN:
    case RETROK_KP_ENTER: return enter;
    case RETROK_ESCAPE: return 27;
    case RETROK_BACKSPACE: return 8;
    case RETROK_TAB: return 9;
    case RETROK_DELETE: return 127;
    default: return -1;
    }
}

struct core {
    std::unique_ptr<libretro::show_thread> show;
    libretro::core_settings settings;
    bool paused = false;      // by Start: no device time passes
    std::uint16_t held = 0;   // the RetroPad's buttons down at the last frame
    bool told_end = false;
    bool told_failure = false;
    pixel_format format = pixel_format::xrgb8888;
    std::uint32_t frame32[width * height] = {};
    std::uint16_t frame16[width * height] = {};
    bool frame_stale = true;
    // The state before each frame played, the last one last, for L2.
    std::deque<libretro::show_state> played;

    // Keys typed on the frontend's keyboard, for the next frame; the frontend
    // may call its keyboard callback from a thread of its own.
    std::mutex typed_mutex;
    std::vector<std::uint8_t> typed;

    void new_show(std::int64_t calendar, int pace)
    {
        show.reset();
        show = std::make_unique<libretro::show_thread>(calendar, pace);
        played.clear();
        paused = false;
        told_end = told_failure = false;
        frame_stale = true;
    }

    // The host's clock is held to the calendar clocks that --clock takes, as a
    // state's is (a host set before 1970 plays the show of 1970).
    void start_show()
    {
        const std::int64_t now = std::clamp<std::int64_t>(std::time(nullptr), 0, player::latest_clock);
        new_show(settings.clock.value_or(now), settings.pace);
    }

    // The length of the show of a state's calendar clock, kept for the last one
    // asked: a rewind loads a state of the same clock each frame.
    std::uint64_t show_length(std::int64_t calendar)
    {
        if (!length || length->first != calendar)
            length = {calendar, libretro::show_length(calendar)};
        return length->second;
    }
    std::optional<std::pair<std::int64_t, std::uint64_t>> length;

    std::string shown_at() const
    {
        show->map_scenes();
        const dev::player_view& v = show->view();
        const std::uint64_t at = show->shown_cycles();
        return player::format_time(at) + (v.scene_count ? std::string("  ") + v.scenes[v.scene_of(at)].name : "");
    }

    void convert(const std::uint8_t* page)
    {
        const dev::lcd_palette colours = dev::palette_of(settings.colours);
        std::uint32_t c32[2];
        std::uint16_t c16[2];
        for (int i = 0; i < 2; i++) {
            const dev::rgb c = i ? colours.ink : colours.ground;
            c32[i] = std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
            c16[i] = format == pixel_format::rgb565 ? std::uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3)
                                                    : std::uint16_t((c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3);
        }
        for (unsigned y = 0; y < height; y++)
            for (unsigned x = 0; x < width; x++) {
                const int ink = page ? dev::screen_pixel(page, int(x), int(y)) : 0;
                frame32[y * width + x] = c32[ink];
                frame16[y * width + x] = c16[ink];
            }
    }

    void output_frame()
    {
        if (show->take_page_change() || frame_stale) {
            convert(show->page());
            frame_stale = false;
        }
        if (format == pixel_format::xrgb8888)
            video_refresh(frame32, width, height, width * sizeof frame32[0]);
        else
            video_refresh(frame16, width, height, width * sizeof frame16[0]);
        audio_batch(silence, samples_a_frame);
    }

    // What the player did, in the frontend's messages.
    void tell_reports()
    {
        for (const dev::report& r : show->take_reports()) {
            if (r.what == dev::report::kind::key_kept)
                tell("key " + player::key_name(r.key) + " kept: it ends the closing picture");
            else
                tell(player::notice(r));
        }
        if (show->ended() && !told_end) {
            told_end = true;
            tell("the show ended on key " + player::key_name(show->result()));
            environment(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
        }
        if (!show->failure().empty() && !told_failure) {
            told_failure = true;
            log(RETRO_LOG_ERROR, "the show stopped: %s", show->failure().c_str());
            tell("the show stopped: " + show->failure());
        }
    }

    // L2: paused, the show as it stood before the last frame played: that
    // frame's state, played again to its moment, so that Select after it shows
    // the very frame it showed before.
    void frame_back()
    {
        const bool was_paused = paused;
        paused = true;
        if (!was_paused)
            tell("paused at " + shown_at() + " (Start plays on, Select a frame)");
        if (played.empty())
            return;
        const libretro::show_state s = played.back();
        played.pop_back();
        show->restore(s);
        show->take_reports();  // the restore's own seek
        frame_stale = true;
        tell("frame at " + player::format_time(show->shown_cycles(), 2));
    }

    void run_frame()
    {
        bool updated = false;
        dev::event_list events;
        if (environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) {
            const libretro::core_settings before = settings;
            settings = libretro::read_options(environment);
            frame_stale |= settings.colours != before.colours;
            for (int p = show->pace(); p < settings.pace; p++)
                events.ask(dev::request::faster);
            for (int p = show->pace(); p > settings.pace; p--)
                events.ask(dev::request::slower);
        }

        input_poll();
        std::uint16_t down = 0;
        for (const retro_input_descriptor& d : pad_descriptors)
            if (d.description && input_state(0, RETRO_DEVICE_JOYPAD, 0, d.id))
                down |= bit(d.id);
        const std::uint16_t pressed = down & ~held;
        held = down;

        // What changes the shown time's line (a seek, a speed change) plays a
        // frame on from where it put it, paused or not.
        const auto ask = [&](unsigned id, dev::request r) {
            if (pressed & bit(id))
                events.ask(r);
        };
        ask(RETRO_DEVICE_ID_JOYPAD_LEFT, dev::request::back);
        ask(RETRO_DEVICE_ID_JOYPAD_RIGHT, dev::request::forward);
        ask(RETRO_DEVICE_ID_JOYPAD_L, dev::request::previous_scene);
        ask(RETRO_DEVICE_ID_JOYPAD_R, dev::request::next_scene);
        const bool acts = !events.empty();
        {
            std::lock_guard lock(typed_mutex);
            for (const std::uint8_t k : typed)
                events.key(k);
            typed.clear();
        }
        if (pressed & bit(RETRO_DEVICE_ID_JOYPAD_A))
            events.key(enter);

        if (pressed & bit(RETRO_DEVICE_ID_JOYPAD_START) && show->begun() && !show->finished()) {
            paused = !paused;
            tell(paused ? "paused at " + shown_at() + " (Start plays on, Select a frame)"
                        : "playing at " + player::format_speed(std::ldexp(1.0, show->pace())));
        }
        const bool step = paused && (pressed & bit(RETRO_DEVICE_ID_JOYPAD_SELECT));
        if (pressed & bit(RETRO_DEVICE_ID_JOYPAD_L2) && show->begun() && !show->finished() && events.empty()) {
            frame_back();
            tell_reports();
            output_frame();
            return;
        }

        show->deliver(events);
        if (!paused || acts || step) {
            if (show->begun()) {
                played.push_back(show->state());
                if (played.size() > frames_back)
                    played.pop_front();
            }
            show->advance();
        }
        tell_reports();
        output_frame();
    }
};

std::unique_ptr<core> the_core;

void RETRO_CALLCONV on_key(bool down, unsigned keycode, std::uint32_t character, std::uint16_t modifiers)
{
    if (!down || !the_core)
        return;
    const int code = key_code(keycode, character, modifiers);
    std::lock_guard lock(the_core->typed_mutex);
    if (code >= 0 && the_core->typed.size() < std::size_t(dev::event_list::capacity))
        the_core->typed.push_back(std::uint8_t(code));
}

bool set_pixel_format(pixel_format f)
{
    retro_pixel_format rf = f == pixel_format::xrgb8888 ? RETRO_PIXEL_FORMAT_XRGB8888
                            : f == pixel_format::rgb565 ? RETRO_PIXEL_FORMAT_RGB565
                                                        : RETRO_PIXEL_FORMAT_0RGB1555;
    return f == pixel_format::rgb1555 || environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &rf);
}

} // namespace

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t cb)
{
    environment = cb;
    bool no_game = true;
    cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    retro_log_callback logging{};
    log_printf = cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) ? logging.log : nullptr;
    libretro::declare_options(cb);
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { video_refresh = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { audio_batch = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { input_poll = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { input_state = cb; }

RETRO_API void retro_init(void) { the_core = std::make_unique<core>(); }

RETRO_API void retro_deinit(void) { the_core.reset(); }

RETRO_API void retro_get_system_info(retro_system_info* info)
{
    *info = {};
    info->library_name = "Koopwind";
    info->library_version = KOOPWIND_VERSION;
    info->valid_extensions = "";
    info->need_fullpath = false;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info)
{
    *info = {};
    info->geometry = {width, height, width, height, 2.0f};
    info->timing = {60.0, double(sample_rate)};
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_reset(void)
{
    if (the_core && the_core->show) {
        try {
            the_core->settings = libretro::read_options(environment);
            the_core->start_show();
        } catch (const std::exception& e) {
            log(RETRO_LOG_ERROR, "could not start the show again: %s", e.what());
        }
    }
}

RETRO_API void retro_run(void)
{
    if (!the_core || !the_core->show)
        return;
    try {
        the_core->run_frame();
    } catch (const std::exception& e) {
        // Nothing may pass into the frontend's C; the frame is the one before.
        log(RETRO_LOG_ERROR, "a frame failed: %s", e.what());
    }
}

RETRO_API size_t retro_serialize_size(void) { return libretro::savestate_size; }

RETRO_API bool retro_serialize(void* data, size_t size)
{
    if (!the_core || !the_core->show || !data || size < libretro::savestate_size)
        return false;
    const libretro::savestate s{the_core->show->state(), the_core->paused, the_core->held};
    libretro::write_savestate(s, static_cast<std::uint8_t*>(data));
    return true;
}

RETRO_API bool retro_unserialize(const void* data, size_t size)
{
    if (!the_core || !the_core->show)
        return false;
    const std::optional<libretro::savestate> s = libretro::read_savestate(static_cast<const std::uint8_t*>(data), size);
    // Buttons that the core never reads were never held.
    if (!s || (s->buttons & ~pad_buttons))
        return false;
    core& c = *the_core;
    try {
        // The shown time lies within the show of the state's clock, at its end
        // when the show ended.
        const std::uint64_t end16 = c.show_length(s->show.calendar) << libretro::sub_bits;
        if (s->show.shown16 > end16 || (s->show.ended && s->show.shown16 != end16))
            return false;
        if (!s->show.begun || c.show->finished() || c.show->calendar() != s->show.calendar)
            c.new_show(s->show.calendar, s->show.pace);
        if (s->show.begun)
            c.show->restore(s->show);
    } catch (const std::exception& e) {
        log(RETRO_LOG_ERROR, "could not load the state: %s", e.what());
        return false;
    }
    c.show->take_reports();  // the restore's own seek
    c.played.clear();        // the frames before it are another show's
    c.paused = s->paused;
    c.held = s->buttons;
    c.frame_stale = true;
    return true;
}

RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

RETRO_API bool retro_load_game(const retro_game_info*)
{
    if (!the_core)
        return false;
    core& c = *the_core;
    c.format = set_pixel_format(pixel_format::xrgb8888) ? pixel_format::xrgb8888
               : set_pixel_format(pixel_format::rgb565) ? pixel_format::rgb565
                                                        : pixel_format::rgb1555;
    environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(pad_descriptors));
    if (!environment(RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION, &message_version))
        message_version = 0;
    retro_keyboard_callback keyboard{on_key};
    environment(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
    c.settings = libretro::read_options(environment);
    c.held = 0;
    try {
        c.start_show();
    } catch (const std::exception& e) {
        log(RETRO_LOG_ERROR, "could not start the show: %s", e.what());
        return false;
    }
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game(void)
{
    if (the_core)
        the_core->show.reset();
}

RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }
RETRO_API void* retro_get_memory_data(unsigned) { return nullptr; }
RETRO_API size_t retro_get_memory_size(unsigned) { return 0; }

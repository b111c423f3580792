// A small libretro frontend for the tests and the benchmark: loads a core with
// dlopen, answers its environment calls as RetroArch does (the options it holds,
// the pixel formats it takes, messages, shutdown), holds the RetroPad's buttons
// that a test presses, and keeps the last frame. Two can run at once, each with
// its own copy of the core (the same file loaded twice is one copy), as
// RetroArch's run-ahead does with a second instance.
//
// Beside it, the native show that the frames are compared with: the machine
// played with the same calendar clock on a clock that jumps to each deadline,
// and the page it presented at each wait of the pacing.
#pragma once

#include <dlfcn.h>
#include <libretro.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/host.h"
#include "device/layout.h"
#include "device/lcd_image.h"
#include "device/player.h"
#include "show/show.h"

namespace retro_test {

// One frame of device time, in cycles, as the core plays it.
inline constexpr std::uint64_t frame = dev::cost::cycles_per_second / 60;

// The calendar clock that the core's option "2000-01-01" stands for.
inline constexpr std::int64_t y2000 = 946'684'800;

// A little-endian field of a savestate.
inline std::uint64_t read_le(const std::uint8_t* at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= std::uint64_t(at[i]) << (8 * i);
    return v;
}

// ---- The core's API, found by name in a loaded copy --------------------------

struct core_api {
    void* handle = nullptr;
#define KOOPWIND_RETRO_FUNCTION(name) decltype(&::retro_##name) name = nullptr;
#define KOOPWIND_RETRO_FUNCTIONS(F)                                                                               \
    F(api_version) F(set_environment) F(set_video_refresh) F(set_audio_sample) F(set_audio_sample_batch)       \
    F(set_input_poll) F(set_input_state) F(init) F(deinit) F(get_system_info) F(get_system_av_info) F(reset) \
    F(run) F(serialize_size) F(serialize) F(unserialize) F(load_game) F(unload_game)
    KOOPWIND_RETRO_FUNCTIONS(KOOPWIND_RETRO_FUNCTION)
#undef KOOPWIND_RETRO_FUNCTION

    explicit core_api(const std::string& path)
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(std::string("dlopen: ") + dlerror());
#define KOOPWIND_RETRO_FUNCTION(name)                                                         \
    name = reinterpret_cast<decltype(name)>(dlsym(handle, "retro_" #name));                   \
    if (!name) {                                                                              \
        dlclose(handle);                                                                      \
        throw std::runtime_error(path + " has no retro_" #name);                              \
    }
        KOOPWIND_RETRO_FUNCTIONS(KOOPWIND_RETRO_FUNCTION)
#undef KOOPWIND_RETRO_FUNCTION
    }
    ~core_api() { dlclose(handle); }
    core_api(const core_api&) = delete;
    core_api& operator=(const core_api&) = delete;
};
#undef KOOPWIND_RETRO_FUNCTIONS

// ---- The frontend ----------------------------------------------------------------

class frontend;
inline frontend* slots[2] = {nullptr, nullptr};

struct declared_option {
    std::string default_value;
    std::vector<std::string> values;
};

class frontend {
public:
    // Loads the core at `path` and initialises it (retro_set_environment, then
    // retro_init), as frontend number `slot` (0 or 1) of the process.
    explicit frontend(const std::string& path, int slot = 0, unsigned options_version = 2)
        : options_version(options_version), slot_(slot), core(path)
    {
        if (slots[slot])
            throw std::logic_error("frontend slot taken");
        slots[slot] = this;
        if (slot == 0)
            bind<0>();
        else
            bind<1>();
        core.init();
    }

    ~frontend()
    {
        if (loaded)
            core.unload_game();
        core.deinit();
        slots[slot_] = nullptr;
    }

    frontend(const frontend&) = delete;
    frontend& operator=(const frontend&) = delete;

    bool load()
    {
        loaded = core.load_game(nullptr);
        return loaded;
    }
    void unload()
    {
        core.unload_game();
        loaded = false;
    }

    // Sets an option as the frontend's menu does.
    void set_option(const std::string& key, const std::string& value)
    {
        options[key] = value;
        options_updated = true;
    }

    void run(int frames = 1)
    {
        for (int i = 0; i < frames; i++)
            core.run();
    }
    // Presses a RetroPad button for one frame.
    void press(unsigned id)
    {
        pad |= std::uint16_t(1u << id);
        core.run();
        pad &= std::uint16_t(~(1u << id));
    }
    // Types a key on the keyboard, as the frontend tells the core before a frame.
    void type(unsigned keycode, std::uint32_t character, std::uint16_t modifiers = 0)
    {
        if (!keyboard)
            throw std::logic_error("the core set no keyboard callback");
        keyboard(true, keycode, character, modifiers);
        keyboard(false, keycode, character, modifiers);
    }

    std::vector<std::uint8_t> serialize()
    {
        std::vector<std::uint8_t> s(core.serialize_size());
        if (!core.serialize(s.data(), s.size()))
            s.clear();
        return s;
    }
    bool unserialize(const std::vector<std::uint8_t>& s) { return core.unserialize(s.data(), s.size()); }

    // The last frame as display memory: each pixel ink or ground of `colours`.
    // A pixel of any other colour is a problem.
    std::vector<std::uint8_t> screen(dev::colour_scheme colours = dev::colour_scheme::lcd)
    {
        std::vector<std::uint8_t> page(dev::page_bytes, 0);
        if (frame_width != dev::lcd_width || frame_height != dev::lcd_height) {
            problems.push_back("the last frame is " + std::to_string(frame_width) + " x " + std::to_string(frame_height));
            return page;
        }
        const dev::lcd_palette p = dev::palette_of(colours);
        const std::uint32_t ink = raw(p.ink), ground = raw(p.ground);
        for (int y = 0; y < dev::lcd_height; y++)
            for (int x = 0; x < dev::lcd_width; x++) {
                const std::uint32_t c = pixels[std::size_t(y * dev::lcd_width + x)];
                if (c != ink && c != ground) {
                    problems.push_back("pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                                       std::to_string(c) + ", neither ink nor ground");
                    return page;
                }
                if (c == ink) {
                    const int X = dev::lcd_width - 1 - x, Y = dev::lcd_height - 1 - y;
                    page[dev::pixel_offset(std::uint16_t(X), std::uint16_t(Y))] |= dev::pixel_mask(std::uint16_t(X));
                }
            }
        return page;
    }

    bool said(const std::string& part) const
    {
        for (const std::string& m : messages)
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }

    // What the frontend answers and holds.
    unsigned options_version;
    bool take_xrgb8888 = true, take_rgb565 = true;
    bool keep_frames = true;  // off: a frame is only counted (for the benchmark)
    std::map<std::string, std::string> options;
    bool options_updated = false;
    unsigned message_version = 0;  // the message interface it has (1: SET_MESSAGE_EXT)
    std::uint16_t pad = 0;

    // What the core told it.
    bool no_game = false;
    std::map<std::string, declared_option> declared;
    bool declared_v2 = false;
    retro_pixel_format format = RETRO_PIXEL_FORMAT_0RGB1555;
    retro_keyboard_event_t keyboard = nullptr;
    int input_descriptors = 0;
    std::vector<std::string> messages;
    int ext_messages = 0;  // ...of them by SET_MESSAGE_EXT
    bool shutdown = false;
    std::vector<std::uint32_t> pixels;  // the last frame, one value a pixel in `format`
    unsigned frame_width = 0, frame_height = 0;
    std::size_t frames = 0, duplicated = 0, audio_frames = 0;
    std::vector<std::string> problems;

private:
    template <int slot>
    void bind()
    {
        core.set_environment([](unsigned cmd, void* data) { return slots[slot]->environment(cmd, data); });
        core.set_video_refresh([](const void* data, unsigned w, unsigned h, std::size_t pitch) {
            slots[slot]->video(data, w, h, pitch);
        });
        core.set_audio_sample([](std::int16_t, std::int16_t) { slots[slot]->audio_frames++; });
        core.set_audio_sample_batch([](const std::int16_t* data, std::size_t n) {
            for (std::size_t i = 0; i < 2 * n; i++)
                if (data[i])
                    slots[slot]->problems.push_back("a sample that is not silence");
            slots[slot]->audio_frames += n;
            return n;
        });
        core.set_input_poll([] {});
        core.set_input_state([](unsigned port, unsigned device, unsigned, unsigned id) -> std::int16_t {
            return port == 0 && device == RETRO_DEVICE_JOYPAD && id < 16 ? (slots[slot]->pad >> id) & 1 : 0;
        });
    }

    std::uint32_t raw(dev::rgb c) const
    {
        switch (format) {
        case RETRO_PIXEL_FORMAT_XRGB8888: return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
        case RETRO_PIXEL_FORMAT_RGB565: return std::uint32_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3);
        default: return std::uint32_t((c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3);
        }
    }

    static void log(retro_log_level, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
    }

    bool environment(unsigned cmd, void* data)
    {
        switch (cmd) {
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME: no_game = *static_cast<const bool*>(data); return true;
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE: static_cast<retro_log_callback*>(data)->log = log; return true;
        case RETRO_ENVIRONMENT_GET_CAN_DUPE: *static_cast<bool*>(data) = true; return true;
        case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION: *static_cast<unsigned*>(data) = options_version; return true;
        case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
            if (options_version < 2)
                problems.push_back("core options v2 declared to a frontend of version " + std::to_string(options_version));
            declared_v2 = true;
            for (const retro_core_option_v2_definition* d = static_cast<const retro_core_options_v2*>(data)->definitions;
                 d->key; d++) {
                declared_option& o = declared[d->key];
                o.default_value = d->default_value ? d->default_value : "";
                for (const retro_core_option_value* v = d->values; v->value; v++)
                    o.values.push_back(v->value);
            }
            return true;
        }
        case RETRO_ENVIRONMENT_SET_VARIABLES:
            for (const retro_variable* v = static_cast<const retro_variable*>(data); v->key; v++) {
                // "Description; default|other|..."
                const std::string text = v->value;
                std::string list = text.substr(text.find("; ") + 2);
                declared_option& o = declared[v->key];
                for (std::size_t at = 0;;) {
                    const std::size_t bar = list.find('|', at);
                    o.values.push_back(list.substr(at, bar - at));
                    if (bar == std::string::npos)
                        break;
                    at = bar + 1;
                }
                o.default_value = o.values.front();
            }
            return true;
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto* v = static_cast<retro_variable*>(data);
            const auto set = options.find(v->key);
            const auto known = declared.find(v->key);
            v->value = set != options.end()     ? set->second.c_str()
                       : known != declared.end() ? known->second.default_value.c_str()
                                                 : nullptr;
            return v->value != nullptr;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            *static_cast<bool*>(data) = options_updated;
            options_updated = false;
            return true;
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
            const auto f = *static_cast<const retro_pixel_format*>(data);
            if ((f == RETRO_PIXEL_FORMAT_XRGB8888 && !take_xrgb8888) || (f == RETRO_PIXEL_FORMAT_RGB565 && !take_rgb565))
                return false;
            format = f;
            return true;
        }
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
            input_descriptors = 0;
            for (const auto* d = static_cast<const retro_input_descriptor*>(data); d->description; d++)
                input_descriptors++;
            return true;
        case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
            keyboard = static_cast<const retro_keyboard_callback*>(data)->callback;
            return true;
        case RETRO_ENVIRONMENT_SET_MESSAGE: messages.push_back(static_cast<const retro_message*>(data)->msg); return true;
        case RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION:
            *static_cast<unsigned*>(data) = message_version;
            return message_version > 0;
        case RETRO_ENVIRONMENT_SET_MESSAGE_EXT: {
            const auto* m = static_cast<const retro_message_ext*>(data);
            if (!message_version || m->duration < 1000 || m->type != RETRO_MESSAGE_TYPE_NOTIFICATION)
                problems.push_back("a message the frontend cannot show as a notice: " + std::string(m->msg));
            messages.push_back(m->msg);
            ext_messages++;
            return true;
        }
        case RETRO_ENVIRONMENT_SHUTDOWN: shutdown = true; return true;
        default: return false;
        }
    }

    void video(const void* data, unsigned w, unsigned h, std::size_t pitch)
    {
        frames++;
        if (!data) {
            duplicated++;
            return;
        }
        if (!keep_frames)
            return;
        frame_width = w;
        frame_height = h;
        pixels.assign(std::size_t(w) * h, 0);
        const bool wide = format == RETRO_PIXEL_FORMAT_XRGB8888;
        for (unsigned y = 0; y < h; y++) {
            const auto* row = static_cast<const std::uint8_t*>(data) + y * pitch;
            for (unsigned x = 0; x < w; x++) {
                std::uint32_t v = 0;
                std::memcpy(&v, row + x * (wide ? 4 : 2), wide ? 4 : 2);
                pixels[y * w + x] = wide ? v & 0xFFFFFF : v;
            }
        }
    }

    bool loaded = false;
    int slot_;

public:
    core_api core;  // last, so that it is unloaded after the frontend is done with it
};

// ---- The native show --------------------------------------------------------------

// The show played natively, paced on a clock that jumps to each deadline: at
// each wait of the pacing, the device time it stands at and the page presented.
class reference_show {
public:
    explicit reference_show(std::int64_t calendar)
    {
        class recording_host final : public dev::host {
        public:
            explicit recording_host(reference_show& r) : ref(r) {}
            std::int64_t now_ns() override { return now; }
            void present(const std::uint8_t* page) override { shown.assign(page, page + dev::page_bytes); }
            bool keys_can_come() const override { return true; }
            bool watched() const override { return true; }
            void wait(std::int64_t deadline, const dev::player_view& v, dev::event_list& out) override
            {
                ref.waits.push_back({v.device_cycles, shown});
                if (deadline < 0)
                    out.end(dev::end_reason::quit);  // the final key wait: all is seen
                else
                    now = std::max(now, deadline);
            }

        private:
            reference_show& ref;
            std::int64_t now = 0;
            std::vector<std::uint8_t> shown = std::vector<std::uint8_t>(dev::page_bytes, 0);
        } host(*this);
        dev::player_settings settings;
        settings.power.calendar = calendar;
        device.start(&host, settings, show::program);
        try {
            device.run(show::program);
        } catch (const dev::show_ended&) {
        }
        device.power_off();
    }

    // Display memory as the pacing shows it once the shown time has passed
    // `cycles`: the page of the first wait past it (the last page after the last).
    const std::vector<std::uint8_t>& after(std::uint64_t cycles) const
    {
        for (const auto& [at, page] : waits)
            if (at > cycles)
                return page;
        return waits.back().page;
    }

    const char* scene_at(std::uint64_t cycles) const { return device.scene_at(device.scene_of(cycles)).name; }

    struct seen {
        std::uint64_t at;
        std::vector<std::uint8_t> page;
    };
    std::vector<seen> waits;
    dev::player device;  // started: its map of the scenes and the player's targets
};

} // namespace retro_test

// libFuzzer target: arbitrary bytes offered to the libretro core as a savestate
// (retro_unserialize), in a core that has played a while. An input as long as a
// state is offered as it is; a shorter one is taken as changes to one of the
// states that the core wrote at a few moments of the show (the first byte
// chooses the state, each pair after it an offset and a value), which keeps the
// fuzzer near the states that frontends really hold. Whatever the bytes: no
// crash, no undefined behaviour and nothing read outside them (the sanitizers);
// a state refused leaves the core as it was (it writes the same state after);
// a state taken is written back as it was given, and the show plays on from it
// without failing.
#include <libretro.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The frontend: the clock of 2000-01-01, a speed it may change, the RetroPad's
// buttons of the next frame; frames and sound are taken and dropped.
const char* speed = "1x";
bool speed_changed = false;
std::uint16_t pad = 0;
bool failed = false;  // the core logged an error

void log(retro_log_level level, const char* format, ...)
{
    if (level < RETRO_LOG_ERROR)
        return;
    failed = true;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

bool environment(unsigned cmd, void* data)
{
    switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE: static_cast<retro_log_callback*>(data)->log = log; return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto* v = static_cast<retro_variable*>(data);
        v->value = std::strcmp(v->key, "koopwind_clock") == 0   ? "2000-01-01"
                   : std::strcmp(v->key, "koopwind_speed") == 0 ? speed
                                                                : nullptr;
        return v->value != nullptr;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool*>(data) = speed_changed;
        speed_changed = false;
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
    case RETRO_ENVIRONMENT_SHUTDOWN:
    case RETRO_ENVIRONMENT_SET_MESSAGE: return true;
    default: return false;
    }
}

void run(int frames, std::uint16_t buttons = 0)
{
    for (int i = 0; i < frames; i++) {
        pad = i == 0 ? buttons : 0;
        retro_run();
    }
    pad = 0;
}

void set_speed(const char* s)
{
    speed = s;
    speed_changed = true;
}

std::vector<std::uint8_t> serialized()
{
    std::vector<std::uint8_t> s(retro_serialize_size());
    require(retro_serialize(s.data(), s.size()), "the core wrote no state");
    return s;
}

constexpr std::uint16_t button(unsigned id) { return std::uint16_t(1u << id); }

// The states the core wrote along the show, the last the one it stands at
// between inputs.
std::vector<std::vector<std::uint8_t>> states;

void start()
{
    retro_set_environment(environment);
    retro_set_video_refresh([](const void*, unsigned, unsigned, std::size_t) {});
    retro_set_audio_sample([](std::int16_t, std::int16_t) {});
    retro_set_audio_sample_batch([](const std::int16_t*, std::size_t n) { return n; });
    retro_set_input_poll([] {});
    retro_set_input_state([](unsigned port, unsigned device, unsigned, unsigned id) -> std::int16_t {
        return port == 0 && device == RETRO_DEVICE_JOYPAD && id < 16 ? (pad >> id) & 1 : 0;
    });
    retro_init();
    require(retro_load_game(nullptr), "the core loaded no show");
    states.push_back(serialized());  // at power-on
    run(1);
    states.push_back(serialized());
    run(900);
    set_speed("1/16x");
    run(37);
    states.push_back(serialized());  // between two cycles
    set_speed("64x");
    run(30);
    states.push_back(serialized());
    set_speed("1x");
    run(1, button(RETRO_DEVICE_ID_JOYPAD_START));
    run(1, button(RETRO_DEVICE_ID_JOYPAD_SELECT));
    states.push_back(serialized());  // paused after a step
    run(1, button(RETRO_DEVICE_ID_JOYPAD_START));
    run(5000);
    run(1, button(RETRO_DEVICE_ID_JOYPAD_A));
    run(3);
    states.push_back(serialized());  // a key kept before the closing picture
    run(1, button(RETRO_DEVICE_ID_JOYPAD_A));
    run(1200);
    states.push_back(serialized());  // the show ended on its key
    retro_reset();
    run(500);
    states.push_back(serialized());
    require(!failed, "the show failed while the states were made");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (states.empty())
        start();
    const std::size_t state_size = retro_serialize_size();
    std::vector<std::uint8_t> offered;
    if (size >= state_size) {
        offered.assign(data, data + size);
    } else if (size > 0) {
        offered = states[data[0] % states.size()];
        for (std::size_t i = 1; i + 1 < size; i += 2)
            offered[data[i] % state_size] = data[i + 1];
    }
    const std::vector<std::uint8_t> before = serialized();
    if (!retro_unserialize(offered.data(), offered.size())) {
        require(serialized() == before, "a state refused changed the show");
        return 0;
    }
    const std::vector<std::uint8_t> taken = serialized();
    require(std::memcmp(taken.data(), offered.data(), state_size) == 0, "a state taken is not written back as it was given");
    run(3);
    require(!failed, "the show failed after a state was taken");
    // Back to where the core stood, for the next input.
    require(retro_unserialize(states.back().data(), state_size), "the core refused its own state");
    return 0;
}

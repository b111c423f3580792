#include "libretro/savestate.h"

#include <algorithm>
#include <cstring>

#include "device/keyboard.h"
#include "player/options.h"

namespace libretro {
namespace {

constexpr char magic[4] = {'K', 'W', 's', 't'};
constexpr std::uint8_t version = 1;
constexpr std::uint8_t flag_paused = 1, flag_ended = 2, flag_fresh = 4;
constexpr std::size_t keys_at = 28;
static_assert(keys_at + dev::key_buffer::size + 4 == savestate_size, "the keys fill the layout");

// Lowest byte first: 0x0102 in two bytes is stored as 02 01.
void put(std::uint8_t* at, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        at[i] = std::uint8_t(v >> (8 * i));
}

std::uint64_t get(const std::uint8_t* at, int bytes)
{
    std::uint64_t v = 0;
    // Widened before the shift, since the upper bytes move by up to 56 bits, more than an int
    // holds.
    for (int i = 0; i < bytes; i++)
        v |= std::uint64_t(at[i]) << (8 * i);
    return v;
}

} // namespace

void write_savestate(const savestate& s, std::uint8_t* out)
{
    // Zeroes the unused key slots and the gaps, so equal states give equal bytes.
    std::memset(out, 0, savestate_size);
    std::memcpy(out, magic, sizeof magic);
    out[4] = version;
    // The third flag is the inverse of `begun`; paused and ended together give 3.
    out[5] = std::uint8_t((s.paused ? flag_paused : 0) | (s.show.ended ? flag_ended : 0) | (s.show.begun ? 0 : flag_fresh));
    out[6] = std::uint8_t(std::int8_t(s.show.pace));
    // Keys beyond the buffer's size are dropped from the back, keeping those taken first.
    const std::size_t keys = std::min<std::size_t>(s.show.keys.size(), dev::key_buffer::size);
    out[7] = std::uint8_t(keys);
    put(out + 8, std::uint64_t(s.show.calendar), 8);
    put(out + 16, s.show.shown16, 8);
    put(out + 24, s.buttons, 2);
    out[26] = s.show.ended ? s.show.end_key : 0;
    std::copy_n(s.show.keys.begin(), keys, out + keys_at);
}

// Every field is held to what the core itself writes: a state is outside input
// (frontends share states, download them and take them from netplay peers), and
// a value the options could never have made is refused rather than played.
std::optional<savestate> read_savestate(const std::uint8_t* data, std::size_t size)
{
    if (!data || size < savestate_size || std::memcmp(data, magic, sizeof magic) != 0 || data[4] != version)
        return std::nullopt;
    const int flags = data[5];
    const int pace = std::int8_t(data[6]);
    const std::size_t keys = data[7];
    const std::int64_t calendar = std::int64_t(get(data + 8, 8));
    const std::uint64_t shown16 = get(data + 16, 8);
    if ((flags & ~(flag_paused | flag_ended | flag_fresh)) || pace < slowest_pace || pace > fastest_pace ||
        keys > dev::key_buffer::size || calendar < 0 || calendar > player::latest_clock)
        return std::nullopt;
    // The shown time moves in steps of its pace: whole cycles from 1x up,
    // 2^pace of a cycle below.
    if (shown16 % (std::uint64_t(1) << std::min(sub_bits, pace + sub_bits)) != 0)
        return std::nullopt;
    // The bytes the layout leaves 0 are 0: the end key without an end, the
    // keys past their count, the padding.
    const bool ended = flags & flag_ended;
    if ((!ended && data[26]) || data[27] ||
        std::any_of(data + keys_at + keys, data + savestate_size, [](std::uint8_t b) { return b != 0; }))
        return std::nullopt;
    // The key that ended the show came out of the buffer: one fewer than it
    // holds are kept after it.
    if (ended && keys >= dev::key_buffer::size)
        return std::nullopt;
    // A show not yet begun stands at power-on: no time shown, no key, no pause.
    if ((flags & flag_fresh) && (shown16 || keys || flags != flag_fresh))
        return std::nullopt;
    savestate s;
    s.paused = flags & flag_paused;
    s.show.ended = ended;
    s.show.begun = !(flags & flag_fresh);
    s.show.pace = pace;
    s.show.calendar = calendar;
    s.show.shown16 = shown16;
    s.buttons = std::uint16_t(get(data + 24, 2));
    s.show.end_key = ended ? data[26] : 0;
    s.show.keys.assign(data + keys_at, data + keys_at + keys);
    return s;
}

} // namespace libretro

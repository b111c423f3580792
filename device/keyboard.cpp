#include "device/keyboard.h"

#include <deque>

namespace dev {

static std::deque<std::uint8_t> keys;

// The device's buffer is small; a person mashing keys during a long pause must
// not make the stand-in grow without bound.
static constexpr std::size_t key_buffer_size = 64;

void key_push(std::uint8_t code)
{
    if (keys.size() < key_buffer_size)
        keys.push_back(code);
}

bool key_available() { return !keys.empty(); }

int key_room() { return int(key_buffer_size - keys.size()); }

std::uint8_t key_pop()
{
    const std::uint8_t code = keys.front();
    keys.pop_front();
    return code;
}

void keys_reset() { keys.clear(); }

} // namespace dev

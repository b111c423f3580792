// The device's key buffer. Hosts hand key presses to the player as they arrive,
// from the start of the show; `getch` takes them in order. A key pressed during
// the show therefore ends the final key wait at once, as on the device.
#pragma once

#include <cstdint>

namespace dev {

class key_buffer {
public:
    // The device's buffer is small; a person mashing keys during a long pause must
    // not make the stand-in grow without bound: keys past its size are dropped.
    static constexpr int size = 64;

    void push(std::uint8_t code);
    bool available() const { return count > 0; }
    // How many more keys the buffer takes before it drops them.
    int room() const { return size - count; }
    std::uint8_t pop();
    void clear() { first = count = 0; }
    // The keys waiting, the one getch takes next first: what a savestate keeps.
    int waiting() const { return count; }
    std::uint8_t waiting_key(int i) const { return codes[(first + i) % size]; }

private:
    std::uint8_t codes[size] = {};
    int first = 0, count = 0;
};

} // namespace dev

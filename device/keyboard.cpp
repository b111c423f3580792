/*
 * A ring of key codes that wraps at size, oldest at first.
 */
#include "device/keyboard.h"

namespace dev {

void key_buffer::push(std::uint8_t code)
{
    if (count < size)
        codes[(first + count++) % size] = code;
}

std::uint8_t key_buffer::pop()
{
    // Call only while available(), or count goes negative.
    const std::uint8_t code = codes[first];
    first = (first + 1) % size;
    count--;
    return code;
}

} // namespace dev

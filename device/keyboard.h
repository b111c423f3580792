// The device's key buffer. Presenters push key presses as they arrive, from the
// start of the show; `getch` takes them in order. A key pressed during the show
// therefore ends the final key wait at once, as on the device.
#pragma once

#include <cstdint>

namespace dev {

void key_push(std::uint8_t code);
bool key_available();
// How many more keys the buffer takes before it drops them.
int key_room();
std::uint8_t key_pop();
void keys_reset();

} // namespace dev

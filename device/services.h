// What the show takes from the device's operating system and standard library:
// the console, the clock, the keyboard and the pseudo-random generator. They keep
// the device's names in this namespace, so that they never meet the host's C
// library; the show picks them up with using-declarations (show/show.h). Each
// works on the device that runs the show on this thread.
#pragma once

#include <cstdint>

#include "device/calls.h"

namespace dev {

// Writes the text to the console at its cursor; "\n" starts the next row. The text
// is printed as it stands: the show passes no conversion directives. Returns the
// number of characters written.
int printf(const char* text, call_site at = call_site::here());

// Blanks the whole display, console text and pixels alike, and homes the cursor.
void clrscr(call_site at = call_site::here());

// Blocks for n whole seconds of device time.
unsigned sleep(unsigned seconds, call_site at = call_site::here());

// Waits for one key press, consumes it without echo and returns its code.
int getch(call_site at = call_site::here());

// The calendar clock, in whole seconds; also stored through `t` when it is given.
long time(long* t, call_site at = call_site::here());

// The pseudo-random generator: seeded with 16 bits, yields 0 to 32767.
void srand(unsigned seed, call_site at = call_site::here());
int rand(call_site at = call_site::here());
void randomize(call_site at = call_site::here());

// rand() times n as a 32-bit product, divided by 32768: 0 to n - 1 for n >= 1.
int random(int n, call_site at = call_site::here());

} // namespace dev

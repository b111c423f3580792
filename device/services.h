// What the show takes from the device's operating system and standard library:
// the console, the clock, the keyboard and the pseudo-random generator. They keep
// the device's names in this namespace, so that they never meet the host's C
// library; the show picks them up with using-declarations (show/show.h).
#pragma once

#include <cstdint>
#include <functional>

namespace dev {

// Writes the text to the console at its cursor; "\n" starts the next row. The text
// is printed as it stands: the show passes no conversion directives. Returns the
// number of characters written.
int printf(const char* text);

// Blanks the whole display, console text and pixels alike, and homes the cursor.
void clrscr();

// Blocks for n whole seconds of device time.
unsigned sleep(unsigned seconds);

// Waits for one key press, consumes it without echo and returns its code.
int getch();

// The calendar clock, in whole seconds; also stored through `t` when it is given.
long time(long* t);

// The pseudo-random generator: seeded with 16 bits, yields 0 to 32767.
void srand(unsigned seed);
int rand();
void randomize();

// rand() times n as a 32-bit product, divided by 32768: 0 to n - 1 for n >= 1.
int random(int n);

// Sets the calendar clock so that time() reads `seconds` at device time 0.
void set_calendar(std::int64_t seconds);

// A look at the show from the device's side: the observer, when set, is told of
// every console text, clear, sleep and key wait as the call begins, with the device
// time at that moment. The tests check the timeline with it.
enum class service { printf, clrscr, sleep, getch };
struct service_call {
    service what;
    const char* text;     // printf
    unsigned seconds;     // sleep
};
void observe_services(std::function<void(const service_call&)> observer);

} // namespace dev

#include "device/services.h"

#include "device/clock.h"
#include "device/console.h"
#include "device/keyboard.h"
#include "device/pacing.h"

namespace dev {

static std::function<void(const service_call&)> watcher;

void observe_services(std::function<void(const service_call&)> observer)
{
    watcher = std::move(observer);
}

static void tell(service what, const char* text = nullptr, unsigned seconds = 0)
{
    if (watcher)
        watcher(service_call{what, text, seconds});
}

int printf(const char* text)
{
    tell(service::printf, text);
    int n = 0;
    for (; text[n]; n++)
        console_put(std::uint8_t(text[n]));
    return n;
}

void clrscr()
{
    tell(service::clrscr);
    console_clear();
}

unsigned sleep(unsigned seconds)
{
    tell(service::sleep, nullptr, seconds);
    pass_seconds(seconds);
    return 0;
}

int getch()
{
    tell(service::getch);
    if (!key_available())
        wait_for_key();
    return key_pop();
}

static std::int64_t calendar_start;

void set_calendar(std::int64_t seconds) { calendar_start = seconds; }

long time(long* t)
{
    const long now = long(calendar_start + std::int64_t(device_cycles / cost::cycles_per_second));
    if (t)
        *t = now;
    return now;
}

// The generator is the linear congruential one of the C standard's example: 32
// bits of state, the high 15 bits of the low 31 as the result. Any generator would
// do; this one is small, well known and the same on every host.
static std::uint32_t rng_state = 1;

static int next_random()
{
    rng_state = rng_state * 1103515245u + 12345u;
    return int((rng_state >> 16) & 0x7FFF);
}

void srand(unsigned seed) { rng_state = seed & 0xFFFF; }

int rand()
{
    charge(cost::random);
    return next_random();
}

void randomize() { srand(unsigned(time(nullptr)) & 0xFFFF); }

int random(int n)
{
    charge(cost::random);
    // The device multiplies two 16-bit values into 32 bits; 64 bits here keep a
    // host int larger than 16 bits from overflowing, and give the same result.
    return int(std::int64_t(next_random()) * n / 32768);
}

} // namespace dev

#include "device/services.h"

#include "device/clock.h"
#include "device/device.h"

namespace dev {

int printf(const char* text, call_site at)
{
    const traced call(routine::printf, at, text);
    console& con = running_device().con;
    int n = 0;
    for (; text[n]; n++)
        con.put(std::uint8_t(text[n]));
    return n;
}

void clrscr(call_site at)
{
    const traced call(routine::clrscr, at, nullptr);
    running_device().con.clear();
}

unsigned sleep(unsigned seconds, call_site at)
{
    const traced call(routine::sleep, at, nullptr, seconds);
    running_device().pass_seconds(seconds);
    return 0;
}

int getch(call_site at)
{
    const traced call(routine::getch, at, nullptr);
    device& m = running_device();
    if (!m.keys.available())
        m.wait_for_key();
    return m.keys.pop();
}

long time(long* t, call_site at)
{
    const traced call(routine::time, at, nullptr);
    const device& m = running_device();
    const long now = long(m.calendar_start + std::int64_t(m.cycles() / cost::cycles_per_second));
    if (t)
        *t = now;
    return now;
}

// The generator is the linear congruential one of the C standard's example: 32
// bits of state, the high 15 bits of the low 31 as the result. Any generator would
// do; this one is small, well known and the same on every host.
static int next_random(device& m)
{
    m.rng_state = m.rng_state * 1103515245u + 12345u;
    return int((m.rng_state >> 16) & 0x7FFF);
}

void srand(unsigned seed, call_site at)
{
    const traced call(routine::srand, at, nullptr, seed);
    running_device().rng_state = seed & 0xFFFF;
}

int rand(call_site at)
{
    const traced call(routine::rand, at, nullptr);
    charge(cost::random);
    return next_random(running_device());
}

void randomize(call_site at)
{
    const traced call(routine::randomize, at, nullptr);
    srand(unsigned(time(nullptr)) & 0xFFFF);
}

int random(int n, call_site at)
{
    const traced call(routine::random, at, nullptr, n);
    charge(cost::random);
    // The device multiplies two 16-bit values into 32 bits; 64 bits here keep a
    // host int larger than 16 bits from overflowing, and give the same result.
    return int(std::int64_t(next_random(running_device())) * n / 32768);
}

} // namespace dev

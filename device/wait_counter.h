// The counter of the show's counted waits.
//
// A counted wait is an empty loop that counts a 16-bit counter up to a constant:
// on the device it lasts as long as the processor needs to count. Here the counter
// is volatile, so every count really happens and an optimising compiler cannot
// drop the loop, and every count charges its cycles of device time.
#pragma once

#include <cstdint>

#include "device/clock.h"

namespace dev {

class wait_counter {
public:
    wait_counter& operator=(std::int16_t v)
    {
        value = v;
        return *this;
    }
    operator std::int16_t() const { return value; }
    wait_counter& operator++()
    {
        value = std::int16_t(value + 1);
        running.core.wait_counts++;
        charge(cost::wait_count);
        return *this;
    }
    void operator++(int) { ++*this; }

private:
    volatile std::int16_t value = 0;
};

} // namespace dev

// The device's life: powering it on, starting the show on it, and the calls that
// every part of the show makes through the running device.
#include "device/device.h"

#include <memory>

#include "device/clock.h"
#include "device/host.h"

namespace dev {

thread_local constinit running_slot running;

void sync_running() { running.owner->sync(); }

device::~device()
{
    if (running.owner == this)
        running.owner = nullptr;
}

void device::make_running()
{
    if (running.owner == this)
        return;
    if (running.owner)
        running.owner->saved = running.core;
    running.core = saved;
    running.owner = this;
}

device::use::use(device& d) : before(running.owner) { d.make_running(); }

device::use::~use()
{
    if (before) {
        before->make_running();
    } else if (running.owner) {
        running.owner->saved = running.core;
        running.owner = nullptr;
    }
}

void device::power_on(std::int64_t clock)
{
    make_running();
    calendar = clock;
    keys.clear();
    reset();
    core().next_sync = never;  // until a driver sets one
}

void device::reset()
{
    memory.reset();
    con.reset();
    rng_state = 1;
    core().cycles = 0;
    core().wait_counts = 0;
    calendar_start = calendar;
}

int device::run(const show_program& show)
{
    make_running();
    if (show.load)
        show.load();
    return show.main();
}

double device::seconds() const { return double(core().cycles) / double(cost::cycles_per_second); }

void device::sync()
{
    if (driver)
        driver->sync();
    else
        core().next_sync = never;
}

void device::pass_seconds(unsigned n)
{
    // The display as it stands when the sleep begins is what the whole pause shows;
    // the sync after it gives a recording's first boundary within it this display.
    core().cycles += std::uint64_t(n) * cost::cycles_per_second;
    if (driver)
        driver->sync();
}

void device::wait_for_key()
{
    if (!driver)
        throw no_key_error();
    driver->wait_for_key();
}

std::uint64_t play_silently(const show_program& show, std::int64_t calendar, call_watcher& watcher)
{
    const auto d = std::make_unique<device>();
    const device::use on(*d);  // the device that ran before runs again after
    d->power_on(calendar);
    d->set_watcher(&watcher);
    try {
        d->run(show);
    } catch (const no_key_error&) {
        // No key was there to end the final key wait: the show stops there.
    }
    d->set_watcher(nullptr);
    return d->cycles();
}

std::vector<std::uint8_t> display_at(const show_program& show, std::int64_t calendar, std::uint64_t cycles)
{
    // Stops the show where device time first reaches the moment: at the charge
    // that a player's sync there comes in, or in the sleep that passes it.
    struct reached {};
    class stopper final : public device_driver {
    public:
        stopper(const device& d, std::uint64_t at) : d_(d), at_(at) {}
        void sync() override
        {
            if (d_.cycles() >= at_)
                throw reached{};
        }
        void wait_for_key() override { throw reached{}; }

    private:
        const device& d_;
        std::uint64_t at_;
    };
    const auto d = std::make_unique<device>();
    const device::use on(*d);
    d->power_on(calendar);
    stopper stop(*d, cycles);
    d->drive_by(&stop);
    d->sync_at(cycles);
    try {
        d->run(show);
    } catch (const reached&) {
    }
    d->drive_by(nullptr);
    return {d->memory.ram, d->memory.ram + sizeof d->memory.ram};
}

const char* routine_name(routine r)
{
    static const char* const names[] = {
        "Qlix_Bpixel", "Qlix_Wpixel", "inv_pixel", "hline", "pixel",   "disp_bmp",  "drawPict", "init_graph",
        "set_video_page", "line",    "nelio",     "putchar3", "print3", "printf", "clrscr",   "sleep",
        "getch",       "time",        "srand",     "rand",     "randomize", "random",
    };
    static_assert(sizeof names / sizeof names[0] == std::size_t(routine::random) + 1, "every routine is named");
    return names[std::size_t(r)];
}

// A watcher may throw to stop the show where it looks (the icon maker does): the
// call then never began, and the depth stays as it was.
void traced::open()
{
    device_core& m = running.core;
    m.watcher->begin(c, m.call_depth, m.cycles);
    m.call_depth++;
    opened = true;
}

void traced::close() noexcept
{
    device_core& m = running.core;
    --m.call_depth;
    if (m.watcher)
        m.watcher->end(c, m.call_depth, m.cycles);
}

} // namespace dev

// koopwind_snapshot: plays the show paced as a host paces it, on a clock of its
// own that jumps to each deadline, and writes the display as it was presented
// at given device times, as PBM files. The browser tests compare the page's
// canvas with these: the page pauses itself at the same device times by the same
// rule (the first wait of the pacing at or past the time), so both show the page
// that the one core presented there.
//
// Usage: koopwind_snapshot [--clock SECONDS] PREFIX SECONDS...
//        koopwind_snapshot [--clock SECONDS] --after-calls PREFIX POSITION...
//        koopwind_snapshot [--clock SECONDS] --study-at PREFIX CYCLES...
// Writes PREFIX0.pbm, PREFIX1.pbm, ... and prints, for each, the device time at
// which it was taken. With --after-calls, the display is that of the show's
// trace after call POSITION (counted from 0; -1 is power-on), as the study of
// the show steps through it, and the time is when that call ended; with
// --study-at, that of the study of the show opened at device time CYCLES (a
// printf's text drawn as far as it was then). Exit status 0, or 2 for bad
// arguments, a time that the show does not reach before its final key wait or
// a call that it does not make.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/host.h"
#include "device/lcd_image.h"
#include "device/player.h"
#include "device/trace.h"
#include "player/study.h"
#include "show/show.h"

namespace {

// Writes page 0 of display memory as the screen shows it, a PBM file, and prints
// its path and a device time in seconds.
void write_pbm(const std::string& path, const std::uint8_t* page, double seconds)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    const std::vector<std::uint8_t> bits = dev::screen_bits(page);
    std::fprintf(f, "P4\n128 64\n");
    for (std::size_t at = 0; at < bits.size(); at += 8) {
        int byte = 0;
        for (int b = 0; b < 8; b++)
            byte = byte << 1 | (bits[at + b] ? 1 : 0);
        std::fputc(byte, f);
    }
    if (std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::printf("%s %.9f\n", path.c_str(), seconds);
}

class snapshot_host : public dev::host {
public:
    snapshot_host(std::string prefix, std::vector<double> times, const dev::player& m)
        : prefix_(std::move(prefix)), times_(std::move(times)), device(m)
    {
    }

    std::int64_t now_ns() override { return now_; }
    void present(const std::uint8_t* page) override { std::memcpy(shown_, page, sizeof shown_); }
    bool keys_can_come() const override { return true; }
    bool watched() const override { return true; }

    void wait(std::int64_t deadline, const dev::player_view&, dev::event_list& out) override
    {
        while (next_ < times_.size() && device.device().seconds() >= times_[next_])
            write(next_++);
        if (next_ == times_.size()) {
            out.end(dev::end_reason::quit);  // all taken
        } else if (deadline < 0) {
            std::fprintf(stderr, "koopwind_snapshot: the show waits for its key at %.6f s, before %g s\n",
                         device.device().seconds(), times_[next_]);
            failed = true;
            out.end(dev::end_reason::quit);
        } else if (deadline > now_) {
            now_ = deadline;
        }
    }

    bool failed = false;

private:
    void write(std::size_t i) { write_pbm(prefix_ + std::to_string(i) + ".pbm", shown_, device.device().seconds()); }

    std::string prefix_;
    std::vector<double> times_;
    std::size_t next_ = 0;
    std::int64_t now_ = 0;
    std::uint8_t shown_[1024] = {};
    const dev::player& device;
};

int usage()
{
    std::fputs("usage: koopwind_snapshot [--clock SECONDS] PREFIX SECONDS...\n"
               "       koopwind_snapshot [--clock SECONDS] --after-calls PREFIX POSITION...\n"
               "       koopwind_snapshot [--clock SECONDS] --study-at PREFIX CYCLES...\n",
               stderr);
    return 2;
}

// The display after each of the trace's calls `positions`, in any order.
int after_calls(const std::string& prefix, const std::vector<long>& positions, std::int64_t calendar)
{
    const dev::trace t = dev::trace_show(show::program, calendar);
    std::vector<std::uint8_t> pages(std::size_t(dev::page_count * dev::page_bytes), 0);
    long at = -1;
    for (std::size_t i = 0; i < positions.size(); i++) {
        if (positions[i] < -1 || positions[i] >= long(t.calls().size())) {
            std::fprintf(stderr, "koopwind_snapshot: the show makes calls 0 to %zu, not %ld\n", t.calls().size() - 1,
                         positions[i]);
            return 2;
        }
        t.move(pages.data(), at, positions[i]);
        at = positions[i];
        const double seconds = at < 0 ? 0 : double(t.calls()[std::size_t(at)].end()) / double(dev::cost::cycles_per_second);
        write_pbm(prefix + std::to_string(i) + ".pbm", pages.data(), seconds);
    }
    return 0;
}

// The display of the study of the show opened at each of the device times
// `moments`, in cycles.
int study_at(const std::string& prefix, const std::vector<long>& moments, std::int64_t calendar)
{
    player::study s(show::program, calendar);
    for (std::size_t i = 0; i < moments.size(); i++) {
        if (moments[i] < 0)
            return usage();
        s.open_at(std::uint64_t(moments[i]));
        write_pbm(prefix + std::to_string(i) + ".pbm", s.pages(), double(moments[i]) / double(dev::cost::cycles_per_second));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    dev::power_settings power;
    int at = 1;
    if (at + 1 < argc && std::strcmp(argv[at], "--clock") == 0) {
        power.calendar = std::strtoll(argv[at + 1], nullptr, 10);
        at += 2;
    }
    const bool by_calls = at < argc && std::strcmp(argv[at], "--after-calls") == 0;
    const bool by_study = at < argc && std::strcmp(argv[at], "--study-at") == 0;
    at += by_calls || by_study;
    if (argc - at < 2)
        return usage();
    const std::string prefix = argv[at++];
    if (by_calls || by_study) {
        std::vector<long> numbers;
        for (; at < argc; at++) {
            char* end = nullptr;
            numbers.push_back(std::strtol(argv[at], &end, 10));
            if (*end || end == argv[at])
                return usage();
        }
        return by_calls ? after_calls(prefix, numbers, power.calendar) : study_at(prefix, numbers, power.calendar);
    }
    std::vector<double> times;
    for (; at < argc; at++) {
        char* end = nullptr;
        times.push_back(std::strtod(argv[at], &end));
        if (*end || (times.size() > 1 && times.back() < times[times.size() - 2]))
            return usage();
    }
    dev::player device;
    snapshot_host host(prefix, times, device);
    device.power_on(&host, power);
    try {
        device.run(show::program);
    } catch (const dev::show_ended&) {
    }
    device.power_off();
    return host.failed ? 2 : 0;
}

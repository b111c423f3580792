// libFuzzer target: turns its input into a run of toolkit and console calls with
// arbitrary arguments (coordinates, pages, segments, character codes, strings) and
// checks the invariants that must hold whatever the arguments: no access outside
// display memory (AddressSanitizer watches the pages), an inversion done twice
// restores display memory, and a line between two points on the screen sets
// max(|dx|, |dy|) + 1 pixels.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/console.h"
#include "device/device.h"
#include "device/services.h"
#include "device/video.h"
#include "display/display.h"

namespace {

class reader {
public:
    reader(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
    bool empty() const { return pos >= size; }
    std::uint8_t u8() { return pos < size ? data[pos++] : 0; }
    std::uint16_t u16() { return std::uint16_t(u8() | u8() << 8); }
    std::int16_t i16() { return std::int16_t(u16()); }
    std::vector<std::uint8_t> bytes(std::size_t n)
    {
        std::vector<std::uint8_t> v;
        while (n-- && !empty())
            v.push_back(u8());
        return v;
    }

private:
    const std::uint8_t* data;
    std::size_t size, pos = 0;
};

// The fuzzer's device, with nothing driving it: nothing is shown or waited for.
dev::device& device()
{
    static dev::device m;
    static const bool on = (m.power_on(0), true);
    (void)on;
    return m;
}

std::vector<std::uint8_t> all_pages()
{
    return std::vector<std::uint8_t>(device().memory.ram, device().memory.ram + sizeof device().memory.ram);
}

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

template <typename F>
void twice_restores(F&& draw, const char* what)
{
    const std::vector<std::uint8_t> before = all_pages();
    draw();
    draw();
    require(all_pages() == before, what);
}

int black_on_page0()
{
    int n = 0;
    for (int i = 0; i < dev::page_bytes; i++)
        n += __builtin_popcount(device().memory.ram[i]);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    reader in(data, size);
    device().memory.reset();
    device().con.reset();
    segm_video = 0x1A20;
    int ops = 0;
    while (!in.empty() && ops++ < 64) {
        switch (in.u8() % 14) {
        case 0: Qlix_Bpixel(in.i16(), in.i16()); break;
        case 1: Qlix_Wpixel(in.i16(), in.i16()); break;
        case 2: {
            const std::uint16_t x = in.u16(), y = in.u16();
            twice_restores([&] { inv_pixel(x, y); }, "inv_pixel twice");
            break;
        }
        case 3: {
            // Runs are kept to a few hundred columns so that a run of 64 calls stays
            // quick; where they start is arbitrary.
            const std::int16_t x1 = in.i16(), len = std::int16_t(in.u8() * 2 - 40), y = in.i16();
            twice_restores([&] { hline(x1, std::int16_t(x1 + len), y); }, "hline twice");
            break;
        }
        case 4: {
            const std::int16_t x = in.i16(), y = in.i16();
            twice_restores([&] { pixel(x, y); }, "pixel twice");
            break;
        }
        case 5: {
            const std::int16_t x1 = in.i16(), y1 = in.i16(), x2 = in.i16(), y2 = in.i16();
            line(x1, y1, x2, y2);
            break;
        }
        case 6: {
            // Ends on the screen, on a blank page: the line's pixel count.
            const std::int16_t x1 = std::int16_t(in.u8() % 128), y1 = std::int16_t(in.u8() % 64);
            const std::int16_t x2 = std::int16_t(in.u8() % 128), y2 = std::int16_t(in.u8() % 64);
            std::memset(device().memory.ram, 0, dev::page_bytes);
            segm_video = 0x1A20;
            line(x1, y1, x2, y2);
            require(black_on_page0() == std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1, "line pixel count");
            break;
        }
        case 7: {
            const std::int16_t a = in.i16(), b = std::int16_t(a + in.u8() % 160 - 16);
            const std::int16_t c = in.i16(), d = std::int16_t(c + in.u8() % 96 - 16);
            nelio(a, b, c, d);
            break;
        }
        case 8: {
            std::vector<std::uint8_t> picture = in.bytes(1024);
            picture.resize(1024, 0x5A);
            disp_bmp(picture.data(), in.u8());
            break;
        }
        case 9: {
            const std::uint8_t x = in.u8(), y = in.u8(), c = in.u8();
            twice_restores([&] { putchar3(x, y, c); }, "putchar3 twice");
            break;
        }
        case 10: {
            const std::uint8_t x = in.u8(), y = in.u8();
            std::vector<std::uint8_t> s = in.bytes(in.u8() % 48);
            s.push_back(0);
            twice_restores([&] { print3(x, y, s.data()); }, "print3 twice");
            break;
        }
        case 11: {
            std::vector<std::uint8_t> text = in.bytes(in.u8());
            for (std::uint8_t c : text)
                device().con.put(c);
            break;
        }
        case 12: set_video_page(in.u8()); init_graph(); break;
        case 13: segm_video = (in.u8() & 1) ? 0x1A20 : in.u16(); break;
        }
        require(device().memory.shown_page() < dev::page_count, "shown page");
        const dev::cursor_place at = device().con.cursor();
        require(at.col >= 0 && at.col < dev::console_cols && at.row >= 0 && at.row < dev::console_rows,
                "console cursor on the console");
    }
    return 0;
}

// make_icon: the program's icon, made by the show itself. Powers the stand-in of
// the device on with no host, plays the timeline from its start until the title
// screen stands complete (the title word and the four credit lines, up to the
// pause that follows them), takes display memory as it is then and draws it as
// a small LCD panel: the LCD's ground and dark pixels inside its bezel.
//
//   make_icon OUTDIR SIZE...
//   make_icon --source FILE.cpp SIZE...
//
// The first writes OUTDIR/scalable/apps/koopwind.svg and, for each SIZE,
// OUTDIR/SIZExSIZE/apps/koopwind.png, the layout of an icon theme's folder. The
// second writes the same pixels at each SIZE as constants of a C++ source
// (host/window/window_icon.h), so that the window shows the icon that is installed.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/lcd_image.h"
#include "device/device.h"
#include "device/video.h"
#include "show/show.h"

namespace {

namespace fs = std::filesystem;

// The icon's layout in LCD pixels: a square of `side`, the bezel a rounded band
// across its middle, the LCD inside the bezel with `margin` all round.
constexpr double margin = 6;
constexpr double side = dev::lcd_width + 2 * margin;
constexpr double bezel_top = (side - dev::lcd_height) / 2 - margin;
constexpr double bezel_height = dev::lcd_height + 2 * margin;
constexpr double bezel_radius = 5;

struct title_complete {};

// Stops the show as it asks for its first pause after printing the credits.
class title_watcher : public dev::call_watcher {
public:
    void begin(const dev::call& c, int depth, std::uint64_t) override
    {
        if (depth != 0 || c.what == dev::routine::hline)
            return;
        if (c.what == dev::routine::printf)
            credits_printed = true;
        else if (c.what == dev::routine::sleep && credits_printed)
            throw title_complete{};
        else if (c.what != dev::routine::sleep)
            throw std::runtime_error("the show did something before its title screen was complete");
    }
    void end(const dev::call&, int, std::uint64_t) override {}

private:
    bool credits_printed = false;
};

// Display memory once the title screen is complete.
std::array<std::uint8_t, dev::page_bytes> title_screen()
{
    dev::device device;
    device.power_on(0);
    title_watcher watcher;
    device.set_watcher(&watcher);
    try {
        device.run(show::program);
        throw std::runtime_error("the show ended without a title screen");
    } catch (const title_complete&) {
    }
    device.set_watcher(nullptr);
    std::array<std::uint8_t, dev::page_bytes> page{};
    std::copy_n(device.memory.shown(), dev::page_bytes, page.begin());
    return page;
}

// How much of the rounded bezel covers the icon pixel (px, py) of an icon
// `size` pixels wide, 0 to 1, from 8 x 8 samples inside the pixel.
double bezel_cover(int px, int py, int size)
{
    const double unit = side / size;  // LCD pixels an icon pixel
    int inside = 0;
    for (int sy = 0; sy < 8; sy++)
        for (int sx = 0; sx < 8; sx++) {
            const double x = (px + (sx + 0.5) / 8) * unit, y = (py + (sy + 0.5) / 8) * unit - bezel_top;
            if (x < 0 || x >= side || y < 0 || y >= bezel_height)
                continue;
            // Distance into a corner's square, measured from the corner's centre.
            const double cx = std::max({bezel_radius - x, x - (side - bezel_radius), 0.0});
            const double cy = std::max({bezel_radius - y, y - (bezel_height - bezel_radius), 0.0});
            if (cx * cx + cy * cy <= bezel_radius * bezel_radius)
                inside++;
        }
    return inside / 64.0;
}

// How much of the icon pixel (px, py) falls on the LCD, and how much of that is
// dark: the exact overlap of the pixel's square with each LCD pixel.
void lcd_cover(const std::vector<std::uint8_t>& bits, int px, int py, int size, double& lcd, double& dark)
{
    const double unit = side / size;
    const double x0 = px * unit - margin, x1 = x0 + unit;
    const double y0 = py * unit - (side - dev::lcd_height) / 2, y1 = y0 + unit;
    lcd = dark = 0;
    for (int y = std::max(0, int(std::floor(y0))); y < std::min(dev::lcd_height, int(std::ceil(y1))); y++)
        for (int x = std::max(0, int(std::floor(x0))); x < std::min(dev::lcd_width, int(std::ceil(x1))); x++) {
            const double w = (std::min(x1, x + 1.0) - std::max(x0, double(x))) *
                             (std::min(y1, y + 1.0) - std::max(y0, double(y)));
            if (w <= 0)
                continue;
            lcd += w;
            if (bits[std::size_t(y * dev::lcd_width + x)])
                dark += w;
        }
    lcd /= unit * unit;
    dark /= unit * unit;
}

// The icon at `size` x `size` as RGBA rows.
std::vector<std::uint8_t> icon_pixels(const std::vector<std::uint8_t>& bits, int size, const dev::lcd_palette& colours)
{
    std::vector<std::uint8_t> out(std::size_t(size * size * 4));
    for (int py = 0; py < size; py++)
        for (int px = 0; px < size; px++) {
            std::uint8_t* p = &out[std::size_t((py * size + px) * 4)];
            const double cover = bezel_cover(px, py, size);
            double lcd = 0, dark = 0;
            lcd_cover(bits, px, py, size, lcd, dark);
            // Over the bezel's colour: the LCD's ground where it lies, ink where dark.
            const double ground = lcd - dark;
            const double rest = 1 - lcd;
            p[0] = std::uint8_t(std::lround(colours.bezel.r * rest + colours.ground.r * ground + colours.ink.r * dark));
            p[1] = std::uint8_t(std::lround(colours.bezel.g * rest + colours.ground.g * ground + colours.ink.g * dark));
            p[2] = std::uint8_t(std::lround(colours.bezel.b * rest + colours.ground.b * ground + colours.ink.b * dark));
            p[3] = std::uint8_t(std::lround(255 * cover));
        }
    return out;
}

void write_png(const fs::path& path, const std::vector<std::uint8_t>& rgba, int size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        throw std::runtime_error("cannot write " + path.string());
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; y++)
        png_write_row(png, &rgba[std::size_t(y * size * 4)]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path.string());
}

std::string hex(const dev::rgb& c)
{
    char s[8];
    std::snprintf(s, sizeof s, "#%02x%02x%02x", c.r, c.g, c.b);
    return s;
}

// The same picture drawn with shapes, in LCD pixels: the bezel, the LCD's ground
// and one path of the dark pixels, run by run.
void write_svg(const fs::path& path, const std::vector<std::uint8_t>& bits, const dev::lcd_palette& colours)
{
    std::ofstream out(path);
    const double lcd_top = (side - dev::lcd_height) / 2;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << side << "\" height=\"" << side
        << "\" viewBox=\"0 0 " << side << ' ' << side << "\">\n"
        << "<rect x=\"0\" y=\"" << bezel_top << "\" width=\"" << side << "\" height=\"" << bezel_height
        << "\" rx=\"" << bezel_radius << "\" fill=\"" << hex(colours.bezel) << "\"/>\n"
        << "<rect x=\"" << margin << "\" y=\"" << lcd_top << "\" width=\"" << dev::lcd_width << "\" height=\""
        << dev::lcd_height << "\" fill=\"" << hex(colours.ground) << "\"/>\n"
        << "<path fill=\"" << hex(colours.ink) << "\" shape-rendering=\"crispEdges\" d=\"";
    for (int y = 0; y < dev::lcd_height; y++)
        for (int x = 0; x < dev::lcd_width;) {
            if (!bits[std::size_t(y * dev::lcd_width + x)]) {
                x++;
                continue;
            }
            int end = x;
            while (end < dev::lcd_width && bits[std::size_t(y * dev::lcd_width + end)])
                end++;
            out << 'M' << margin + x << ' ' << lcd_top + y << 'h' << end - x << "v1h" << x - end << 'z';
            x = end;
        }
    out << "\"/>\n</svg>\n";
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// The icon at each size as constants: window_icons of host/window/window_icon.h.
void write_source(const fs::path& path, const std::vector<std::uint8_t>& bits, const dev::lcd_palette& colours,
                  const std::vector<int>& sizes)
{
    std::ofstream out(path);
    out << "// Made by tools/make_icon.cpp from the show's title screen; not to be edited.\n"
           "#include \"host/window/window_icon.h\"\n\nnamespace koopwind {\nnamespace {\n";
    for (int size : sizes) {
        const std::vector<std::uint8_t> rgba = icon_pixels(bits, size, colours);
        out << "const std::uint8_t icon_" << size << "[] = {";
        for (std::size_t i = 0; i < rgba.size(); i++)
            out << (i % 24 ? "" : "\n   ") << ' ' << int(rgba[i]) << ',';
        out << "\n};\n";
    }
    out << "} // namespace\n\nconst window_icon window_icons[] = {";
    for (int size : sizes)
        out << "{" << size << ", icon_" << size << "}, ";
    out << "};\nconst int window_icon_count = " << sizes.size() << ";\n\n} // namespace koopwind\n";
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<int> icon_sizes(int argc, char** argv, int first)
{
    std::vector<int> sizes;
    for (int i = first; i < argc; i++) {
        const int size = std::atoi(argv[i]);
        if (size < 8 || size > 1024)
            throw std::runtime_error(std::string("not an icon size: ") + argv[i]);
        sizes.push_back(size);
    }
    return sizes;
}

} // namespace

int main(int argc, char** argv)
{
    const bool source = argc > 1 && std::string(argv[1]) == "--source";
    if (argc < (source ? 4 : 3)) {
        std::fputs("usage: make_icon OUTDIR SIZE...\n       make_icon --source FILE.cpp SIZE...\n", stderr);
        return 2;
    }
    try {
        const std::vector<std::uint8_t> bits = dev::screen_bits(title_screen().data());
        const dev::lcd_palette colours = dev::palette_of(dev::colour_scheme::lcd);
        if (source) {
            write_source(argv[2], bits, colours, icon_sizes(argc, argv, 3));
            return 0;
        }
        const fs::path dir = argv[1];
        fs::create_directories(dir / "scalable" / "apps");
        write_svg(dir / "scalable" / "apps" / "koopwind.svg", bits, colours);
        for (int size : icon_sizes(argc, argv, 2)) {
            const std::string name = std::to_string(size) + "x" + std::to_string(size);
            fs::create_directories(dir / name / "apps");
            write_png(dir / name / "apps" / "koopwind.png", icon_pixels(bits, size, colours), size);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_icon: %s\n", e.what());
        return 1;
    }
    return 0;
}

// libretro_shot_check: compares a frontend's screenshot of the libretro core
// (the core's own frame, 128 x 64, as RetroArch saves it with
// video_gpu_screenshot off) with display memory at the device time of that
// frame, from the native show with the calendar clock of 2000-01-01.
//
// Usage: libretro_shot_check SHOT.png FRAME
// FRAME is the number of the frame the screenshot shows, counted from 1 at 1x:
// display memory once the shown time has passed FRAME - 1 frames. Exit status 0
// when they are equal; 1, with the frames near it that the screenshot equals,
// when not; 2 for bad arguments or an unreadable picture.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/libretro_frontend.h"

namespace {

// The screenshot as display memory: each pixel the LCD's ink or its ground.
bool read_shot(const char* path, std::vector<std::uint8_t>& page)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        std::fprintf(stderr, "libretro_shot_check: %s: %s\n", path, image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (image.width != dev::lcd_width || image.height != dev::lcd_height ||
        !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "libretro_shot_check: %s is %u x %u, not the core's 128 x 64 frame\n", path, image.width,
                     image.height);
        png_image_free(&image);
        return false;
    }
    const dev::lcd_palette colours = dev::palette_of(dev::colour_scheme::lcd);
    page.assign(dev::page_bytes, 0);
    for (int y = 0; y < dev::lcd_height; y++)
        for (int x = 0; x < dev::lcd_width; x++) {
            const std::uint8_t* p = &rgb[std::size_t((y * dev::lcd_width + x) * 3)];
            const bool ink = p[0] == colours.ink.r && p[1] == colours.ink.g && p[2] == colours.ink.b;
            const bool ground = p[0] == colours.ground.r && p[1] == colours.ground.g && p[2] == colours.ground.b;
            if (!ink && !ground) {
                std::fprintf(stderr, "libretro_shot_check: pixel %d,%d of %s is #%02x%02x%02x, not the LCD's\n", x, y,
                             path, p[0], p[1], p[2]);
                return false;
            }
            if (ink) {
                const int X = dev::lcd_width - 1 - x, Y = dev::lcd_height - 1 - y;
                page[dev::pixel_offset(std::uint16_t(X), std::uint16_t(Y))] |= dev::pixel_mask(std::uint16_t(X));
            }
        }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    char* end = nullptr;
    const long frame = argc == 3 ? std::strtol(argv[2], &end, 10) : 0;
    if (argc != 3 || *end || frame < 1) {
        std::fputs("usage: libretro_shot_check SHOT.png FRAME\n", stderr);
        return 2;
    }
    std::vector<std::uint8_t> shot;
    if (!read_shot(argv[1], shot))
        return 2;
    const retro_test::reference_show ref(retro_test::y2000);
    const auto at = [&](long n) { return ref.after(std::uint64_t(n - 1) * retro_test::frame); };
    const double seconds = double(frame) / 60;
    if (shot == at(frame)) {
        std::printf("libretro_shot_check: %s is display memory at frame %ld (%.2f s, %s)\n", argv[1], frame, seconds,
                    ref.scene_at(std::uint64_t(frame - 1) * retro_test::frame));
        return 0;
    }
    std::string near;
    for (long n = std::max(1L, frame - 30); n <= frame + 30; n++)
        if (shot == at(n)) {
            near += ' ';
            near += std::to_string(n);
        }
    std::printf("libretro_shot_check: %s is not display memory at frame %ld (%.2f s); it equals frame(s):%s\n", argv[1],
                frame, seconds, near.empty() ? " none within 30" : near.c_str());
    return 1;
}

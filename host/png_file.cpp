#include "host/png_file.h"

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "host/output_file.h"
#include "host/errors.h"
#include "device/video.h"

namespace dev {

void check_writable(const std::string& path)
{
    output_file probe(path);  // removed again when it goes out of scope
}

void write_png(const std::string& path, const std::uint8_t* page, int scale, const lcd_palette& colours)
{
    output_file file(path);
    FILE* f = ::fdopen(file.release_fd(), "wb");
    if (!f)
        throw device_error("cannot write " + path);
    const std::vector<std::uint8_t> rgb = lcd_rgb(page, scale, colours);
    const int w = lcd_width * scale, h = lcd_height * scale;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        throw device_error("cannot write the screenshot " + path);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++)
        png_write_row(png, &rgb[std::size_t(y * w * 3)]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0)
        throw device_error("cannot write the screenshot " + path);
    file.commit();
}

} // namespace dev

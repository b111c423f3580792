#include "host/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "device/video.h"
#include "host/errors.h"

namespace dev {

void check_writable(const std::string& path)
{
    output_file probe(path);  // removed again when it goes out of scope
}

namespace {

// libpng writes through the output file, which keeps the system's reason for a
// failed write; a failure leaves libpng by its own error path.
void write_out(png_structp png, png_bytep data, png_size_t n)
{
    if (!static_cast<output_file*>(png_get_io_ptr(png))->write(data, n))
        png_error(png, "write failed");
}

void flush_nothing(png_structp) {}

// libpng's errors leave by the jump below and are said once, with the reason;
// its own printing is kept off the terminal.
void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_png_warning(png_structp, png_const_charp) {}

} // namespace

std::string write_png(const std::string& path, const std::uint8_t* page, int scale, const lcd_palette& colours,
                      on_existing rule)
{
    output_file file(path);
    const std::vector<std::uint8_t> rgb = lcd_rgb(page, scale, colours);
    const int w = lcd_width * scale, h = lcd_height * scale;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        const int e = file.error() ? file.error() : ENOMEM;
        const bool was_there = file.replaces();
        file.discard();
        throw device_error("cannot write the screenshot " + path + ": " + std::strerror(e) +
                           (was_there ? " (the file there was left as it was)" : " (no file was written)"));
    }
    png_set_write_fn(png, &file, write_out, flush_nothing);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++)
        png_write_row(png, &rgb[std::size_t(y * w * 3)]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    file.commit(rule);
    return file.path();
}

} // namespace dev

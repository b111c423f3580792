#include "host/record/png_file.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "device/layout.h"
#include "device/lcd_image.h"
#include "device/video.h"
#include "host/common/errors.h"

namespace koopwind {

using dev::lcd_height;
using dev::lcd_palette;
using dev::lcd_width;
using dev::screen_pixel;

namespace {

// The page as 1-bit rows at `scale`, the leftmost pixel in the most significant
// bit, 1 = black: the raster of a two-entry palette image. Rows `first` to
// `first + count` of the scaled picture (count -1: to its end).
std::vector<std::uint8_t> packed_rows(const std::uint8_t* page, int scale, std::size_t& row_bytes, int first = 0,
                                      int count = -1)
{
    const int w = lcd_width * scale, h = count < 0 ? lcd_height * scale - first : count;
    row_bytes = std::size_t((w + 7) / 8);
    std::vector<std::uint8_t> out(row_bytes * std::size_t(h), 0);
    // Each LCD row is drawn once and copied to the scale's rows below it: at a
    // large scale (the terminal's pictures) that is most of the work saved.
    for (int y = first; y < first + h;) {
        const int ly = y / scale, end = std::min(first + h, (ly + 1) * scale);
        std::uint8_t* row = &out[std::size_t(y - first) * row_bytes];
        for (int x = 0; x < lcd_width; x++)
            if (screen_pixel(page, x, ly))
                for (int sx = x * scale; sx < (x + 1) * scale; sx++)
                    row[sx >> 3] |= std::uint8_t(0x80 >> (sx & 7));
        for (int k = y + 1; k < end; k++)
            std::memcpy(&out[std::size_t(k - first) * row_bytes], row, row_bytes);
        y = end;
    }
    return out;
}

// libpng codes each trial into memory; only the smallest goes to the file.
void append(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void flush_nothing(png_structp) {}

// libpng's errors leave by the jump below; its own printing is kept off the
// terminal.
void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_png_warning(png_structp, png_const_charp) {}

// The PNG of the rows coded with one filter and zlib strategy; empty when
// libpng fails (it can only run out of memory here).
std::vector<std::uint8_t> coded(const std::vector<std::uint8_t>& rows, std::size_t row_bytes, int scale,
                                const lcd_palette& colours, int filter, int strategy, int level = Z_BEST_COMPRESSION)
{
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &out, append, flush_nothing);
    const std::size_t h = rows.size() / row_bytes;
    png_set_IHDR(png, info, png_uint_32(lcd_width * scale), png_uint_32(h), 1,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{colours.ground.r, colours.ground.g, colours.ground.b},
                            {colours.ink.r, colours.ink.g, colours.ink.b}};
    png_set_PLTE(png, info, palette, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_set_compression_level(png, level);
    png_set_compression_mem_level(png, MAX_MEM_LEVEL);
    png_set_compression_strategy(png, strategy);
    png_write_info(png, info);
    for (std::size_t y = 0; y < h; y++)
        png_write_row(png, const_cast<png_bytep>(&rows[y * row_bytes]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

std::vector<std::uint8_t> lcd_png(const std::uint8_t* page, int scale, const lcd_palette& colours, int first_row,
                                  int row_count)
{
    std::size_t row_bytes = 0;
    const std::vector<std::uint8_t> rows = packed_rows(page, scale, row_bytes, first_row, row_count);
    return coded(rows, row_bytes, scale, colours, PNG_FILTER_UP, Z_RLE, 1);
}

// A screenshot is a two-colour picture: a 1-bit image with the two LCD colours as
// its palette. It is coded with each of a few filters and zlib strategies and the
// smallest kept; a screenshot is taken once, and a trial of a 128 x 64 picture
// takes well under a millisecond.
std::string write_png(const std::string& path, const std::uint8_t* page, int scale, const lcd_palette& colours,
                      on_existing rule)
{
    output_file file(path);
    std::size_t row_bytes = 0;
    const std::vector<std::uint8_t> rows = packed_rows(page, scale, row_bytes);
    std::vector<std::uint8_t> best;
    for (int filter : {PNG_FILTER_NONE, PNG_FILTER_UP, PNG_ALL_FILTERS})
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE}) {
            std::vector<std::uint8_t> png = coded(rows, row_bytes, scale, colours, filter, strategy);
            if (!png.empty() && (best.empty() || png.size() < best.size()))
                best = std::move(png);
        }
    if (best.empty() || !file.write(best.data(), best.size())) {
        const int e = file.error() ? file.error() : ENOMEM;
        const bool was_there = file.replaces();
        file.discard();
        throw host_error("cannot write the screenshot " + path + ": " + std::strerror(e) +
                           (was_there ? " (the file there was left as it was)" : " (no file was written)"));
    }
    file.commit(rule);
    return file.path();
}

} // namespace koopwind

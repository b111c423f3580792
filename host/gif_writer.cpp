#include "host/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "device/cost.h"
#include "host/errors.h"
#include "device/video.h"

namespace dev {
namespace {

constexpr int W = lcd_width, H = lcd_height;

// giflib 5.2 keeps a copy of the last frame's local colour map and loses it when
// the next frame has none, or when the file is closed. Freeing the copy before
// each frame and before closing keeps every recording from leaking a map a frame.
void drop_local_map(GifFileType* g)
{
    if (g->Image.ColorMap) {
        GifFreeMapObject(g->Image.ColorMap);
        g->Image.ColorMap = nullptr;
    }
}

int close_gif(GifFileType* g, int* err)
{
    drop_local_map(g);
    return EGifCloseFile(g, err);
}

ColorMapObject* make_map(const lcd_palette& c, bool with_transparent)
{
    const GifColorType two[4] = {{c.ground.r, c.ground.g, c.ground.b},
                                 {c.ink.r, c.ink.g, c.ink.b},
                                 {c.ground.r, c.ground.g, c.ground.b},
                                 {c.ground.r, c.ground.g, c.ground.b}};
    return GifMakeMapObject(with_transparent ? 4 : 2, two);
}

// A frame's pixels ready for giflib: the changed rectangle, scaled, one colour
// index a pixel, with unchanged pixels as index 2 when `transparent` is set.
struct frame_image {
    int left, top, width, height;
    bool transparent;
    std::vector<GifPixelType> pixels;
};

frame_image cut(const std::vector<std::uint8_t>& now, const std::vector<std::uint8_t>& before, int x0, int y0,
                int x1, int y1, int scale, bool transparent)
{
    frame_image f{x0 * scale, y0 * scale, (x1 - x0 + 1) * scale, (y1 - y0 + 1) * scale, transparent, {}};
    f.pixels.reserve(std::size_t(f.width * f.height));
    for (int y = y0 * scale; y < (y1 + 1) * scale; y++)
        for (int x = x0 * scale; x < (x1 + 1) * scale; x++) {
            const std::size_t i = std::size_t((y / scale) * W + x / scale);
            f.pixels.push_back(transparent && now[i] == before[i] ? 2 : now[i]);
        }
    return f;
}

// The number of bytes a frame takes in the file, found by coding it with giflib
// into a sink that only counts. Both ways of coding a frame share the header, so
// comparing the totals compares the frames.
int count_bytes(GifFileType* g, const GifByteType*, int n)
{
    *static_cast<std::size_t*>(g->UserData) += std::size_t(n);
    return n;
}

std::size_t coded_size(const frame_image& f, const lcd_palette& colours)
{
    std::size_t bytes = 0;
    int err = 0;
    GifFileType* g = EGifOpen(&bytes, count_bytes, &err);
    if (!g)
        return SIZE_MAX;
    ColorMapObject* global = make_map(colours, false);
    ColorMapObject* local = f.transparent ? make_map(colours, true) : nullptr;
    bool ok = EGifPutScreenDesc(g, f.width, f.height, 1, 0, global) == GIF_OK;
    drop_local_map(g);
    ok = ok && EGifPutImageDesc(g, 0, 0, f.width, f.height, false, local) == GIF_OK;
    for (int y = 0; y < f.height && ok; y++)
        ok = EGifPutLine(g, const_cast<GifPixelType*>(&f.pixels[std::size_t(y * f.width)]), f.width) == GIF_OK;
    GifFreeMapObject(global);
    if (local)
        GifFreeMapObject(local);
    ok = close_gif(g, &err) == GIF_OK && ok;
    return ok ? bytes : SIZE_MAX;
}

// giflib writes through the output file, which keeps the system's reason for a
// failed write.
int write_out(GifFileType* g, const GifByteType* bytes, int n)
{
    return static_cast<output_file*>(g->UserData)->write(bytes, std::size_t(n)) ? n : 0;
}

} // namespace

gif_writer::gif_writer(const std::string& path, int s, const lcd_palette& c, std::uint64_t start_cycles)
    : file(path), scale(s), colours(c), origin(start_cycles), canvas(std::size_t(W * H), 2)
{
    int err = 0;
    gif = EGifOpen(&file, write_out, &err);
    if (!gif)
        fail("cannot start", err);
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = make_map(colours, false);
    const int put = EGifPutScreenDesc(gif, W * scale, H * scale, 1, 0, map);
    GifFreeMapObject(map);
    if (put != GIF_OK)
        fail("cannot write", gif->Error);
    // Loop forever: the NETSCAPE2.0 application extension with a count of 0.
    const GifByteType loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") != GIF_OK ||
        EGifPutExtensionBlock(gif, 3, loop) != GIF_OK || EGifPutExtensionTrailer(gif) != GIF_OK)
        fail("cannot write", gif->Error);
}

gif_writer::~gif_writer()
{
    if (gif) {
        int err = 0;
        close_gif(gif, &err);
    }
}

void gif_writer::fail(const char* what, int error)
{
    const std::string why = file.error() ? std::strerror(file.error()) : GifErrorString(error);
    if (gif) {
        int err = 0;
        close_gif(gif, &err);
        gif = nullptr;
    }
    failed_ = true;
    // Nothing of it is kept: a GIF cut off in a frame is no recording. A file that
    // stood under the name is left as it was.
    const bool was_there = file.replaces();
    file.discard();
    throw device_error(std::string(what) + " the recording " + file.path() + ": " + why +
                       (was_there ? " (the file there was left as it was)" : " (no file was written)"));
}

void gif_writer::add(const std::uint8_t* page, std::uint64_t at_cycles)
{
    if (failed_)
        return;
    std::vector<std::uint8_t> now = screen_bits(page);
    if (have_pending && now == pending)
        return;
    if (have_pending)
        write_frame(at_cycles);
    pending = std::move(now);
    pending_start = std::max(at_cycles, origin);
    have_pending = true;
}

void gif_writer::write_frame(std::uint64_t end_cycles)
{
    // The delay: the frame's end in whole hundredths since the recording began,
    // less the hundredths already written, so that rounding never adds up.
    const std::uint64_t end_cs = ((end_cycles - origin) * 100 + cost::cycles_per_second / 2) / cost::cycles_per_second;
    const int delay = int(std::min<std::uint64_t>(end_cs - std::min(end_cs, hundredths_written), 65535));
    if (delay == 0 && frames_written > 0)
        return;  // shorter than half a hundredth: the next frame takes its place
    hundredths_written += std::uint64_t(delay);

    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (pending[std::size_t(y * W + x)] != canvas[std::size_t(y * W + x)]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0)
        x0 = y0 = x1 = y1 = 0;  // nothing changed: one pixel carries the delay

    frame_image plain = cut(pending, canvas, x0, y0, x1, y1, scale, false);
    if (frames_written > 0) {
        frame_image clear = cut(pending, canvas, x0, y0, x1, y1, scale, true);
        if (coded_size(clear, colours) < coded_size(plain, colours))
            plain = std::move(clear);
    }

    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay;
    gcb.TransparentColor = plain.transparent ? 2 : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    ColorMapObject* map = plain.transparent ? make_map(colours, true) : nullptr;
    drop_local_map(gif);
    bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
              EGifPutImageDesc(gif, plain.left, plain.top, plain.width, plain.height, false, map) == GIF_OK;
    for (int y = 0; y < plain.height && ok; y++)
        ok = EGifPutLine(gif, &plain.pixels[std::size_t(y * plain.width)], plain.width) == GIF_OK;
    if (map)
        GifFreeMapObject(map);
    if (!ok)
        fail("cannot write", gif->Error);
    canvas = pending;
    frames_written++;
}

void gif_writer::finish(const std::uint8_t* page, std::uint64_t end_cycles, on_existing rule)
{
    if (!gif || failed_)
        return;
    // The display as it stands at the end (the closing picture, copied after the
    // last sample), held long enough to be seen before the GIF starts again.
    add(page, std::max(end_cycles, pending_start));
    write_frame(std::max(end_cycles, pending_start) + final_hold_cycles);
    have_pending = false;
    int err = 0;
    const int closed = close_gif(gif, &err);
    gif = nullptr;
    if (closed != GIF_OK) {
        gif = nullptr;
        fail("cannot finish", err);
    }
    try {
        file.commit(rule);
    } catch (const device_error&) {
        failed_ = true;
        throw;
    }
}

} // namespace dev

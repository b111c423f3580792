#include "host/record/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "device/cost.h"
#include "device/layout.h"
#include "device/lcd_image.h"
#include "host/common/errors.h"

namespace koopwind {

using dev::lcd_height;
using dev::lcd_palette;
using dev::lcd_width;
using dev::pixel_offset;
namespace cost = dev::cost;

namespace {

constexpr int W = lcd_width, H = lcd_height;

// The two LCD colours: index 0 the ground, 1 the ink. GIF codes pixels with at
// least two bits, so values 2 and 3 can be coded as well; index 2, outside the
// map, is the transparent one of frames that need both colours.
ColorMapObject* make_map(const lcd_palette& c)
{
    const GifColorType two[2] = {{c.ground.r, c.ground.g, c.ground.b}, {c.ink.r, c.ink.g, c.ink.b}};
    return GifMakeMapObject(2, two);
}

// Eight pixels of screen row y, x = 8k to 8k + 7, the leftmost in the most
// significant bit: one byte of display memory, since the screen is the device
// frame turned through 180 degrees.
inline std::uint8_t row_byte(const std::uint8_t* page, int k, int y)
{
    return page[pixel_offset(std::uint16_t(lcd_width - 8 - 8 * k), std::uint16_t(lcd_height - 1 - y))];
}

// The rectangle of screen pixels that differ between two pages, and which
// colours the changed pixels take.
struct change {
    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    bool to_ink = false, to_ground = false;
};

change changed(const std::uint8_t* now, const std::uint8_t* before)
{
    change c;
    for (int y = 0; y < H; y++)
        for (int k = 0; k < W / 8; k++) {
            const std::uint8_t n = row_byte(now, k, y), d = std::uint8_t(n ^ row_byte(before, k, y));
            if (!d)
                continue;
            c.to_ink = c.to_ink || (d & n);
            c.to_ground = c.to_ground || (d & ~n);
            c.y0 = std::min(c.y0, y);
            c.y1 = y;
            c.x0 = std::min(c.x0, 8 * k + __builtin_clz(unsigned(d)) - 24);
            c.x1 = std::max(c.x1, 8 * k + 7 - __builtin_ctz(unsigned(d)));
        }
    return c;
}

// The ways a frame's rectangle is drawn; each is coded, and the smallest goes to
// the file. A changed pixel takes its colour. An unchanged one may be left
// transparent (index t), unless t stands for its colour anyway; drawn again, it
// continues the run or the pattern around it instead of breaking it with another
// value. A gap is a run of such pixels in a row between two changed ones.
// - short_gaps: drawn again in the gaps of fewer than 20 pixels, else transparent;
// - spans: drawn again in every gap;
// - runs: as short_gaps, but a pixel takes the value of the one before it where
//   it may (its colour or transparent), so that runs go on;
// - whole: every pixel in its colour.
// (These four, and gaps of 20, came out smallest on the show at scales 1 and 3.)
enum way { short_gaps, spans, runs, whole, way_count };
constexpr int short_gap = 20;

// One row of the rectangle, `w` pixels, drawn each way into `out`: `own` the
// colours of the display, `kept` the pixels that did not change.
void draw_row(const std::uint8_t* own, const bool* kept, int w, int t, std::uint8_t* const out[way_count])
{
    // A pixel that may be left transparent or drawn starts a run of them, a gap
    // when changed pixels stand on both sides. Every other pixel has one value,
    // its colour.
    const auto open = [&](int x) { return kept[x] && own[x] != t; };
    for (int i = 0; i < w;) {
        if (!open(i)) {
            for (int k = 0; k < way_count; k++)
                out[k][i] = own[i];
            i++;
            continue;
        }
        int end = i;
        while (end < w && open(end))
            end++;
        const bool gap = i > 0 && !kept[i - 1] && end < w && !kept[end];
        for (int x = i; x < end; x++) {
            out[short_gaps][x] = out[runs][x] = gap && end - i < short_gap ? own[x] : std::uint8_t(t);
            out[spans][x] = gap ? own[x] : std::uint8_t(t);
        }
        i = end;
    }
    for (int i = 0; i < w; i++) {
        out[whole][i] = own[i];
        if (i > 0 && open(i) && (out[runs][i - 1] == own[i] || out[runs][i - 1] == t))
            out[runs][i] = out[runs][i - 1];
    }
}

} // namespace

gif_writer::gif_writer(const std::string& path, int s, const lcd_palette& c, std::uint64_t start_cycles)
    : file(path), scale(s), colours(c), origin(start_cycles)
{
    int err = 0;
    gif = EGifOpen(this, write_out, &err);
    if (!gif)
        fail("cannot start", err);
    // The frames' images are coded through a second handle of giflib's, whose
    // output is kept in memory, with the file's screen and colours.
    images = EGifOpen(this, keep_image, &err);
    if (!images)
        fail("cannot start", err);
    ColorMapObject* map = make_map(colours);
    const int described = map ? EGifPutScreenDesc(images, W * scale, H * scale, 1, 0, map) : GIF_ERROR;
    if (described != GIF_OK) {
        GifFreeMapObject(map);
        fail("cannot start", map ? images->Error : E_GIF_ERR_NOT_ENOUGH_MEM);
    }
    EGifSetGifVersion(gif, true);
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
    // The header is written before the show starts, so that a file that cannot
    // be written at all is known then.
    if (!flush_out())
        fail("cannot write", gif->Error);
}

gif_writer::~gif_writer()
{
    int err = 0;
    if (gif)
        EGifCloseFile(gif, &err);
    if (images)
        EGifCloseFile(images, &err);
}

// giflib (the header, the frames' control extensions, the trailer) and the
// frames' image data hand over a few bytes at a time; they are gathered here
// and written to the output file, which keeps the system's reason for a failed
// write, 64 kB at a time.
int gif_writer::write_out(GifFileType* g, const unsigned char* bytes, int n)
{
    return static_cast<gif_writer*>(g->UserData)->gather(bytes, std::size_t(n)) ? n : 0;
}

bool gif_writer::gather(const std::uint8_t* bytes, std::size_t n)
{
    buffered.insert(buffered.end(), bytes, bytes + n);
    return buffered.size() < 65536 || flush_out();
}

bool gif_writer::flush_out()
{
    const bool ok = file.write(buffered.data(), buffered.size());
    buffered.clear();
    return ok;
}

int gif_writer::keep_image(GifFileType* g, const unsigned char* bytes, int n)
{
    std::vector<std::uint8_t>& to = static_cast<gif_writer*>(g->UserData)->image;
    to.insert(to.end(), bytes, bytes + n);
    return n;
}

void gif_writer::fail(const char* what, int error)
{
    const std::string why = file.error() ? std::strerror(file.error()) : GifErrorString(error);
    int err = 0;
    if (gif)
        EGifCloseFile(gif, &err);
    if (images)
        EGifCloseFile(images, &err);
    gif = images = nullptr;
    failed_ = true;
    // Nothing of it is kept: a GIF cut off in a frame is no recording. A file that
    // stood under the name is left as it was.
    const bool was_there = file.replaces();
    file.discard();
    throw host_error(std::string(what) + " the recording " + file.path() + ": " + why +
                     (was_there ? " (the file there was left as it was)" : " (no file was written)"));
}

// Called on every sample: only a display that differs from the last one is kept.
void gif_writer::add(const std::uint8_t* page, std::uint64_t at_cycles)
{
    if (failed_)
        return;
    if (have_pending && std::memcmp(page, pending.data(), pending.size()) == 0)
        return;
    if (have_pending)
        write_frame(at_cycles);
    std::memcpy(pending.data(), page, pending.size());
    pending_start = std::max(at_cycles, origin);
    have_pending = true;
}

// Codes the w x h `pixels` (row by row) as the image at (x, y), each pixel
// `at_scale` x `at_scale` pixels of the file, into `image`: the image
// descriptor (no local colour table, not interlaced), the code size and the
// coded data in sub-blocks, each led by its length. False when giflib failed.
bool gif_writer::code_image(int x, int y, int w, int h, int at_scale, std::uint8_t* pixels)
{
    image.clear();
    if (EGifPutImageDesc(images, x * at_scale, y * at_scale, w * at_scale, h * at_scale, false, nullptr) != GIF_OK)
        return false;
    row.resize(std::size_t(w * at_scale));
    for (int r = 0; r < h; r++) {
        std::uint8_t* line = pixels + r * w;
        if (at_scale > 1) {
            for (int i = 0, o = 0; i < w; i++)
                for (int k = 0; k < at_scale; k++)
                    row[std::size_t(o++)] = line[i];
            line = row.data();
        }
        for (int k = 0; k < at_scale; k++)
            if (EGifPutLine(images, line, w * at_scale) != GIF_OK)
                return false;
    }
    return true;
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

    const bool first = frames_written == 0;
    change c = first ? change{0, 0, W - 1, H - 1, true, true} : changed(pending.data(), canvas.data());
    if (c.x1 < 0)
        c.x0 = c.y0 = c.x1 = c.y1 = 0;  // nothing changed: one transparent pixel carries the delay
    // The transparent index is a colour that no changed pixel needs, or index 2
    // (outside the two-colour map) when they need both. The first frame is drawn whole.
    const int transparent = first ? NO_TRANSPARENT_COLOR : !c.to_ink ? 1 : !c.to_ground ? 0 : 2;

    const int w = c.x1 - c.x0 + 1, h = c.y1 - c.y0 + 1;
    const std::size_t area = std::size_t(w) * std::size_t(h);
    for (std::vector<std::uint8_t>& v : ways)
        v.resize(area);
    for (int y = c.y0; y <= c.y1; y++) {
        std::uint8_t own[W];
        bool kept[W];
        for (int k = 0; k < W / 8; k++) {
            const std::uint8_t now = row_byte(pending.data(), k, y), before = row_byte(canvas.data(), k, y);
            for (int bit = 0; bit < 8; bit++) {
                own[8 * k + bit] = now >> (7 - bit) & 1;
                kept[8 * k + bit] = !first && !((now ^ before) >> (7 - bit) & 1);
            }
        }
        const std::size_t at = std::size_t(y - c.y0) * std::size_t(w);
        std::uint8_t* const out[way_count] = {&ways[0][at], &ways[1][at], &ways[2][at], &ways[3][at]};
        draw_row(own + c.x0, kept + c.x0, w, transparent, out);
    }

    // Each way is coded once, where it differs from the ways before it. At a
    // scale above 1 they are coded at scale 1 first, and only those within 3 %
    // of the smallest there are coded at the recording's scale, where the
    // smallest of them is kept: nine times the pixels cost nine times the time,
    // and the order of the sizes seldom changes with the scale.
    int tried[way_count], count = 0;
    for (int k = 0; k < way_count; k++)
        if (std::none_of(tried, tried + count, [&](int j) { return ways[j] == ways[k]; }))
            tried[count++] = k;
    if (scale > 1 && count > 1) {
        std::size_t sizes[way_count], smallest = SIZE_MAX;
        for (int n = 0; n < count; n++) {
            if (!code_image(c.x0, c.y0, w, h, 1, ways[tried[n]].data()))
                fail("cannot encode", images->Error);
            smallest = std::min(smallest, sizes[n] = image.size());
        }
        int finalists = 0;
        for (int n = 0; n < count; n++)
            if (sizes[n] * 100 <= smallest * 103)
                tried[finalists++] = tried[n];
        count = finalists;
    }
    best.clear();
    for (int n = 0; n < count; n++) {
        if (!code_image(c.x0, c.y0, w, h, scale, ways[tried[n]].data()))
            fail("cannot encode", images->Error);
        if (best.empty() || image.size() < best.size())
            best.swap(image);
    }

    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay;
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_OK)
        fail("cannot write", gif->Error);
    if (!gather(best.data(), best.size()))
        fail("cannot write", E_GIF_ERR_WRITE_FAILED);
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
    const int closed = EGifCloseFile(gif, &err);
    gif = nullptr;
    // giflib does not look at the result of writing the trailer: the file does,
    // once the gathered bytes are written.
    if (!flush_out() || file.error())
        fail("cannot write", err);
    if (closed != GIF_OK)
        fail("cannot finish", err);
    try {
        file.commit(rule);
    } catch (const host_error&) {
        failed_ = true;
        throw;
    }
}

} // namespace koopwind

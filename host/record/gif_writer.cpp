#include "host/record/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "device/cost.h"
#include "device/layout.h"
#include "device/lcd_image.h"
#include "device/video.h"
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
    int count = 0;  // of changed pixels
};

int ones(std::uint64_t v)
{
    v = v - ((v >> 1) & 0x5555555555555555u);
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return int((v * 0x0101010101010101u) >> 56);
}

// Works a word (eight rows of a strip of display memory) at a time: strip s
// holds screen columns 8 * (15 - s) to 8 * (15 - s) + 7, and its byte Y screen
// row 63 - Y.
change changed(const std::uint8_t* now, const std::uint8_t* before)
{
    change c;
    std::uint64_t rows[8] = {}, ink = 0, ground = 0;
    std::uint8_t columns[16] = {};
    for (int s = 0; s < 16; s++) {
        std::uint64_t strip = 0;
        for (int i = 0; i < 8; i++) {
            std::uint64_t n, b;
            std::memcpy(&n, now + 64 * s + 8 * i, 8);
            std::memcpy(&b, before + 64 * s + 8 * i, 8);
            const std::uint64_t d = n ^ b;
            rows[i] |= d;
            strip |= d;
            ink |= d & n;
            ground |= d & ~n;
            c.count += ones(d);
        }
        for (int i = 0; i < 8; i++)
            columns[15 - s] |= std::uint8_t(strip >> (8 * i));
    }
    c.to_ink = ink != 0;
    c.to_ground = ground != 0;
    for (int Y = 0; Y < H; Y++)
        if (std::uint8_t(rows[Y >> 3] >> (8 * (Y & 7)))) {
            c.y1 = std::max(c.y1, 63 - Y);
            c.y0 = std::min(c.y0, 63 - Y);
        }
    for (int k = 0; k < 16; k++)
        if (columns[k]) {
            if (c.x1 < 0)
                c.x0 = 8 * k + __builtin_clz(unsigned(columns[k])) - 24;
            c.x1 = 8 * k + 7 - __builtin_ctz(unsigned(columns[k]));
        }
    return c;
}

} // namespace

// Keeps the compiler from folding the computation of `p` into its uses (and so
// from moving an addition back onto a chain of look-ups).
template <class T>
inline void opaque(T*& p)
{
    asm("" : "+r"(p));
}

// The LZW coder of GIF image data, with a code size of 2 (pixel values 0 to 3,
// the clear code 4, the end code 5), which also chooses pixels: a pixel may
// allow two values (an unchanged pixel can be drawn again or left transparent),
// and the coder takes the preferred one where it extends the string being
// matched, else the other where that does, so that strings of the rows before,
// and of a row repeated at a larger scale, are found again. Codes are
// assigned, widened and cleared at the same points as giflib's own coder.
class lzw_coder {
public:
    // Starts the data of one image, with pixels repeated `scale` times.
    void start(int scale)
    {
        tracks_runs = scale > 1;
        if (data.empty())
            data.resize(4096);
        out = data.data();
        bits = 0;
        held = 0;
        cur = none;
        prev = 0;
        reset();
        room(8);
        put(clear_code);
    }

    // `scale` rows of `w` pixels, pixel i repeated `scale` times over (`unit`:
    // the scale is 1), coded by `one`, where pixel i is preferably a[i], else b[i]
    // (the same when it has one choice), with `follow_runs` b[i] first where it
    // continues the run of the pixel before; and with `both` also by `two`, where
    // it is preferably a2[i], else b2[i]. The two strings being matched are
    // followed side by side, so that the look-ups of one overlap those of the
    // other, and the working values stay in registers. A string is held as its
    // place in the table, so that the step from one look-up to the next is an
    // addition.
    template <bool follow_runs, bool both, bool unit>
    static void rows(lzw_coder& one, lzw_coder& two, const std::uint8_t* a, const std::uint8_t* b,
                     const std::uint8_t* a2, const std::uint8_t* b2, int w, int scale)
    {
        one.room(std::size_t(2 * w * scale * scale + 8));
        if (both)
            two.room(std::size_t(2 * w * scale * scale + 8));
        std::size_t c = one.cur, o = two.cur;
        unsigned last = one.prev;
        const int repeat = unit ? 1 : scale;
        for (int r = 0; r < repeat; r++)
            for (int i = 0; i < w; i++) {
                unsigned first = a[i], second = b[i];
                if (!unit && !follow_runs && !both && one.run_of[c / 4] && (one.run_of[c / 4] & 3) == first) {
                    // The string is a run of the pixel's first value, and so are
                    // the pixels ahead: it goes on as far as the table holds runs
                    // of that value, in whole pixels, without a look-up each.
                    // (At scale 1 the runs are too short for this to pay.)
                    const int held = int(one.run_of[c / 4] >> 2), room = (one.longest[first] - held) / repeat;
                    const int n = std::min(room, same_ahead(a, i, w));
                    if (n > 0) {
                        c = one.runs[first][held + n * repeat];
                        i += n - 1;
                        continue;
                    }
                }
                if (follow_runs && second == last)
                    std::swap(first, second);
                const unsigned first2 = both ? a2[i] : 0, second2 = both ? b2[i] : 0;
                // The entries for the value, found before the string is: the
                // look-up then needs no addition after the one before.
                const std::uint16_t* by_first = one.child + first;
                const std::uint16_t* by_first2 = two.child + first2;
                opaque(by_first);
                opaque(by_first2);
                for (int k = 0; k < repeat; k++) {
                    const std::size_t next_c = by_first[c];
                    const std::size_t next_o = both ? by_first2[o] : 0;
                    if (next_c) {
                        c = next_c;
                        if (follow_runs)
                            last = first;
                    } else {
                        const unsigned taken = one.miss(c, first, second);
                        c = taken >> 2;
                        if (follow_runs)
                            last = taken & 3;
                    }
                    if (both)
                        o = next_o ? next_o : two.miss(o, first2, second2) >> 2;
                }
            }
        one.cur = c;
        one.prev = last;
        two.cur = o;
    }

    // How many pixels from a[i] on, up to a[w - 1], have the value of a[i].
    static int same_ahead(const std::uint8_t* a, int i, int w)
    {
        const std::uint64_t v = a[i] * 0x0101010101010101u;
        int n = 0;
        while (i + n + 8 <= w) {
            std::uint64_t eight;
            std::memcpy(&eight, a + i + n, 8);
            if (const std::uint64_t d = eight ^ v)
                return n + __builtin_ctzll(d) / 8;
            n += 8;
        }
        while (i + n < w && a[i + n] == a[i])
            n++;
        return n;
    }

    // Ends the image; its data, packed as GIF packs codes but without the
    // sub-block lengths, is then the first size() bytes at bytes().
    void finish()
    {
        room(8);
        if (cur != none)
            put(unsigned(cur / 4));
        put(end_code);
        if (bits > 0)
            *out++ = std::uint8_t(held);
    }
    const std::uint8_t* bytes() const { return data.data(); }
    std::size_t size() const { return std::size_t(out - data.data()); }

private:
    // Codes from 6 up to max_code - 1 are assigned. The table has four entries
    // a code, one for each value; a string is held as 4 * its code, the place of
    // its entries. `none`, the place of max_code, which is never assigned and so
    // has no children, stands for the string before the first pixel.
    static constexpr unsigned clear_code = 4, end_code = 5, max_code = 4095;
    static constexpr std::size_t none = 4 * max_code;

    // The string at `c` extends by neither value: the second value where that
    // extends it, else the string ends with a code and the next one begins
    // with the first value. Returns the place of the string now matched, times
    // four, plus the value taken.
    [[gnu::noinline]] unsigned miss(std::size_t c, unsigned first, unsigned second)
    {
        if (c == none)
            return 16 * first | first;
        if (second != first && child[c + second])
            return unsigned(child[c + second]) << 2 | second;
        put(unsigned(c / 4));
        if (free_code >= max_code) {
            put(clear_code);
            reset();
        } else {
            const unsigned run = run_of[c / 4];
            const bool longer_run = tracks_runs && run && (run & 3) == first;
            run_of[free_code] = std::uint16_t(longer_run ? run + 4 : 0);
            if (longer_run)
                runs[first][longest[first] = int(run >> 2) + 1] = std::uint16_t(4 * free_code);
            child[c + first] = std::uint16_t(4 * free_code++);
        }
        return 16 * first | first;
    }

    // Codes are written through `out`; this makes room for `n` more bytes.
    void room(std::size_t n)
    {
        const std::size_t used = std::size_t(out - data.data());
        if (data.size() < used + n) {
            data.resize(std::max(used + n, 2 * data.size()));
            out = data.data() + used;
        }
    }

    // Only the codes assigned since the last reset have children to forget.
    void reset()
    {
        std::memset(child, 0, sizeof child[0] * 4 * std::size_t(free_code));
        for (unsigned v = 0; v < 4; v++) {
            run_of[v] = std::uint16_t(4 | v);
            runs[v][1] = std::uint16_t(4 * v);
            longest[v] = 1;
        }
        free_code = end_code + 1;
        width = 3;
    }

    // Writes a code, then widens the codes when the next one to be assigned no
    // longer fits, as a decoder will.
    void put(unsigned code)
    {
        held |= std::uint64_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            *out++ = std::uint8_t(held);
            held >>= 8;
            bits -= 8;
        }
        if (free_code >= (1u << width) && width < 12)
            width++;
    }

    std::uint16_t child[4 * 4096] = {};  // the place of string + value, 0 for none
    // Strings that are runs of one value: run_of[code] is the run's length times
    // four plus the value (0 for other strings; never set for max_code, which
    // stands for no string), runs[v][n] the place of the run of n v's, for n up
    // to longest[v]: such runs are added one longer at a time.
    bool tracks_runs = false;  // runs are looked up only at scales above 1
    std::uint16_t run_of[4096] = {};
    std::uint16_t runs[4][4096] = {};
    int longest[4] = {};
    unsigned free_code = 4096, width = 3;
    std::size_t cur = none;
    unsigned prev = 0;  // the value last taken, where a frame follows runs
    std::vector<std::uint8_t> data;
    std::uint8_t* out = nullptr;
    std::uint64_t held = 0;
    unsigned bits = 0;
};

gif_writer::gif_writer(const std::string& path, int s, const lcd_palette& c, std::uint64_t start_cycles)
    : file(path), scale(s), colours(c), origin(start_cycles), chosen(std::make_unique<lzw_coder>()),
      other_way(std::make_unique<lzw_coder>())
{
    int err = 0;
    gif = EGifOpen(this, write_out, &err);
    if (!gif)
        fail("cannot start", err);
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = make_map(colours);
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
    if (gif) {
        int err = 0;
        EGifCloseFile(gif, &err);
    }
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

void gif_writer::fail(const char* what, int error)
{
    const std::string why = file.error() ? std::strerror(file.error()) : GifErrorString(error);
    if (gif) {
        int err = 0;
        EGifCloseFile(gif, &err);
        gif = nullptr;
    }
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

// The values each pixel of the changed rectangle may take, one row of it:
// `own` its colour; `preferred` and `other` the value to try first and the one
// to try next. A changed pixel has its colour only; an unchanged one may be left
// transparent (index t) instead, which is its only value where t stands for
// its colour. Transparent comes first, except in a short gap (fewer than 12
// pixels) of unchanged pixels that may be drawn, between changed ones: drawn
// again, the gap continues the run or pattern around it instead of breaking it
// with another value. (These rules, and where the coder follows runs, are the
// ones that came out smallest on the show, at scales 1 to 3.)
namespace {

// The eight pixels of a row byte as eight bytes of 0 or 1, the leftmost first
// (in memory order); `reversed` holds each byte with its bits in the opposite
// order.
struct spread_table {
    std::uint64_t of[256];
    std::uint8_t reversed[256];
    constexpr spread_table() : of(), reversed()
    {
        for (int b = 0; b < 256; b++)
            for (int i = 0; i < 8; i++) {
                of[b] |= std::uint64_t(b >> (7 - i) & 1) << (8 * i);
                reversed[b] = std::uint8_t(reversed[b] | (b >> (7 - i) & 1) << i);
            }
    }
};
constexpr spread_table spread;

__extension__ typedef unsigned __int128 bits128;

// Fills own, preferred and other for the pixels x = 8 * k0 to 8 * k1 + 7 of a
// row from its row bytes `now` and the mask `same` of its unchanged pixels;
// the arrays are indexed by x.
void pixel_choices(const std::uint8_t* now, const std::uint8_t* same, int k0, int k1, int t,
                   std::uint8_t* own, std::uint8_t* preferred, std::uint8_t* other)
{
    // The gaps are found for the whole row at once, as bits (bit x for pixel x):
    // `free` the pixels that may be left transparent, `changed` those that may
    // not, runs of `free` the gaps.
    std::uint64_t kept[2] = {}, ink[2] = {};
    for (int k = k0; k <= k1; k++) {
        kept[k >> 3] |= std::uint64_t(spread.reversed[same[k]]) << (8 * (k & 7));
        ink[k >> 3] |= std::uint64_t(spread.reversed[now[k]]) << (8 * (k & 7));
    }
    const bits128 in_row = ((k1 == 15 ? bits128(0) : bits128(1) << (8 * k1 + 8)) - 1) & ~((bits128(1) << (8 * k0)) - 1);
    const bits128 kept_bits = bits128(kept[1]) << 64 | kept[0], ink_bits = bits128(ink[1]) << 64 | ink[0];
    const bits128 free = t == 2 ? kept_bits : kept_bits & (t == 1 ? ~ink_bits : ink_bits);
    const bits128 changed = in_row & ~kept_bits;
    // Long gaps (12 pixels or more) are the runs that hold 12 free pixels in a
    // row; adding a run's first bit clears the run.
    const bits128 two = free & free >> 1, four = two & two >> 2, eight = four & four >> 4;
    const bits128 twelve = eight & four >> 8;
    const bits128 long_gaps = free & (free ^ (free + (twelve & ~(twelve << 1))));
    const bits128 short_gaps = free & ~long_gaps;
    // A changed pixel just before a gap marks its first pixel, and the carry of
    // adding it spreads the mark over the gap; one just after marks its last
    // pixel, spread down the gap in steps of 1, 2, 4 and 8 (a short gap has
    // fewer than 16 pixels).
    const bits128 after_change = short_gaps & (short_gaps ^ (short_gaps + (short_gaps & changed << 1)));
    bits128 before_change = short_gaps & changed >> 1, within = short_gaps;
    for (int step = 1; step <= 8; step *= 2) {
        before_change |= within & before_change >> step;
        within &= within >> step;
    }
    const bits128 redrawn = t < 0 ? 0 : after_change & before_change;
    // Eight pixels at a time: own is the colour; an unchanged pixel prefers
    // transparent, a redrawn one takes transparent next.
    const std::uint64_t ts = std::uint64_t(t & 3) * 0x0101010101010101u;
    for (int k = k0; k <= k1; k++) {
        const auto bytes = [](std::uint8_t b) { return spread.of[b] * 0xFF; };
        const std::uint64_t colour = spread.of[now[k]], kept_bytes = bytes(same[k]);
        const std::uint64_t again = bytes(spread.reversed[std::uint8_t(redrawn >> (8 * k))]);
        const std::uint64_t choice = colour ^ ((colour ^ ts) & kept_bytes & ~again);
        const std::uint64_t next_choice = colour ^ ((colour ^ ts) & again);
        std::memcpy(own + 8 * k, &colour, 8);
        std::memcpy(preferred + 8 * k, &choice, 8);
        std::memcpy(other + 8 * k, &next_choice, 8);
    }
}

} // namespace

// One row of the frame, coded the ways write_frame chose.
template <bool unit>
void gif_writer::code_row(bool drawn, int transparent, const std::uint8_t* own, const std::uint8_t* a,
                          const std::uint8_t* b, int w)
{
    if (drawn)
        lzw_coder::rows<false, false, unit>(*chosen, *other_way, own, own, own, own, w, scale);
    else if (transparent != 2)
        lzw_coder::rows<true, true, unit>(*chosen, *other_way, a, b, a, a, w, scale);
    else
        lzw_coder::rows<false, false, unit>(*chosen, *other_way, a, b, a, b, w, scale);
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
    // (outside the two-colour map) when they need both.
    const int transparent = first ? NO_TRANSPARENT_COLOR : !c.to_ink ? 1 : !c.to_ground ? 0 : 2;

    // Each frame is coded with the pixels chosen as above, except where the
    // changed pixels need both colours and are many (a sixth of the rectangle or
    // more): those frames are drawn whole, every pixel in its own colour, as the
    // gaps between many changes code smaller drawn (on the show, in 120 of 128
    // such frames; frames with fewer changes never came out smaller that way).
    // Where the changed pixels need one colour, the frame is also coded without
    // following runs, in the same pass, and the smaller kept. The first frame is
    // drawn whole.
    const int w = c.x1 - c.x0 + 1, h = c.y1 - c.y0 + 1;
    const bool drawn = first || (transparent == 2 && 6 * c.count >= w * h);
    std::uint8_t own[W], preferred[W], other[W], now[16], same[16] = {};
    const int k0 = c.x0 >> 3, k1 = c.x1 >> 3, x0 = c.x0;
    chosen->start(scale);
    other_way->start(scale);
    for (int y = c.y0; y <= c.y1; y++) {
        for (int k = k0; k <= k1; k++) {
            now[k] = row_byte(pending.data(), k, y);
            if (!first)
                same[k] = std::uint8_t(~(now[k] ^ row_byte(canvas.data(), k, y)));
        }
        pixel_choices(now, same, k0, k1, transparent, own, preferred, other);
        const std::uint8_t *mine = own + x0, *a = preferred + x0, *b = other + x0;
        if (scale == 1)
            code_row<true>(drawn, transparent, mine, a, b, w);
        else
            code_row<false>(drawn, transparent, mine, a, b, w);
    }
    other_way->finish();
    chosen->finish();
    const bool two_ways = !first && transparent != 2;
    const lzw_coder& best = two_ways && other_way->size() < chosen->size() ? *other_way : *chosen;

    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay;
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_OK)
        fail("cannot write", gif->Error);
    // The image descriptor (no local colour table, not interlaced), the code
    // size and the coded data in sub-blocks of up to 255 bytes, each led by its
    // length, are put together here: giflib's own image writing would set up its
    // coder for every frame, clearing a 32 kB table each time.
    const auto le16 = [](int v) { return std::array<std::uint8_t, 2>{std::uint8_t(v), std::uint8_t(v >> 8)}; };
    const auto x = le16(c.x0 * scale), y = le16(c.y0 * scale), wide = le16(w * scale), high = le16(h * scale);
    const std::uint8_t head[11] = {0x2C, x[0], x[1], y[0], y[1], wide[0], wide[1], high[0], high[1], 0, 2};
    bool ok = gather(head, sizeof head);
    for (std::size_t done = 0; done < best.size() && ok; done += 255) {
        const std::uint8_t n = std::uint8_t(std::min<std::size_t>(255, best.size() - done));
        ok = gather(&n, 1) && gather(best.bytes() + done, n);
    }
    const std::uint8_t end_of_data = 0;
    if (!ok || !gather(&end_of_data, 1))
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

// The LCD as a video picture: its two colours in Y'CbCr and the painting of a
// display into the three planes of a 4:2:0 picture. Used by the video module, and
// by the benchmark that gives FFmpeg the same pictures to code.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "device/layout.h"
#include "device/lcd_image.h"
#include "device/video.h"

namespace koopwind {

// One of the two LCD colours as limited-range BT.709 Y'CbCr, the colour space the
// stream is marked with, so that players turn it back into the same RGB.
struct yuv {
    std::uint8_t y, u, v;
};

inline yuv to_yuv(dev::rgb c)
{
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double y = kr * r + kg * g + kb * b;
    const double pb = (b - y) / (2 * (1 - kb)), pr = (r - y) / (2 * (1 - kr));
    auto level = [](double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    return {level(16 + 219 * y), level(128 + 224 * pb), level(128 + 224 * pr)};
}

// Paints displays into a picture of (128 * scale) x (64 * scale) luma samples:
// each LCD pixel a block of scale x scale luma samples; each chroma sample (2 x 2
// luma samples) the mean of the colours it covers, which at even scales is always
// one colour. Only the LCD rows that changed since the display painted before are
// painted again, so the picture must keep what was painted into it.
class video_painter {
public:
    video_painter(int scale, dev::rgb ground, dev::rgb ink) : scale_(scale), ground_(to_yuv(ground)), ink_(to_yuv(ink))
    {
        for (int n = 0; n <= 4; n++) {
            u_[n] = std::uint8_t((n * ink_.u + (4 - n) * ground_.u + 2) / 4);
            v_[n] = std::uint8_t((n * ink_.v + (4 - n) * ground_.v + 2) / 4);
        }
        // The LCD column of each of the two luma samples under each chroma sample.
        for (int cx = 0; cx < dev::lcd_width * scale / 2; cx++)
            columns_.push_back({std::uint8_t(2 * cx / scale), std::uint8_t((2 * cx + 1) / scale)});
    }

    // Paints `bits` (lcd_width x lcd_height bytes, nonzero for ink) into the
    // planes Y, Cb, Cr, whose rows are `pitch` bytes apart.
    void paint(std::uint8_t* const plane[3], const int pitch[3], const std::uint8_t* bits)
    {
        constexpr int W = dev::lcd_width, H = dev::lcd_height;
        bool changed[H];
        for (int ly = 0; ly < H; ly++)
            changed[ly] = shown_.empty() || std::memcmp(bits + ly * W, &shown_[std::size_t(ly * W)], W) != 0;
        const int w = W * scale_;
        for (int ly = 0; ly < H; ly++) {
            if (!changed[ly])
                continue;
            std::uint8_t* first = plane[0] + std::ptrdiff_t(ly * scale_) * pitch[0];
            for (int x = 0; x < W; x++)
                std::memset(first + x * scale_, bits[ly * W + x] ? ink_.y : ground_.y, std::size_t(scale_));
            for (int r = 1; r < scale_; r++)
                std::memcpy(first + std::ptrdiff_t(r) * pitch[0], first, std::size_t(w));
        }
        // A chroma row over the same two LCD rows as the one before is a copy of it.
        int done_top = -1, done_bottom = -1;
        for (int cy = 0; cy < H * scale_ / 2; cy++) {
            const int top = 2 * cy / scale_, bottom = (2 * cy + 1) / scale_;
            if (!changed[top] && !changed[bottom])
                continue;
            std::uint8_t* u = plane[1] + std::ptrdiff_t(cy) * pitch[1];
            std::uint8_t* v = plane[2] + std::ptrdiff_t(cy) * pitch[2];
            if (top == done_top && bottom == done_bottom) {
                std::memcpy(u, u - pitch[1], columns_.size());
                std::memcpy(v, v - pitch[2], columns_.size());
                continue;
            }
            const std::uint8_t* a = bits + top * W;
            const std::uint8_t* b = bits + bottom * W;
            for (std::size_t cx = 0; cx < columns_.size(); cx++) {
                const auto [left, right] = columns_[cx];
                const int n = (a[left] != 0) + (a[right] != 0) + (b[left] != 0) + (b[right] != 0);
                u[cx] = u_[n];
                v[cx] = v_[n];
            }
            done_top = top;
            done_bottom = bottom;
        }
        shown_.assign(bits, bits + W * H);
    }

private:
    int scale_;
    yuv ground_, ink_;
    std::uint8_t u_[5], v_[5];
    std::vector<std::pair<std::uint8_t, std::uint8_t>> columns_;
    std::vector<std::uint8_t> shown_;  // the display in the picture; empty before the first
};

} // namespace koopwind

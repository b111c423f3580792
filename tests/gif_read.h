// Reading a recording back as a viewer sees it: every frame composed onto the
// canvas, with its delay, whatever the writer's way of coding it.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lcd {

struct decoded_frame {
    double start, seconds;            // from the recording's start
    int delay;                        // hundredths of a second, as stored
    std::vector<std::uint8_t> bits;   // 128 x 64 screen pixels, 1 = black
};

// Decodes a GIF recorded at `scale` into the full frames a viewer sees, as 128 x 64
// pixels. A pixel is black when its colour is darker than mid-grey; at a larger
// scale every picture pixel of an LCD pixel's square must have its colour.
// `loop_count` is the NETSCAPE2.0 repeat count (0: forever), -1 without one.
inline std::vector<decoded_frame> decode(const std::string& path, int& loop_count, int scale = 1)
{
    int err = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &err);
    if (!g || DGifSlurp(g) != GIF_OK) {
        ADD_FAILURE() << "cannot decode " << path << ": " << GifErrorString(g ? g->Error : err);
        if (g)
            DGifCloseFile(g, &err);
        return {};
    }
    loop_count = -1;
    std::vector<decoded_frame> frames;
    const int w = 128 * scale;
    std::vector<std::uint8_t> canvas(std::size_t(w * 64 * scale), 0);
    double t = 0;
    for (int i = 0; i < g->ImageCount; i++) {
        const SavedImage& im = g->SavedImages[i];
        for (int e = 0; e < im.ExtensionBlockCount; e++)
            if (im.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE && e + 1 < im.ExtensionBlockCount)
                loop_count = im.ExtensionBlocks[e + 1].Bytes[1] | im.ExtensionBlocks[e + 1].Bytes[2] << 8;
        GraphicsControlBlock gcb{};
        DGifSavedExtensionToGCB(g, i, &gcb);
        const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
        for (int y = 0; y < im.ImageDesc.Height; y++)
            for (int x = 0; x < im.ImageDesc.Width; x++) {
                const int index = im.RasterBits[y * im.ImageDesc.Width + x];
                if (index == gcb.TransparentColor)
                    continue;
                const GifColorType c = map->Colors[index];
                canvas[std::size_t((im.ImageDesc.Top + y) * w + im.ImageDesc.Left + x)] =
                    c.Red + c.Green + c.Blue < 3 * 128;
            }
        std::vector<std::uint8_t> bits(128 * 64);
        for (int y = 0; y < 64 * scale; y++)
            for (int x = 0; x < w; x++) {
                const std::uint8_t b = canvas[std::size_t(y * w + x)];
                std::uint8_t& lcd_pixel = bits[std::size_t((y / scale) * 128 + x / scale)];
                if (x % scale == 0 && y % scale == 0)
                    lcd_pixel = b;
                else if (b != lcd_pixel)
                    ADD_FAILURE() << "frame " << i + 1 << ": picture pixel (" << x << ", " << y
                                  << ") differs from the rest of its LCD pixel's square";
            }
        frames.push_back({t, gcb.DelayTime / 100.0, gcb.DelayTime, bits});
        t += gcb.DelayTime / 100.0;
    }
    DGifCloseFile(g, &err);
    return frames;
}

} // namespace lcd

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

// Decodes a GIF recorded at scale 1 into the full frames a viewer sees. A pixel is
// black when its colour is darker than mid-grey. `loop_count` is the NETSCAPE2.0
// repeat count (0: forever), -1 without one.
inline std::vector<decoded_frame> decode(const std::string& path, int& loop_count)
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
    std::vector<std::uint8_t> canvas(128 * 64, 0);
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
                canvas[std::size_t((im.ImageDesc.Top + y) * 128 + im.ImageDesc.Left + x)] =
                    c.Red + c.Green + c.Blue < 3 * 128;
            }
        frames.push_back({t, gcb.DelayTime / 100.0, gcb.DelayTime, canvas});
        t += gcb.DelayTime / 100.0;
    }
    DGifCloseFile(g, &err);
    return frames;
}

} // namespace lcd

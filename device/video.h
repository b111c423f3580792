// Display memory of the stand-in device and the video service that shows it.
//
// On the device the 128 x 64 LCD shows the 1024 bytes at segment 0x1A20, offset 0,
// all the time. Here that segment is an array of display pages; page 0 is the one
// the show writes and, unless the video service is asked otherwise, the one shown.
// The toolkit reaches the pages only through `segment_base`, so no toolkit call,
// whatever its arguments, can touch memory outside them.
#pragma once

#include <cstdint>

namespace dev {

inline constexpr std::uint16_t video_segment = 0x1A20;
inline constexpr int page_bytes = 1024;
inline constexpr int page_count = 4;
inline constexpr int lcd_width = 128;
inline constexpr int lcd_height = 64;

// All display pages, page p at offset 1024 * p. Declared once; presenters only
// read it when asked to present.
extern std::uint8_t video_ram[page_count * page_bytes];

// Where offset 0 of a segment lies in the stand-in's memory. Only the video
// segment is mapped; any other segment gives nullptr and the caller draws nothing.
inline std::uint8_t* segment_base(std::uint16_t segment)
{
    return segment == video_segment ? video_ram : nullptr;
}

// The page that the display shows, as the video service's select-page request
// last set it.
std::uint8_t shown_page();
const std::uint8_t* shown_memory();

// The video service's two requests. Mode 0 is the only mode there is; a page
// that the stand-in does not have is refused and changes nothing.
void video_set_mode(std::uint8_t mode);
void video_select_page(std::uint8_t page);

// Back to the state at power-on: all pages blank, page 0 shown.
void video_reset();

// The pixel at screen (x, y) of a 1024-byte page, 1 = black. For presenters and
// tests; the toolkit computes addresses itself.
inline int screen_pixel(const std::uint8_t* page, int x, int y)
{
    const int X = 127 - x, Y = 63 - y;
    return (page[64 * (X >> 3) + Y] >> (X & 7)) & 1;
}

} // namespace dev

// Display memory of the stand-in device and the video service that shows it.
//
// On the device the 128 x 64 LCD shows the 1024 bytes at segment 0x1A20, offset 0,
// all the time. Here that segment is an array of display pages, held by the
// device; page 0 is the one the show writes and, unless the video service is
// asked otherwise, the one shown. The toolkit reaches the pages only through
// `segment`, so no toolkit call, whatever its arguments, can touch memory outside
// them.
#pragma once

#include <cstdint>

#include "device/layout.h"

namespace dev {

inline constexpr std::uint16_t video_segment = 0x1A20;
inline constexpr int page_count = 4;

class display_memory {
public:
    // All display pages, page p at offset 1024 * p.
    std::uint8_t ram[page_count * page_bytes] = {};

    // Where offset 0 of a segment lies. Only the video segment is mapped; any
    // other segment gives nullptr and the caller draws nothing.
    std::uint8_t* segment(std::uint16_t seg) { return seg == video_segment ? ram : nullptr; }

    // The page that the display shows, as the video service's select-page
    // request last set it.
    std::uint8_t shown_page() const { return shown_page_; }
    const std::uint8_t* shown() const { return ram + page_bytes * shown_page_; }

    // The video service's two requests. Mode 0 is the only mode there is; a page
    // that the stand-in does not have is refused and changes nothing.
    void set_mode(std::uint8_t mode);
    void select_page(std::uint8_t page);

    // Back to the state at power-on: all pages blank, page 0 shown.
    void reset();

private:
    std::uint8_t shown_page_ = 0;
};

} // namespace dev

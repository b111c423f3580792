#include "device/video.h"

#include <cstring>

namespace dev {

std::uint8_t video_ram[page_count * page_bytes];

static std::uint8_t current_page;

std::uint8_t shown_page() { return current_page; }

const std::uint8_t* shown_memory() { return video_ram + page_bytes * current_page; }

void video_set_mode(std::uint8_t mode)
{
    // Mode 0, 128 x 64 one bit a pixel, is the only mode the LCD has; the request
    // leaves display memory as it is, as the show expects of it.
    (void)mode;
}

void video_select_page(std::uint8_t page)
{
    if (page < page_count)
        current_page = page;
}

void video_reset()
{
    std::memset(video_ram, 0, sizeof video_ram);
    current_page = 0;
}

} // namespace dev

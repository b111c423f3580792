#include "device/video.h"

#include <cstring>

namespace dev {

void display_memory::set_mode(std::uint8_t mode)
{
    // Mode 0, 128 x 64 one bit a pixel, is the only mode the LCD has; the request
    // leaves display memory as it is, as the show expects of it.
    (void)mode;
}

void display_memory::select_page(std::uint8_t page)
{
    if (page < page_count)
        shown_page_ = page;
}

void display_memory::reset()
{
    std::memset(ram, 0, sizeof ram);
    shown_page_ = 0;
}

} // namespace dev

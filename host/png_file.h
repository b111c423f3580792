// Screenshots: the LCD as a PNG file.
#pragma once

#include <cstdint>
#include <string>

#include "device/lcd_image.h"

namespace dev {

// Writes the page at `scale` in `colours` to `path` (under a temporary name, then
// renamed); throws device_error when it cannot.
void write_png(const std::string& path, const std::uint8_t* page, int scale, const lcd_palette& colours);

// Checks before the show that `path` can be written, creating nothing that stays.
void check_writable(const std::string& path);

} // namespace dev

// Screenshots: the LCD as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/lcd_image.h"
#include "host/record/output_file.h"

namespace koopwind {

// Writes the page at `scale` in `colours` to `path` (under a temporary name, then
// put in place by `rule`, see host/record/output_file.h); returns the name it went under.
// Throws host_error, with the reason, when it cannot.
std::string write_png(const std::string& path, const std::uint8_t* page, int scale, const dev::lcd_palette& colours,
                      on_existing rule = on_existing::replace);

// Rows `first_row` to `first_row + row_count` of the page at `scale` as a PNG in
// memory, coded once and quickly (rows filtered against the row above,
// run-length deflate), for pictures sent many times a second: the terminal's
// kitty graphics. Empty when memory ran out.
std::vector<std::uint8_t> lcd_png(const std::uint8_t* page, int scale, const dev::lcd_palette& colours, int first_row,
                                  int row_count);

} // namespace koopwind

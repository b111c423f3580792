// The device-speed table: what each piece of the show's work costs on the device,
// in processor cycles of an 8 MHz NEC V30. It is a model, not a measurement of
// every instruction; it is kept in this one place so that the pace of the whole
// show can be tuned here. The toolkit and the device services charge these
// figures through `dev::charge`, once per call.
#pragma once

#include <cstdint>

namespace dev::cost {

inline constexpr std::uint64_t cycles_per_second = 8'000'000;

inline constexpr std::uint32_t wait_count = 22;   // one count of a counted wait
inline constexpr std::uint32_t pixel_op = 90;     // Qlix_Bpixel, Qlix_Wpixel, inv_pixel
inline constexpr std::uint32_t hline = 60;        // plus its inv_pixel calls
inline constexpr std::uint32_t pixel = 40;        // plus its hline
inline constexpr std::uint32_t line = 120;        // plus line_pixel for each pixel
inline constexpr std::uint32_t line_pixel = 45;
inline constexpr std::uint32_t picture_copy = 4'700;  // disp_bmp, drawPict
inline constexpr std::uint32_t console_char = 3'000;
inline constexpr std::uint32_t console_scroll = 12'000;
inline constexpr std::uint32_t clrscr = 12'000;
inline constexpr std::uint32_t random = 300;      // rand or random
inline constexpr std::uint32_t font3_char = 150;  // putchar3, plus one pixel_op an ink pixel

} // namespace dev::cost

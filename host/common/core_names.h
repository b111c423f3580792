// The names of the core (device/) and of the player's library (player/) that the
// Linux host uses, brought into the host's own namespace. The device's services
// (printf, sleep, time, random, ...) are not among them: in the host those names
// are the C library's, and the device's stay in `dev`.
#pragma once

#include "device/console.h"
#include "device/cost.h"
#include "device/events.h"
#include "device/host.h"
#include "device/layout.h"
#include "device/lcd_image.h"
#include "device/machine.h"
#include "device/reports.h"
#include "device/video.h"
#include "player/options.h"

namespace dev {
class trace;
struct traced_call;
struct byte_change;
}

namespace koopwind {

using dev::boundary;
using dev::boundary_after;
using dev::byte_change;
using dev::call_site;
using dev::routine;
using dev::scene_of_step;
using dev::show_program;
using dev::end_reason;
using dev::event;
using dev::event_list;
using dev::frame_sink;
using dev::host;
using dev::host_action;
using dev::machine;
using dev::no_key_error;
using dev::pace;
using dev::pacing_figures;
using dev::player_error;
using dev::player_settings;
using dev::player_view;
using dev::power_settings;
using dev::report;
using dev::request;
using dev::show_ended;
using dev::trace;
using dev::traced_call;
// The display: its layout, its pages and its colours.
using dev::colour_scheme;
using dev::console_font;
using dev::device_pixel;
using dev::lcd_height;
using dev::lcd_palette;
using dev::lcd_rgb;
using dev::lcd_width;
using dev::page_bytes;
using dev::page_count;
using dev::palette_of;
using dev::pixel_mask;
using dev::pixel_offset;
using dev::rgb;
using dev::screen_bits;
using dev::screen_pixel;
using dev::video_segment;
namespace cost = dev::cost;
// The options.
using player::display_kind;
using player::option_source;
using player::options;
using player::options_help;
using player::usage_text;
using player::terminal_graphics;
using player::wrapped;

} // namespace koopwind

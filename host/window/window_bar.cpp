#include "host/window/window_bar.h"

#include <algorithm>

#include "device/video.h"
#include "host/window/window_text.h"
#include "player/seek_bar.h"
#include "player/words.h"

namespace koopwind {
namespace {

// A press this near a scene's mark, in pixels, goes to its start.
int snap_px(const window_bar& b) { return std::max(4, b.track.h); }

} // namespace

window_bar lay_out_bar(int lcd_left, int lcd_top, int scale, int bezel)
{
    window_bar b;
    const int width = dev::lcd_width * scale, below = lcd_top + dev::lcd_height * scale, room = bezel * scale;
    // Presses count on the whole bezel under the LCD, so that the ends of the
    // track (the start, the closing picture) are easy to hit.
    b.area = {lcd_left - room, below, width + 2 * room, room};
    const int gap = std::max(1, scale / 2), h = std::max(2, scale / 2);
    b.track = {lcd_left, below + gap, width, h};
    // The line under the track: as large as fits the rest of the bezel with a
    // few pixels above and below, at most half the LCD's scale, as the
    // window's other text.
    const int left = room - gap - h;
    b.text_scale = std::min(std::max(1, scale / 2), (left - 4) / 8);
    b.text_y = below + gap + h + std::max(1, (left - 7 * b.text_scale) / 2);
    return b;
}

void draw_bar(SDL_Surface* s, const window_bar& b, const dev::player_view& v, std::uint64_t at, int hover_x,
              const std::string& text, std::uint32_t bezel_colour)
{
    SDL_FillRect(s, &b.area, bezel_colour);
    if (!v.scene_count || !v.closing_cycles)
        return;
    const std::uint32_t ahead = SDL_MapRGB(s->format, 96, 100, 90), played = SDL_MapRGB(s->format, 240, 194, 100),
                        mark = SDL_MapRGB(s->format, 20, 20, 20), ink = SDL_MapRGB(s->format, 235, 235, 235),
                        dim = SDL_MapRGB(s->format, 170, 174, 160);
    const int x_at = b.track.x + int(player::bar_place(v, at, b.track.w));
    SDL_FillRect(s, &b.track, ahead);
    const SDL_Rect done{b.track.x, b.track.y, x_at - b.track.x, b.track.h};
    SDL_FillRect(s, &done, played);
    // The marks: a notch through the track where each scene after the first begins.
    const int notch = std::max(1, b.track.h / 2);
    for (int i = 1; i < v.scene_count; i++) {
        const int x = b.track.x + int(player::bar_place(v, v.scenes[i].at_cycles, b.track.w));
        const SDL_Rect r{x - notch / 2, b.track.y, notch, b.track.h};
        SDL_FillRect(s, &r, mark);
    }
    const int knob = b.track.h + 2 * std::max(1, b.track.h / 3);
    const SDL_Rect head{x_at - knob / 2, b.track.y + b.track.h / 2 - knob / 2, knob, knob};
    SDL_FillRect(s, &head, ink);
    if (!b.text_scale)
        return;
    const int ts = b.text_scale, cell = text_cell_w * ts;
    std::string left = text;
    std::string right;
    if (hover_x >= 0) {
        const std::uint64_t to = bar_seek(b, v, hover_x);
        right = player::format_time(to) + "  " + v.scenes[v.scene_of(to)].name;
    }
    // The line keeps the scene under the pointer whole; the text on its left
    // gives way.
    const int room = b.track.w / cell - (right.empty() ? 0 : int(right.size()) + 2);
    if (int(left.size()) > room)
        left = room > 3 ? left.substr(0, std::size_t(room - 3)) + "..." : "";
    draw_text(s, b.track.x, b.text_y, left, ts, ink);
    if (!right.empty())
        draw_text(s, b.track.x + b.track.w - int(right.size()) * cell, b.text_y, right, ts, dim);
}

std::uint64_t bar_seek(const window_bar& b, const dev::player_view& v, int x)
{
    return player::bar_target(v, x - b.track.x, b.track.w, snap_px(b));
}

} // namespace koopwind

#include "host/window/window_text.h"

#include "device/console.h"

namespace koopwind {

using dev::console_font;

void draw_text(SDL_Surface* surface, int x, int y, const std::string& text, int scale, std::uint32_t ink)
{
    for (std::size_t i = 0; i < text.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c > 126)
            continue;
        const auto& glyph = console_font[std::size_t(c - 32)];
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 5; col++)
                if (glyph[std::size_t(row)] >> (4 - col) & 1) {
                    const SDL_Rect r{x + int(i) * text_cell_w * scale + col * scale, y + row * scale, scale, scale};
                    SDL_FillRect(surface, &r, ink);
                }
    }
}

} // namespace koopwind

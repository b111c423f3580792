// A GIF recording of the LCD at the device's pace.
//
// The pacing samples display memory 50 times a second of device time; identical
// samples in a row become one frame with a longer delay. Each frame stores only
// the rectangle that changed since the frame before, in the two LCD colours of
// the global colour map. Its unchanged pixels may be left transparent or drawn
// again: the frame is drawn in a few such ways, giflib codes each, and the
// smallest goes to the file. Delays are whole hundredths of a second, rounded so
// that their sum stays exact. The GIF loops forever.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/cost.h"
#include "device/layout.h"
#include "device/lcd_image.h"
#include "host/record/output_file.h"
#include "host/record/recorder.h"

struct GifFileType;

namespace koopwind {

class gif_writer final : public recorder {
public:
    // Opens the recording; throws host_error when `path` cannot be written.
    // `start_cycles` is the device time at which the recording begins.
    gif_writer(const std::string& path, int scale, const dev::lcd_palette& colours, std::uint64_t start_cycles);
    ~gif_writer() override;

    // The display as it stood at device time `at_cycles` (a sample boundary).
    void add(const std::uint8_t* page, std::uint64_t at_cycles) override;

    // Ends the recording with the display `page` as it stands at `end_cycles`, held
    // for final_hold_cycles; closes the file and puts it in place by `rule`.
    void finish(const std::uint8_t* page, std::uint64_t end_cycles, on_existing rule = on_existing::replace) override;

    // Whether a write failed: the error was thrown then, and nothing is kept.
    bool failed() const override { return failed_; }
    const std::string& path() const override { return file.path(); }
    std::uint64_t frames() const { return frames_written; }

private:
    using page_bytes = std::array<std::uint8_t, dev::page_bytes>;

    void write_frame(std::uint64_t end_cycles);
    bool code_image(int x, int y, int w, int h, int at_scale, std::uint8_t* pixels);
    void fail(const char* what, int error);
    static int write_out(GifFileType* g, const unsigned char* bytes, int n);
    static int keep_image(GifFileType* g, const unsigned char* bytes, int n);
    bool flush_out();
    bool gather(const std::uint8_t* bytes, std::size_t n);

    output_file file;
    GifFileType* gif = nullptr;     // the file: its header, the frames' delays, the trailer
    GifFileType* images = nullptr;  // codes the frames' images into `image`, for the smallest to go to the file
    int scale;
    dev::lcd_palette colours;
    std::uint64_t origin;
    page_bytes canvas{};   // display memory as the frames written so far show it
    page_bytes pending{};  // display memory of the frame waiting for its delay
    std::vector<std::uint8_t> ways[4];       // the frame's rectangle drawn each way (write_frame)
    std::vector<std::uint8_t> image, best;   // an image as giflib coded it, and the smallest so far
    std::vector<std::uint8_t> row;           // a row of the image at the recording's scale
    std::vector<std::uint8_t> buffered;      // bytes not yet written to the file
    std::uint64_t pending_start = 0;
    bool have_pending = false;
    std::uint64_t hundredths_written = 0;
    std::uint64_t frames_written = 0;
    bool failed_ = false;
};

// Sample boundaries of recordings: 50 a second of device time.
inline constexpr std::uint64_t record_sample_cycles = dev::cost::cycles_per_second / 50;

} // namespace koopwind

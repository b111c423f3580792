// The recorder: wraps whichever presenter shows the LCD (or none) and records the
// show as a GIF at the device's pace, whatever --speed is.
#include <cstdio>

#include "device/clock.h"
#include "device/gif_writer.h"
#include "device/presenter.h"
#include "device/session.h"
#include "device/video.h"

namespace dev {
namespace {

// Passes drawing, waiting and the questions about keys on to the presenter it owns, and writes a
// GIF beside it. Frames reach the GIF through sample, each stamped with device cycles, while
// present only hands its page on. The constructor adds the first frame and close finishes the
// file, once.
class recording_presenter final : public presenter {
public:
    recording_presenter(std::unique_ptr<presenter> in, const std::string& path, int scale,
                        const lcd_palette& colours)
        : inner(std::move(in)), gif(path, scale, colours, device_cycles)
    {
        gif.add(shown_memory(), device_cycles);
    }

    // Does nothing after an earlier close; a recorder destroyed without one counts as interrupted,
    // and what was recorded is still finished.
    ~recording_presenter() override { close(true); }

    void present(const std::uint8_t* page) override { inner->present(page); }
    void wait(std::int64_t deadline_ns) override { inner->wait(deadline_ns); }
    bool keys_can_come() const override { return inner->keys_can_come(); }
    bool watched() const override { return inner->watched(); }
    bool needs_redraw() const override { return inner->needs_redraw(); }
    std::uint64_t bytes_written() const override { return inner->bytes_written(); }

    void suspend() override { inner->suspend(); }
    void resume() override { inner->resume(); }

    std::uint64_t sample_period() const override { return record_sample_cycles; }
    void sample(const std::uint8_t* page, std::uint64_t at_cycles) override
    {
        gif.add(page, at_cycles);
        // Asked at every sample, since the answer can change: the window presenter gives 0 until a
        // recording of its own runs.
        if (inner->sample_period())
            inner->sample(page, at_cycles);
    }

    void close(bool interrupted) override
    {
        if (closed)
            return;
        closed = true;
        // Closed before the message is printed, so that the terminal presenter has already left
        // its alternate screen.
        inner->close(interrupted);
        try {
            gif.finish(shown_memory(), device_cycles);
            std::fprintf(stderr, interrupted ? "koopwind: the recording so far is kept in %s\n"
                                             : "koopwind: recorded the show to %s\n",
                         gif.path().c_str());
        } catch (const device_error& e) {
            // Reported here, not passed on, because the destructor also comes this way and an
            // exception leaving it would end the program.
            std::fprintf(stderr, "koopwind: %s\n", e.what());
        }
    }

private:
    std::unique_ptr<presenter> inner;
    gif_writer gif;
    bool closed = false;
};

} // namespace

std::unique_ptr<presenter> make_recording_presenter(std::unique_ptr<presenter> inner, const std::string& path,
                                                    int scale, const lcd_palette& colours)
{
    return std::make_unique<recording_presenter>(std::move(inner), path, scale, colours);
}

} // namespace dev

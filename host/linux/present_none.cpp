// The headless presenter. Keys come from standard input when asked, as bytes,
// one key each.
#include "host/linux/present_none.h"

#include <unistd.h>

#include "device/events.h"
#include "device/reports.h"
#include "host/common/key_wait.h"
#include "host/common/presenter.h"

namespace koopwind {

using dev::event_list;
using dev::player_view;

namespace {

// stdin_open starts as the caller's choice, goes to each wait as the flag for open keys, and is
// what keys_can_come() answers.
class none_presenter final : public presenter {
public:
    explicit none_presenter(bool keys_from_stdin) : stdin_open(keys_from_stdin) {}

    // The page is dropped here. Recordings are fed by the device through their own frame_sink, so
    // a headless show can still be recorded.
    void present(const std::uint8_t*) override {}

    void wait(std::int64_t deadline_ns, const player_view& now, event_list& out) override
    {
        wait_for_input(STDIN_FILENO, stdin_open, deadline_ns, now.key_room, out);
    }

    bool keys_can_come() const override { return stdin_open; }
    // With false here, start() does not map the scenes ahead of the first frame.
    bool watched() const override { return false; }
    void close() override {}

private:
    bool stdin_open;
};

} // namespace

std::unique_ptr<presenter> make_none_presenter(bool keys_from_stdin)
{
    return std::make_unique<none_presenter>(keys_from_stdin);
}

} // namespace koopwind

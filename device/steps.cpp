#include "device/steps.h"

#include <cstring>

namespace dev {

step_tracker::step_tracker(const show_program& s, std::uint32_t h)
    : show(s), heard(h), starts(std::size_t(s.step_count) + 2, 0), drawn_at(std::size_t(s.step_count) + 2, 0),
      drawn_set(std::size_t(s.step_count) + 2, false)
{
}

int step_tracker::next_step_of(const char* routine) const
{
    for (int n = current + 1; n <= show.step_count; n++)
        if (std::strcmp(show.steps[n - 1].routine, routine) == 0)
            return n;
    return 0;
}

void step_tracker::mark_drawn(std::uint64_t at)
{
    if (!drawn_set[std::size_t(current)]) {
        drawn_at[std::size_t(current)] = at;
        drawn_set[std::size_t(current)] = true;
    }
}

void step_tracker::advance_to(int n, std::uint64_t at)
{
    mark_drawn(at);
    current = n;
    current_routine = nullptr;
    starts[std::size_t(n)] = at;
    in_pause = false;
}

void step_tracker::begin(const call& c, int depth, std::uint64_t cycles)
{
    if (depth != 0)
        return;
    const char* from = c.at.function;
    const int before = current;
    if (std::strcmp(from, "main") == 0) {
        if (c.what != routine::sleep) {
            if (const int n = next_step_of(routine_name(c.what)))
                advance_to(n, cycles);
        } else if (in_pause && current < show.step_count) {
            // A second pause of main's in a row: a step of the show's own ran
            // between them unheard, from the end of the first.
            advance_to(current + 1, last_end);
            in_pause = true;
            mark_drawn(cycles);
        } else {
            mark_drawn(cycles);
            in_pause = true;
        }
        // Pending calls came before this call of main's: they were the step's
        // before it.
        stepped(before, current);
        pending = 0;
        return;
    }
    // The name as the compiler gave it for the last call found to be the current
    // step's: the flash alone makes 64,000 calls in a row from Fill.
    if (!in_pause && (from == current_routine || std::strcmp(from, show.steps[current - 1].routine) == 0)) {
        current_routine = from;
        stepped(current, current);
        pending = 0;
        return;
    }
    if (const int n = next_step_of(from)) {
        // A routine of a later step: it began where the step before it ended,
        // with the helper's calls pending before this one.
        advance_to(n, last_end);
        stepped(n, n);
        pending = 0;
        return;
    }
    // A helper of some routine: whose, the next call will tell.
    pending++;
}

void step_tracker::end(const call&, int depth, std::uint64_t cycles)
{
    if (depth == 0 && !pending)
        last_end = cycles;
}

} // namespace dev

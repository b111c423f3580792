/*
 * Supplies the monotonic clock that wait deadlines are measured against, and passes device
 * reports, put into words, to the virtual notice().
 */
#include "host/common/presenter.h"

#include <time.h>

#include "player/words.h"

namespace koopwind {

std::int64_t host_now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t presenter::now_ns() { return host_now_ns(); }

void presenter::hear(const dev::report& r) { notice(player::notice(r)); }

} // namespace koopwind

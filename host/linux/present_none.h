// The headless presenter: shows nothing, for tests and for recording.
#pragma once

#include <memory>

#include "host/common/presenter.h"

namespace koopwind {

// Keys come from standard input when `keys_from_stdin` is set, otherwise only
// from the scripted key.
std::unique_ptr<presenter> make_none_presenter(bool keys_from_stdin);

} // namespace koopwind

// The built-in punch clock's error for what the user can put right.
#pragma once

#include "core/errors.hpp"

namespace tw::punchclock {

// One plain-English sentence, shown to the user as it stands.
struct ClockError : UserError {
    using UserError::UserError;
};

} // namespace tw::punchclock

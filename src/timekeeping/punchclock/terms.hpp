// The built-in punch clock's error for what the user can put right.
#pragma once

#include <string>
#include <utility>

#include "core/errors.hpp"

namespace tw::punchclock {

// One plain-English sentence, shown to the user as it stands; `field` names the form box it is
// about, so a page can show it there (empty when it is about no one box).
struct ClockError : UserError {
    explicit ClockError(const std::string& sentence, std::string box = {})
        : UserError(sentence), field(std::move(box)) {}
    std::string field;
};

} // namespace tw::punchclock

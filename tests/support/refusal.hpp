// The sentence a tw::UserError refuses with, or "" when the work goes through.
#pragma once

#include <functional>
#include <string>

#include "core/errors.hpp"

namespace tw::testing {

inline std::string refusal(const std::function<void()>& work) {
    try {
        work();
    } catch (const tw::UserError& e) {
        return e.what();
    }
    return "";
}

} // namespace tw::testing

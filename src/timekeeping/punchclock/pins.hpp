// Clock PINs: 4 to 8 digits, no two people with the same one, kept only in the encrypted
// database; the clock file carries their tags (punchclock_folder).
#pragma once

#include "store/db.hpp"
#include "timekeeping/punchclock/tags.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace tw::punchclock {

inline constexpr int PIN_MIN = 4;
inline constexpr int PIN_MAX = 8;

// The PIN's first problem as one sentence, or "" when the employee may use it. Reads only.
std::string check_pin(db::Connection& conn, std::int64_t emp_id, const std::string& pin);

// A random PIN of `length` digits that check_pin accepts for the employee; writes nothing.
// Throws ClockError after 200 refused tries.
std::string new_pin(db::Connection& conn, std::int64_t emp_id, int length = 5);

// Saves the employee's PIN (an empty one removes it), records the change and publishes the clock
// file. The check and the save are one transaction, so two saves at once never give one PIN to
// two people. Throws ClockError with check_pin's sentence.
void set_pin(db::Connection& conn, const std::string& db_path, std::int64_t emp_id,
             const std::string& pin, const std::string& by = "");

namespace testing {
// Called inside set_pin once the PIN was checked, before it is saved.
inline std::function<void()> after_pin_check;
} // namespace testing

} // namespace tw::punchclock

// A company's time clock settings: the rounding step, the unpaid break and the review's limits,
// kept as nine columns of its companies row (SETTINGS gives their labels, defaults and ranges).
// Saving takes all nine or none; a rounding step or an unpaid break the federal rules don't
// allow is refused, and one saved before those refusals existed is reported until it is changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/layouts.hpp"

namespace tw::timeclock {

inline constexpr std::size_t SETTING_COUNT = std::size(SETTINGS);

// The position of the setting of that key in SETTINGS; throws std::invalid_argument for a key
// that is none of them.
std::size_t setting_index(std::string_view key);

// The nine values in SETTINGS order.
struct ClockSettings {
    std::array<double, SETTING_COUNT> values{};
    double operator[](std::string_view key) const { return values[setting_index(key)]; }
};

// What a company row holds, as the refusals read it: a missing, empty or unreadable value is 0.
ClockSettings stored_settings(const db::Row& company);

// One sentence to show beside one field of the settings form (the field is the setting's key).
struct FieldError {
    std::string field;
    std::string sentence;
};

// The settings form read: the values to save, or every sentence in the form's order (the
// refusals of the break and the rounding step last, the break first). A blank field takes the
// setting's default; minutes with a fraction are refused rather than cut.
struct SettingsForm {
    ClockSettings values; // 0 for a field that could not be read
    std::vector<FieldError> errors;
    bool ok() const { return errors.empty(); }
};
SettingsForm read_settings(const FormFields& form);

// BREAK_REFUSED for an unpaid break of more than 0 and under 30 minutes, then ROUND_REFUSED for
// a rounding step that is not one of ROUND_CHOICES.
std::vector<std::string> settings_warnings(const ClockSettings& values);

// The notices for a break or a rounding step saved before they were refused, break first, each
// naming the saved value; none for no company (nullptr).
std::vector<std::string> settings_notices(const db::Row* company);

// Reads the form and, when every field is right, writes all nine columns of the company in one
// update, with a change-history row (kind "settings") for each setting it changed, and commits
// (inside a caller's transaction, hands the write to it); answers the sentences otherwise, with
// nothing written. A history that can't be written never stops the save. A company that is no
// longer there is a UserError.
std::vector<FieldError> save_settings(db::Connection& conn, std::int64_t company_id,
                                      const FormFields& form);

} // namespace tw::timeclock

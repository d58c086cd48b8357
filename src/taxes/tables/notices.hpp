// The tax-table reminders (missing table, year end, rate-change dates, newer tables at the
// publisher) worked out from what the store and the settings hold, and the snooze date.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "store/db.hpp"

namespace tw::taxtables {

// Where the button that fetches a year's table stands, as every sentence that sends a person
// there says it: the Tax Tables page leads to it, it is not on that page itself.
inline constexpr const char* CHECK_FOR_UPDATES_WAY =
    "on the Tax Tables page, click Automatic updates and official forms, then Check for updates "
    "now";

// What the reminders are worked out from, as read by the caller.
struct NoticeInputs {
    std::chrono::sys_days today;
    bool has_current_year = false; // an active table exists for today's year
    bool has_next_year = false;    // an active table exists for the next year
    std::string last_check;        // setting `last_check` (YYYY-MM-DD or empty)
    std::string reminder_window_days = "30";
    std::string known_change_dates = "01-01,07-01";
    std::string remote_summary;      // setting `remote_summary` (JSON text or empty)
    std::string snooze_until;        // setting `snooze_until`
    std::string latest_installed_at; // latest `installed_at` of any tax_tables row, or empty
};

// The list of notices {level, code, message}; snoozed warnings are dropped unless ignore_snooze.
nlohmann::ordered_json notices(const NoticeInputs& in, bool ignore_snooze = false);

// The `snooze_until` value for a snooze of `days` days from today (YYYY-MM-DD).
std::string snooze_until(std::chrono::sys_days today, int days = 7);

// The reminders for today (the computer's local date when not given) from the stored settings
// and tables. Reads only.
nlohmann::ordered_json notices(db::Connection& conn,
                               std::optional<std::chrono::sys_days> today = std::nullopt,
                               bool ignore_snooze = false);

// Hides the warnings for `days` days from today (stores `snooze_until`, committed at once).
void snooze(db::Connection& conn, int days = 7,
            std::optional<std::chrono::sys_days> today = std::nullopt);

} // namespace tw::taxtables

// The employee's leave adjustments card: add, edit, remove, set a balance, and their history.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::employees_leave {

// The card's part of the Edit employee page's context (nothing on the New page).
void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx);

void register_routes(web::Blueprint& bp);

// The most hours one adjustment (or a balance set) may carry either way: the hours of a leap
// year. Anything past it is a typing slip, and a huge figure would break every balance after it.
inline constexpr double MAX_ADJ_HOURS = 8784;
// The same for vacation kept in weeks: the weeks of a year.
inline constexpr double MAX_ADJ_WEEKS = 53;

// An adjustment as the forms send it and the history records it.
struct Adjustment {
    std::string kind;     // "sick" or "vacation"
    std::string adj_date; // YYYY-MM-DD, a real day
    double hours = 0;     // signed; weeks for a vacation kept in weeks
    std::string note;
};

// An adjustment refused for what its boxes hold: each box ("kind", "adj_date", "hours") and its
// sentence, in order; what() is the first.
struct AdjustmentRefused : UserError {
    explicit AdjustmentRefused(std::vector<std::pair<std::string, std::string>> why)
        : UserError(why.front().second), boxes(std::move(why)) {}
    std::vector<std::pair<std::string, std::string>> boxes;
};

// The adjustment of a submitted add or edit form, its amount read as every box of hours is (of
// weeks, for a vacation kept in weeks when `weeks`), a minus sign in front taking hours off;
// an AdjustmentRefused when the type, the date or the amount are not acceptable.
Adjustment adj_values(const web::MultiDict& form, bool weeks = false);

// Adds one history row for adjustment `adj_id` of employee `emp_id` ("add", "edit" or
// "remove"), with the values before and after (each absent one stored empty). No commit: the
// caller commits it with the change it records.
void adj_history(db::Connection& conn, std::int64_t adj_id, std::int64_t emp_id,
                 const std::string& action, const std::optional<Adjustment>& before,
                 const std::optional<Adjustment>& after);

// The employee's adjustment `adj_id`; a request for any other ends with 404.
db::Row get_adj(web::Request& rq, std::int64_t emp_id, std::int64_t adj_id);

// Back to the employee's page at the leave card.
web::Response leave_back(web::Request& rq, std::int64_t emp_id);

// The data of the tax table in force on `date` (YYYY-MM-DD; empty: the request's today). Throws
// the tax tables' own error when none is installed.
nlohmann::ordered_json sick_tt(web::Request& rq, const std::string& date = "");

// Sets the employee's sick or vacation balance on `adj_date` to `target` by recording the
// difference (and the year's opening markers when due); answers the redirect to the card with
// its message flashed.
web::Response set_leave_balance(web::Request& rq, const db::Row& emp, const std::string& kind,
                                const std::string& adj_date, double target,
                                const std::string& note);

} // namespace tw::views::employees_leave

// Starting a payroll (the New payroll page) and changing a draft's dates: the checks that refuse
// a payroll before anything is written, and the making of the draft.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::runs {

// The company's regular payrolls (draft or finalized) of the pay group whose period shares a
// day with start..end (ISO, both ends inclusive): drafts first, then by pay date. Bonus,
// old-program and void payrolls and other groups' payrolls never appear.
db::Rows overlapping(db::Connection& conn, std::int64_t company_id, const std::string& start,
                     const std::string& end, std::int64_t group_id);

// The company's draft named by `raw` (a whole number as typed) that may be made again for other
// days: not finalized, not a Void & correct copy. Reads only.
std::optional<db::Row> replaceable_draft(db::Connection& conn, std::int64_t company_id,
                                         const std::optional<std::string>& raw);

// Whether the question on pay before the program still has to be answered before a payroll is
// made (`today` as YYYY-MM-DD).
bool prior_ask(db::Connection& conn, const db::Row& company, const std::string& today);

// An amount as the time-off message writes it: two places, trailing zeros and point dropped.
std::string short_amount(double amount);

// One entry of "Approved time off added: ...".
struct TimeOffAdded {
    std::string first_name, last_name, unit, kind_label;
    double amount = 0.0;
};
// "Approved time off added: Ann Able 8 hours vacation; ...", or empty when nothing was added.
std::string time_off_message(const std::vector<TimeOffAdded>& added);

// What went onto a new draft, and the sentence of a failure after it went on (the draft could
// not be figured again); the time off stays added either way.
struct TimeOffResult {
    std::vector<TimeOffAdded> added;
    std::string warning;
    TimeOffResult(std::vector<TimeOffAdded> entries = {}, std::string sentence = "")
        : added(std::move(entries)), warning(std::move(sentence)) {}
};
// Puts the company's approved time off that touches a new draft's period on it (only recorded
// call-ins when `callins_only`), figures it when anything was added and answers what was added.
// A fix-it refusal is a UserError and adds nothing. Unset: the program adds none.
using TimeOffApplier = std::function<TimeOffResult(db::Connection&, const db::Row& company,
                                                   std::int64_t run_id, bool callins_only)>;
TimeOffApplier& time_off_applier();

// The draft's Change the dates form as the payroll page draws it: its boxes holding the draft's
// dates (YYYY-MM-DD), or, after a refused post of it, open as typed with each box's sentence
// (`said`) and the tick as it was.
nlohmann::ordered_json change_dates_form(web::Request& rq, std::int64_t run_id,
                                         const std::string& period_start,
                                         const std::string& period_end,
                                         const std::string& pay_date);

// "/payroll/new" and "/payroll/<id>/dates".
void register_new_routes(web::Blueprint& bp);

} // namespace tw::views::runs

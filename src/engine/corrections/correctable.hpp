// Which of an employee's finished paychecks may be corrected, and what one paid: hour kind by
// hour kind at the check's own rates, and the hours it stands at once the corrections already
// saved for it are counted. Only reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/corrections/pay_model.hpp"
#include "engine/corrections/records.hpp"
#include "store/db.hpp"

namespace tw::corrections {

// The paycheck line with its payroll and employee; nothing when there is none or its payroll
// belongs to another company. A detail that doesn't read is an empty map.
std::optional<CheckLine> line_row(db::Connection& conn, std::int64_t company_id,
                                  std::int64_t line_id);

// Empty when the check may be corrected, else why not.
std::string why_not_pickable(db::Connection& conn, const CheckLine& line);

// One correctable check of the list to pick from.
struct Pickable {
    std::int64_t id = 0, run_id = 0;
    std::string pay_date;
    std::optional<std::int64_t> check; // none for a direct deposit or a check not yet numbered
    bool by_check = false;             // some of the net is paid by paper check
    Hours hours{};
    double gross = 0;
};
// The employee's correctable checks, newest first, looked for among the 60 newest finished ones.
std::vector<Pickable> pickable_lines(db::Connection& conn, std::int64_t company_id,
                                     std::int64_t emp_id);

// The open corrections of the pay line, oldest first, leaving out `exclude_id`.
std::vector<Correction> earlier_on(db::Connection& conn, std::int64_t line_id,
                                   std::optional<std::int64_t> exclude_id = std::nullopt);

// One hour kind of what a check paid.
struct PaidRow {
    std::size_t type = 0;
    double hours = 0;
    std::optional<double> rate; // none for hours within a salary
    double pay = 0;
};

// What a check paid.
struct PaidView {
    CheckLine line;
    PayModel model;
    std::vector<PaidRow> rows; // one per hour kind, in order
    std::vector<Correction> earlier;
    Hours now{}; // the hours once the earlier corrections are counted
    std::vector<std::pair<std::string, double>> extras; // the other pay kinds that aren't 0
    std::optional<std::int64_t> check;
    bool by_check = false;  // as Pickable's
    std::string label, ref; // "check #1234 (10/02/2026)", "check #1234"
    std::string refusal;    // why the check can't be refigured; empty when it can
};
// A check of another company or that may not be corrected is refused with a tw::UserError.
PaidView paid_view(db::Connection& conn, const db::Row& company, std::int64_t line_id);

} // namespace tw::corrections

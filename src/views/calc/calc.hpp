// The Paycheck calculator page: an employee's next paycheck figured with other hours, leave, a
// bonus, a raise, another salary or extra withholding, and the bonus that leaves a chosen
// take-home amount. Reads only; nothing is saved.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "engine/line/pay_line.hpp"
#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::calc_views {

// What a box of the calculator holds: hours (read as every box of hours is, up to `most`),
// dollars (as every box of dollars is) or an hourly rate (dollars to four places).
enum class BoxKind { hours, dollars, rate };
struct CalcBox {
    BoxKind kind;
    std::string label; // as its sentences name it: "Bonus", "Hours worked 03/08-03/14"
    double most = 0;   // hours only: the most the box holds
};

// A box as typed: blank (absent, empty or white space) gives `fallback`; what the box's reader
// reads gives it; anything else gives no value and the sentence refusing it, naming `box.label`.
struct BoxRead {
    std::optional<double> value;
    std::string error;
};
BoxRead read_box(const web::MultiDict& args, const std::string& name, const CalcBox& box,
                 std::optional<double> fallback = std::nullopt);

// One row of a paycheck as shown: taxes and deductions as negative amounts.
struct PaycheckRow {
    std::string label;
    double amount = 0.0;
    std::string kind; // "gross", "tax", "ded" or "net"
    bool operator==(const PaycheckRow&) const = default;
};
std::vector<PaycheckRow> rows(const engine::PayLine& line, const nlohmann::ordered_json& detail);

// The warnings of a what-if paycheck worth showing: first every one that would stop the check on
// a payroll (its `block`: a take-home pay below zero says so), then the others up to six in all,
// not those about a missing tax table of the pay date's own year (a what-if is often figured
// ahead of it).
std::vector<std::string> shown_warnings(const nlohmann::ordered_json& detail, dates::Date pay_date);

// GET /calculator/.
web::Response index(web::Request& rq);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::calc_views

/*
 * Finds the paychecks that can be corrected and builds the view of what a chosen one paid.
 * line_row loads a check for the company and why_not_pickable judges it; pickable_lines uses both
 * to filter a list, while paid_view uses both again on the chosen line and throws if it fails.
 * paid_view then replays the open corrections over the paid hours to show where they stand now.
 * Hours, pay and rates share the index order of TYPES throughout.
 */
#include "engine/corrections/correctable.hpp"

#include <array>

#include "core/errors.hpp"
#include "core/rounding.hpp"

namespace tw::corrections {

namespace {

// The newest finished checks looked at for the list to pick from.
constexpr int LOOKED_AT = 60;

// The pay kinds besides the hours, shown under what a check paid.
struct Extra {
    const char* label;
    // A pointer to member, so paid_view can read each field from a line in one loop.
    double CheckLine::*amount;
};
// Rows are shown in this order. The count must match the rows: one set too high would leave an
// entry with a null member pointer, which paid_view would then read through.
constexpr std::array<Extra, 7> EXTRAS{{
    {"Bonus", &CheckLine::bonus},
    {"Earned bonus (in the regular rate)", &CheckLine::bonus_nd},
    {"Overtime on the regular rate", &CheckLine::ot_regrate_pay},
    {"Holiday premium", &CheckLine::hol_premium_pay},
    {"Cash tips", &CheckLine::tips_cash},
    {"Charged tips", &CheckLine::tips_charged},
    {"Tip credit top-up", &CheckLine::tip_topup},
}};

// Parsing is told not to throw: broken text yields a discarded value, which is no object. So
// empty, broken or non-object text all become {}, and `detail` is an object in every case.
json detail_of(const std::string& text) {
    if (text.empty())
        return json::object();
    json j = json::parse(text, nullptr, false);
    return j.is_object() ? j : json::object();
}

} // namespace

// Loads a line whatever its payroll's status; judging that is left to why_not_pickable. The run
// and employee columns get r_ and e_ prefixes so they can't collide with those of pl.*.
std::optional<CheckLine> line_row(db::Connection& conn, std::int64_t company_id,
                                  std::int64_t line_id) {
    const auto row = conn.query_one(
        "SELECT pl.*, r.pay_date AS r_pay_date, r.period_start AS r_period_start, r.period_end "
        "AS r_period_end, r.status AS r_status, r.company_id AS r_company_id, "
        "COALESCE(r.run_type, 'regular') AS r_run_type, r.pay_group_id AS r_pay_group_id, "
        "e.first_name AS e_first_name, e.last_name AS e_last_name FROM pay_lines pl JOIN "
        "payroll_runs r ON r.id=pl.run_id JOIN employees e ON e.id=pl.employee_id WHERE pl.id=?",
        {line_id});
    // The company is checked against the payroll's own. Another company's line gives the same
    // answer as a missing one, so the caller can't tell them apart.
    if (!row || row->integer("r_company_id") != company_id)
        return std::nullopt;
    const db::Row& r = *row;
    CheckLine l;
    l.id = r.integer("id");
    l.run_id = r.integer("run_id");
    l.employee_id = r.integer("employee_id");
    l.company_id = company_id;
    l.pay_group_id = r.integer("r_pay_group_id");
    if (r.has("tax_table_id") && !r.is_null("tax_table_id"))
        l.tax_table_id = r.integer("tax_table_id");
    l.pay_date = r.text("r_pay_date");
    l.period_start = r.text("r_period_start");
    l.period_end = r.text("r_period_end");
    l.run_status = r.text("r_status");
    l.run_type = r.text("r_run_type", "regular");
    l.first_name = r.text("e_first_name");
    l.last_name = r.text("e_last_name");
    l.detail = detail_of(r.text("detail"));
    // TYPES names the columns, so index i means the same kind of hours in `hours`, in `pay` and in
    // the rows of paid_view.
    for (std::size_t i = 0; i < TYPES.size(); ++i) {
        l.hours[i] = r.real(TYPES[i].line_hours);
        l.pay[i] = r.real(TYPES[i].line_pay);
    }
    l.rate = r.real("rate");
    l.gross = r.real("gross");
    l.net = r.real("net");
    l.bonus = r.real("bonus");
    l.bonus_nd = r.real("bonus_nd");
    l.ot_regrate_pay = r.real("ot_regrate_pay");
    l.hol_premium_pay = r.real("hol_premium_pay");
    l.ot_credit = r.real("ot_credit");
    l.tips_cash = r.real("tips_cash");
    l.tips_charged = r.real("tips_charged");
    l.tip_topup = r.real("tip_topup");
    return l;
}

// An empty answer means the check can be corrected; otherwise it is the sentence shown to the
// user. The tests on the line itself come first, so the query runs only for a check that passes
// them.
std::string why_not_pickable(db::Connection& conn, const CheckLine& line) {
    if (line.run_status != "final")
        return "Only a finished (finalized) paycheck can be corrected; a voided payroll's checks "
               "can't.";
    if (line.run_type == "imported")
        return "This check was paid by your old payroll program, so Tallyworth can't correct it. "
               "Ask your accountant how to fix it.";
    if (line.run_type == "bonus")
        return "A bonus payroll's check pays no hours, so there are no hours to correct on it.";
    // Each comparison is 1 or 0, so the sums count checks by status. One voided and one issued, as
    // after a reprint, still passes; one voided and none issued is refused.
    const auto checks = conn.query_one(
        "SELECT SUM(status='void') AS voided, SUM(status='issued') AS issued FROM checks WHERE "
        "line_id=?",
        {line.id});
    if (checks && checks->integer("voided") > 0 && checks->integer("issued") == 0)
        return "This check was voided, so it can't be corrected.";
    return {};
}

// The limit applies before the filter, so bonus, imported and voided checks use up places: if 5 of
// the newest 60 are refused, 55 are listed and older ones aren't fetched to fill in.
std::vector<Pickable> pickable_lines(db::Connection& conn, std::int64_t company_id,
                                     std::int64_t emp_id) {
    std::vector<Pickable> out;
    const db::Rows ids = conn.query(
        "SELECT pl.id FROM pay_lines pl JOIN payroll_runs r ON r.id=pl.run_id WHERE "
        "pl.employee_id=? AND r.company_id=? AND r.status='final' ORDER BY r.pay_date DESC, "
        "r.id DESC LIMIT ?",
        {emp_id, company_id, std::int64_t{LOOKED_AT}});
    for (const auto& row : ids) {
        const auto line = line_row(conn, company_id, row.integer("id"));
        if (!line || !why_not_pickable(conn, *line).empty())
            continue;
        out.push_back(Pickable{line->id, line->run_id, line->pay_date, check_number(conn, line->id),
                               paid_by_check(conn, line->id), line->hours, line->gross});
    }
    return out;
}

// Without `exclude_id` the query compares with 0, meant to match no row's id. The order by id
// matters to paid_view, which applies the changes one after another.
std::vector<Correction> earlier_on(db::Connection& conn, std::int64_t line_id,
                                   std::optional<std::int64_t> exclude_id) {
    std::vector<Correction> out;
    for (const auto& row : conn.query("SELECT * FROM pay_corrections WHERE line_id=? AND "
                                      "status='open' AND id<>? ORDER BY id",
                                      {line_id, exclude_id.value_or(0)}))
        out.push_back(correction_of(row));
    return out;
}

// Checks the line afresh, since it may have been voided after the list was made. Both failures
// throw UserError before any part of the view is built.
PaidView paid_view(db::Connection& conn, const db::Row& company, std::int64_t line_id) {
    auto line = line_row(conn, company.integer("id"), line_id);
    if (!line)
        throw UserError("That paycheck wasn't found.");
    if (const std::string no = why_not_pickable(conn, *line); !no.empty())
        throw UserError(no);
    PaidView v;
    v.model = pay_model(conn, company, *line);
    for (std::size_t i = 0; i < TYPES.size(); ++i)
        v.rows.push_back(PaidRow{i, line->hours[i], type_rate(v.model, i), line->pay[i]});
    v.earlier = earlier_on(conn, line_id);
    v.now = line->hours;
    // Rounded after every addition, as each correction stored its change.
    for (const auto& c : v.earlier) {
        // A correction without "hours" in its change moves nothing. Paid hours of 40 with changes
        // of -2 and then +1.5 stand at 39.5.
        const auto h = c.diff.find("hours");
        const Hours moved = h != c.diff.end() ? hours_of(*h) : Hours{};
        for (std::size_t i = 0; i < TYPES.size(); ++i)
            v.now[i] = rounding::r4(v.now[i] + moved[i]);
    }
    v.check = check_number(conn, line_id);
    v.by_check = paid_by_check(conn, line_id);
    // Only nonzero kinds are listed; a negative amount is shown too.
    for (const auto& e : EXTRAS)
        if ((*line).*e.amount != 0)
            v.extras.emplace_back(e.label, (*line).*e.amount);
    v.label = long_ref(v.check, line->pay_date);
    v.ref = short_ref(v.check, line->pay_date);
    // The answer is kept in the view, not thrown, so the caller still gets what the check paid.
    v.refusal = check_reproduces(v.model, *line);
    // Moved last, because the steps above still read the line.
    v.line = std::move(*line);
    return v;
}

} // namespace tw::corrections

#include "engine/line/run_reads.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/corrections/records.hpp"
#include "engine/rules/garnish.hpp"
#include "engine/rules/limits.hpp"
#include "engine/rules/timebank.hpp"
#include "engine/rules/tip_tax.hpp"

namespace tw::engine {

double RunReads::suta_rate_for(db::Connection& conn, const db::Row& company,
                               const db::Value& year) const {
    const std::string y = db::value_text(year);
    if (company.integer("id") != suta_company_id || y.substr(0, 4) != pay_date.substr(0, 4))
        return db::suta_rate_for(conn, company, year);
    if (suta_rate)
        return *suta_rate;
    // no stored rate: the company's own figure, as db::suta_rate_for falls back to it
    if (company.has("suta_rate") && !company.is_null("suta_rate"))
        if (const auto n = db::value_number(company["suta_rate"]))
            return *n;
    return 0.027;
}

const std::vector<corrections::CashWages>* RunReads::repaid_cash_of(std::int64_t company_id,
                                                                    std::int64_t employee_id,
                                                                    const std::string& date) const {
    static const std::vector<corrections::CashWages> none;
    if (!repaid_cash || company_id != cash_company_id || date != pay_date)
        return nullptr;
    const auto found = repaid_cash->find(employee_id);
    return found == repaid_cash->end() ? &none : &found->second;
}

namespace {

// The year-to-date step's fields and the yearly limits' columns, read in one query.
const std::vector<std::vector<std::string>>& ytd_lists() {
    static const std::vector<std::vector<std::string>> lists{ytd_step_fields(),
                                                             benefits::limit_ytd_columns()};
    return lists;
}

// The same with the sick and vacation hours of the year's paychecks: a line on its own reads the
// year's lines once for its sums and its leave tallies.
const std::vector<std::string>& leave_columns() {
    static const std::vector<std::string> columns{"sick_accrued", "sick_used", "vac_accrued",
                                                  "vac_used"};
    return columns;
}
const std::vector<std::vector<std::string>>& line_lists() {
    static const std::vector<std::vector<std::string>> lists{
        ytd_step_fields(), benefits::limit_ytd_columns(), leave_columns()};
    return lists;
}

// What read_line asks of the employee's other finished lines beside the year's sums, as
// holds_tip_tax (of the year's lines), timebank::holds_time_bank and paid_in_other_groups ask it
// (the last a wider question: a line it finds is looked at by paid_in_other_groups itself).
const std::vector<std::string>& year_questions() {
    static const std::vector<std::string> questions{
        "pl.tip_fit_held > 0.004 OR pl.tip_mi_held > 0.004 OR pl.tip_city_held > 0.004"};
    return questions;
}
const std::vector<std::string>& any_year_questions() {
    static const std::vector<std::string> questions{
        "COALESCE(pl.tb_in, 0) <> 0 OR COALESCE(pl.tb_out, 0) <> 0",
        "r.company_id = ?5 AND COALESCE(NULLIF(r.run_type, ''), 'regular') NOT IN ('bonus', "
        "'imported') AND COALESCE(NULLIF(r.pay_group_id, ''), 0) <> ?6 AND r.period_start <= ?7 "
        "AND r.period_end >= ?8 AND pl.gross > 0"};
    return questions;
}

// The employees of the payroll's company with an open correction: only their lines can carry
// one, so every other line asks nothing more of the corrections.
void read_correction_holders(db::Connection& conn, const db::Row& run, RunReads& out,
                             std::optional<std::int64_t> employee_id = std::nullopt) {
    if (!corrections::has_tables(conn))
        return;
    std::string sql = "SELECT DISTINCT employee_id FROM pay_corrections WHERE company_id=? AND "
                      "status='open'";
    db::Params params{run.integer("company_id")};
    if (employee_id) {
        sql += " AND employee_id=?";
        params.emplace_back(*employee_id);
    }
    for (const auto& r : conn.query(sql, params))
        out.correction_holders.insert(r.integer("employee_id"));
}

// Left unread when the read fails: each line then reads them in its own step, so the failure
// reaches the caller with the line's name.
void read_repaid_cash(db::Connection& conn, const db::Row& company, RunReads& out) {
    const std::int64_t company_id = company.has("id") ? company.integer("id") : 0;
    if (company_id == 0 || out.pay_date.size() < 10)
        return;
    try {
        std::map<std::int64_t, std::vector<corrections::CashWages>> by_employee;
        for (auto& w : corrections::same_year_cash(
                 conn, {company_id}, out.pay_date.substr(0, 4) + "-01-01", out.pay_date))
            by_employee[w.employee_id].push_back(std::move(w));
        out.cash_company_id = company_id;
        out.repaid_cash = std::move(by_employee);
    } catch (const std::exception&) {
        out.repaid_cash.reset();
    }
}

void read_suta_rate(db::Connection& conn, const db::Row& company, RunReads& out) {
    out.suta_company_id = company.integer("id");
    const std::string year = out.pay_date.substr(0, 4);
    if (year.size() == 4 &&
        std::all_of(year.begin(), year.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        if (const auto row = conn.query_one("SELECT rate FROM suta_rates WHERE company_id=? AND "
                                            "year<=? ORDER BY year DESC LIMIT 1",
                                            {out.suta_company_id, std::int64_t(std::stoll(year))}))
            out.suta_rate = row->real("rate");
}

} // namespace

RunReads read_run(db::Connection& conn, const db::Row& run, const db::Row& company) {
    RunReads out;
    out.run_id = run.integer("id");
    out.pay_date = run.text("pay_date");
    // Every finished payroll through the pay date, listed once for the year's sums and the
    // leave tallies, which add up what is kept of their lines.
    const KeptRuns through = kept_runs(conn, "", out.pay_date, true, out.run_id);
    auto ytd =
        ytd_totals_for_run(conn, out.run_id, out.pay_date, out.run_id, ytd_lists(), &through);
    out.ytd = std::move(ytd[0]);
    out.limits_ytd = std::move(ytd[1]);
    auto leave =
        both_leave_tallies_for_run(conn, out.run_id, out.pay_date, out.run_id, true, &through);
    out.sick = std::move(leave.sick);
    out.vacation = std::move(leave.vacation);
    out.garnish_orders = garnish::active_orders_for_run(conn, out.run_id, out.pay_date);
    out.tip_tax_holders = tip_tax_holders(conn, out.run_id, out.pay_date);
    out.previous_caps = previous_caps_for_run(conn, out.run_id, out.pay_date);
    out.timebank_holders = timebank::holders_for_run(conn, out.run_id);
    for (auto& [emp_id, paid] : paid_in_other_groups(conn, run))
        out.paid_elsewhere.emplace(emp_id, std::move(paid));
    read_suta_rate(conn, company, out);
    read_correction_holders(conn, run, out);
    read_repaid_cash(conn, company, out);
    out.holiday_workers.emplace();
    for (const auto& r : conn.query("SELECT DISTINCT employee_id FROM holiday_pay WHERE run_id=? "
                                    "AND kind='worked'",
                                    {out.run_id}))
        out.holiday_workers->insert(r.integer("employee_id"));
    return out;
}

RunReads read_line(db::Connection& conn, const db::Row& run, const db::Row& company,
                   std::int64_t employee_id) {
    RunReads out;
    out.run_id = run.integer("id");
    out.pay_date = run.text("pay_date");
    // The year's sums, who held tip tax back, who has a time bank and whether another pay group
    // may have paid days of this period: one statement over the employee's finished lines.
    const db::Params period{run.integer("company_id"), paygroups::run_group(run).value_or(0),
                            dates::iso(parse_date(run.text("period_end").substr(0, 10))),
                            dates::iso(parse_date(run.text("period_start").substr(0, 10)))};
    auto year = employee_year(conn, employee_id, out.pay_date, out.run_id, line_lists(),
                              year_questions(), any_year_questions(), period);
    if (year) {
        out.ytd = std::move(year->ytd[0]);
        out.limits_ytd = std::move(year->ytd[1]);
    } else {
        auto ytd = ytd_totals_of_employee(conn, employee_id, out.pay_date, out.run_id, ytd_lists());
        out.ytd = std::move(ytd[0]);
        out.limits_ytd = std::move(ytd[1]);
    }
    // The leave tallies: the year's paychecks summed with the year to date when they are every
    // paycheck through the pay date, else both kinds read in one statement; out.previous_caps
    // stays unread: the step asks for it.
    BothLeaveTallies leave;
    if (year && year->only_this_year) {
        const YtdTotals& hours = year->ytd[2].by_employee.at(employee_id);
        leave =
            both_leave_tallies_with(conn, employee_id, out.pay_date, out.run_id,
                                    {hours.get("sick_accrued"), hours.get("sick_used"),
                                     hours.get("vac_accrued"), hours.get("vac_used"), year->lines});
    } else {
        leave = both_leave_tallies_for(conn, {employee_id}, out.pay_date, out.run_id);
    }
    out.sick = std::move(leave.sick);
    out.vacation = std::move(leave.vacation);
    if (auto orders = garnish::active_orders(conn, employee_id, out.pay_date); !orders.empty())
        out.garnish_orders.emplace(employee_id, std::move(orders));
    if (year ? year->any[0] : holds_tip_tax(conn, employee_id, out.run_id, out.pay_date))
        out.tip_tax_holders.insert(employee_id);
    if (year ? year->any[1] : timebank::holds_time_bank(conn, employee_id, out.run_id))
        out.timebank_holders.insert(employee_id);
    if (!year || year->any[2])
        for (auto& [emp_id, paid] :
             paid_in_other_groups(conn, run, std::vector<std::int64_t>{employee_id}))
            if (emp_id == employee_id)
                out.paid_elsewhere.emplace(emp_id, std::move(paid));
    read_suta_rate(conn, company, out);
    read_correction_holders(conn, run, out, employee_id);
    read_repaid_cash(conn, company, out);
    return out;
}

} // namespace tw::engine

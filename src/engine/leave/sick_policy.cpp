/*
 * Puts together the Michigan sick-time rules a payroll applies and the note that tells an employee
 * when those rules changed. sick_policy takes the employer size from esta_status, then adds the
 * caps, frontload and accrual settings from the tax table and the company row. For the note,
 * previous_caps_for_run collects the usage cap on the last finished paycheck of each included
 * employee, and sick_size_note compares it with the cap of the new policy. Caps read from finished
 * payrolls stay in a memo shared by all callers and guarded by its mutex. Faulty tax figures
 * throw, while an unreadable old paycheck merely counts as having no cap.
 */
#include "engine/leave/sick_policy.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/kept_lines.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/stored_detail.hpp"
#include "engine/base/vocabulary.hpp"
#include "store/id_lists.hpp"
#include "taxes/formulas/tax_table.hpp"
#include "taxes/formulas/taxcalc.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;

// A column the row doesn't have reads like a stored null, so a setting that is absent and one left
// empty take the same default.
json column(const db::Row& row, const char* name) {
    return row.has(name) ? db::value_json(row[name]) : json(nullptr);
}

std::string text_column(const db::Row& row, const char* name) {
    return row.has(name) ? db::value_text(row[name]) : std::string();
}

// A stored number setting: nothing when empty; a value that is not a finite number is a fault of
// the stored data and reaches the caller.
std::optional<double> number_setting(const db::Row& row, const char* name) {
    const std::optional<double> n = numbers::number_or_none(column(row, name));
    if (n && !std::isfinite(*n))
        throw std::invalid_argument(std::string(name) + " is not a number");
    return n;
}

// The figure may be written as a number or as text, so "72" reads as 72. A missing or unreadable
// one throws instead of becoming 0, because a cap of 0 would pass for a real rule.
double sick_number(const json& tt, const char* key) {
    const json* v = json_value::member_at(tt, {"sick", key});
    if (!v)
        throw taxtables::TaxTableError(std::string("The tax table is missing sick.") + key + ".");
    auto n = numbers::is_number(*v) ? std::optional<double>(v->get<double>()) : std::nullopt;
    if (!n && v->is_string())
        n = numbers::read_float(v->get_ref<const std::string&>());
    if (!n || !std::isfinite(*n))
        throw taxtables::TaxTableError(std::string("The tax table's sick.") + key +
                                       " is not a number.");
    return *n;
}

// The legal minimum accrual rate; an empty figure gives 0 as a figure of 0 does.
double min_rate_of(const json& tt) {
    const json* v = json_value::member_at(tt, {"sick", "hours_worked_per_hour_accrued"});
    if (!v)
        throw taxtables::TaxTableError(
            "The tax table is missing sick.hours_worked_per_hour_accrued.");
    taxtables::TaxTable table;
    // A null or empty figure is accepted and leaves the fresh table's own value in place, but a
    // member that is absent altogether has already thrown above. Other text goes through
    // sick_number and must be a finite number.
    if (!(v->is_null() || (v->is_string() && v->get_ref<const std::string&>().empty())))
        table.sick.hours_worked_per_hour_accrued = sick_number(tt, "hours_worked_per_hour_accrued");
    return taxcalc::sick_min_rate(table);
}

// The usage cap a stored line detail holds, if any.
std::optional<double> cap_in_detail(const std::string& text) {
    // A detail that can't be read counts as no cap: one bad line never stops later paychecks.
    // Only the cap is taken of it: a payroll reads the last detail of each of its people.
    const auto cap = detail_member(text, "sick_cap");
    if (!cap || cap->is_null())
        return std::nullopt;
    auto n = numbers::read_number(*cap);
    if (!n || !std::isfinite(*n))
        return std::nullopt;
    return n;
}

// The usage cap stored on the employee's previous finished paycheck of the same year, if any.
std::optional<double> previous_cap(db::Connection& conn, std::int64_t emp_id, std::int64_t run_id,
                                   const std::string& pay_date) {
    // Leaving out the payroll itself keeps a payroll from being compared with its own earlier
    // result. Of payrolls with the same pay date the higher id counts as later. If the line found
    // holds no cap, older lines are not searched.
    const auto prev = conn.query_one(
        "SELECT pl.detail FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id "
        "WHERE pl.employee_id = ? AND r.status = 'final' AND r.id <> ? AND r.pay_date <= ? "
        "AND r.pay_date >= ? ORDER BY r.pay_date DESC, r.id DESC LIMIT 1",
        {emp_id, run_id, pay_date, pay_date.substr(0, 4) + "-01-01"});
    if (!prev)
        return std::nullopt;
    return cap_in_detail(prev->text("detail"));
}

// The usage cap of each employee's first line of one finished payroll, kept while its lines stand
// (engine/base/kept_lines): every payroll after it reads the caps its people's lines carried.
struct RunCaps {
    // An entry without a value means the employee had a line but it held no cap; no entry means
    // they had no line. previous_caps_for_run relies on the difference to know when to stop
    // looking.
    std::map<std::int64_t, std::optional<double>> by_employee;
};
// The memo is built on first use and lives until the program ends. Its mutex must be held around
// each find and put, as run_caps does.
KeptOfPayrolls<RunCaps>& caps_memo() {
    static KeptOfPayrolls<RunCaps> m;
    return m;
}
constexpr std::size_t CAPS_LIMIT = 20000; // lines' caps kept

// The caps of finished payroll `run_id`'s lines (whose ids run from `first_line` to `last_line`),
// from the memo, or read and kept.
std::shared_ptr<const RunCaps> run_caps(db::Connection& conn, std::int64_t run_id,
                                        const db::Value& first_line, const db::Value& last_line) {
    // Without a key the caps are simply read afresh. The lock covers only the lookup, not the
    // database reads below, so two threads may read the same payroll at once; that costs time but
    // gives the same caps.
    const auto key = kept_run_key(conn, run_id, first_line, last_line);
    if (key) {
        const std::lock_guard lock(caps_memo().mutex);
        if (auto found = caps_memo().find(*key))
            return found;
    }
    // Finding the lowest line id per employee first means that only one detail per person, often a
    // long text, has to be loaded in the second query.
    std::map<std::int64_t, std::int64_t> line_of;
    for (const auto& row : conn.query("SELECT employee_id AS e, MIN(id) AS line FROM pay_lines "
                                      "WHERE run_id = ? GROUP BY employee_id",
                                      {run_id}))
        line_of.emplace(row.integer("e"), row.integer("line"));
    std::vector<std::int64_t> lines;
    lines.reserve(line_of.size());
    for (const auto& [emp, line] : line_of)
        lines.push_back(line);
    auto made = std::make_shared<RunCaps>();
    db::for_id_chunks(conn, "SELECT employee_id AS e, detail FROM pay_lines WHERE id IN (%IDS%)",
                      lines, {}, {}, [&](db::Row& row) {
                          made->by_employee.emplace(row.integer("e"),
                                                    cap_in_detail(row.text("detail")));
                      });
    // Keeping the result is optional and the caller gets it either way. The number of employees is
    // passed as its size, to be weighed against CAPS_LIMIT. The shared pointer keeps the caps
    // valid for a caller even if the memo lets go of them.
    if (key && may_keep(*key)) {
        const std::lock_guard lock(caps_memo().mutex);
        caps_memo().put(*key, made, made->by_employee.size(), CAPS_LIMIT);
    }
    return made;
}

} // namespace

// Gives each calendar year its carryover cap. A year takes the large cap if it or the year before
// was large, or if it follows the status year of an employer that is large now.
CarryCapsByYear sick_carry_caps(db::Connection& conn, const db::Row& company, const json& tt,
                                const EstaStatus& status) {
    const double small_cap = sick_number(tt, "small_carryover_cap");
    const double large_cap = sick_number(tt, "large_carryover_cap");
    std::set<int> large_years;
    for (const auto& r :
         conn.query("SELECT year FROM esta_years WHERE company_id = ? AND large = 1 ORDER BY year",
                    {company.integer("id")}))
        large_years.insert(static_cast<int>(r.integer("year")));
    // esta_status only reads, so a switch to large that it has just found may not be in esta_years
    // yet; without this line the current year could get the small cap.
    if (status.large)
        large_years.insert(status.year);

    CarryCapsByYear out;
    out.fallback = status.carryover_cap.value;
    // The set is ordered, so its first element is the earliest large year. The status year is
    // compared as well because a recorded year may be later than the date asked about.
    const int first =
        (large_years.empty() ? status.year : std::min(*large_years.begin(), status.year)) - 1;
    // With status year 2025, large now and no earlier large year, 2024 gets the small cap and 2025
    // to 2027 the large one; 2027 does so only through the last condition. If the employer is
    // small now and only 2023 was large, then 2023 and 2024 are large and 2025 to 2027 small.
    for (int y = first; y <= status.year + 2; ++y) {
        const bool large =
            large_years.count(y - 1) || large_years.count(y) || (status.large && y > status.year);
        out.years[y] = large ? large_cap : small_cap;
    }
    return out;
}

SickPolicy sick_policy(db::Connection& conn, const db::Row& company, const json& tt,
                       std::optional<Date> as_of) {
    SickPolicy pol;
    // The size comes first because the caps and the frontload minimum depend on it. It is moved
    // into the policy as the last step of either path, and st must not be read after that.
    EstaStatus st = esta_status(conn, company, tt, as_of);
    pol.small_employer = st.small_employer;
    pol.usage_cap = st.usage_cap;
    pol.carryover_cap = st.carryover_cap;
    pol.carryover_caps = sick_carry_caps(conn, company, tt, st);
    const std::string midyear = text_column(company, "sick_midyear_mode");
    pol.midyear_mode = midyear.empty() ? "full" : midyear;
    const std::string prorate = text_column(company, "sick_prorate_method");
    pol.prorate_method = prorate.empty() ? "days" : prorate;
    pol.min_rate = min_rate_of(tt);

    // This setting overrides the ordinary method: sick_method, the entered frontload hours and the
    // accrual rate are not even read, so a damaged number in them can't throw on this path.
    // Nothing carries over, and the hours granted are the minimum for the employer's size.
    if (numbers::truthy(column(company, "sick_small_frontload"))) {
        pol.carryover_cap = TableFigure{0, false};
        pol.method = "frontload";
        pol.frontload_hours = st.frontload_min;
        pol.small_frontload = true;
        pol.accrual_rate.reset();
        pol.frontload_note = "";
        pol.size = std::move(st);
        return pol;
    }
    const std::string method = text_column(company, "sick_method");
    pol.method = method.empty() ? "accrue" : method;
    const double entered = number_setting(company, "sick_frontload_hours").value_or(0.0);
    // The entered hours can raise the grant but never lower it below the minimum. With a minimum
    // of 72 and 40 entered, the policy holds 72 and the note says it was raised from 40.0; with
    // nothing entered the minimum applies without a note.
    pol.frontload_hours = std::max(entered, st.frontload_min);
    if (pol.method == "frontload" && entered > 0 && entered < st.frontload_min)
        pol.frontload_note =
            fmt::format("Frontload raised from {:.1f} to the {:.0f}-hour minimum for a {}.",
                        entered, st.frontload_min, text::lower(st.classification));
    pol.small_frontload = false;
    // A rate that is empty, 0 or negative leaves accrual_rate unset, so min_rate is then the only
    // rate the policy carries.
    const auto rate = number_setting(company, "sick_accrual_rate");
    if (rate && *rate > 0)
        pol.accrual_rate = *rate;
    pol.size = std::move(st);
    return pol;
}

PreviousCaps previous_caps_for_run(db::Connection& conn, std::int64_t run_id,
                                   const std::string& pay_date) {
    // The payroll and pay date are stored with the caps so that sick_size_note can tell whether
    // they belong to the paycheck it is asked about.
    PreviousCaps out;
    out.run_id = run_id;
    out.pay_date = pay_date;
    std::set<std::int64_t> wanted;
    for (const auto& row : conn.query(
             "SELECT employee_id FROM run_inputs WHERE run_id = ? AND include = 1", {run_id}))
        wanted.insert(row.integer("employee_id"));
    // The year's finished payrolls, latest first in the order previous_cap takes them (pay date,
    // then the payroll's id): an employee's latest line is the first of theirs met. The caps of
    // the newest two are kept of them, which finds nearly everyone; only those not paid there have
    // their year's lines looked through.
    const db::Params year{run_id, pay_date, pay_date.substr(0, 4) + "-01-01"};
    constexpr std::size_t NEWEST = 2;
    // One payroll more than NEWEST is fetched only to learn whether older ones exist; its lines
    // are not read in the loop below.
    const auto runs = conn.query(
        "SELECT pr.id, (SELECT MIN(x.id) FROM pay_lines x WHERE x.run_id = pr.id), (SELECT "
        "MAX(x.id) FROM pay_lines x WHERE x.run_id = pr.id) FROM payroll_runs pr WHERE pr.status "
        "= 'final' AND pr.id <> ? AND pr.pay_date <= ? AND pr.pay_date >= ? "
        "ORDER BY pr.pay_date DESC, pr.id DESC LIMIT " +
            std::to_string(NEWEST + 1),
        year);
    for (std::size_t i = 0; i < runs.size() && i < NEWEST && !wanted.empty(); ++i) {
        // The lowest line id is null when the payroll has no lines.
        if (std::holds_alternative<std::monostate>(runs[i][1]))
            continue; // a payroll without lines holds nobody's
        const auto caps = run_caps(conn, runs[i].integer("id"), runs[i][1], runs[i][2]);
        // Erasing succeeds only the first time an employee is met, so the newer payroll wins. An
        // employee whose line held no cap is finished as well and is not looked for in older
        // payrolls, which matches previous_cap.
        for (const auto& [emp, cap] : caps->by_employee)
            if (wanted.erase(emp) != 0)
                out.by_employee.emplace(emp, cap);
    }
    std::map<std::int64_t, std::int64_t> line_of;
    // With no third payroll, whoever is still wanted has no earlier line this year and the query
    // is skipped. The text key joins the pay date and the id padded with zeros to 20 digits, so
    // the largest text is the latest payroll: id 10 sorts after id 9, which unpadded text would
    // reverse. The id is then cut back out of the key to find the employee's first line there.
    if (runs.size() > NEWEST && !wanted.empty())
        db::for_id_chunks(
            conn,
            "WITH latest AS (SELECT pl.employee_id AS e, "
            "MAX(r.pay_date || char(1) || printf('%020d', r.id)) AS k "
            "FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id "
            "WHERE pl.employee_id IN (%IDS%) AND r.status = 'final' AND r.id <> ? AND "
            "r.pay_date <= ? AND r.pay_date >= ? GROUP BY pl.employee_id) "
            "SELECT latest.e AS e, (SELECT pl.id FROM pay_lines pl WHERE pl.employee_id = "
            "latest.e AND pl.run_id = CAST(substr(latest.k, instr(latest.k, char(1)) + 1) AS "
            "INTEGER) ORDER BY pl.id LIMIT 1) AS line FROM latest",
            std::vector<std::int64_t>(wanted.begin(), wanted.end()), {}, year,
            [&](db::Row& row) { line_of.emplace(row.integer("e"), row.integer("line")); });
    // Only those lines' details are read.
    std::vector<std::int64_t> lines;
    lines.reserve(line_of.size());
    for (const auto& [emp, line] : line_of)
        lines.push_back(line);
    // Employees still without an entry after this had no finished paycheck earlier in the year.
    db::for_id_chunks(conn, "SELECT employee_id AS e, detail FROM pay_lines WHERE id IN (%IDS%)",
                      lines, {}, {}, [&](db::Row& row) {
                          out.by_employee.emplace(row.integer("e"),
                                                  cap_in_detail(row.text("detail")));
                      });
    return out;
}

std::string sick_size_note(db::Connection& conn, std::int64_t emp_id, std::int64_t run_id,
                           const std::string& pay_date, const SickPolicy& policy,
                           bool frontload_topup, const PreviousCaps* read) {
    if (!policy.size)
        return "";
    const EstaStatus& st = *policy.size;
    std::optional<double> prev;
    // Caps gathered for another payroll or pay date are ignored and the employee's own line is
    // queried instead. When they do match, an employee missing from them has no previous cap, and
    // no query is made.
    if (read && read->run_id == run_id && read->pay_date == pay_date) {
        if (const auto found = read->by_employee.find(emp_id); found != read->by_employee.end())
            prev = found->second;
    } else {
        prev = previous_cap(conn, emp_id, run_id, pay_date);
    }
    // A first paycheck of the year has nothing to compare with, so by itself it brings no note; a
    // frontload top-up asks for one even when the cap is the same. Only the numbers are compared,
    // so 40 and 40.0 are no change.
    const bool changed = prev && *prev != policy.usage_cap.value;
    if (!frontload_topup && !changed)
        return "";
    if (!st.large)
        return fmt::format("Michigan sick time: back to small-employer rules ({}-hour caps); hours "
                           "already earned are kept.",
                           policy.usage_cap.text());
    if (st.source == "law")
        return fmt::format("Michigan sick time: company passed {} weeks over {} workers on {}; "
                           "72-hour large-employer rules apply to all employees through {}.",
                           WEEKS_RULE, st.limit,
                           st.passed_on ? long_date(*st.passed_on) : "before Tallyworth",
                           st.large_until ? long_date(*st.large_until) : "");
    // Here the size rests on the present headcount rather than on weeks, so the text gives the
    // count and no end date.
    if (st.source == "count")
        return fmt::format("Michigan sick time: company now counts {} workers (over {}); 72-hour "
                           "large-employer rules apply to all employees.",
                           st.count, st.limit);
    // Reached by a large employer whose size was set by hand or kept from before, where there is
    // neither a count nor a date to give as the reason.
    return "Michigan sick time: 72-hour large-employer rules apply to all employees.";
}

} // namespace tw::engine

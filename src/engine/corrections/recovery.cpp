/*
 * Turns a notice date, a pay frequency and a payroll schedule into the dates that recovery depends
 * on. The employee's effective company row supplies the frequency, and that sets how long the
 * notice period lasts. The same row drives the schedule walk when no draft payroll gives a pay
 * date. Dates are compared as YYYY-MM-DD text, whose alphabetical order is also date order.
 */
#include "engine/corrections/recovery.hpp"

#include <map>

#include "engine/base/facts.hpp"
#include "engine/base/next_payroll.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "taxes/taxpay/calendar.hpp"

namespace tw::corrections {

namespace {

// A walk of the schedule stops after this many periods: years past any date a notice or
// deduction is asked about.
constexpr int MOST_PERIODS = 80;

// The cache starts empty on each call, so one lookup never reuses a row found by an earlier one.
db::Row employee_company(db::Connection& conn, const db::Row& company, const db::Row& emp) {
    std::map<std::int64_t, db::Row> cache;
    return paygroups::company_for_employee(conn, company, emp, cache);
}

} // namespace

dates::Date period_after(std::string_view freq, dates::Date d) {
    using std::chrono::days;
    if (freq == "monthly")
        return dates::add_months(d, 1);
    if (freq == "biweekly")
        return d + days{14};
    // Sixteen, not fifteen: half of the longest month, so a full period always passes.
    if (freq == "semimonthly")
        return d + days{16};
    return d + days{7};
}

std::string frequency_for(db::Connection& conn, const db::Row& company, const db::Row& emp) {
    const std::string f = employee_company(conn, company, emp).text("pay_frequency");
    return f.empty() ? "weekly" : f;
}

std::optional<std::string> first_allowed_after(db::Connection& conn, const db::Row& company,
                                               const Overpayment& op,
                                               const std::optional<db::Row>& emp) {
    if (op.notice_received.empty())
        return std::nullopt;
    // With no row given and none found, `who` stays empty and is still passed on to the frequency
    // lookup.
    db::Row who;
    if (emp && emp->size() > 0)
        who = *emp;
    else if (auto row = employee_row(conn, op.employee_id))
        who = std::move(*row);
    // For a biweekly employee, a notice received on 2024-03-01 gives 2024-03-15, so a payroll
    // dated the 16th is the earliest that may deduct.
    return dates::iso(
        period_after(frequency_for(conn, company, who), dates::parse_date(op.notice_received)));
}

std::string received_date(std::string_view method, std::string_view given,
                          std::optional<int> mail_days) {
    if (given.empty())
        return {};
    const dates::Date d = dates::parse_date(given);
    if (method == "mail")
        return dates::iso(taxpay::add_business_days(d, mail_days.value_or(DEFAULT_MAIL_DAYS)));
    return dates::iso(d);
}

std::optional<std::string> next_pay_date_after(db::Connection& conn, const db::Row& company,
                                               const db::Row& emp, std::string_view after,
                                               std::optional<dates::Date> today) {
    const std::int64_t gid = paygroups::employee_group(emp);
    const std::int64_t cid = company.integer("id");
    // MIN yields a row even when no draft matches, with a null date, hence the null test below. A
    // blank run type counts as regular and a blank pay group as 0.
    const auto draft = conn.query_one(
        "SELECT MIN(pay_date) AS d FROM payroll_runs WHERE company_id=? AND status='draft' AND "
        "COALESCE(NULLIF(run_type,''),'regular')='regular' AND "
        "COALESCE(NULLIF(pay_group_id,''),0)=? AND pay_date>?",
        {cid, gid, std::string(after)});
    if (draft && !draft->is_null("d"))
        return draft->text("d");
    const engine::Company schedule = engine::read_company(employee_company(conn, company, emp));
    std::optional<engine::LastRun> last = engine::group_last_run(conn, cid, gid);
    for (int i = 0; i < MOST_PERIODS; ++i) {
        const auto [start, end, pay] = engine::next_period(schedule, last, today);
        const std::string pay_iso = dates::iso(pay);
        if (pay_iso > after)
            return pay_iso;
        // The period just found becomes the last run, so the next pass moves one period on;
        // without this the loop would repeat the same period.
        last = engine::LastRun{end, pay};
    }
    return std::nullopt;
}

} // namespace tw::corrections

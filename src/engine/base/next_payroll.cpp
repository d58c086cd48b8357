#include "engine/base/next_payroll.hpp"

#include "engine/base/bank_days.hpp"
#include "engine/base/facts.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "store/row_numbers.hpp"
#include "taxes/tables/notices.hpp"
#include "taxes/tables/store.hpp"

namespace tw::engine {

std::optional<LastRun> group_last_run(db::Connection& conn, std::int64_t company_id,
                                      std::int64_t group_id) {
    const auto run = paygroups::last_regular_run(conn, company_id, group_id);
    if (!run)
        return std::nullopt;
    const auto pe = dates::read_date(run->text("period_end").substr(0, 10));
    const auto pd = dates::read_date(run->text("pay_date").substr(0, 10));
    if (!pe || !pd)
        return std::nullopt;
    LastRun last{*pe, *pd};
    last.before = paid_before(conn, company_id, group_id, run->text("period_end"));
    return last;
}

std::vector<std::pair<Date, Date>> paid_before(db::Connection& conn, std::int64_t company_id,
                                               std::int64_t group_id,
                                               const std::string& period_end) {
    std::vector<std::pair<Date, Date>> out;
    // A few payrolls are enough to tell the schedule's days after the period end.
    for (const auto& row :
         conn.query("SELECT period_end, pay_date FROM payroll_runs WHERE company_id=? AND "
                    "status IN ('draft','final') AND "
                    "COALESCE(NULLIF(run_type,''),'regular') NOT IN ('bonus','imported') AND "
                    "COALESCE(NULLIF(pay_group_id,''),0)=? AND period_end<? "
                    "ORDER BY period_end DESC, id DESC LIMIT 6",
                    {company_id, group_id, period_end})) {
        const auto e = dates::read_date(row.text("period_end").substr(0, 10));
        const auto p = dates::read_date(row.text("pay_date").substr(0, 10));
        if (!e || !p)
            break;
        out.emplace_back(*e, *p);
    }
    return out;
}

namespace {

// The paydays of the company's pay before this program, latest first: the through dates and the
// old program's checks, at most `most` of them.
std::vector<Date> earlier_paydays(db::Connection& conn, std::int64_t company_id, int most) {
    std::vector<Date> out;
    for (const auto& row : conn.query(
             "SELECT DISTINCT substr(d,1,10) AS d FROM (SELECT through_date AS d FROM prior_wages "
             "WHERE company_id=? UNION ALL SELECT pay_date FROM payroll_runs WHERE company_id=? "
             "AND run_type='imported' AND status='final') WHERE d IS NOT NULL ORDER BY d DESC "
             "LIMIT ?",
             {company_id, company_id, std::int64_t{most}}))
        if (const auto d = dates::read_date(row.text("d")))
            out.push_back(*d);
    return out;
}

} // namespace

db::Row group_schedule(db::Connection& conn, const db::Row& company, std::int64_t group_id) {
    if (group_id == paygroups::MAIN)
        return company;
    for (const auto& g : paygroups::all_groups(conn, company, false))
        if (g.id == group_id)
            return paygroups::with_frequency(company, g.pay_frequency);
    return company;
}

std::optional<Date> earlier_pay_through(db::Connection& conn, std::int64_t company_id) {
    const auto last = earlier_paydays(conn, company_id, 1);
    if (last.empty())
        return std::nullopt;
    return last.front();
}

namespace {

using std::chrono::days;

// The period a payday of the schedule pays: the weekly or biweekly period the schedule pays that
// day, else the latest half-month or month ended by it.
std::pair<Date, Date> period_paid_on(const Company& schedule, Date payday) {
    if (const auto period = period_for_payday(schedule, payday))
        return {period->first, period->second};
    const std::chrono::year_month_day d{payday};
    const Date month_start = Date(d.year() / d.month() / 1);
    const bool semimonthly = schedule.frequency() == "semimonthly";
    if (payday == month_end(payday))
        return {semimonthly ? month_start + days{15} : month_start, payday};
    if (semimonthly && unsigned(d.day()) >= 15)
        return {month_start, month_start + days{14}};
    const Date end = month_start - days{1};
    const std::chrono::year_month_day e{end};
    return {semimonthly ? Date(e.year() / e.month() / 16) : Date(e.year() / e.month() / 1), end};
}

} // namespace

Proposal next_payroll(db::Connection& conn, const db::Row& company, std::int64_t group_id,
                      Date today) {
    const std::int64_t cid = company.integer("id");
    const Company schedule = read_company(group_schedule(conn, company, group_id));
    const auto last = group_last_run(conn, cid, group_id);
    if (last) {
        Proposal p = propose_payroll(schedule, last, today);
        // The demo company's payrolls stop on a fixed day and nobody is late paying them: its
        // next payroll is the first one paid today or later, the one its Cash needed starts at.
        if (db::flag(company, "is_demo"))
            for (int i = 0; p.pay_date < today && i < 520; ++i)
                p = propose_payroll(schedule, as_last(p), today);
        return p;
    }
    const std::vector<Date> earlier = earlier_paydays(conn, cid, 60);
    if (earlier.empty())
        return propose_payroll(schedule, last, today);
    const Date through = earlier.front();
    // The first payroll in this program pays the period after the one the earlier payroll's last
    // payday paid. Only that payday is known, so the period is the one this schedule pays on it
    // (on the day it was moved off, when the closed-day rule moved it), and the page says so.
    const Date scheduled = payday_before_move(schedule, through, earlier);
    const auto [paid_from, paid_to] = period_paid_on(schedule, scheduled);
    Proposal p = propose_payroll(schedule, LastRun{paid_to, scheduled}, today);
    const std::string moved = scheduled == through
                                  ? ""
                                  : ", the payday of " + long_date(scheduled) + " moved off " +
                                        bank_days::closed_because(scheduled);
    p.assumed = "The earlier payroll's last payday was " + long_date(through) + moved +
                ". Tallyworth takes it to have paid " + long_date(paid_from) + " to " +
                long_date(paid_to) + ", so this first payroll starts " + long_date(p.period_start) +
                ". If that payday paid other days, change the period dates to start the day after "
                "the last day it paid.";
    return p;
}

std::string tax_year_note(db::Connection& conn, Date pay_date) {
    const int year = int(std::chrono::year_month_day{pay_date}.year());
    if (taxtables::active_for_year(conn, year))
        return "";
    const std::string y = std::to_string(year);
    return "No " + y + " tax table is installed yet, so a payroll paid on " + long_date(pay_date) +
           " would be figured with an older year's rates. Install the " + y +
           " table before you start it (" + taxtables::CHECK_FOR_UPDATES_WAY +
           "), or choose a pay date in a year whose table is installed.";
}

} // namespace tw::engine

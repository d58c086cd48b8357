#include "engine/base/next_payroll.hpp"

#include "engine/base/facts.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "store/row_numbers.hpp"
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

db::Row group_schedule(db::Connection& conn, const db::Row& company, std::int64_t group_id) {
    if (group_id == paygroups::MAIN)
        return company;
    for (const auto& g : paygroups::all_groups(conn, company, false))
        if (g.id == group_id)
            return paygroups::with_frequency(company, g.pay_frequency);
    return company;
}

std::optional<Date> earlier_pay_through(db::Connection& conn, std::int64_t company_id) {
    const auto row = conn.query_one(
        "SELECT MAX(d) AS through FROM (SELECT MAX(through_date) AS d FROM prior_wages WHERE "
        "company_id=? UNION ALL SELECT MAX(pay_date) FROM payroll_runs WHERE company_id=? AND "
        "run_type='imported' AND status='final')",
        {company_id, company_id});
    if (!row || row->is_null("through"))
        return std::nullopt;
    return dates::read_date(row->text("through").substr(0, 10));
}

Proposal next_payroll(db::Connection& conn, const db::Row& company, std::int64_t group_id,
                      Date today) {
    const std::int64_t cid = company.integer("id");
    const Company schedule = read_company(group_schedule(conn, company, group_id));
    const auto last = group_last_run(conn, cid, group_id);
    Proposal p = propose_payroll(schedule, last, today);
    if (last) {
        // The demo company's payrolls stop on a fixed day and nobody is late paying them: its
        // next payroll is the first one paid today or later, the one its Cash needed starts at.
        if (db::flag(company, "is_demo"))
            for (int i = 0; p.pay_date < today && i < 520; ++i)
                p = propose_payroll(schedule, as_last(p), today);
        return p;
    }
    // The first payroll in this program pays no period the earlier payroll already paid.
    const auto through = earlier_pay_through(conn, cid);
    // Ten years of weekly payrolls is further than any earlier pay reaches.
    for (int i = 0; through && p.period_start <= *through && i < 520; ++i)
        p = propose_payroll(schedule, as_last(p), today);
    return p;
}

std::string tax_year_note(db::Connection& conn, Date pay_date) {
    const int year = int(std::chrono::year_month_day{pay_date}.year());
    if (taxtables::active_for_year(conn, year))
        return "";
    const std::string y = std::to_string(year);
    return "No " + y + " tax table is installed yet, so a payroll paid on " + long_date(pay_date) +
           " would be figured with an older year's rates. Install the " + y +
           " table on the Tax Tables page (Check for updates now) before you start it, or choose "
           "a pay date in a year whose table is installed.";
}

} // namespace tw::engine

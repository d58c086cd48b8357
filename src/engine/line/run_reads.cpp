#include "engine/line/run_reads.hpp"

#include <algorithm>
#include <cctype>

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

RunReads read_run(db::Connection& conn, const db::Row& run, const db::Row& company) {
    RunReads out;
    out.run_id = run.integer("id");
    out.pay_date = run.text("pay_date");
    out.ytd = ytd_totals_for_run(conn, out.run_id, out.pay_date, out.run_id, ytd_step_fields());
    out.limits_ytd = ytd_totals_for_run(conn, out.run_id, out.pay_date, out.run_id,
                                        benefits::limit_ytd_columns());
    out.sick = leave_tallies_for_run(conn, out.run_id, LeaveKind::sick, out.pay_date, out.run_id);
    out.vacation =
        leave_tallies_for_run(conn, out.run_id, LeaveKind::vacation, out.pay_date, out.run_id);
    out.garnish_orders = garnish::active_orders_for_run(conn, out.run_id, out.pay_date);
    out.tip_tax_holders = tip_tax_holders(conn, out.run_id, out.pay_date);
    out.previous_caps = previous_caps_for_run(conn, out.run_id, out.pay_date);
    out.timebank_holders = timebank::holders_for_run(conn, out.run_id);
    for (auto& [emp_id, paid] : paid_in_other_groups(conn, run))
        out.paid_elsewhere.emplace(emp_id, std::move(paid));
    out.suta_company_id = company.integer("id");
    const std::string year = out.pay_date.substr(0, 4);
    if (year.size() == 4 &&
        std::all_of(year.begin(), year.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        if (const auto row = conn.query_one("SELECT rate FROM suta_rates WHERE company_id=? AND "
                                            "year<=? ORDER BY year DESC LIMIT 1",
                                            {out.suta_company_id, std::int64_t(std::stoll(year))}))
            out.suta_rate = row->real("rate");
    return out;
}

} // namespace tw::engine

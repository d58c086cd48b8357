#include "engine/base/pay_period.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "core/numbers.hpp"
#include "engine/base/facts.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"

namespace tw::engine::pay_period {
namespace {

using std::chrono::days;
using std::chrono::year_month_day;

bool weekly_kind(const std::string& freq) {
    return freq != "semimonthly" && freq != "monthly";
}

// The last day of the twice-a-month or monthly period holding `d`.
Date period_end_of(const std::string& freq, Date d) {
    const year_month_day ymd{d};
    if (freq == "semimonthly" && unsigned(ymd.day()) <= 15)
        return Date(ymd.year() / ymd.month() / 15);
    return month_end(d);
}

// The end of the twice-a-month or monthly period that ended on or last before `d`.
Date last_end_by(const std::string& freq, Date d) {
    const Date end = period_end_of(freq, d);
    if (end == d)
        return end;
    const year_month_day ymd{d};
    const unsigned start = freq == "semimonthly" && unsigned(ymd.day()) > 15 ? 16 : 1;
    return Date(ymd.year() / ymd.month() / start) - days{1};
}

// The company's payday facts; a stored weekday that is no whole number counts as unset, so a
// damaged setting never stops a paycheck from finding its period.
Company facts_of(const db::Row& company, const std::string& freq) {
    Company c;
    try {
        c = read_company(company);
    } catch (const std::invalid_argument&) {
        c = Company{};
    }
    c.pay_frequency = freq;
    return c;
}

} // namespace

std::vector<Date> paydays_near(const Schedule& s, Date around) {
    std::vector<Date> out;
    if (weekly_kind(s.freq)) {
        const int step = s.freq == "biweekly" ? 14 : 7;
        const long from = (around - days{70} - s.payday).count();
        long k = from / step - (from % step < 0 ? 1 : 0);
        for (Date d = s.payday + days{k * step}; d <= around + days{70}; d += days{step})
            out.push_back(d);
        return out;
    }
    const year_month_day a{around};
    for (int m = -3; m <= 3; ++m) {
        const auto month = std::chrono::year_month{a.year(), a.month()} + std::chrono::months{m};
        if (s.freq == "semimonthly")
            out.push_back(Date(month / 15) + days{s.lag});
        out.push_back(month_end(Date(month / 1)) + days{s.lag});
    }
    std::sort(out.begin(), out.end());
    return out;
}

Period period_of(const Schedule& s, Date pay_date) {
    const std::vector<Date> paydays = paydays_near(s, pay_date);
    // the nearest payday, the earlier on a tie; the list reaches far past the date both ways
    std::size_t at = 0;
    for (std::size_t i = 1; i < paydays.size(); ++i)
        if (std::abs((paydays[i] - pay_date).count()) < std::abs((paydays[at] - pay_date).count()))
            at = i;
    const Date payday = paydays[at];
    // a date halfway between two paydays is the earlier one's
    const auto half = [](Date a, Date b) { return a + days{(b - a).count() / 2}; };
    const Date first = at > 0 ? half(paydays[at - 1], payday) + days{1} : payday;
    const Date last = at + 1 < paydays.size() ? half(payday, paydays[at + 1]) : payday;
    return {first, last, payday};
}

Schedule employee_schedule(db::Connection& conn, const db::Row& company, const db::Row& emp,
                           Date pay_date) {
    std::map<std::int64_t, db::Row> groups;
    const db::Row own = paygroups::company_for_employee(conn, company, emp, groups);
    Schedule s;
    s.freq = own.has("pay_frequency") && !own.text("pay_frequency").empty()
                 ? own.text("pay_frequency")
                 : "weekly";
    const Company facts = facts_of(company, s.freq);
    // A payroll of one whole period of the schedule says where its paydays fall; an off-cycle
    // payroll of other dates does so only when there is none.
    const auto near = conn.query_one(
        "SELECT period_end, pay_date FROM payroll_runs WHERE company_id = ?1 AND status IN "
        "('draft', 'finalizing', 'final') AND COALESCE(NULLIF(run_type, ''), 'regular') = "
        "'regular' AND COALESCE(NULLIF(pay_group_id, ''), 0) = ?2 ORDER BY CASE ?4"
        " WHEN 'biweekly' THEN julianday(period_end) - julianday(period_start) = 13"
        " WHEN 'semimonthly' THEN substr(period_start, 9, 2) IN ('01', '16') AND"
        "  (substr(period_end, 9, 2) = '15' OR substr(date(period_end, '+1 day'), 9, 2) = '01')"
        " WHEN 'monthly' THEN substr(period_start, 9, 2) = '01' AND"
        "  substr(date(period_end, '+1 day'), 9, 2) = '01'"
        " ELSE julianday(period_end) - julianday(period_start) = 6 END DESC,"
        " ABS(julianday(pay_date) - julianday(?3)), pay_date, id LIMIT 1",
        {company.has("id") ? company.integer("id") : 0, paygroups::employee_group(emp),
         dates::iso(pay_date), s.freq});
    // without a payroll to go by, the check's own pay date pays the period that ended last
    Date scheduled = pay_date, end = last_end_by(s.freq, pay_date);
    if (near) {
        scheduled = payday_before_move(facts, parse_date(near->text("pay_date").substr(0, 10)));
        end = period_end_of(s.freq, parse_date(near->text("period_end").substr(0, 10)));
    }
    if (weekly_kind(s.freq)) {
        // a Company Setup payday is the schedule's weekday whatever one payroll was paid on
        if (facts.payday_day) {
            const long off = numbers::pymod(*facts.payday_day - weekday(scheduled), 7);
            scheduled += days{off <= 3 ? off : off - 7};
        }
        s.payday = scheduled;
    } else {
        s.lag = static_cast<int>((scheduled - end).count());
    }
    return s;
}

Period employee_period(db::Connection& conn, const db::Row& company, const db::Row& emp,
                       const std::string& pay_date) {
    const Date paid = parse_date(pay_date.substr(0, 10));
    return period_of(employee_schedule(conn, company, emp, paid), paid);
}

} // namespace tw::engine::pay_period

#include "engine/timeoff_calendar.hpp"

#include <algorithm>
#include <stdexcept>

#include "engine/paygroups.hpp"

namespace tw::timeoff {

std::map<std::string, std::string> recorded_days(db::Connection&, const db::Row&, std::int64_t,
                                                 const std::string&, const std::string&) {
    throw std::logic_error("timeoff::recorded_days is not built yet");
}

std::set<std::string> finalized_days(db::Connection& conn, const db::Row& company,
                                     const db::Row& emp, const std::string& start,
                                     const std::string& end) {
    const std::int64_t group = paygroups::employee_group(emp);
    const std::int64_t emp_id = emp.integer("id");
    std::set<std::string> out;
    const auto runs = conn.query(
        "SELECT r.period_start, r.period_end, r.pay_group_id, EXISTS (SELECT 1 FROM run_inputs ri "
        "WHERE ri.run_id = r.id AND ri.employee_id = ?) AS has_line FROM payroll_runs r "
        "WHERE r.company_id = ? AND r.status = 'final' AND COALESCE(r.run_type, '') <> 'bonus' "
        "AND r.period_start <= ? AND r.period_end >= ?",
        {emp_id, company.integer("id"), end, start});
    for (const auto& r : runs) {
        if (paygroups::id_of(r["pay_group_id"]) != group && r.integer("has_line") == 0)
            continue;
        const std::string from = std::max(r.text("period_start"), start);
        const std::string to = std::min(r.text("period_end"), end);
        for (const auto d : day_list(from, to))
            out.insert(dates::iso(d));
    }
    return out;
}

std::set<dates::Date> sick_days(db::Connection&, const db::Row&, std::int64_t, const std::string&,
                                const std::string&) {
    throw std::logic_error("timeoff::sick_days is not built yet");
}

int longest_sick_absence(db::Connection&, const db::Row&, const db::Row&,
                         const std::vector<dates::Date>&) {
    throw std::logic_error("timeoff::longest_sick_absence is not built yet");
}

Calendar calendar_data(db::Connection&, const db::Row&, const db::Row&,
                       std::optional<dates::Date>) {
    throw std::logic_error("timeoff::calendar_data is not built yet");
}

DayAmount amount_for(const db::Row&, std::string_view, double) {
    throw std::logic_error("timeoff::amount_for is not built yet");
}

std::vector<std::pair<dates::Date, double>> parse_days(const Form&) {
    throw std::logic_error("timeoff::parse_days is not built yet");
}

} // namespace tw::timeoff

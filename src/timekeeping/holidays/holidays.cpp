/*
 * Reads workday, pay type and birthday settings from stored rows, with a default for each missing
 * value; an employee's week is taken from the most specific source that is filled in.
 */
#include "timekeeping/holidays/holidays.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "timekeeping/base/schedule.hpp"

namespace tw::holidays {

std::set<int> read_days(std::string_view text, std::string_view fallback) {
    for (std::string_view src : {text.empty() ? fallback : text, fallback})
        if (auto days = schedule::day_numbers(src); days && !days->empty())
            return *days;
    // Reached only when the fallback gives no days either, so callers never get an empty set.
    return {0, 1, 2, 3, 4};
}

std::set<int> company_workdays(const db::Row& company) {
    return read_days(company.has("hol_workdays") ? company.text("hol_workdays") : "");
}

std::set<int> emp_workdays(const db::Row& company, const db::Row& emp) {
    if (schedule::explicit_week(emp))
        return schedule::workdays(emp, &company);
    const std::string own = emp.has("work_days") ? emp.text("work_days") : "";
    // Only blank text passes on to the company's days; unreadable text gets the default week of
    // read_days instead.
    if (!text::strip(own).empty())
        return read_days(own);
    return company_workdays(company);
}

bool is_exempt(const db::Row& emp) {
    return emp.has("pay_type") && emp.text("pay_type") == SALARY_EXEMPT;
}

bool bday_auto(const db::Row& company) {
    if (!company.has("float_birthday") ||
        !numbers::truthy(db::value_json(company["float_birthday"])))
        return false;
    std::string rule =
        company.has("float_birthday_rule") ? company.text("float_birthday_rule") : "";
    return (rule.empty() ? std::string("auto") : rule) == "auto";
}

} // namespace tw::holidays

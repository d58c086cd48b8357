#include "engine/base/facts.hpp"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/numbers.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;

// A column's stored value as JSON, null when the row lacks the column.
json value(const db::Row& row, const char* column) {
    if (!row.has(column))
        return nullptr;
    return db::value_json(row[column]);
}

bool empty_value(const json& v) {
    return v.is_null() || (v.is_string() && v.get<std::string>().empty());
}

// Text of a stored value as the engine compares it; empty for null.
std::string text_of(const json& v) {
    if (v.is_null())
        return "";
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// A stored weekday column: empty gives nothing; a whole number (or digits) gives it; anything
// else is a fault of the stored data.
std::optional<int> weekday_column(const db::Row& row, const char* key) {
    const json v = value(row, key);
    if (empty_value(v))
        return std::nullopt;
    if (v.is_number_integer())
        return static_cast<int>(v.get<std::int64_t>());
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (!s.empty() &&
            std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            if (auto n = numbers::read_int(s); n && *n <= INT_MAX)
                return static_cast<int>(*n);
    }
    throw std::invalid_argument(std::string(key) + " is not a whole number");
}

std::optional<Date> date_or_none(const db::Row& row, const char* key) {
    // Read where it is stored, text as text_of gives it: this runs twice for each employee of a
    // payroll, most of whom have no end date.
    if (!row.has(key))
        return std::nullopt;
    const db::Value& stored = row[key];
    if (std::holds_alternative<std::monostate>(stored))
        return std::nullopt;
    if (const auto* t = std::get_if<std::string>(&stored))
        return dates::read_date(std::string_view(*t).substr(0, 10));
    // Numbers and blobs as text_of writes them; a text that is no date is read, not thrown.
    try {
        return dates::read_date(text_of(value(row, key)).substr(0, 10));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

Date date_column(const db::Row& row, const char* key) {
    const json v = value(row, key);
    if (!v.is_string())
        throw std::invalid_argument(std::string(key) + " is not a date");
    return dates::parse_date(v.get<std::string>());
}

double number(const db::Row& row, const char* key) {
    return numbers::number_or_zero(value(row, key));
}

std::string unit(const db::Row& row, const char* key) {
    std::string u = text_of(value(row, key));
    return u.empty() ? std::string("hours") : u;
}

} // namespace

std::string Company::frequency() const {
    return pay_frequency.empty() ? "weekly" : pay_frequency;
}

bool Company::multi() const {
    return pay_frequency == "semimonthly" || pay_frequency == "monthly";
}

Company read_company(const db::Row& row) {
    Company c;
    const json freq = value(row, "pay_frequency");
    c.pay_frequency = freq.is_string() ? freq.get<std::string>() : "";
    c.workweek_start_day = weekday_column(row, "workweek_start_day");
    c.payday_day = weekday_column(row, "payday_day");
    const json arrears = value(row, "pay_in_arrears");
    c.pay_in_arrears = !arrears.is_null() && numbers::whole_number(arrears) != 0;
    const json rule = value(row, "payday_closed_rule");
    if (rule.is_string() && (rule == "later" || rule == "keep"))
        c.closed_day_rule = rule.get<std::string>();
    return c;
}

Employee read_employee(const db::Row& row) {
    Employee e;
    e.hire_date = date_or_none(row, "hire_date");
    e.term_date = date_or_none(row, "term_date");
    e.pay_type = text_of(value(row, "pay_type"));
    e.scheduled_hours_week = number(row, "scheduled_hours_week");
    return e;
}

LastRun read_last_run(const db::Row& row) {
    return {date_column(row, "period_end"), date_column(row, "pay_date")};
}

RunInput read_run_input(const db::Row& row) {
    RunInput in;
    in.hours_wk1 = number(row, "hours_wk1");
    in.hours_wk2 = number(row, "hours_wk2");
    const json wh = value(row, "week_hours");
    in.week_hours = wh.is_string() ? wh.get<std::string>() : "";
    in.sched_base = text_of(value(row, "sched_base"));
    in.sched_last = text_of(value(row, "sched_last"));
    in.sick_unit = unit(row, "sick_unit");
    in.vacation_unit = unit(row, "vacation_unit");
    in.sick_hours = number(row, "sick_hours");
    in.sick_days = number(row, "sick_days");
    in.vacation_hours = number(row, "vacation_hours");
    in.vacation_days = number(row, "vacation_days");
    in.vacation_weeks = number(row, "vacation_weeks");
    const json ot = value(row, "ot_hours");
    if (!ot.is_null())
        in.ot_hours = numbers::to_number(ot);
    return in;
}

} // namespace tw::engine

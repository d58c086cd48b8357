#include "views/shared/w2_season.hpp"

#include <fmt/format.h>

#include <chrono>

#include "core/text.hpp"
#include "web/fields.hpp"

namespace tw::views::w2_season {

namespace {

unsigned month_of(dates::Date today) {
    return static_cast<unsigned>(std::chrono::year_month_day(today).month());
}

int year_of(dates::Date today) {
    return static_cast<int>(std::chrono::year_month_day(today).year());
}

} // namespace

std::optional<int> typed_w2_year(std::string_view typed) {
    const std::string t = text::strip(std::string(typed));
    if (t.empty())
        return std::nullopt;
    const auto read = web::fields::whole_number(
        t, web::fields::WholeNumberRule(1900, 9999, "").digits_at_most(4));
    return read ? std::optional(static_cast<int>(*read)) : std::nullopt;
}

int w2_year(dates::Date today) {
    const int year = year_of(today);
    return month_of(today) <= 2 ? year - 1 : year;
}

bool in_season(dates::Date today) {
    const unsigned m = month_of(today);
    return m == 12 || m <= 2;
}

Period default_period(dates::Date today, bool this_year_has_pay, bool yearly) {
    const int year = year_of(today);
    const int month = static_cast<int>(month_of(today));
    const bool last_years_returns = month <= 2;
    if (last_years_returns && (yearly || !this_year_has_pay))
        return {year - 1, 4, 12};
    return {year, (month - 1) / 3 + 1, month};
}

bool year_has_pay(db::Connection& conn, std::int64_t company_id, int year) {
    return conn
        .query_one(
            "SELECT 1 FROM payroll_runs WHERE company_id = ? AND status = 'final' AND "
            "pay_date >= ? AND pay_date <= ? LIMIT 1",
            {company_id, fmt::format("{:04d}-01-01", year), fmt::format("{:04d}-12-31", year)})
        .has_value();
}

Period default_period(db::Connection& conn, std::int64_t company_id, dates::Date today,
                      bool yearly) {
    // After February the answer is today's whatever the payrolls: no need to read them.
    if (month_of(today) > 2)
        return default_period(today, true, yearly);
    return default_period(today, year_has_pay(conn, company_id, year_of(today)), yearly);
}

} // namespace tw::views::w2_season

#include "taxes/taxpay/deposit_due.hpp"

#include <algorithm>
#include <chrono>

#include "taxes/taxpay/calendar.hpp"

namespace tw::taxes {

namespace {

using std::chrono::days;

// The `day` of the month `months` after the month of `d`; a day past that month's end is its
// last day.
dates::Date day_of_later_month(dates::Date d, int months, unsigned day) {
    const std::chrono::year_month_day ymd{d};
    const auto later =
        std::chrono::year_month{ymd.year(), ymd.month()} + std::chrono::months{months};
    const unsigned last = unsigned(
        std::chrono::year_month_day_last{later.year(), std::chrono::month_day_last{later.month()}}
            .day());
    return dates::Date{later / std::chrono::day{std::min(day, last)}};
}

constexpr double NEXT_DAY_THRESHOLD = 100000.0;

} // namespace

std::optional<FederalDue> federal_deposit_due(dates::Date pay_date, const std::string& schedule,
                                              double amount, std::string_view extra_holidays) {
    if (schedule != "monthly" && schedule != "semiweekly")
        return std::nullopt;
    if (amount >= NEXT_DAY_THRESHOLD) {
        const dates::Date next = taxpay::add_business_days(pay_date, 1, extra_holidays);
        return FederalDue{next, next, true};
    }
    if (schedule == "monthly") {
        const dates::Date fifteenth = day_of_later_month(pay_date, 1, 15);
        return FederalDue{taxpay::next_business_day(fifteenth, extra_holidays), fifteenth, false};
    }
    // 0 = Monday ... 6 = Sunday. Wednesday to Friday: the next Wednesday; Saturday to Tuesday:
    // the next Friday.
    const int wd = dates::weekday(pay_date);
    const int target = (wd >= 2 && wd <= 4) ? 2 : 4;
    int ahead = (target - wd + 7) % 7;
    if (ahead == 0)
        ahead = 7;
    return FederalDue{taxpay::semiweekly_due(pay_date, extra_holidays), pay_date + days(ahead),
                      false};
}

std::optional<MichiganDue> michigan_withholding_due(dates::Date pay_date,
                                                    const std::string& frequency,
                                                    std::string_view extra_holidays) {
    std::optional<dates::Date> rule;
    if (frequency == "monthly") {
        rule = day_of_later_month(pay_date, 1, 20);
    } else if (frequency == "quarterly") {
        const unsigned month = unsigned(std::chrono::year_month_day{pay_date}.month());
        const int to_quarter_end = 2 - int((month - 1) % 3);
        rule = day_of_later_month(pay_date, to_quarter_end + 1, 20);
    } else if (frequency == "annual") {
        const std::chrono::year_month_day ymd{pay_date};
        rule = dates::Date{(ymd.year() + std::chrono::years{1}) / std::chrono::February /
                           std::chrono::day{28}};
    }
    if (!rule)
        return std::nullopt;
    return MichiganDue{taxpay::next_business_day(*rule, extra_holidays), *rule};
}

dates::Date form_941_due(dates::Date in_quarter, std::string_view extra_holidays) {
    const std::chrono::year_month_day ymd{in_quarter};
    const int to_quarter_end = 2 - int((unsigned(ymd.month()) - 1) % 3);
    return taxpay::next_business_day(day_of_later_month(in_quarter, to_quarter_end + 1, 31),
                                     extra_holidays);
}

dates::Date form_940_due(int year, std::string_view extra_holidays) {
    return taxpay::next_business_day(
        dates::Date{std::chrono::year{year + 1} / std::chrono::January / std::chrono::day{31}},
        extra_holidays);
}

CityDue city_withholding_due(dates::Date pay_date, int due_day, std::string_view extra_holidays) {
    const unsigned day = unsigned(std::clamp(due_day, 1, 31));
    const dates::Date rule = day_of_later_month(pay_date, 1, day);
    return CityDue{taxpay::next_business_day(rule, extra_holidays), rule};
}

} // namespace tw::taxes

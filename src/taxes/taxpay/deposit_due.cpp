#include "taxes/taxpay/deposit_due.hpp"

#include <chrono>

namespace tw::taxes {

namespace {

using std::chrono::days;

// The `day` of the month `months` after the month of `d`.
dates::Date day_of_later_month(dates::Date d, int months, unsigned day) {
    const std::chrono::year_month_day ymd{d};
    const auto later =
        std::chrono::year_month{ymd.year(), ymd.month()} + std::chrono::months{months};
    return dates::Date{later / std::chrono::day{day}};
}

constexpr double NEXT_DAY_THRESHOLD = 100000.0;

} // namespace

std::optional<FederalDue> federal_deposit_due(dates::Date pay_date, const std::string& schedule,
                                              double amount) {
    if (schedule != "monthly" && schedule != "semiweekly")
        return std::nullopt;
    if (amount >= NEXT_DAY_THRESHOLD) {
        // The next business day: Friday's pay date goes to Monday.
        dates::Date next = pay_date + days(1);
        while (dates::weekday(next) >= 5)
            next += days(1);
        return FederalDue{next, true};
    }
    if (schedule == "monthly")
        return FederalDue{day_of_later_month(pay_date, 1, 15), false};
    // 0 = Monday ... 6 = Sunday. Wednesday to Friday: the next Wednesday; Saturday to Tuesday:
    // the next Friday.
    const int wd = dates::weekday(pay_date);
    const int target = (wd >= 2 && wd <= 4) ? 2 : 4;
    int ahead = (target - wd + 7) % 7;
    if (ahead == 0)
        ahead = 7;
    return FederalDue{pay_date + days(ahead), false};
}

std::optional<dates::Date> michigan_withholding_due(dates::Date pay_date,
                                                    const std::string& frequency) {
    if (frequency == "monthly")
        return day_of_later_month(pay_date, 1, 20);
    if (frequency == "quarterly") {
        const unsigned month = unsigned(std::chrono::year_month_day{pay_date}.month());
        const int to_quarter_end = 2 - int((month - 1) % 3);
        return day_of_later_month(pay_date, to_quarter_end + 1, 20);
    }
    if (frequency == "annual") {
        const std::chrono::year_month_day ymd{pay_date};
        return dates::Date{(ymd.year() + std::chrono::years{1}) / std::chrono::February /
                           std::chrono::day{28}};
    }
    return std::nullopt;
}

} // namespace tw::taxes

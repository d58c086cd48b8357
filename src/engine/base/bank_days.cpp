#include "engine/base/bank_days.hpp"

#include <algorithm>
#include <chrono>

namespace tw::engine::bank_days {
namespace {

using namespace std::chrono;

// The n-th (1-based) weekday `wd` of the month; n = 0 the last one.
Date nth(int y, unsigned m, weekday wd, unsigned n) {
    if (n == 0)
        return Date(year{y} / month{m} / weekday_last{wd});
    return Date(year{y} / month{m} / weekday_indexed{wd, n});
}

Date on(int y, unsigned m, unsigned d) {
    return Date(year{y} / month{m} / day{d});
}

int year_of(Date d) {
    return int(year_month_day{d}.year());
}

} // namespace

// The Federal Reserve's list of holidays and its weekend rule ("For holidays falling on
// Saturday, Federal Reserve Banks and Branches will be open the preceding Friday ... For
// holidays falling on Sunday, all Federal Reserve offices will be closed the following Monday"):
// federalreserve.gov/aboutthefed/k8.htm, "Holidays Observed by the Federal Reserve System".
std::vector<Holiday> holidays(int y) {
    struct Fixed {
        Date date;
        const char* name;
    };
    const std::vector<Fixed> fixed = {
        {on(y, 1, 1), "New Year's Day"},
        {nth(y, 1, Monday, 3), "Birthday of Martin Luther King, Jr."},
        {nth(y, 2, Monday, 3), "Washington's Birthday"},
        {nth(y, 5, Monday, 0), "Memorial Day"},
        {on(y, 6, 19), "Juneteenth National Independence Day"},
        {on(y, 7, 4), "Independence Day"},
        {nth(y, 9, Monday, 1), "Labor Day"},
        {nth(y, 10, Monday, 2), "Columbus Day"},
        {on(y, 11, 11), "Veterans Day"},
        {nth(y, 11, Thursday, 4), "Thanksgiving Day"},
        {on(y, 12, 25), "Christmas Day"},
    };
    std::vector<Holiday> out;
    for (const auto& h : fixed) {
        const int wd = dates::weekday(h.date);
        if (wd == 5)
            continue; // Saturday: the banks open the Friday before
        if (wd == 6)
            out.push_back({h.date + days{1}, std::string(h.name) + ", observed"});
        else
            out.push_back({h.date, h.name});
    }
    std::sort(out.begin(), out.end(),
              [](const Holiday& a, const Holiday& b) { return a.date < b.date; });
    return out;
}

std::optional<Holiday> holiday_on(Date d) {
    for (auto& h : holidays(year_of(d)))
        if (h.date == d)
            return h;
    return std::nullopt;
}

bool is_business_day(Date d, const std::vector<Date>& extra_closed) {
    if (dates::weekday(d) >= 5)
        return false;
    if (std::find(extra_closed.begin(), extra_closed.end(), d) != extra_closed.end())
        return false;
    return !holiday_on(d);
}

Date on_or_before(Date d, const std::vector<Date>& extra_closed) {
    // A year holds at most a few hundred closed days, so this always ends.
    while (!is_business_day(d, extra_closed))
        d -= days{1};
    return d;
}

Date on_or_after(Date d, const std::vector<Date>& extra_closed) {
    while (!is_business_day(d, extra_closed))
        d += days{1};
    return d;
}

std::string closed_because(Date d, const std::vector<Date>& extra_closed) {
    if (auto h = holiday_on(d))
        return "a bank holiday (" + h->name + ")";
    const int wd = dates::weekday(d);
    if (wd >= 5)
        return wd == 5 ? "a Saturday" : "a Sunday";
    if (std::find(extra_closed.begin(), extra_closed.end(), d) != extra_closed.end())
        return "a day the bank is closed";
    return "";
}

} // namespace tw::engine::bank_days

#include "taxes/taxpay/calendar.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include "core/text.hpp"

namespace tw::taxpay {

namespace {

using dates::Date;
using std::chrono::days;

Date on(int y, unsigned m, unsigned d) {
    return Date(std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d});
}

int year_of(Date d) {
    return int(std::chrono::year_month_day{d}.year());
}

void sort_unique(std::vector<Date>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The holidays both calendars share, before any moving: the five fixed dates in `fixed` and the
// six weekday rules in `ruled`.
struct Federal {
    std::vector<Date> fixed, ruled;
};

Federal federal(int y, bool juneteenth) {
    Federal f;
    f.fixed = {on(y, 1, 1), on(y, 7, 4), on(y, 11, 11), on(y, 12, 25)};
    if (juneteenth)
        f.fixed.push_back(on(y, 6, 19));
    f.ruled = {nth_weekday(y, 1, 0, 3), nth_weekday(y, 2, 0, 3),  nth_weekday(y, 5, 0, -1),
               nth_weekday(y, 9, 0, 1), nth_weekday(y, 10, 0, 2), nth_weekday(y, 11, 3, 4)};
    return f;
}

// The Reserve Banks first closed for Juneteenth in 2022: the law came two days before
// June 19, 2021, and they stayed open on Friday, June 18, 2021.
constexpr int BANK_JUNETEENTH_FROM = 2022;

// The closed days of one year of one calendar, worked out once per thread: the due dates of a
// page ask the same few years hundreds of times. They depend on nothing but their arguments.
const std::vector<Date>& closed_days(int y, std::string_view extra, bool bank) {
    thread_local std::map<std::tuple<int, bool, std::string>, std::vector<Date>, std::less<>> kept;
    const auto key = std::tuple<int, bool, std::string>(y, bank, std::string(extra));
    if (const auto it = kept.find(key); it != kept.end())
        return it->second;
    // A thread meets a handful of years and extra lists; a long life never grows it far.
    if (kept.size() >= 64)
        kept.clear();
    return kept.emplace(key, bank ? bank_holidays(y, extra) : holidays(y, extra)).first->second;
}

// One calendar over one extra list, keeping the closed days of the last year asked for: the
// day-by-day loops meet the same year again and again.
class Closed {
public:
    Closed(std::string_view extra, bool bank) : extra_(extra), bank_(bank) {}

    bool open(Date d) {
        if (dates::weekday(d) >= 5)
            return false;
        const int y = year_of(d);
        if (!have_ || y != year_) {
            days_ = closed_days(y, extra_, bank_);
            year_ = y;
            have_ = true;
        }
        return !std::binary_search(days_.begin(), days_.end(), d);
    }

private:
    std::string_view extra_;
    bool bank_;
    bool have_ = false;
    int year_ = 0;
    std::vector<Date> days_;
};

// Every loop here ends: a year holds a few dozen closed days and the extra list is finite.
Date next_open(Date d, Closed& c) {
    while (!c.open(d))
        d += days{1};
    return d;
}

Date step_open(Date d, int n, int step, Closed& c) {
    while (n > 0) {
        d += days{step};
        if (c.open(d))
            --n;
    }
    return d;
}

} // namespace

std::vector<Date> extra_days(std::string_view extra) {
    std::vector<Date> out;
    std::size_t start = 0;
    while (start <= extra.size()) {
        std::size_t comma = extra.find(',', start);
        if (comma == std::string_view::npos)
            comma = extra.size();
        if (const auto d = dates::from_isoformat(text::strip(extra.substr(start, comma - start))))
            out.push_back(*d);
        start = comma + 1;
    }
    return out;
}

Date observed(Date d) {
    const int wd = dates::weekday(d);
    if (wd == 5)
        return d - days{1};
    if (wd == 6)
        return d + days{1};
    return d;
}

Date nth_weekday(int y, unsigned m, int weekday, int n) {
    using namespace std::chrono;
    if (weekday < 0 || weekday > 6 || m < 1 || m > 12 || !(n == -1 || (n >= 1 && n <= 4)))
        throw std::invalid_argument("no such weekday of a month");
    // std::chrono counts Sunday 0; ours count Monday 0.
    const std::chrono::weekday wd{unsigned(weekday + 1) % 7};
    if (n == -1)
        return Date(year{y} / month{m} / weekday_last{wd});
    return Date(year{y} / month{m} / weekday_indexed{wd, unsigned(n)});
}

std::vector<Date> federal_holidays(int y) {
    const Federal f = federal(y, true);
    std::vector<Date> out;
    for (const Date d : f.fixed)
        out.push_back(observed(d));
    out.insert(out.end(), f.ruled.begin(), f.ruled.end());
    sort_unique(out);
    return out;
}

// Inauguration Day (January 20 every fourth year) is a legal holiday in Washington DC only and
// is left out of both calendars; it next falls on a weekday in 2033.
std::vector<Date> holidays(int y, std::string_view extra) {
    std::vector<Date> out = federal_holidays(y);
    const std::vector<Date> next = federal_holidays(y + 1);
    out.insert(out.end(), next.begin(), next.end());
    out.push_back(observed(on(y, 4, 16)));
    const std::vector<Date> own = extra_days(extra);
    out.insert(out.end(), own.begin(), own.end());
    sort_unique(out);
    return out;
}

std::vector<Date> bank_holidays(int y, std::string_view extra) {
    std::vector<Date> out;
    for (int year = y - 1; year <= y + 1; ++year) {
        const Federal f = federal(year, year >= BANK_JUNETEENTH_FROM);
        for (const Date d : f.fixed)
            out.push_back(dates::weekday(d) == 6 ? d + days{1} : d);
        out.insert(out.end(), f.ruled.begin(), f.ruled.end());
    }
    const std::vector<Date> own = extra_days(extra);
    out.insert(out.end(), own.begin(), own.end());
    sort_unique(out);
    return out;
}

bool is_business_day(Date d, std::string_view extra) {
    Closed c(extra, false);
    return c.open(d);
}

Date next_business_day(Date d, std::string_view extra) {
    Closed c(extra, false);
    return next_open(d, c);
}

Date add_business_days(Date d, int n, std::string_view extra) {
    Closed c(extra, false);
    return step_open(d, n, 1, c);
}

Date sub_business_days(Date d, int n, std::string_view extra) {
    Closed c(extra, false);
    return step_open(d, n, -1, c);
}

bool is_bank_day(Date d, std::string_view extra) {
    Closed c(extra, true);
    return c.open(d);
}

Date next_bank_day(Date d, std::string_view extra) {
    Closed c(extra, true);
    return next_open(d, c);
}

Date semiweekly_due(Date pay_date, std::string_view extra) {
    const int wd = dates::weekday(pay_date);
    const int ahead = (wd >= 2 && wd <= 4) ? 4 - wd : (1 - wd + 7) % 7;
    return add_business_days(pay_date + days{ahead}, 3, extra);
}

Date semiweekly_due(std::string_view pay_date, std::string_view extra) {
    return semiweekly_due(dates::parse_date(pay_date), extra);
}

} // namespace tw::taxpay

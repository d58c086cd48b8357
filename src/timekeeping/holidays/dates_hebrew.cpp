// The fixed Hebrew calendar by exact arithmetic: months counted from the molad of the creation
// epoch, the new year put off by the postponement rules (dehiyyot), and the year's length
// deciding whether Marheshvan and Kislev have 29 or 30 days. No table, so every Gregorian year
// 1 to 9999 is served.
#include "timekeeping/holidays/dates.hpp"

namespace tw::holiday_dates::detail {

namespace {

// 1 Tishri of the year 1 (7 October 3761 BCE, Julian) in the day count of from_rd.
constexpr long long EPOCH = -1373427;

// Month numbers counted from Nisan, as the festival dates are given.
constexpr int NISAN = 1, SIVAN = 3, TISHRI = 7, MARHESHVAN = 8, KISLEV = 9, ADAR = 12, ADAR_II = 13;

long long floor_div(long long a, long long b) {
    long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

long long floor_mod(long long a, long long b) {
    return a - b * floor_div(a, b);
}

bool leap(long long y) {
    return floor_mod(7 * y + 1, 19) < 7;
}

// Days from the epoch to the molad of Tishri of year y, put off one day when that day would make
// Yom Kippur fall next to the Sabbath or Hoshana Rabbah fall on it (lo ADU rosh).
long long elapsed_days(long long y) {
    const long long months = floor_div(235 * y - 234, 19);
    const long long parts = 12084 + 13753 * months; // 1080 parts an hour
    const long long day = 29 * months + floor_div(parts, 25920);
    return floor_mod(3 * (day + 1), 7) < 3 ? day + 1 : day;
}

// The other two postponements, which keep every year 353-355 or 383-385 days long.
long long year_length_correction(long long y) {
    const long long ny0 = elapsed_days(y - 1), ny1 = elapsed_days(y), ny2 = elapsed_days(y + 1);
    if (ny2 - ny1 == 356)
        return 2;
    if (ny1 - ny0 == 382)
        return 1;
    return 0;
}

long long new_year(long long y) {
    return EPOCH + elapsed_days(y) + year_length_correction(y);
}

long long days_in_year(long long y) {
    return new_year(y + 1) - new_year(y);
}

int last_day_of_month(int m, long long y) {
    const long long len = days_in_year(y);
    const bool long_marheshvan = len == 355 || len == 385;
    const bool short_kislev = len == 353 || len == 383;
    if (m == 2 || m == 4 || m == 6 || m == 10 || m == ADAR_II || (m == ADAR && !leap(y)) ||
        (m == MARHESHVAN && !long_marheshvan) || (m == KISLEV && short_kislev))
        return 29;
    return 30;
}

// The year begins at Tishri; the months from Nisan on close it.
long long rd_of(long long y, int m, int d) {
    long long rd = new_year(y) + d - 1;
    const int last_month = leap(y) ? ADAR_II : ADAR;
    if (m < TISHRI) {
        for (int mm = TISHRI; mm <= last_month; ++mm)
            rd += last_day_of_month(mm, y);
        for (int mm = NISAN; mm < m; ++mm)
            rd += last_day_of_month(mm, y);
    } else {
        for (int mm = TISHRI; mm < m; ++mm)
            rd += last_day_of_month(mm, y);
    }
    return rd;
}

} // namespace

std::vector<Date> hebrew_dates(CalendarDate which, int year) {
    // The spring festivals close the Hebrew year that began in the autumn before, the autumn ones
    // and Hanukkah open the next. The Hebrew calendar gains on the Gregorian about a day in 230
    // years, so after some millennia Hanukkah falls in January: both Hebrew years are asked.
    std::vector<Date> out;
    for (long long h : {year + 3760LL, year + 3761LL}) {
        long long rd = 0;
        switch (which) {
        case CalendarDate::purim:
            rd = rd_of(h, leap(h) ? ADAR_II : ADAR, 14);
            break;
        case CalendarDate::passover:
            rd = rd_of(h, NISAN, 15);
            break;
        case CalendarDate::shavuot:
            rd = rd_of(h, SIVAN, 6);
            break;
        case CalendarDate::rosh_hashanah:
            rd = rd_of(h, TISHRI, 1);
            break;
        case CalendarDate::yom_kippur:
            rd = rd_of(h, TISHRI, 10);
            break;
        case CalendarDate::sukkot:
            rd = rd_of(h, TISHRI, 15);
            break;
        case CalendarDate::hanukkah:
            rd = rd_of(h, KISLEV, 25);
            break;
        default:
            return {};
        }
        const Date d = from_rd(rd);
        if (int(std::chrono::year_month_day{d}.year()) == year)
            out.push_back(d);
    }
    return out;
}

} // namespace tw::holiday_dates::detail

// The Islamic (Umm al-Qura) and Chinese calendars, read from ICU. Each thread keeps its own two
// calendar objects, since an ICU calendar is changed by every question put to it.
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string_view>

#include "timekeeping/holidays/dates.hpp"

namespace tw::holiday_dates::detail {

namespace {

namespace chr = std::chrono;

// ICU counts Chinese years from 2637 BCE; the year numbered y + 2637 begins in Gregorian year y.
constexpr int CHINESE_YEAR_OFFSET = 2637;
constexpr double MS_PER_DAY = 86400000.0;
// The Chinese calendar reckons days at 120° east (UTC+8).
constexpr double BEIJING_UTC_OFFSET = 8.0;

std::unique_ptr<icu::Calendar> make(Calendar c) {
    const char* locale =
        c == Calendar::islamic ? "@calendar=islamic-umalqura" : "@calendar=chinese";
    const std::string_view type = c == Calendar::islamic ? "islamic-umalqura" : "chinese";
    UErrorCode status = U_ZERO_ERROR;
    // Dates are days, not instants: the calendar works in UTC so no zone moves a day.
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(
        icu::TimeZone::getGMT()->clone(), icu::Locale(locale), status));
    // Without its data ICU falls back to the Gregorian calendar, which would give wrong dates.
    if (U_FAILURE(status) || !cal || type != cal->getType())
        return nullptr;
    return cal;
}

icu::Calendar* calendar(Calendar c) {
    thread_local const std::unique_ptr<icu::Calendar> islamic = make(Calendar::islamic);
    thread_local const std::unique_ptr<icu::Calendar> chinese = make(Calendar::chinese);
    return c == Calendar::islamic ? islamic.get() : chinese.get();
}

std::optional<Date> day_of(icu::Calendar& cal, UCalendarDateFields year_field, int year, int month0,
                           int day) {
    cal.clear();
    cal.set(year_field, year);
    cal.set(UCAL_MONTH, month0);
    cal.set(UCAL_DATE, day);
    UErrorCode status = U_ZERO_ERROR;
    const UDate ms = cal.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return Date(chr::days(static_cast<long long>(std::floor(ms / MS_PER_DAY))));
}

std::optional<int> islamic_year(icu::Calendar& cal, Date d) {
    UErrorCode status = U_ZERO_ERROR;
    cal.clear();
    cal.setTime(static_cast<UDate>(d.time_since_epoch().count()) * MS_PER_DAY, status);
    const int y = cal.get(UCAL_YEAR, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return y;
}

// Islamic month (counted from 0, Muharram) and day of each holiday.
std::optional<std::pair<int, int>> islamic_day(CalendarDate which) {
    switch (which) {
    case CalendarDate::ramadan_beginning:
        return std::pair{8, 1};
    case CalendarDate::eid_al_fitr:
        return std::pair{9, 1};
    case CalendarDate::eid_al_adha:
        return std::pair{11, 10};
    case CalendarDate::hijri_new_year:
        return std::pair{0, 1};
    case CalendarDate::ashura:
        return std::pair{0, 10};
    case CalendarDate::mawlid:
        return std::pair{2, 12};
    default:
        return std::nullopt;
    }
}

// The Islamic year is some eleven days shorter: a holiday can fall twice in one Gregorian year.
std::vector<Date> islamic_dates(icu::Calendar& cal, CalendarDate which, int year) {
    const auto md = islamic_day(which);
    const Date jan1 = Date(chr::year{year} / chr::January / 1);
    const Date dec31 = Date(chr::year{year} / chr::December / 31);
    const auto first = islamic_year(cal, jan1), last = islamic_year(cal, dec31);
    if (!md || !first || !last)
        return {};
    std::vector<Date> out;
    for (int h = *first; h <= *last; ++h) {
        const auto d = day_of(cal, UCAL_YEAR, h, md->first, md->second);
        if (d && *d >= jan1 && *d <= dec31)
            out.push_back(*d);
    }
    return out;
}

std::vector<Date> chinese_dates(icu::Calendar& cal, CalendarDate which, int year) {
    // The first day of the first month falls between 21 January and 20 February, the 15th of the
    // eighth (never a leap month here, as clear() leaves it) in September or October. ICU tells
    // which new moon begins the month; its day is taken from our own new moon in Beijing time,
    // since ICU's is a day off when the new moon falls within minutes of midnight (2027, 2030).
    const int month0 = which == CalendarDate::lunar_new_year ? 0 : 7;
    const auto first = day_of(cal, UCAL_EXTENDED_YEAR, year + CHINESE_YEAR_OFFSET, month0, 1);
    if (!first)
        return {};
    Date start = *first;
    const Date sky = new_moon_day(start, BEIJING_UTC_OFFSET);
    if (sky - start == chr::days{1} || start - sky == chr::days{1})
        start = sky;
    return {which == CalendarDate::lunar_new_year ? start : start + chr::days{14}};
}

} // namespace

bool icu_available(Calendar c) {
    return calendar(c) != nullptr;
}

std::vector<Date> icu_dates(CalendarDate which, int year) {
    const Calendar c = calendar_of(which);
    icu::Calendar* cal = calendar(c);
    if (!cal)
        return {};
    return c == Calendar::islamic ? islamic_dates(*cal, which, year)
                                  : chinese_dates(*cal, which, year);
}

} // namespace tw::holiday_dates::detail

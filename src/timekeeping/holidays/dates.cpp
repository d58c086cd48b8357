/*
 * Works out on which dates a holiday falls in a given year and holds the built-in list of
 * holidays. Each list entry carries a `Rule`, a small record of what to compute; `Holiday::dates`
 * hands it to `rule_dates`, which picks the arithmetic for its kind or asks `calendar_dates` for a
 * date of another calendar. Failure travels as an empty optional or an empty list, so a date that
 * doesn't exist or lies outside the supported years simply yields nothing. The list is built once,
 * on first use, and shared read-only; its order gives each holiday its position.
 */
#include "timekeeping/holidays/dates.hpp"

#include <algorithm>
#include <map>

#include "core/numbers.hpp"

namespace tw::holiday_dates {

namespace {

using numbers::pymod;
namespace chr = std::chrono;

// The first and last dates `add_days` will return. They match the year limits checked in
// `make_date`, so both refuse the same dates.
const Date FIRST_DAY = Date(chr::year_month_day{chr::year{FIRST_YEAR}, chr::January, chr::day{1}});
const Date LAST_DAY = Date(chr::year_month_day{chr::year{LAST_YEAR}, chr::December, chr::day{31}});

int year_of(Date d) {
    return int(chr::year_month_day{d}.year());
}

// Lets the rules that find at most one date share the list result of those that can find several;
// no date becomes an empty list.
std::vector<Date> one(std::optional<Date> d) {
    if (!d)
        return {};
    return {*d};
}

// Passes a missing date through, so a rule can chain a lookup and its offset without testing in
// between.
std::optional<Date> shifted(std::optional<Date> d, long long days) {
    if (!d)
        return std::nullopt;
    return add_days(*d, days);
}

// The distinct dates that lie in the year, ascending.
std::vector<Date> in_year(std::vector<Date> ds, int year) {
    std::erase_if(ds, [year](Date d) { return year_of(d) != year; });
    // `std::unique` drops only neighbouring duplicates, so the sort has to come first.
    std::sort(ds.begin(), ds.end());
    ds.erase(std::unique(ds.begin(), ds.end()), ds.end());
    return ds;
}

// Ties a calendar date to the calendar that reckons it and to its text name. `calendar_of` and
// `calendar_date_name` both read this table, so a new enumerator needs a row here.
struct CalendarDateInfo {
    CalendarDate which;
    Calendar calendar;
    std::string_view name;
};

// clang-format off
constexpr CalendarDateInfo CALENDAR_DATES[] = {
    {CalendarDate::purim,                     Calendar::hebrew,   "purim_date"},
    {CalendarDate::passover,                  Calendar::hebrew,   "passover_date"},
    {CalendarDate::shavuot,                   Calendar::hebrew,   "shavuot_date"},
    {CalendarDate::rosh_hashanah,             Calendar::hebrew,   "rosh_hashanah_date"},
    {CalendarDate::yom_kippur,                Calendar::hebrew,   "yom_kippur_date"},
    {CalendarDate::sukkot,                    Calendar::hebrew,   "sukkot_date"},
    {CalendarDate::hanukkah,                  Calendar::hebrew,   "hanukkah_date"},
    {CalendarDate::ramadan_beginning,         Calendar::islamic,  "ramadan_beginning_dates"},
    {CalendarDate::eid_al_fitr,               Calendar::islamic,  "eid_al_fitr_dates"},
    {CalendarDate::eid_al_adha,               Calendar::islamic,  "eid_al_adha_dates"},
    {CalendarDate::hijri_new_year,            Calendar::islamic,  "hijri_new_year_dates"},
    {CalendarDate::ashura,                    Calendar::islamic,  "ashura_dates"},
    {CalendarDate::mawlid,                    Calendar::islamic,  "mawlid_dates"},
    {CalendarDate::diwali_india,              Calendar::hindu,    "diwali_india_date"},
    {CalendarDate::holi,                      Calendar::hindu,    "holi_date"},
    {CalendarDate::sharad_navratri,           Calendar::hindu,    "sharad_navratri_date"},
    {CalendarDate::dussehra,                  Calendar::hindu,    "dussehra_date"},
    {CalendarDate::janmashtami,               Calendar::hindu,    "janmashtami_date"},
    {CalendarDate::ganesh_chaturthi,          Calendar::hindu,    "ganesh_chaturthi_date"},
    {CalendarDate::maha_shivaratri,           Calendar::hindu,    "maha_shivaratri_date"},
    {CalendarDate::vaisakhi,                  Calendar::hindu,    "vaisakhi_date"},
    {CalendarDate::guru_nanak_jayanti,        Calendar::hindu,    "guru_nanak_jayanti_date"},
    {CalendarDate::guru_gobind_singh_jayanti, Calendar::hindu,    "guru_gobind_singh_jayanti_date"},
    {CalendarDate::lunar_new_year,            Calendar::chinese,  "lunar_new_year_date"},
    {CalendarDate::mid_autumn,                Calendar::chinese,  "mid_autumn_date"},
    {CalendarDate::vesak_may,                 Calendar::buddhist, "vesak_may_date"},
};
// clang-format on

const CalendarDateInfo& info(CalendarDate which) {
    for (const auto& i : CALENDAR_DATES)
        if (i.which == which)
            return i;
    return CALENDAR_DATES[0]; // every enumerator is listed above
}

Holiday entry(std::string key, std::string name, std::string group, Rule rule) {
    Holiday h;
    h.key = std::move(key);
    h.name = std::move(name);
    h.group = std::move(group);
    h.rule = rule;
    return h;
}

// Flags set on an entry, named as the library lists them.
struct Flags {
    // The defaults describe a plain holiday, so an entry names just the flags that differ. `note`
    // starts as an empty text rather than null because it is assigned straight to the holiday's
    // own note.
    bool mi = false;
    bool sunday = false;
    bool sundown = false;
    bool estimated = false;
    const char* note = "";
};

Holiday entry(std::string key, std::string name, std::string group, Rule rule, Flags f) {
    Holiday h = entry(std::move(key), std::move(name), std::move(group), rule);
    h.mi = f.mi;
    h.sunday = f.sunday;
    h.sundown = f.sundown;
    h.estimated = f.estimated;
    h.note = f.note;
    return h;
}

// The order of the entries matters: an entry's index is what `order` returns, and the library form
// numbers its fields by it. An entry put in the middle shifts the position of those after it. Keys
// are what stored choices refer to, so changing one cuts it off from the rows saved under it.
std::vector<Holiday> build_catalog() {
    using CD = CalendarDate;
    const Flags MI{.mi = true};
    const Flags SUNDAY{.sunday = true};
    const Flags SUNDOWN{.sundown = true};
    const Flags EST{.estimated = true};
    // clang-format off
    return {
        entry("new_year", "New Year's Day", "federal", fixed(1, 1), MI),
        entry("mlk", "Martin Luther King Jr. Day", "federal", nth(1, MON, 3), MI),
        entry("presidents", "Presidents' Day (Washington's Birthday)", "federal", nth(2, MON, 3), MI),
        entry("memorial", "Memorial Day", "federal", nth(5, MON, -1), MI),
        entry("juneteenth", "Juneteenth", "federal", fixed(6, 19), MI),
        entry("independence", "Independence Day", "federal", fixed(7, 4), MI),
        entry("labor", "Labor Day", "federal", nth(9, MON, 1), MI),
        entry("columbus", "Columbus Day / Indigenous Peoples' Day", "federal", nth(10, MON, 2)),
        entry("veterans", "Veterans Day", "federal", fixed(11, 11), MI),
        entry("thanksgiving", "Thanksgiving Day", "federal", nth(11, THU, 4), MI),
        entry("christmas", "Christmas Day", "federal", fixed(12, 25), MI),

        entry("day_after_thanksgiving", "Day after Thanksgiving", "common", nth(11, THU, 4, 1), MI),
        entry("christmas_eve", "Christmas Eve", "common", fixed(12, 24), MI),
        entry("new_years_eve", "New Year's Eve", "common", fixed(12, 31), MI),
        entry("election_day", "Election Day (every year)", "common", election(),
              {.note = "The Tuesday after the first Monday in November."}),
        entry("election_day_even", "Election Day (federal election years only)", "common",
              even_election(), {.mi = true, .note = "Even-numbered years only."}),
        entry("good_friday", "Good Friday", "common", east(-2)),
        entry("easter_monday", "Easter Monday", "common", east(1)),
        entry("lincoln", "Lincoln's Birthday", "common", fixed(2, 12)),
        entry("day_after_new_year", "Day after New Year's Day", "common", fixed(1, 2)),
        entry("cesar_chavez", "César Chávez Day", "common", fixed(3, 31)),

        entry("epiphany", "Epiphany", "christian", fixed(1, 6)),
        entry("orthodox_christmas", "Orthodox Christmas", "christian", fixed(1, 7)),
        entry("ash_wednesday", "Ash Wednesday", "christian", east(-46)),
        entry("palm_sunday", "Palm Sunday", "christian", east(-7), SUNDAY),
        entry("maundy_thursday", "Holy Thursday (Maundy Thursday)", "christian", east(-3)),
        entry("easter", "Easter Sunday", "christian", east(0), SUNDAY),
        entry("ascension", "Ascension Day", "christian", east(39)),
        entry("pentecost", "Pentecost (Whit Sunday)", "christian", east(49), SUNDAY),
        entry("whit_monday", "Whit Monday", "christian", east(50)),
        entry("corpus_christi", "Corpus Christi", "christian", east(60)),
        entry("assumption", "Assumption of Mary", "christian", fixed(8, 15)),
        entry("all_saints", "All Saints' Day", "christian", fixed(11, 1)),
        entry("immaculate_conception", "Immaculate Conception", "christian", fixed(12, 8)),
        entry("orthodox_good_friday", "Orthodox Good Friday", "christian", east(-2, true)),
        entry("orthodox_easter", "Orthodox Easter Sunday", "christian", east(0, true), SUNDAY),
        entry("orthodox_easter_monday", "Orthodox Easter Monday", "christian", east(1, true)),

        entry("purim", "Purim", "jewish", lib(CD::purim), SUNDOWN),
        entry("passover", "Passover (first day)", "jewish", lib(CD::passover), SUNDOWN),
        entry("passover_2", "Passover (second day)", "jewish", lib(CD::passover, 1), SUNDOWN),
        entry("passover_7", "Passover (seventh day)", "jewish", lib(CD::passover, 6), SUNDOWN),
        entry("passover_last", "Passover (last day)", "jewish", lib(CD::passover, 7), SUNDOWN),
        entry("shavuot", "Shavuot", "jewish", lib(CD::shavuot), SUNDOWN),
        entry("rosh_hashanah", "Rosh Hashanah (first day)", "jewish", lib(CD::rosh_hashanah), SUNDOWN),
        entry("rosh_hashanah_2", "Rosh Hashanah (second day)", "jewish", lib(CD::rosh_hashanah, 1), SUNDOWN),
        entry("yom_kippur", "Yom Kippur", "jewish", lib(CD::yom_kippur), SUNDOWN),
        entry("sukkot", "Sukkot (first day)", "jewish", lib(CD::sukkot), SUNDOWN),
        entry("shemini_atzeret", "Shemini Atzeret", "jewish", lib(CD::sukkot, 7), SUNDOWN),
        entry("simchat_torah", "Simchat Torah", "jewish", lib(CD::sukkot, 8), SUNDOWN),
        entry("hanukkah", "Hanukkah (first day)", "jewish", hanukkah(), SUNDOWN),

        entry("ramadan", "Ramadan begins", "islamic", lib(CD::ramadan_beginning), EST),
        entry("eid_al_fitr", "Eid al-Fitr", "islamic", lib(CD::eid_al_fitr), EST),
        entry("eid_al_adha", "Eid al-Adha", "islamic", lib(CD::eid_al_adha), EST),
        entry("islamic_new_year", "Islamic New Year", "islamic", lib(CD::hijri_new_year), EST),
        entry("ashura", "Ashura", "islamic", lib(CD::ashura), EST),
        entry("mawlid", "Mawlid (Prophet's Birthday)", "islamic", lib(CD::mawlid), EST),

        entry("diwali", "Diwali", "hindu", lib(CD::diwali_india), EST),
        entry("holi", "Holi", "hindu", lib(CD::holi), EST),
        entry("navratri", "Navratri (first day)", "hindu", lib(CD::sharad_navratri), EST),
        entry("dussehra", "Dussehra", "hindu", lib(CD::dussehra), EST),
        entry("janmashtami", "Janmashtami", "hindu", lib(CD::janmashtami), EST),
        entry("ganesh_chaturthi", "Ganesh Chaturthi", "hindu", lib(CD::ganesh_chaturthi), EST),
        entry("maha_shivaratri", "Maha Shivaratri", "hindu", lib(CD::maha_shivaratri), EST),

        entry("vaisakhi", "Vaisakhi", "sikh", lib(CD::vaisakhi), EST),
        entry("guru_nanak", "Guru Nanak Jayanti", "sikh", lib(CD::guru_nanak_jayanti), EST),
        entry("guru_gobind_singh", "Guru Gobind Singh Jayanti", "sikh",
              lib(CD::guru_gobind_singh_jayanti),
              {.estimated = true,
               .note = "Lunar: some years have it twice (January and December) and some not at all."}),

        entry("vesak", "Vesak (Buddha Day)", "buddhist", lib(CD::vesak_may), EST),

        entry("nawruz", "Naw-Rúz (Bahá’í New Year)", "bahai", bahai(0)),
        entry("ridvan", "First Day of Ridván", "bahai", bahai(31)),
        entry("declaration_bab", "Declaration of the Báb", "bahai", bahai(64)),

        entry("lunar_new_year", "Lunar New Year", "east_asian", lib(CD::lunar_new_year), EST),
        entry("lunar_new_year_2", "Lunar New Year (second day)", "east_asian", lib(CD::lunar_new_year, 1), EST),
        entry("mid_autumn", "Mid-Autumn Festival", "east_asian", lib(CD::mid_autumn), EST),
    };
    // clang-format on
}

// `holidays` is filled by its initializer before the constructor body runs, which then indexes it.
// `std::less<>` lets a `string_view` be looked up without building a string. Were a key listed
// twice, `emplace` would keep the first position.
struct Library {
    std::vector<Holiday> holidays = build_catalog();
    std::map<std::string, int, std::less<>> positions;
    Library() {
        for (std::size_t i = 0; i < holidays.size(); ++i)
            positions.emplace(holidays[i].key, int(i));
    }
};

const Library& library() {
    // Built on the first call, which C++ guarantees happens once even with several threads, and
    // kept until the program ends. References and pointers into it therefore stay valid for
    // callers.
    static const Library lib;
    return lib;
}

} // namespace

int weekday(Date d) {
    return dates::weekday(d);
}

std::optional<Date> make_date(int year, int month, int day) {
    // The ranges are tested on the signed values, before the casts to unsigned below could turn a
    // negative month or day into something else.
    if (year < FIRST_YEAR || year > LAST_YEAR || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    const chr::year_month_day ymd{chr::year{year}, chr::month{unsigned(month)},
                                  chr::day{unsigned(day)}};
    // Catches days the month doesn't have: April 31 in any year, or February 29 in 2026 though not
    // in 2028.
    if (!ymd.ok())
        return std::nullopt;
    return Date(ymd);
}

// Moves a date by whole days, backwards when `days` is negative, and gives nothing once the result
// leaves the supported range.
std::optional<Date> add_days(Date d, long long days) {
    // Far outside the range either way: no need to form the date.
    if (days > 4'000'000 || days < -4'000'000)
        return std::nullopt;
    const Date r = d + chr::days(days);
    if (r < FIRST_DAY || r > LAST_DAY)
        return std::nullopt;
    return r;
}

// Finds the `n`th weekday `wd` of a month, or the last one for -1. An `n` of 1 to 4 stays inside
// the month, because the fourth falls on day 28 at the latest; a 5 may run into the next month.
std::optional<Date> nth_weekday(int year, int month, int wd, int n) {
    if (year < FIRST_YEAR || year > LAST_YEAR || month < 1 || month > 12)
        return std::nullopt;
    if (n == -1) {
        // The month's last day is the next month's first day less one.
        const auto next_first =
            month == 12 ? make_date(year + 1, 1, 1) : make_date(year, month + 1, 1);
        if (!next_first)
            return std::nullopt;
        const auto last = add_days(*next_first, -1);
        if (!last)
            return std::nullopt;
        // Steps back 0 to 6 days from the month's end. For the last Monday of May 2026, the 31st
        // is a Sunday, six days past Monday, which gives May 25.
        return add_days(*last, -pymod(weekday(*last) - static_cast<long long>(wd), 7));
    }
    const auto first = make_date(year, month, 1);
    if (!first)
        return std::nullopt;
    // Steps forward 0 to 6 days to the first such weekday, then adds whole weeks. For the fourth
    // Thursday of November 2026, the 1st is a Sunday, so the first Thursday is the 5th, and 21
    // days more give the 26th.
    return add_days(*first, pymod(wd - static_cast<long long>(weekday(*first)), 7) +
                                7 * (static_cast<long long>(n) - 1));
}

// Computes Easter Sunday with integer arithmetic, where each division drops its remainder on
// purpose. Both branches yield `i`, the days from March 21 to the paschal full moon, and `j`, the
// weekday of that moon with Sunday as 0; the orthodox one reckons in the Julian calendar. The
// result is a Gregorian date either way: for 2026, April 5, or April 12 when orthodox.
std::optional<Date> easter(int y, bool orthodox) {
    if (y < FIRST_YEAR || y > LAST_YEAR)
        return std::nullopt;
    const int g = y % 19;
    int i = 0, j = 0, e = 0;
    if (orthodox) {
        // Julian computus; the extra days carry its date over to the Gregorian calendar.
        i = (19 * g + 15) % 30;
        j = (y + y / 4 + i) % 7;
        e = 10;
        // The gap between the calendars is 10 days up to 1600 and grows by one in each century
        // year that isn't a leap year in the Gregorian calendar. For 2026 that is 4 centuries less
        // 1 for the year 2000, so 13 days.
        if (y > 1600)
            e += y / 100 - 16 - (y / 100 - 16) / 4;
    } else {
        const int c = y / 100;
        const int h = (c - c / 4 - (8 * c + 13) / 25 + 19 * g + 15) % 30;
        // Leaves `h` alone below 28. A 29 becomes 28, and a 28 becomes 27 when `g` is 11 or more,
        // which keeps the full moon within the limits of the church's tables.
        i = h - (h / 28) * (1 - (h / 28) * (29 / (h + 1)) * ((21 - g) / 11));
        j = (y + y / 4 + i + 2 - c + c / 4) % 7;
    }
    // p counts days from March 21; the day and month formulas fold it into March to June.
    const int p = i - j + e;
    // `i - j` reaches the Sunday on or before the full moon, and the constants here add the week
    // to the next one. In 2026 the western `i` is 12 and `j` is 4, so `p` is 8 and the result is
    // April 5. The `(p + 6) / 40` term matters from `p` = 34 on, where it turns a false day 31
    // into May 1; just the orthodox branch gets that far.
    const int d = 1 + (p + 27 + (p + 6) / 40) % 31;
    const int m = 3 + (p + 26) / 30;
    return make_date(y, m, d);
}

std::optional<Date> nawruz(int year) {
    if (year < FIRST_YEAR || year > LAST_YEAR)
        return std::nullopt;
    const int i = year - 2015;
    // For the years the table covers, from 2015 on, its digit is added to March 19. Other years
    // use the four-year pattern below: 2010 leaves 2 when divided by 4 and gets March 21, while
    // 2012 leaves 0 and gets March 20.
    if (i >= 0 && i < int(NAWRUZ_DAYS.size()))
        return make_date(year, 3, 19 + (NAWRUZ_DAYS[std::size_t(i)] - '0'));
    return make_date(year, 3, pymod(year, 4) >= 2 ? 21 : 20);
}

std::string_view calendar_name(Calendar c) {
    switch (c) {
    case Calendar::hebrew:
        return "hebrew";
    case Calendar::islamic:
        return "islamic";
    case Calendar::hindu:
        return "hindu";
    case Calendar::chinese:
        return "chinese";
    case Calendar::buddhist:
        return "buddhist";
    }
    return "";
}

// The reverse of `calendar_name`, matching the exact lower-case text. A new calendar has to join
// this list as well as that switch, or its name won't be recognized.
std::optional<Calendar> calendar_named(std::string_view name) {
    for (Calendar c : {Calendar::hebrew, Calendar::islamic, Calendar::hindu, Calendar::chinese,
                       Calendar::buddhist})
        if (calendar_name(c) == name)
            return c;
    return std::nullopt;
}

Calendar calendar_of(CalendarDate which) {
    return info(which).calendar;
}

std::string_view calendar_date_name(CalendarDate which) {
    return info(which).name;
}

// Gives the first and last Gregorian year, both included, that `calendar_dates` will answer for.
// The Islamic span leaves out 1882 and 2174 because the tables cover them only in part.
std::pair<int, int> calendar_years(Calendar c) {
    switch (c) {
    case Calendar::hebrew:
        return {FIRST_YEAR, LAST_YEAR};
    case Calendar::islamic:
        // The Umm al-Qura tables cover the Hijri years 1300 to 1600: 12 Nov 1882 to 25 Nov 2174.
        return {1883, 2173};
    case Calendar::hindu:
    case Calendar::chinese:
    case Calendar::buddhist:
        // Reckoned from the positions of the Sun and Moon; beyond these years the slowing of the
        // Earth's turn is a guess that can move a new moon across midnight.
        return {1900, 2100};
    }
    // An empty span: the last year is before the first, so no year passes the test in
    // `calendar_dates`.
    return {0, -1};
}

// The Islamic and Chinese calendars depend on ICU, which may not offer them at run time. The
// others don't go through ICU and count as present.
bool calendar_available(Calendar c) {
    if (c == Calendar::islamic || c == Calendar::chinese)
        return detail::icu_available(c);
    return true;
}

// Gives the dates found for one Gregorian year. An empty list can mean a year outside the
// calendar's span, a calendar ICU can't supply, or a year without that date; callers can't tell
// these apart.
std::vector<Date> calendar_dates(CalendarDate which, int year) {
    const Calendar c = calendar_of(which);
    const auto [first, last] = calendar_years(c);
    if (year < first || year > last || !calendar_available(c))
        return {};
    switch (c) {
    case Calendar::hebrew:
        return detail::hebrew_dates(which, year);
    case Calendar::islamic:
    case Calendar::chinese:
        return detail::icu_dates(which, year);
    case Calendar::hindu:
    case Calendar::buddhist:
        return detail::sky_dates(which, year);
    }
    return {};
}

// Like the other rule makers, it sets just the fields its kind reads and checks nothing. An
// impossible month or day shows up later, when `rule_dates` finds no date.
Rule fixed(int month, int day) {
    Rule r;
    r.kind = RuleKind::fixed;
    r.month = month;
    r.day = day;
    return r;
}

// `plus` is added after the weekday is found, which is not the same as asking for another weekday.
// The day after the fourth Thursday of November 2024 is the 29th, the fifth Friday, whereas the
// fourth Friday is the 22nd.
Rule nth(int month, int wd, int n, int plus) {
    Rule r;
    r.kind = RuleKind::nth;
    r.month = month;
    r.weekday = wd;
    r.n = n;
    r.offset = plus;
    return r;
}

// `offset` counts days from Easter Sunday, negative for before. With Easter on April 5, 2026, the
// -46 of Ash Wednesday gives February 18.
Rule east(int offset, bool orthodox) {
    Rule r;
    r.kind = RuleKind::east;
    r.offset = offset;
    r.orthodox = orthodox;
    return r;
}

Rule election() {
    Rule r;
    r.kind = RuleKind::election;
    return r;
}

Rule even_election() {
    Rule r;
    r.kind = RuleKind::even_election;
    return r;
}

Rule bahai(int offset) {
    Rule r;
    r.kind = RuleKind::bahai;
    r.offset = offset;
    return r;
}

// `offset` counts days from the date the calendar gives, so later days of a festival need no date
// of their own: Shemini Atzeret is the first day of Sukkot plus 7.
Rule lib(CalendarDate which, int offset) {
    Rule r;
    r.kind = RuleKind::lib;
    r.which = which;
    r.offset = offset;
    return r;
}

// A kind of its own, because `rule_dates` asks for this festival in the given year alone and not
// in the years around it.
Rule hanukkah() {
    Rule r;
    r.kind = RuleKind::hanukkah;
    return r;
}

// Turns a rule into its dates for year `y`. Most kinds give one date at most; the calendar kinds
// can give several, since a shorter lunar year may start twice within one Gregorian year.
std::vector<Date> rule_dates(const Rule& r, int y) {
    // No rule finds a date of these years in another year.
    if (y < FIRST_YEAR || y > LAST_YEAR)
        return {};
    switch (r.kind) {
    case RuleKind::fixed:
        return one(make_date(y, r.month, r.day));
    case RuleKind::nth:
        return one(shifted(nth_weekday(y, r.month, r.weekday, r.n), r.offset));
    case RuleKind::east:
        return one(shifted(easter(y, r.orthodox), r.offset));
    case RuleKind::election:
        // The day after the first Monday, not the first Tuesday. In 2022 November began on a
        // Tuesday, so the first Monday was the 7th and the result is the 8th.
        return one(shifted(nth_weekday(y, 11, MON, 1), 1));
    case RuleKind::even_election:
        if (pymod(y, 2) != 0)
            return {};
        return one(shifted(nth_weekday(y, 11, MON, 1), 1));
    case RuleKind::bahai:
        return one(shifted(nawruz(y), r.offset));
    case RuleKind::lib: {
        // A date of the year before or after that the days carry into this year counts for it.
        std::vector<Date> out;
        // At the edge of a calendar's span the neighbouring year just adds nothing, as
        // `calendar_dates` returns an empty list for it.
        for (int asked : {y - 1, y, y + 1})
            for (Date d : calendar_dates(r.which, asked))
                if (auto s = add_days(d, r.offset))
                    out.push_back(*s);
        return in_year(std::move(out), y);
    }
    case RuleKind::hanukkah:
        return in_year(calendar_dates(CalendarDate::hanukkah, y), y);
    }
    return {};
}

// Sorts and removes duplicates whatever the kind of rule, so callers can count on distinct,
// ascending dates. The list is empty in a year without the holiday, such as an odd year for a
// federal election.
std::vector<Date> Holiday::dates(int year) const {
    auto ds = rule_dates(rule, year);
    std::sort(ds.begin(), ds.end());
    ds.erase(std::unique(ds.begin(), ds.end()), ds.end());
    return ds;
}

const std::vector<Group>& groups() {
    // The keys must match the group texts given to the entries in `build_catalog`; nothing checks
    // that they do.
    static const std::vector<Group> all = {
        {"federal", "US federal holidays"},
        {"common", "Other commonly paid days (Michigan state offices close on the ones marked MI)"},
        {"christian", "Christian"},
        {"jewish", "Jewish"},
        {"islamic", "Islamic"},
        {"hindu", "Hindu"},
        {"sikh", "Sikh"},
        {"buddhist", "Buddhist"},
        {"bahai", "Bahá’í"},
        {"east_asian", "Lunar New Year and East Asian"},
    };
    return all;
}

const std::vector<Holiday>& catalog() {
    return library().holidays;
}

// Null for a key that isn't in the library. Otherwise the pointer leads into the shared list, so
// callers must not free it.
const Holiday* by_key(std::string_view key) {
    const auto pos = order(key);
    return pos ? &catalog()[std::size_t(*pos)] : nullptr;
}

// The zero-based position in the list: "new_year" gives 0 and "mlk" gives 1. An unknown key gives
// nothing, which must not be confused with position 0.
std::optional<int> order(std::string_view key) {
    const auto& positions = library().positions;
    const auto it = positions.find(key);
    if (it == positions.end())
        return std::nullopt;
    return it->second;
}

// Each of these keys has to exist in the list above, so a key renamed there must be renamed here
// too.
const std::vector<std::string>& usual_six() {
    static const std::vector<std::string> keys = {"new_year", "memorial",     "independence",
                                                  "labor",    "thanksgiving", "christmas"};
    return keys;
}

// `calendar_available` answers true for Hebrew, so the result rests on whether ICU has the Islamic
// calendar. The Chinese one, also from ICU, isn't asked about.
bool library_ok() {
    return calendar_available(Calendar::hebrew) && calendar_available(Calendar::islamic);
}

} // namespace tw::holiday_dates

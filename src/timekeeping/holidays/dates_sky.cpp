// The Hindu, Sikh and Buddhist days, reckoned from the positions of the Sun and Moon as the
// Indian almanacs (panchang) do, in India Standard Time (UTC+5:30) at New Delhi:
// - the Moon's longitude from the ELP-2000/82 series as Meeus gives it ("Astronomical
//   Algorithms", 2nd ed., ch. 47, the 59 main longitude terms), the Sun's from his ch. 25 (to
//   0.01°), and the Sun's sidereal longitude with the Lahiri ayanamsa;
// - a lunar day (tithi) is each 12° the Moon gains on the Sun: 1 to 15 the bright half ending at
//   the full moon (purnima), 16 to 30 the dark half ending at the new moon (amavasya);
// - a lunar month runs from new moon to new moon and takes its name from the sign the Sun is in
//   when it begins: Sun in Pisces begins Chaitra, in Aries Vaishakha, and so on; of two months
//   that begin in one sign the first is the extra (adhika) month and holds no festival;
// - a festival keeps the day whose sunrise falls in its lunar day, unless its rule names another
//   time of day (noon, afternoon, evening, midnight).
// The dates are estimates: local almanacs differ by a day now and then.
#include <cmath>
#include <optional>

#include "timekeeping/holidays/dates.hpp"

namespace tw::holiday_dates::detail {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double RAD = PI / 180.0;
constexpr double J2000 = 2451545.0;
constexpr double JD_OF_1970 = 2440587.5; // 1 January 1970 at 0h UT
constexpr double IST = 5.5 / 24.0;
constexpr double SYNODIC_MONTH = 29.530588861;
constexpr double MEAN_NEW_MOON_2000 = 2451550.09766; // 6 January 2000
// New Delhi.
constexpr double LATITUDE = 28.6139;
constexpr double LONGITUDE = 77.2090;

double norm360(double x) {
    x = std::fmod(x, 360.0);
    return x < 0 ? x + 360.0 : x;
}

double wrap180(double x) {
    x = norm360(x);
    return x >= 180.0 ? x - 360.0 : x;
}

// Terrestrial minus universal time in days: the Earth's turn has slowed since the clocks of
// the ephemerides were set (Espenak and Meeus's fit near our time, their parabola beyond).
double delta_t(double jd_ut) {
    const double year = 2000.0 + (jd_ut - J2000) / 365.25;
    double seconds = 0;
    if (year >= 2005 && year < 2050) {
        const double t = year - 2000;
        seconds = 62.92 + 0.32217 * t + 0.005589 * t * t;
    } else {
        const double u = (year - 1820) / 100;
        seconds = -20 + 32 * u * u;
    }
    return seconds / 86400.0;
}

double centuries(double jd_tt) {
    return (jd_tt - J2000) / 36525.0;
}

struct SunPlace {
    double mean_longitude; // L0, degrees
    double longitude;      // true longitude less aberration, mean equinox of date
    double omega;          // longitude of the Moon's node, for nutation
};

SunPlace sun(double T) {
    const double L0 = 280.46646 + 36000.76983 * T + 0.0003032 * T * T;
    const double M = (357.52911 + 35999.05029 * T - 0.0001537 * T * T) * RAD;
    const double C = (1.914602 - 0.004817 * T - 0.000014 * T * T) * std::sin(M) +
                     (0.019993 - 0.000101 * T) * std::sin(2 * M) + 0.000289 * std::sin(3 * M);
    return {L0, L0 + C - 0.00569, 125.04 - 1934.136 * T};
}

// Multiples of D, M, M', F and the sine coefficient (0.000001°) of the Moon's longitude.
struct MoonTerm {
    signed char d, m, mp, f;
    int coefficient;
};

// clang-format off
constexpr MoonTerm MOON_TERMS[] = {
    {0, 0, 1, 0, 6288774}, {2, 0, -1, 0, 1274027}, {2, 0, 0, 0, 658314}, {0, 0, 2, 0, 213618},
    {0, 1, 0, 0, -185116}, {0, 0, 0, 2, -114332}, {2, 0, -2, 0, 58793}, {2, -1, -1, 0, 57066},
    {2, 0, 1, 0, 53322}, {2, -1, 0, 0, 45758}, {0, 1, -1, 0, -40923}, {1, 0, 0, 0, -34720},
    {0, 1, 1, 0, -30383}, {2, 0, 0, -2, 15327}, {0, 0, 1, 2, -12528}, {0, 0, 1, -2, 10980},
    {4, 0, -1, 0, 10675}, {0, 0, 3, 0, 10034}, {4, 0, -2, 0, 8548}, {2, 1, -1, 0, -7888},
    {2, 1, 0, 0, -6766}, {1, 0, -1, 0, -5163}, {1, 1, 0, 0, 4987}, {2, -1, 1, 0, 4036},
    {2, 0, 2, 0, 3994}, {4, 0, 0, 0, 3861}, {2, 0, -3, 0, 3665}, {0, 1, -2, 0, -2689},
    {2, 0, -1, 2, -2602}, {2, -1, -2, 0, 2390}, {1, 0, 1, 0, -2348}, {2, -2, 0, 0, 2236},
    {0, 1, 2, 0, -2120}, {0, 2, 0, 0, -2069}, {2, -2, -1, 0, 2048}, {2, 0, 1, -2, -1773},
    {2, 0, 0, 2, -1595}, {4, -1, -1, 0, 1215}, {0, 0, 2, 2, -1110}, {3, 0, -1, 0, -892},
    {2, 1, 1, 0, -810}, {4, -1, -2, 0, 759}, {0, 2, -1, 0, -713}, {2, 2, -1, 0, -700},
    {2, 1, -2, 0, 691}, {2, -1, 0, -2, 596}, {4, 0, 1, 0, 549}, {0, 0, 4, 0, 537},
    {4, -1, 0, 0, 520}, {1, 0, -2, 0, -487}, {2, 1, 0, -2, -399}, {0, 0, 2, -2, -381},
    {1, 1, 1, 0, 351}, {3, 0, -2, 0, -340}, {4, 0, -3, 0, 330}, {2, -1, 2, 0, 327},
    {0, 2, 1, 0, -323}, {1, 1, -1, 0, 299}, {2, 0, 3, 0, 294},
};
// clang-format on

// The Moon's longitude, mean equinox of date, degrees.
double moon_longitude(double T) {
    const double T2 = T * T, T3 = T2 * T, T4 = T3 * T;
    const double Lp =
        218.3164477 + 481267.88123421 * T - 0.0015786 * T2 + T3 / 538841.0 - T4 / 65194000.0;
    const double D =
        (297.8501921 + 445267.1114034 * T - 0.0018819 * T2 + T3 / 545868.0 - T4 / 113065000.0) *
        RAD;
    const double M = (357.5291092 + 35999.0502909 * T - 0.0001536 * T2 + T3 / 24490000.0) * RAD;
    const double Mp =
        (134.9633964 + 477198.8675055 * T + 0.0087414 * T2 + T3 / 69699.0 - T4 / 14712000.0) * RAD;
    const double F =
        (93.2720950 + 483202.0175233 * T - 0.0036539 * T2 - T3 / 3526000.0 + T4 / 863310000.0) *
        RAD;
    // The Earth's orbit grows rounder: terms in the Sun's anomaly shrink with it.
    const double E = 1 - 0.002516 * T - 0.0000074 * T2;
    double sum = 0;
    for (const auto& t : MOON_TERMS) {
        double c = t.coefficient;
        if (t.m == 1 || t.m == -1)
            c *= E;
        else if (t.m == 2 || t.m == -2)
            c *= E * E;
        sum += c * std::sin(t.d * D + t.m * M + t.mp * Mp + t.f * F);
    }
    const double A1 = (119.75 + 131.849 * T) * RAD;   // Venus
    const double A2 = (53.09 + 479264.290 * T) * RAD; // Jupiter
    sum += 3958 * std::sin(A1) + 1962 * std::sin(Lp * RAD - F) + 318 * std::sin(A2);
    return Lp + sum / 1e6;
}

// How far the Moon is ahead of the Sun at the instant (Julian day, UT), 0 to 360 degrees.
double elongation(double jd_ut) {
    const double T = centuries(jd_ut + delta_t(jd_ut));
    return norm360(moon_longitude(T) - sun(T).longitude);
}

// The Sun's sidereal longitude (Lahiri ayanamsa) at the instant.
double sidereal_sun(double jd_ut) {
    const double T = centuries(jd_ut + delta_t(jd_ut));
    const double ayanamsa = 23.857 + (5029.0966 * T + 1.11113 * T * T) / 3600.0;
    return norm360(sun(T).longitude - ayanamsa);
}

// The instant near `guess` at which `angle` (degrees, as a function of time) reaches `target`.
template <typename Angle>
double when(Angle angle, double target, double guess, double degrees_a_day) {
    double t = guess;
    for (int i = 0; i < 30; ++i) {
        const double miss = wrap180(angle(t) - target);
        if (std::fabs(miss) < 1e-7)
            break;
        const double rate = wrap180(angle(t + 0.01) - angle(t)) / 0.01;
        t -= miss / (rate > 0.1 * degrees_a_day ? rate : degrees_a_day);
    }
    return t;
}

double moon_gains(double target, double guess) {
    return when(elongation, target, guess, 12.19);
}

double new_moon_near(double jd) {
    const double k = std::round((jd - MEAN_NEW_MOON_2000) / SYNODIC_MONTH);
    return moon_gains(0, MEAN_NEW_MOON_2000 + k * SYNODIC_MONTH);
}

double jd_of(Date d) {
    return double(d.time_since_epoch().count()) + JD_OF_1970;
}

// The day in India at the instant.
Date india_day(double jd_ut) {
    return Date(std::chrono::days(static_cast<long long>(std::floor(jd_ut - JD_OF_1970 + IST))));
}

// Sunrise or sunset at New Delhi on the day in India (upper limb on the horizon, refraction
// allowed for), by the Sun's declination and the equation of time.
double sun_crossing(Date day, bool rising) {
    const double midnight_ist = jd_of(day) - IST;
    double t = midnight_ist + (rising ? 0.25 : 0.75);
    for (int i = 0; i < 3; ++i) {
        const double T = centuries(t + delta_t(t));
        const SunPlace s = sun(T);
        const double eps = (23.439291 - 0.0130042 * T + 0.00256 * std::cos(s.omega * RAD)) * RAD;
        const double lambda = (s.longitude - 0.00478 * std::sin(s.omega * RAD)) * RAD;
        const double ra = std::atan2(std::cos(eps) * std::sin(lambda), std::cos(lambda)) / RAD;
        const double dec = std::asin(std::sin(eps) * std::sin(lambda));
        const double eot = wrap180(s.mean_longitude - 0.0057183 - ra); // degrees of turn
        const double noon_ut = jd_of(day) + 0.5 - (LONGITUDE + eot) / 360.0;
        const double cos_h = (std::sin(-0.8333 * RAD) - std::sin(LATITUDE * RAD) * std::sin(dec)) /
                             (std::cos(LATITUDE * RAD) * std::cos(dec));
        const double h = std::acos(cos_h) / RAD;
        t = noon_ut + (rising ? -h : h) / 360.0;
    }
    return t;
}

double sunrise(Date d) {
    return sun_crossing(d, true);
}
double sunset(Date d) {
    return sun_crossing(d, false);
}

// A lunar day: from the instant the Moon is 12(n-1)° ahead of the Sun to the instant it is 12n°.
struct Span {
    double from, to;
    bool holds(double t) const { return t >= from && t < to; }
};

// The n-th lunar day (1 to 30) of the month that begins at the new moon.
Span lunar_day(double new_moon, int n) {
    const double mean_day = SYNODIC_MONTH / 30;
    return {n == 1 ? new_moon : moon_gains(12.0 * (n - 1), new_moon + (n - 1) * mean_day),
            moon_gains(12.0 * n, new_moon + n * mean_day)};
}

// The day on which the moment `at` (the day's sunrise, noon, evening...) first falls in the lunar
// day; when no such moment does (a lunar day shorter than a day), the day it ends on.
template <typename Moment> Date first_day_holding(const Span& s, Moment at) {
    const Date d0 = india_day(s.from) - std::chrono::days(1);
    for (int i = 0; i < 3; ++i) {
        const Date d = d0 + std::chrono::days(i);
        if (s.holds(at(d)))
            return d;
    }
    return india_day(s.to);
}

template <typename Moment> std::optional<Date> last_day_holding(const Span& s, Moment at) {
    const Date d0 = india_day(s.to) + std::chrono::days(1);
    for (int i = 0; i < 3; ++i) {
        const Date d = d0 - std::chrono::days(i);
        if (s.holds(at(d)))
            return d;
    }
    return std::nullopt;
}

double daylight(Date d, double part) {
    return sunrise(d) + part * (sunset(d) - sunrise(d));
}

// The instant the Sun enters the sign (0 Aries .. 11 Pisces) near the guess.
double sankranti(int sign, double guess) {
    return when(sidereal_sun, 30.0 * sign, guess, 0.9856);
}

// Day of the year (from 1 January) on which the Sun enters each sign in our era, as a guess.
constexpr int SANKRANTI_DAY[12] = {103, 134, 165, 196, 228, 259, 289, 319, 349, 13, 43, 72};

double jan1(int year) {
    return jd_of(Date(std::chrono::year{year} / std::chrono::January / 1));
}

// The new moon that begins the named (not extra) lunar month whose Sun sign at the start is
// `sign`, for the sign's entry in the Gregorian year: the last new moon before the Sun leaves
// the sign. When no new moon falls in the sign (a lost month, as in the winter of 1982-83), the
// month that began before and spans the whole sign carries both names and both months' feasts.
double month_start(int sign, int year) {
    const double enters = sankranti(sign, jan1(year) + SANKRANTI_DAY[sign]);
    const double leaves = sankranti((sign + 1) % 12, enters + 30.4);
    double nm = new_moon_near(leaves - SYNODIC_MONTH / 2);
    if (nm >= leaves)
        nm = new_moon_near(nm - SYNODIC_MONTH);
    else if (double next = new_moon_near(nm + SYNODIC_MONTH); next < leaves)
        nm = next;
    return nm;
}

// Amanta months (new moon to new moon), by the Sun's sign when they begin.
constexpr int SHRAVANA_SIGN = 3, BHADRAPADA_SIGN = 4, ASHVIN_SIGN = 5, KARTIKA_SIGN = 6;
constexpr int PAUSHA_SIGN = 8, MAGHA_SIGN = 9, PHALGUNA_SIGN = 10;

// When in its lunar day a festival is kept.
enum class Keep {
    sunrise,       // the day whose sunrise falls in it
    noon,          // midday (madhyahna)
    afternoon,     // the afternoon (aparahna, the fourth fifth of daylight)
    first_evening, // the first day whose sunset falls in it
    after_bonfire, // the day after the Holi bonfire (Holika Dahan, see holika_dahan)
    midnight,      // the night (nishita) that follows the day
};

// The evening of the Holi bonfire: the last evening in the full-moon lunar day, unless that
// evening falls in its first half (bhadra, when no bonfire is lit) and the full moon lasts
// through three and a half of the next day's four watches of daylight (seven eighths): then the
// next evening. With three watches only, the almanacs keep the bonfire on the first evening, late
// in bhadra (Holi 2027 on 22 March, a full moon lasting 81% of that day's light).
Date holika_dahan(const Span& full_moon) {
    const double bhadra_ends = (full_moon.from + full_moon.to) / 2;
    const auto evening = last_day_holding(full_moon, sunset);
    if (evening && sunset(*evening) >= bhadra_ends)
        return *evening;
    const Date next = evening ? *evening + std::chrono::days(1) : india_day(full_moon.to);
    const double light = sunset(next) - sunrise(next);
    if (full_moon.to - sunrise(next) >= 0.875 * light)
        return next;
    return evening ? *evening : next - std::chrono::days(1);
}

Date kept(const Span& s, Keep k) {
    switch (k) {
    case Keep::sunrise:
        break;
    case Keep::noon:
        return first_day_holding(s, [](Date d) { return daylight(d, 0.5); });
    case Keep::afternoon:
        return first_day_holding(s, [](Date d) { return daylight(d, 0.7); });
    case Keep::first_evening:
        return first_day_holding(s, sunset);
    case Keep::after_bonfire:
        return holika_dahan(s) + std::chrono::days(1);
    case Keep::midnight:
        return first_day_holding(
            s, [](Date d) { return (sunset(d) + sunrise(d + std::chrono::days(1))) / 2; });
    }
    return first_day_holding(s, sunrise);
}

struct Festival {
    int sign;      // the Sun's sign when the lunar month begins
    int lunar_day; // 1 to 30
    Keep keep;
};

// clang-format off
std::optional<Festival> festival(CalendarDate which) {
    switch (which) {
    // Diwali (Lakshmi Puja): the new-moon day (amavasya) that ends Ashvin, the month after the
    // Sun enters Virgo, kept on the first evening that falls in it.
    case CalendarDate::diwali_india:       return Festival{ASHVIN_SIGN, 30, Keep::first_evening};
    // Holi: the day after the bonfire (Holika Dahan) of the full moon of Phalguna, the month the
    // Sun enters Pisces in.
    case CalendarDate::holi:               return Festival{PHALGUNA_SIGN, 15, Keep::after_bonfire};
    // Sharad Navratri: the first lunar day of Ashvin.
    case CalendarDate::sharad_navratri:    return Festival{ASHVIN_SIGN, 1, Keep::sunrise};
    // Dussehra (Vijayadashami): the tenth lunar day of Ashvin, kept in the afternoon.
    case CalendarDate::dussehra:           return Festival{ASHVIN_SIGN, 10, Keep::afternoon};
    // Janmashtami: the eighth day of the dark half (the 23rd lunar day) of Shravana, the month
    // the Sun enters Leo in (the Bhadrapada of the calendars that begin months at full moon).
    case CalendarDate::janmashtami:        return Festival{SHRAVANA_SIGN, 23, Keep::sunrise};
    // Ganesh Chaturthi: the fourth lunar day of Bhadrapada, kept at midday.
    case CalendarDate::ganesh_chaturthi:   return Festival{BHADRAPADA_SIGN, 4, Keep::noon};
    // Maha Shivaratri: the 14th day of the dark half (the 29th lunar day) of Magha, the month the
    // Sun enters Aquarius in, kept on its night.
    case CalendarDate::maha_shivaratri:    return Festival{MAGHA_SIGN, 29, Keep::midnight};
    // Guru Nanak Jayanti: the full moon of Kartika, the month the Sun enters Scorpio in.
    case CalendarDate::guru_nanak_jayanti: return Festival{KARTIKA_SIGN, 15, Keep::sunrise};
    // Guru Gobind Singh Jayanti: the seventh lunar day of Pausha, the month the Sun enters
    // Capricorn in; it falls from late December to late January, so twice in some years.
    case CalendarDate::guru_gobind_singh_jayanti: return Festival{PAUSHA_SIGN, 7, Keep::sunrise};
    default:                               return std::nullopt;
    }
}
// clang-format on

Date festival_day(const Festival& f, int year) {
    return kept(lunar_day(month_start(f.sign, year), f.lunar_day), f.keep);
}

bool in(Date d, int year) {
    return int(std::chrono::year_month_day{d}.year()) == year;
}

// Vaisakhi: the day in India on which the Sun enters sidereal Aries (Mesha Sankranti).
std::vector<Date> vaisakhi(int year) {
    const Date d = india_day(sankranti(0, jan1(year) + SANKRANTI_DAY[0]));
    if (!in(d, year))
        return {};
    return {d};
}

// Vesak: the full-moon day of May, as the Buddha Purnima of India keeps it (the day whose
// sunrise falls in the full-moon lunar day); the first of two full moons in May.
std::vector<Date> vesak_may(int year) {
    const double may1 = jd_of(Date(std::chrono::year{year} / std::chrono::May / 1));
    for (double guess : {may1 - 3, may1 - 3 + SYNODIC_MONTH, may1 - 3 + 2 * SYNODIC_MONTH}) {
        const double full = moon_gains(180, guess);
        const Date d = kept({moon_gains(168, full - 1), full}, Keep::sunrise);
        if (std::chrono::year_month_day{d}.month() == std::chrono::May && in(d, year))
            return {d};
    }
    return {};
}

} // namespace

std::vector<Date> sky_dates(CalendarDate which, int year) {
    if (which == CalendarDate::vaisakhi)
        return vaisakhi(year);
    if (which == CalendarDate::vesak_may)
        return vesak_may(year);
    const auto f = festival(which);
    if (!f)
        return {};
    // Pausha begins from mid-December to mid-January, so its festival can fall in the year after
    // the Sun enters Sagittarius.
    std::vector<Date> out;
    for (int y : {year - 1, year}) {
        if (y == year - 1 && f->sign != PAUSHA_SIGN)
            continue;
        if (const Date d = festival_day(*f, y); in(d, year))
            out.push_back(d);
    }
    return out;
}

Date new_moon_day(Date near, double utc_offset_hours) {
    const double jd = new_moon_near(jd_of(near));
    return Date(std::chrono::days(
        static_cast<long long>(std::floor(jd - JD_OF_1970 + utc_offset_hours / 24.0))));
}

} // namespace tw::holiday_dates::detail

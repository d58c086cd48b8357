#include "timekeeping/timeclock/cells.hpp"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"

namespace tw::timeclock {
namespace {

using std::chrono::seconds;

// The cell as the readers see it: Unicode spaces made blanks, none at either end; none when it
// is longer than any value they read (a huge cell costs one pass over its bytes, no more).
std::optional<std::string> cell(std::string_view raw) {
    if (raw.size() > 16 * MAX_CELL_TEXT)
        return std::nullopt;
    std::string s = text::plain_spaces(raw);
    if (s.size() > MAX_CELL_TEXT)
        return std::nullopt;
    return s;
}

bool blank(char c) {
    return c == ' ';
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

int number(std::string_view digits) {
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

std::optional<dates::Date> real_date(int y, int m, int d) {
    using namespace std::chrono;
    if (y < 1 || y > 9999)
        return std::nullopt;
    const year_month_day ymd{year{y}, month{unsigned(m)}, day{unsigned(d)}};
    if (m < 1 || m > 12 || d < 1 || !ymd.ok())
        return std::nullopt;
    return sys_days{ymd};
}

dates::Date day_of(WallTime t) {
    return dates::Date{std::chrono::floor<date::days>(t).time_since_epoch()};
}

ClockTime time_of(WallTime t) {
    const auto s = (t - std::chrono::floor<date::days>(t)).count();
    return {int(s / 3600), int(s / 60 % 60), int(s % 60)};
}

// The moment of the serial written after "xl:", or none.
std::optional<WallTime> marked_serial(std::string_view rest) {
    const auto x = numbers::read_decimal(trim_blanks(rest), MAX_CELL_TEXT);
    if (!x)
        return std::nullopt;
    try {
        return excel_serial(*x);
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

bool date_separator(char c) {
    return c == '-' || c == '/' || c == '.';
}

// Digits from `at`, between `least` and `most` of them, ending the run; their count or 0.
std::size_t digit_run(std::string_view s, std::size_t at, std::size_t least, std::size_t most) {
    const std::size_t n = scan::digits(s, at);
    return n >= least && n <= most ? n : 0;
}

// One or two digits, a colon and two digits start at `at` (the shape of a time after a date).
bool clock_ahead(std::string_view s, std::size_t at) {
    const std::size_t h = std::min<std::size_t>(scan::digits(s, at), 2);
    for (std::size_t k = h; k >= 1; --k)
        if (scan::shaped_at(s, at + k, ":##"))
            return true;
    return false;
}

constexpr std::array<const char*, 12> MONTHS = {"january",   "february", "march",    "april",
                                                "may",       "june",     "july",     "august",
                                                "september", "october",  "november", "december"};

// The month of an English name (`full`) or three-letter abbreviation, any letter case; 0 if none.
int month_named(std::string_view word, bool full) {
    const std::string w = text::lower(word);
    for (std::size_t i = 0; i < MONTHS.size(); ++i)
        if (full ? w == MONTHS[i] : w == std::string_view(MONTHS[i]).substr(0, 3))
            return int(i) + 1;
    return 0;
}

// A day as strptime's %d takes it: 1 to 31, one digit or two.
int day_token(std::string_view t) {
    if (t.empty() || t.size() > 2 || !scan::all_digits(t))
        return 0;
    const int d = number(t);
    return d >= 1 && d <= 31 ? d : 0;
}

// "Oct 14 2026", "October 14 2026", "14 Oct 2026", "14 October 2026" (commas already gone).
std::optional<dates::Date> month_name_date(std::string_view s) {
    std::vector<std::string_view> parts;
    for (std::size_t i = 0; i < s.size();) {
        if (blank(s[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && !blank(s[j]))
            ++j;
        parts.push_back(s.substr(i, j - i));
        if (parts.size() > 3)
            return std::nullopt;
        i = j;
    }
    if (parts.size() != 3 || parts[2].size() != 4 || !scan::all_digits(parts[2]))
        return std::nullopt;
    const int y = number(parts[2]);
    for (bool day_first : {false, true})
        for (bool full : {false, true}) {
            const int m = month_named(parts[day_first ? 1 : 0], full);
            const int d = day_token(parts[day_first ? 0 : 1]);
            if (m && d)
                if (auto date = real_date(y, m, d))
                    return date;
        }
    return std::nullopt;
}

// The clock pattern of a time (lower case, points gone): an hour of one or two digits, minutes
// with or without a colon, seconds after a colon, blanks, then "a" or "p" and "m", each optional.
// The two-digit hour is tried first, then each optional part taken before it is left out, as a
// backtracking matcher would; the first reading that leaves only the half of the day wins.
std::optional<ClockTime> clock_reading(std::string_view s) {
    for (std::size_t h : {std::size_t{2}, std::size_t{1}}) {
        if (scan::digits(s, 0) < h)
            continue;
        // minutes: after a colon, without one, or none at all
        for (int minutes : {0, 1, 2}) {
            std::size_t at = h;
            if (minutes == 0 && !scan::shaped_at(s, at, ":##"))
                continue;
            if (minutes == 1 && !scan::shaped_at(s, at, "##"))
                continue;
            const std::size_t minute_at = minutes == 0 ? at + 1 : at;
            if (minutes != 2)
                at = minute_at + 2;
            for (bool with_seconds : {true, false}) {
                if (with_seconds && !scan::shaped_at(s, at, ":##"))
                    continue;
                std::size_t end = at + (with_seconds ? 3 : 0);
                while (end < s.size() && blank(s[end]))
                    ++end;
                char half = 0;
                if (end < s.size() && (s[end] == 'a' || s[end] == 'p'))
                    half = s[end++];
                if (end < s.size() && s[end] == 'm')
                    ++end;
                if (end != s.size())
                    continue;
                int hour = number(s.substr(0, h));
                const int minute = minutes == 2 ? 0 : number(s.substr(minute_at, 2));
                const int second = with_seconds ? number(s.substr(at + 1, 2)) : 0;
                if (half == 'p' && hour < 12)
                    hour += 12;
                if (half == 'a' && hour == 12)
                    hour = 0;
                if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && minute != 0))
                    return std::nullopt;
                return ClockTime{hour == 24 ? 0 : hour, minute, second};
            }
        }
    }
    return std::nullopt;
}

double four_places(double x) {
    return rounding::half_even_on_binary(x, 4) + 0.0; // + 0.0: never "-0"
}

// Hours one cell may hold: NaN fails both comparisons.
bool within_a_cell(double h) {
    return h >= 0 && h <= MAX_CELL_HOURS;
}

// Whole hours and/or minutes with their words: "8 hrs", "45 min", "1 hour 30 minutes", "7h30m".
std::optional<double> worded_hours(std::string_view s) {
    auto word_part = [&](std::size_t at, char letter, std::initializer_list<std::string_view> tails,
                         std::string_view& digits) -> std::optional<std::size_t> {
        const std::size_t n = scan::digits(s, at);
        if (n == 0)
            return std::nullopt;
        std::size_t j = at + n;
        while (j < s.size() && blank(s[j]))
            ++j;
        if (j >= s.size() || s[j] != letter)
            return std::nullopt;
        ++j;
        // The longest tail: what follows a word can only be a blank, digits or the end.
        for (std::string_view tail : tails)
            if (s.substr(j).starts_with(tail)) {
                j += tail.size();
                break;
            }
        digits = s.substr(at, n);
        return j;
    };
    std::string_view hours, minutes;
    std::size_t j = 0;
    if (auto e = word_part(0, 'h', {"ours", "our", "rs", "r"}, hours))
        j = *e;
    while (j < s.size() && blank(s[j]))
        ++j;
    if (j < s.size())
        if (auto e = word_part(j, 'm', {"inutes", "inute", "in"}, minutes))
            j = *e;
    if (j != s.size() || (hours.empty() && minutes.empty()))
        return std::nullopt;
    const auto h = hours.empty() ? 0.0 : numbers::read_decimal(hours, MAX_CELL_TEXT).value_or(NAN);
    const auto m =
        minutes.empty() ? 0.0 : numbers::read_decimal(minutes, MAX_CELL_TEXT).value_or(NAN);
    const double v = h + m / 60;
    if (!std::isfinite(v))
        return std::nullopt;
    return four_places(v);
}

} // namespace

WallTime excel_serial(double serial) {
    using namespace std::chrono;
    constexpr auto epoch = date::local_days{date::year{1899} / 12 / 30};
    constexpr auto first = date::local_days{date::year{1} / 1 / 1};
    constexpr auto after = date::local_days{date::year{10000} / 1 / 1};
    if (!std::isfinite(serial))
        throw std::out_of_range("spreadsheet serial out of range");
    const double s = std::nearbyint(serial * 86400.0); // ties to even
    const double lo = double(duration_cast<seconds>(first - epoch).count());
    const double hi = double(duration_cast<seconds>(after - epoch).count()) - 1;
    if (!(s >= lo && s <= hi))
        throw std::out_of_range("spreadsheet serial out of range");
    return WallTime{epoch.time_since_epoch()} + seconds{static_cast<long long>(s)};
}

WallTime excel_serial(std::string_view serial) {
    const auto x = numbers::read_decimal(trim_blanks(serial), MAX_CELL_TEXT);
    if (!x)
        throw std::invalid_argument("spreadsheet serial is no number");
    return excel_serial(*x);
}

std::optional<dates::Date> parse_date(std::string_view text, std::string_view fmt) {
    const auto c = cell(text);
    if (!c || c->empty())
        return std::nullopt;
    std::string_view s = *c;
    if (s.starts_with("xl:")) {
        const auto t = marked_serial(s.substr(3));
        return t ? std::optional(day_of(*t)) : std::nullopt;
    }
    // A time behind the date goes.
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((s[i] == ' ' || s[i] == 'T') && clock_ahead(s, i + 1)) {
            s = trim_blanks(s.substr(0, i));
            break;
        }
    // So does a weekday in front ("Wed, ", "Wednesday ").
    if (s.size() >= 3) {
        static constexpr std::string_view DAYS[] = {"mon", "tue", "wed", "thu",
                                                    "fri", "sat", "sun"};
        const std::string head = text::lower(s.substr(0, 3));
        for (std::string_view d : DAYS)
            if (head == d) {
                std::size_t j = 3;
                while (j < s.size() && scan::letter(s[j]))
                    ++j;
                if (j < s.size() && s[j] == ',')
                    ++j;
                const std::size_t gap = j;
                while (j < s.size() && blank(s[j]))
                    ++j;
                if (j > gap)
                    s = s.substr(j);
                break;
            }
    }
    // Year first: 2026-10-14, 2026/10/14, 2026.10.14.
    if (const std::size_t y = digit_run(s, 0, 4, 4); y && y < s.size() && date_separator(s[y])) {
        const std::size_t m = digit_run(s, y + 1, 1, 2);
        const std::size_t d = m ? digit_run(s, y + 2 + m, 1, 2) : 0;
        if (m && y + 1 + m < s.size() && date_separator(s[y + 1 + m]) && d &&
            y + 2 + m + d == s.size())
            return real_date(number(s.substr(0, 4)), number(s.substr(y + 1, m)),
                             number(s.substr(y + 2 + m, d)));
    }
    // Year last, day and month in the layout's order.
    if (const std::size_t a = digit_run(s, 0, 1, 2); a && a < s.size() && date_separator(s[a])) {
        const std::size_t b = digit_run(s, a + 1, 1, 2);
        const std::size_t y = b ? digit_run(s, a + 2 + b, 2, 4) : 0;
        if (b && a + 1 + b < s.size() && date_separator(s[a + 1 + b]) && y &&
            a + 2 + b + y == s.size()) {
            const int first = number(s.substr(0, a)), second = number(s.substr(a + 1, b));
            int year = number(s.substr(a + 2 + b, y));
            if (year < 100)
                year += 2000;
            const bool day_first = fmt == "dmy" || (fmt == "auto" && first > 12);
            return day_first ? real_date(year, second, first) : real_date(year, first, second);
        }
    }
    // Month names, commas dropped.
    std::string plain;
    for (char ch : s)
        if (ch != ',')
            plain += ch;
    if (auto d = month_name_date(plain))
        return d;
    // A bare serial of five digits.
    if (digit_run(s, 0, 5, 5) &&
        (s.size() == 5 || (s[5] == '.' && s.size() > 6 && scan::digits(s, 6) == s.size() - 6))) {
        const auto t = marked_serial(s);
        return t ? std::optional(day_of(*t)) : std::nullopt;
    }
    return std::nullopt;
}

CellTime parse_time(std::string_view text, std::string_view fmt) {
    CellTime out;
    const auto c = cell(text);
    if (!c || c->empty())
        return out;
    std::string_view s = *c;
    if (s.starts_with("xl:")) {
        const auto x = numbers::read_decimal(trim_blanks(s.substr(3)), MAX_CELL_TEXT);
        const auto t = x ? marked_serial(s.substr(3)) : std::nullopt;
        if (!t)
            return out;
        out.time = time_of(*t);
        if (*x >= 1) // below 1 the serial is a time of day alone
            out.day = day_of(*t);
        return out;
    }
    // A date, a blank or "T", then the time: the shortest date part that ends in a digit.
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (!scan::digit(s[i - 1]) || (s[i] != ' ' && s[i] != 'T') || !clock_ahead(s, i + 1))
            continue;
        const std::string_view first = s.substr(0, i);
        if (first.find_first_of("-/.") != std::string_view::npos) {
            out.day = parse_date(first, fmt);
            s = s.substr(i + 1);
        }
        break;
    }
    // A spreadsheet keeps a time as the fraction of a day it is: ".354166", "0.5".
    const std::size_t point = s.starts_with("0.") ? 1 : 0;
    if (point < s.size() && s[point] == '.' && s.size() > point + 1 &&
        scan::digits(s, point + 1) == s.size() - point - 1) {
        const double f =
            numbers::read_decimal("0" + std::string(s.substr(point)), 2 * MAX_CELL_TEXT).value();
        long long secs = static_cast<long long>(std::floor(f * 86400 + 0.5)); // a half second up
        if (secs >= 86400)
            secs = 0;
        out.time = ClockTime{int(secs / 3600), int(secs / 60 % 60), int(secs % 60)};
        return out;
    }
    std::string t;
    for (char ch : text::lower(s))
        if (ch != '.')
            t += ch;
    out.time = clock_reading(trim_blanks(t));
    return out;
}

std::optional<double> parse_hours(std::string_view text) {
    const auto c = cell(text);
    if (!c)
        return std::nullopt;
    std::string s = text::lower(*c);
    for (char& ch : s)
        if (ch == ',')
            ch = '.';
    if (s.empty())
        return std::nullopt;
    if (s.starts_with("xl:")) {
        // Days of a spreadsheet's time format; a negative or endless one is no amount of work.
        const auto days = numbers::read_decimal(trim_blanks(std::string_view(s).substr(3)));
        if (!days)
            return std::nullopt;
        const double h = *days * 24;
        if (!within_a_cell(h))
            return std::nullopt;
        return four_places(h);
    }
    // 7:30, 7:30:30, 8:75 (minutes and seconds not checked against 59).
    if (const std::size_t h = scan::digits(s, 0); h && h < s.size() && s[h] == ':') {
        const std::string_view v(s);
        if (digit_run(v, h + 1, 2, 2) &&
            (s.size() == h + 3 || (s.size() == h + 6 && scan::shaped_at(v, h + 3, ":##")))) {
            const double hours = numbers::read_decimal(v.substr(0, h), MAX_CELL_TEXT).value();
            const double minutes = number(v.substr(h + 1, 2));
            const double secs = s.size() == h + 6 ? number(v.substr(h + 4, 2)) : 0;
            const double total = hours + minutes / 60 + secs / 3600;
            if (!within_a_cell(total))
                return std::nullopt;
            return four_places(total);
        }
    }
    if (auto w = worded_hours(s))
        return within_a_cell(*w) ? w : std::nullopt;
    const auto x = numbers::read_decimal(s, MAX_CELL_TEXT);
    if (!x || !within_a_cell(*x))
        return std::nullopt;
    return *x + 0.0;
}

quantity::Reading typed_hours(std::string_view typed) {
    return quantity::read_box(
        typed, {.unit = quantity::Unit::hours, .most = MOST_TYPED_HOURS, .minutes = true});
}

int rounded_minutes(ClockTime t, int step) {
    const double minutes = t.hour * 60 + t.minute + t.second / 60.0;
    if (step <= 0)
        return int(minutes);
    return int(std::nearbyint(minutes / step)) * step; // ties to the even step
}

std::optional<ClockTime> round_time(std::optional<ClockTime> t, int step) {
    if (!t || step <= 0)
        return t;
    const int m = int(numbers::pymod(rounded_minutes(*t, step), 1440));
    return ClockTime{m / 60, m % 60, 0};
}

Punch parse_punch(std::string_view text, std::string_view fmt) {
    Punch out;
    const auto c = cell(text);
    if (!c)
        return out;
    const std::string_view s = *c;
    // The mark at the very end: Z, UTC, or a sign and four digits, a colon between the pairs
    // optional; letter case doesn't matter.
    std::size_t mark = std::string_view::npos;
    std::optional<std::chrono::minutes> offset;
    const std::string low = text::lower(s);
    if (low.ends_with("z")) {
        mark = s.size() - 1;
        offset = std::chrono::minutes{0};
    } else if (low.ends_with("utc")) {
        mark = s.size() - 3;
        offset = std::chrono::minutes{0};
    } else {
        for (std::string_view shape : {"##:##", "####"}) {
            if (s.size() < shape.size() + 1)
                continue;
            const std::size_t at = s.size() - shape.size();
            if ((s[at - 1] == '+' || s[at - 1] == '-') && scan::shaped_at(s, at, shape)) {
                mark = at - 1;
                const int hh = number(s.substr(at, 2));
                const int mm = number(s.substr(s.size() - 2, 2));
                offset = std::chrono::minutes{(s[mark] == '-' ? -1 : 1) * (hh * 60 + mm)};
                break;
            }
        }
    }
    std::optional<std::string_view> clock_part;
    if (mark != std::string_view::npos) {
        // Before the mark: blanks, a fraction of a second, and then a time ending in H:MM or
        // H:MM:SS; the longest such first part wins.
        const std::string_view before = s.substr(0, mark);
        std::size_t end = before.size();
        while (end > 0 && blank(before[end - 1]))
            --end;
        auto ends_in_time = [&](std::size_t e) {
            return e >= 4 && scan::shaped_at(before, e - 4, "#:##");
        };
        if (ends_in_time(end)) {
            clock_part = before.substr(0, end);
        } else {
            std::size_t d = end;
            while (d > 0 && scan::digit(before[d - 1]))
                --d;
            if (d < end && d > 0 && before[d - 1] == '.' && ends_in_time(d - 1))
                clock_part = before.substr(0, d - 1);
        }
    }
    if (!clock_part) {
        const CellTime t = parse_time(s, fmt);
        out.time = t.time;
        out.day = t.day;
        return out;
    }
    // An offset of a day or more is no place on Earth: the punch reads as nothing.
    if (std::chrono::abs(*offset) >= std::chrono::hours{24})
        return out;
    const CellTime t = parse_time(*clock_part, fmt);
    out.time = t.time;
    out.day = t.day;
    if (t.time)
        out.offset = offset;
    return out;
}

std::vector<date::zoned_seconds> local_options(WallTime wall, const date::time_zone* zone) {
    std::vector<date::zoned_seconds> out;
    if (!zone)
        return out;
    const date::local_info info = zone->get_info(wall);
    auto at = [&](const date::sys_info& i) {
        return date::zoned_seconds(zone, date::sys_seconds{wall.time_since_epoch() - i.offset});
    };
    if (info.result == date::local_info::unique) {
        out.push_back(at(info.first));
    } else if (info.result == date::local_info::ambiguous) {
        out.push_back(at(info.first));
        out.push_back(at(info.second));
    }
    return out;
}

} // namespace tw::timeclock

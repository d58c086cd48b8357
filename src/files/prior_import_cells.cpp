// The earlier-pay upload's cell readers: amounts, dates and the period cells of a
// one-row-per-period file. Each says "can't read this cell" with InputError and nothing else.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <regex>

#include "core/dates.hpp"
#include "files/emp_import.hpp"
#include "files/fileread_internal.hpp"
#include "files/prior_import.hpp"
#include "files/prior_import_detail.hpp"

namespace tw::prior_import {

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), digit);
}

int to_int(std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// A plain decimal number as old programs write it: optional sign, digits with at most one point
// (at least one digit), optional exponent. No words (inf, nan), no hexadecimal, no underscores.
std::optional<double> decimal(std::string_view s) {
    std::size_t p = 0;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
        negative = s[p++] == '-';
    const std::size_t start = p;
    int digits = 0;
    bool point = false;
    for (; p < s.size(); ++p) {
        if (digit(s[p]))
            ++digits;
        else if (s[p] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return std::nullopt;
    const std::size_t mantissa_end = p;
    bool small_exponent = false;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        ++p;
        if (p < s.size() && (s[p] == '+' || s[p] == '-'))
            small_exponent = s[p++] == '-';
        if (!all_digits(s.substr(p)))
            return std::nullopt;
        p = s.size();
    }
    if (p != s.size() || mantissa_end == start)
        return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(s.data() + start, s.data() + s.size(), v);
    if (r.ptr != s.data() + s.size())
        return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        if (!small_exponent)
            return std::nullopt; // too large for a double: every amount is finite
        v = 0;                   // too small: reads as zero
    } else if (r.ec != std::errc())
        return std::nullopt;
    return negative ? -v : v;
}

std::optional<std::string> real_date(int y, int m, int d) {
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{unsigned(m)}, day{unsigned(d)}};
    if (y < 1 || y > 9999 || !ymd.ok())
        return std::nullopt;
    return dates::iso(sys_days{ymd});
}

// The ISO week date YYYY-Www-D (Monday is day 1 of week 1, the week that holds January 4).
std::optional<std::string> week_date(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[5] != 'W' || s[8] != '-' ||
        !all_digits(s.substr(0, 4)) || !all_digits(s.substr(6, 2)) || !all_digits(s.substr(9, 1)))
        return std::nullopt;
    using namespace std::chrono;
    const int y = to_int(s.substr(0, 4)), w = to_int(s.substr(6, 2)), d = to_int(s.substr(9, 1));
    if (y < 1 || w < 1 || w > 53 || d < 1 || d > 7)
        return std::nullopt;
    auto week1 = [](int yy) {
        const sys_days jan4{year{yy} / January / 4};
        const weekday wd{jan4};
        return jan4 - days{(wd.c_encoding() + 6) % 7}; // back to Monday
    };
    const sys_days start = week1(y);
    if (w == 53 && y < 9999 && start + weeks{52} >= week1(y + 1))
        return std::nullopt; // the year has only 52 weeks
    const sys_days day = start + weeks{w - 1} + days{d - 1};
    const int dy = int(year_month_day{day}.year());
    if (dy < 1 || dy > 9999)
        return std::nullopt;
    return dates::iso(day);
}

[[noreturn]] void unreadable() {
    throw InputError("can't be read");
}

// The spoken and joined forms of a quarter are short; longer text is only tried as a date (and
// the pattern matcher never meets a huge cell).
constexpr std::size_t QUARTER_FORM_MAX = 64;

} // namespace

namespace detail {

std::optional<std::string_view> whole_number(std::string_view s, std::size_t min_digits,
                                             std::size_t max_digits) {
    const std::size_t dot = s.find('.');
    const std::string_view head = s.substr(0, dot);
    if (head.size() < min_digits || head.size() > max_digits || !all_digits(head))
        return std::nullopt;
    if (dot != std::string_view::npos) {
        const std::string_view tail = s.substr(dot + 1);
        if (tail.empty() || tail.find_first_not_of('0') != std::string_view::npos)
            return std::nullopt;
    }
    return head;
}

bool year_form(std::string_view s) {
    const auto head = whole_number(s, 4, 4);
    return head && (head->starts_with("19") || head->starts_with("20"));
}

} // namespace detail

std::optional<double> money(std::string_view v) {
    std::string t;
    for (char c : fileread::detail::strip_utf8(v))
        if (c != '$' && c != ',' && c != ' ')
            t += c;
    if (t.empty())
        return std::nullopt;
    bool negative = false;
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
        t = t.substr(1, t.size() - 2);
        negative = true;
    } else if (t.size() > 1 && t.back() == '-') {
        t.pop_back();
        negative = true;
    }
    const auto x = decimal(fileread::detail::strip_utf8(t));
    if (!x)
        unreadable();
    return negative ? -*x : *x;
}

bool is_money(std::string_view v) {
    try {
        return money(v).has_value();
    } catch (const InputError&) {
        return false;
    }
}

std::string parse_date(std::string_view v, int current_year) {
    const std::string s = fileread::detail::strip_utf8(v);
    if (s.empty())
        return "";
    if (s.size() == 10 && s[4] == '-') {
        if (all_digits(s.substr(0, 4)) && s[7] == '-' && all_digits(s.substr(5, 2)) &&
            all_digits(s.substr(8, 2)))
            if (auto d = real_date(to_int(s.substr(0, 4)), to_int(s.substr(5, 2)),
                                   to_int(s.substr(8, 2))))
                return *d;
        if (auto d = week_date(s))
            return *d;
    }
    if (s.size() == 8 && all_digits(s) && (s.starts_with("19") || s.starts_with("20"))) {
        // A dBase date field: YYYYMMDD, or nothing else.
        if (auto d =
                real_date(to_int(s.substr(0, 4)), to_int(s.substr(4, 2)), to_int(s.substr(6, 2))))
            return *d;
        unreadable();
    }
    try {
        return emp_import::parse_date(s, current_year);
    } catch (const emp_import::ParseError& e) {
        throw InputError(e.what());
    }
}

bool is_date(std::string_view v) {
    try {
        return !parse_date(v).empty();
    } catch (const InputError&) {
        return false;
    }
}

std::string us_date(std::string_view iso) {
    const auto d = dates::read_date(iso);
    if (!d)
        return std::string(iso);
    const std::string t = dates::iso(*d);
    return t.substr(5, 2) + "/" + t.substr(8, 2) + "/" + t.substr(0, 4);
}

std::optional<int> cell_quarter(std::string_view v, int current_year) {
    static const std::regex spoken(
        R"((?:(?:19|20)\d\d )?(?:q|qtr|quarter)? ?([1-4])(?:st|nd|rd|th)?(?: ?(?:q|qtr|quarter))?(?: (?:19|20)\d\d)?)");
    static const std::regex joined(R"((?:19|20)\d\d ?q([1-4]))");
    const std::string n = emp_import::norm(v);
    std::smatch m;
    if (n.size() <= QUARTER_FORM_MAX) {
        if (std::regex_match(n, m, spoken))
            return to_int(m.str(1));
        std::string packed;
        for (char c : n)
            if (c != ' ')
                packed += c;
        if (std::regex_match(packed, m, joined))
            return to_int(m.str(1));
    }
    const std::string t = fileread::detail::strip_utf8(v);
    if (const auto q = detail::whole_number(t, 1, 1); q && (*q)[0] >= '1' && (*q)[0] <= '4')
        return (*q)[0] - '0';
    const std::string d = parse_date(t, current_year);
    if (d.empty())
        return std::nullopt;
    return dates::quarter_of(d);
}

std::optional<int> cell_month(std::string_view v, int current_year) {
    const std::string t = fileread::detail::strip_utf8(v);
    if (const auto d = detail::whole_number(t, 1, 2))
        if (const int x = to_int(*d); x >= 1 && x <= 12)
            return x;
    // "2026-03", "2026/3", "2026 03"
    if (t.size() >= 6 && t.size() <= 7 && detail::year_form(t.substr(0, 4)) &&
        (t[4] == '-' || t[4] == '/' || t[4] == ' ') && all_digits(std::string_view(t).substr(5)))
        if (const int x = to_int(std::string_view(t).substr(5)); x >= 1 && x <= 12)
            return x;
    if (auto x = month_from_name(emp_import::norm(t).substr(0, 3)))
        return x;
    const std::string d = parse_date(t, current_year);
    if (d.empty())
        return std::nullopt;
    return to_int(std::string_view(d).substr(5, 2));
}

std::optional<int> cell_year(std::string_view v, int current_year) {
    const std::string t = fileread::detail::strip_utf8(v);
    if (detail::year_form(t))
        return to_int(std::string_view(t).substr(0, 4));
    if (t.size() == 2 && all_digits(t))
        return 2000 + to_int(t);
    const std::string d = parse_date(t, current_year);
    if (d.empty())
        return std::nullopt;
    return to_int(std::string_view(d).substr(0, 4));
}

} // namespace tw::prior_import

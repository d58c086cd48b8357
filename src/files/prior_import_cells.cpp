// The earlier-pay upload's cell readers: amounts, dates and the period cells of a
// one-row-per-period file. Each says "can't read this cell" with InputError and nothing else.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/scan.hpp"
#include "files/emp_import.hpp"
#include "files/fileread_internal.hpp"
#include "files/prior_import.hpp"
#include "files/prior_import_detail.hpp"

namespace tw::prior_import {

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

int to_int(std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

[[noreturn]] void unreadable() {
    throw InputError("can't be read");
}

// The spoken and joined forms of a quarter are short; longer text is only tried as a date (and
// the pattern matcher never meets a huge cell).
constexpr std::size_t QUARTER_FORM_MAX = 64;

// A year of 1900 to 2099 at `at`.
bool year_at(std::string_view n, std::size_t at) {
    return at + 4 <= n.size() && (n.substr(at, 2) == "19" || n.substr(at, 2) == "20") &&
           digit(n[at + 2]) && digit(n[at + 3]);
}

// The spoken form of a quarter in normalised text: [year ] [q|qtr|quarter] [ ] 1-4 [st|nd|rd|th]
// [[ ]q|qtr|quarter] [ year], the whole text. Each part is tried in that order, each optional
// part taken before it is left out, as the first reading that takes the whole text wins.
std::optional<int> spoken_quarter(std::string_view n) {
    auto lit = [&](std::size_t at, std::string_view w) {
        return at <= n.size() && n.substr(at).starts_with(w);
    };
    auto words = [&](std::vector<std::size_t>& ends, std::size_t at) {
        for (std::string_view w : {"q", "qtr", "quarter"})
            if (lit(at, w))
                ends.push_back(at + w.size());
    };
    int quarter = 0;
    // The text is at most QUARTER_FORM_MAX long and there are seven parts: the search is small.
    std::function<bool(int, std::size_t)> from = [&](int part, std::size_t at) {
        std::vector<std::size_t> ends;
        switch (part) {
        case 0:
            if (year_at(n, at) && lit(at + 4, " "))
                ends.push_back(at + 5);
            ends.push_back(at);
            break;
        case 1:
            words(ends, at);
            ends.push_back(at);
            break;
        case 2:
            if (lit(at, " "))
                ends.push_back(at + 1);
            ends.push_back(at);
            break;
        case 3:
            if (at < n.size() && n[at] >= '1' && n[at] <= '4') {
                quarter = n[at] - '0';
                ends.push_back(at + 1);
            }
            break;
        case 4:
            for (std::string_view w : {"st", "nd", "rd", "th"})
                if (lit(at, w))
                    ends.push_back(at + 2);
            ends.push_back(at);
            break;
        case 5:
            if (lit(at, " "))
                words(ends, at + 1);
            words(ends, at);
            ends.push_back(at);
            break;
        case 6:
            if (lit(at, " ") && year_at(n, at + 1))
                ends.push_back(at + 5);
            ends.push_back(at);
            break;
        default:
            return at == n.size();
        }
        for (std::size_t end : ends)
            if (from(part + 1, end))
                return true;
        return false;
    };
    if (from(0, 0))
        return quarter;
    return std::nullopt;
}

} // namespace

namespace detail {

std::optional<std::string_view> whole_number(std::string_view s, std::size_t min_digits,
                                             std::size_t max_digits) {
    const std::size_t dot = s.find('.');
    const std::string_view head = s.substr(0, dot);
    if (head.size() < min_digits || head.size() > max_digits || !scan::all_digits(head))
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
    const std::string t = fileread::detail::strip_utf8(v);
    // A cell of nothing but dollar signs, commas and blanks holds no amount.
    if (t.find_first_not_of("$, \t") == std::string::npos)
        return std::nullopt;
    const auto x = numbers::read_amount(t, numbers::FILE_AMOUNT);
    if (!x) {
        if (numbers::decimal_comma(t, numbers::FILE_AMOUNT))
            throw InputError(DECIMAL_COMMA);
        unreadable();
    }
    // A figure no paycheck or quarter holds is a column matched wrong or a cell run together,
    // never pay: refused here, so it reaches no sum, wage base or stored box.
    if (std::fabs(*x) >= prior::MAX_AMOUNT)
        throw InputError("is more than any paycheck holds");
    return *x;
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
    // Ten characters with a dash fifth: an ISO date, calendar or week ("2026-W11-1"), as the
    // standard reads them; an impossible one goes on to the other forms.
    if (s.size() == 10 && s[4] == '-')
        if (const auto d = dates::from_isoformat(s))
            return dates::iso(*d);
    if (s.size() == 8 && scan::all_digits(s) && (s.starts_with("19") || s.starts_with("20"))) {
        // A dBase date field: YYYYMMDD, or nothing else.
        if (const auto d = dates::from_isoformat(s))
            return dates::iso(*d);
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
    const auto d = dates::from_isoformat(iso);
    return d ? dates::us(*d) : std::string(iso);
}

std::optional<int> cell_quarter(std::string_view v, int current_year) {
    const std::string n = emp_import::norm(v);
    if (n.size() <= QUARTER_FORM_MAX) {
        if (const auto q = spoken_quarter(n))
            return q;
        std::string packed;
        for (char c : n)
            if (c != ' ')
                packed += c;
        // "2026q2": a year, then q and the quarter.
        std::size_t at = 4;
        at += at < packed.size() && packed[at] == ' ';
        if (year_at(packed, 0) && packed.size() == at + 2 && packed[at] == 'q' &&
            packed[at + 1] >= '1' && packed[at + 1] <= '4')
            return packed[at + 1] - '0';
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
        (t[4] == '-' || t[4] == '/' || t[4] == ' ') &&
        scan::all_digits(std::string_view(t).substr(5)))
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
    if (t.size() == 2 && scan::all_digits(t))
        return 2000 + to_int(t);
    const std::string d = parse_date(t, current_year);
    if (d.empty())
        return std::nullopt;
    return to_int(std::string_view(d).substr(0, 4));
}

} // namespace tw::prior_import

#include "views/history/filters.hpp"

#include <chrono>
#include <limits>

#include "core/scan.hpp"
#include "core/text.hpp"

namespace tw::views::history {

namespace {

using namespace std::chrono;

int number(std::string_view s) {
    int n = 0;
    for (char c : s)
        n = n * 10 + (c - '0');
    return n;
}

std::optional<dates::Date> calendar_day(int y, int m, int d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)},
                             day{static_cast<unsigned>(d)}};
    if (!ymd.ok())
        return std::nullopt;
    return sys_days(ymd);
}

// Week 1 holds January 4; a year has week 53 when it starts on a Thursday, or on a Wednesday in
// a leap year.
std::optional<dates::Date> week_day(int y, int w, int d) {
    if (y < 1 || y > 9999 || w < 1 || w > 53 || d < 1 || d > 7)
        return std::nullopt;
    const sys_days jan1{year{y} / January / 1};
    const unsigned first = weekday{jan1}.iso_encoding(); // 1 Monday .. 7 Sunday
    if (w == 53 && !(first == 4 || (first == 3 && year{y}.is_leap())))
        return std::nullopt;
    const sys_days jan4{year{y} / January / 4};
    const sys_days monday = jan4 - days{weekday{jan4}.iso_encoding() - 1};
    const sys_days out = monday + days{(w - 1) * 7 + (d - 1)};
    const year_month_day ymd{out};
    if (int(ymd.year()) < 1 || int(ymd.year()) > 9999)
        return std::nullopt;
    return out;
}

std::optional<std::int64_t> whole_number(std::string_view s) {
    if (!scan::all_digits(s))
        return std::nullopt;
    std::int64_t n = 0;
    for (char c : s) {
        const int digit = c - '0';
        if (n > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

std::string cell(const db::Row& row, const std::string& column) {
    return row.has(column) ? row.text(column) : std::string();
}

} // namespace

std::optional<dates::Date> read_iso_date(std::string_view t) {
    if (t.size() < 7 || !scan::all_digits(t.substr(0, 4)))
        return std::nullopt;
    const int y = number(t.substr(0, 4));
    std::string_view rest = t.substr(4);
    const bool dashed = rest.front() == '-';
    if (dashed)
        rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == 'W') {
        rest.remove_prefix(1);
        if (rest.size() < 2 || !scan::all_digits(rest.substr(0, 2)))
            return std::nullopt;
        const int w = number(rest.substr(0, 2));
        rest.remove_prefix(2);
        if (rest.empty())
            return week_day(y, w, 1);
        if (dashed) {
            if (rest.front() != '-')
                return std::nullopt;
            rest.remove_prefix(1);
        }
        if (rest.size() != 1 || !scan::all_digits(rest))
            return std::nullopt;
        return week_day(y, w, number(rest));
    }
    if (dashed) {
        if (rest.size() != 5 || rest[2] != '-' || !scan::all_digits(rest.substr(0, 2)) ||
            !scan::all_digits(rest.substr(3)))
            return std::nullopt;
        return calendar_day(y, number(rest.substr(0, 2)), number(rest.substr(3)));
    }
    if (rest.size() != 4 || !scan::all_digits(rest))
        return std::nullopt;
    return calendar_day(y, number(rest.substr(0, 2)), number(rest.substr(2)));
}

FilterRead read_filters(const std::optional<std::string>& from,
                        const std::optional<std::string>& to,
                        const std::optional<std::string>& employee,
                        const std::optional<std::string>& kind) {
    FilterRead out;
    auto refuse = [&out](const std::string& name, const std::string& sent, const char* sentence) {
        out.errors[name] = sentence;
        out.typed[name] = sent;
    };
    auto date_of = [&](const char* name, const std::optional<std::string>& sent) -> std::string {
        if (!sent || sent->empty())
            return "";
        if (auto d = read_iso_date(*sent))
            return dates::iso(*d);
        refuse(name, *sent, BAD_DATE);
        return "";
    };
    out.filters.from = date_of("hist_from", from);
    out.filters.to = date_of("hist_to", to);
    if (employee && !employee->empty()) {
        out.filters.employee = whole_number(*employee);
        if (!out.filters.employee)
            refuse("hist_employee", *employee, BAD_EMPLOYEE);
    }
    if (kind && !kind->empty()) {
        if (audit::KIND_NAMES().count(*kind))
            out.filters.kind = *kind;
        else
            refuse("hist_kind", *kind, BAD_KIND);
    }
    return out;
}

audit::Filter audit_filter(const Filters& f, std::int64_t limit, std::int64_t offset) {
    audit::Filter out;
    out.start = f.from;
    out.end = f.to == "9999-12-31" ? "" : f.to;
    out.employee_id = f.employee;
    out.kind = f.kind;
    out.limit = limit;
    out.offset = offset;
    return out;
}

std::int64_t page_offset(std::int64_t page) {
    if (page < 1)
        return 0;
    if (page - 1 > std::numeric_limits<std::int64_t>::max() / PER_PAGE)
        return std::numeric_limits<std::int64_t>::max();
    return (page - 1) * PER_PAGE;
}

std::int64_t page_count(std::int64_t total) {
    return total <= PER_PAGE ? 1 : (total - 1) / PER_PAGE + 1;
}

std::vector<EmployeeName> employee_names(db::Connection& conn, std::int64_t company_id) {
    std::vector<EmployeeName> out;
    for (const auto& r : conn.query("SELECT id, first_name, last_name FROM employees WHERE "
                                    "company_id=? ORDER BY last_name, first_name",
                                    {company_id}))
        out.push_back({r.integer("id"), cell(r, "last_name") + ", " + cell(r, "first_name")});
    return out;
}

Line line_of(const db::Row& row, const std::map<std::int64_t, std::string>& names) {
    Line l;
    l.when = cell(row, "at");
    l.who = cell(row, "who");
    l.win_user = cell(row, "win_user");
    const std::string kind = cell(row, "kind");
    auto label = audit::KIND_NAMES().find(kind);
    l.kind = label == audit::KIND_NAMES().end() ? kind : label->second;
    if (row.has("employee_id") && !row.is_null("employee_id")) {
        auto name = names.find(row.integer("employee_id"));
        if (name != names.end())
            l.employee = name->second;
    }
    const bool has_id =
        row.has("entity_id") && !row.is_null("entity_id") && row.integer("entity_id") != 0;
    l.what = cell(row, "entity") + " " + (has_id ? std::to_string(row.integer("entity_id")) : "");
    l.field = cell(row, "field");
    // Shown as the history stores it: a masked value masked again is unchanged, and a value
    // that reached the table unmasked is masked here all the same.
    l.old_value = audit::mask(l.field, row["old_value"]);
    l.new_value = audit::mask(l.field, row["new_value"]);
    l.note = cell(row, "note");
    return l;
}

} // namespace tw::views::history

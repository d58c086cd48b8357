#include "views/history/filters.hpp"

#include <limits>

#include "core/numbers.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"

namespace tw::views::history {

namespace {

std::optional<std::int64_t> whole_number(std::string_view s) {
    return scan::all_digits(s) ? numbers::read_id(s) : std::nullopt;
}

std::string cell(const db::Row& row, const std::string& column) {
    return row.has(column) ? row.text(column) : std::string();
}

} // namespace

std::string bad_date(const std::string& label, std::string_view typed) {
    return dates::typed_refusal(label, typed) + " The list is shown without this limit.";
}

FilterRead read_filters(const std::optional<std::string>& from,
                        const std::optional<std::string>& to,
                        const std::optional<std::string>& employee,
                        const std::optional<std::string>& kind) {
    FilterRead out;
    auto refuse = [&out](const std::string& name, const std::string& sent,
                         const std::string& sentence) {
        out.errors[name] = sentence;
        out.typed[name] = sent;
    };
    auto date_of = [&](const char* name, const char* label,
                       const std::optional<std::string>& sent) -> std::string {
        if (!sent || sent->empty())
            return "";
        if (auto d = dates::read_typed(*sent))
            return dates::iso(*d);
        refuse(name, *sent, bad_date(label, *sent));
        return "";
    };
    out.filters.from = date_of("hist_from", "From", from);
    out.filters.to = date_of("hist_to", "To", to);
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

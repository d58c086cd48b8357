/*
 * Computes what is needed to bring an import's hours into a payroll: hours from punches, paid days
 * off, the pay group, totals per employee and the names the payroll lacks. The functions only read
 * from the database and hand back values. In the pay group functions an empty result means every
 * employee, or for import_group also no payroll, while 0 is the main group, so the two must not be
 * merged.
 */
#include "timekeeping/timeclock/apply.hpp"

#include <cmath>
#include <exception>
#include <string_view>
#include <variant>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/timeclock/shift.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::timeclock {

namespace {

// "HH:MM" or "HH:MM:SS", as the entries store punches.
std::optional<ClockTime> iso_time(std::string_view t) {
    // Gives -1 for anything but two digits, which the range tests below refuse. It checks no
    // length, so it may run only after the size test.
    auto two = [&](std::size_t i) -> int {
        if (t[i] < '0' || t[i] > '9' || t[i + 1] < '0' || t[i + 1] > '9')
            return -1;
        return (t[i] - '0') * 10 + (t[i + 1] - '0');
    };
    if ((t.size() != 5 && t.size() != 8) || t[2] != ':' || (t.size() == 8 && t[5] != ':'))
        return std::nullopt;
    const int h = two(0), m = two(3), s = t.size() == 8 ? two(6) : 0;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return std::nullopt;
    return ClockTime{h, m, s};
}

} // namespace

std::optional<double> punch_hours(const db::Row& company, const Entry& e) {
    if (!e.time_in || !e.time_out || !e.work_date)
        return std::nullopt;
    const auto t_in = iso_time(*e.time_in), t_out = iso_time(*e.time_out);
    const auto d = dates::read_date(*e.work_date);
    if (!t_in || !t_out || !d)
        return std::nullopt;
    try {
        // Only the unpacked hours are returned; a UserError thrown on the way becomes an empty
        // result, so one entry can't stop a pass over many.
        return shift_hours(*d, *t_in, *t_out, company).hours;
    } catch (const UserError&) {
        return std::nullopt; // the company's zone isn't known here
    }
}

std::map<std::string, std::string> paid_holidays(db::Connection& conn, const db::Row& company,
                                                 const std::string& ps, const std::string& pe) {
    std::map<std::string, std::string> out;
    const auto start = dates::read_date(ps), end = dates::read_date(pe);
    if (!start || !end)
        return out;
    try {
        // Unpaid holidays and those without an observed date are left out. When two fall on one
        // observed date, emplace keeps the first name.
        for (const auto& o : holidays::occurrences(conn, company, *start, *end))
            if (o.paid && o.observed)
                out.emplace(dates::iso(*o.observed), o.name);
    } catch (const std::exception&) {
        return {}; // holiday settings that can't be read flag nothing
    }
    return out;
}

// The id may arrive as an integer, a real number or text: 3, 3.0 and "3" all give 3, while 3.5 and
// null give 0.
std::int64_t group_id_of(const db::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    // The bound of 9e18 lies below the largest 64-bit integer, so the cast can't overflow; the
    // finite test keeps out NaN and infinity.
    if (const auto* d = std::get_if<double>(&v))
        return std::isfinite(*d) && *d == std::trunc(*d) && std::fabs(*d) < 9e18
                   ? static_cast<std::int64_t>(*d)
                   : 0;
    if (const auto* s = std::get_if<std::string>(&v))
        return numbers::read_int(*s).value_or(0);
    return 0;
}

std::optional<std::int64_t> run_pay_group(const db::Row& run) {
    std::string type = run.has("run_type") ? run.text("run_type") : "";
    if (type.empty())
        type = "regular";
    const db::Value none;
    const db::Value& v = run.has("pay_group_id") ? run["pay_group_id"] : none;
    // Null, a missing column and empty text count alike as no group. Text that is present but
    // unreadable isn't empty: it goes to group_id_of and gives 0, even for a bonus payroll.
    const bool empty = std::holds_alternative<std::monostate>(v) ||
                       (std::holds_alternative<std::string>(v) && std::get<std::string>(v).empty());
    if (empty)
        return type == "bonus" ? std::nullopt : std::optional<std::int64_t>(0);
    return group_id_of(v);
}

std::optional<std::int64_t> import_group(db::Connection& conn, const Import& imp) {
    if (!imp.run_id)
        return std::nullopt;
    const auto run =
        conn.query_one("SELECT pay_group_id, run_type FROM payroll_runs WHERE id=?", {*imp.run_id});
    if (!run)
        return std::nullopt;
    return run_pay_group(*run);
}

// One pass adds each counted row to its employee's first or later week, using the map only to find
// the place in the result, so the order of first appearance is kept.
std::vector<WeekTotals> totals(const std::string& ps, const std::string& pe, const db::Rows& ents) {
    std::vector<WeekTotals> out;
    std::map<std::int64_t, std::size_t> at;
    for (const auto& r : ents) {
        if (r.is_null("employee_id") || r.is_null("hours") ||
            db::number_or_zero(r, "excluded") != 0)
            continue;
        // The dates are compared as text, which matches calendar order only because they are
        // written YYYY-MM-DD. Both ends of the period count.
        const std::string d = db::column_text(r, "work_date");
        if (d.empty() || d < ps || d > pe)
            continue;
        const std::int64_t emp = r.integer("employee_id");
        // The size before push_back is the index the new element will get, so the map and the
        // vector stay in step.
        auto [it, fresh] = at.try_emplace(emp, out.size());
        if (fresh)
            out.push_back({emp, 0, 0});
        (week_index(d, ps) >= 1 ? out[it->second].wk2 : out[it->second].wk1) +=
            db::number_or_zero(r, "hours");
    }
    // Rounding waits until the sums are complete; rounding each row would let small differences
    // pile up.
    for (auto& t : out) {
        t.wk1 = rounding::half_even_on_binary(t.wk1, 2);
        t.wk2 = rounding::half_even_on_binary(t.wk2, 2);
    }
    return out;
}

// An import without a period end gives no totals, since any work date sorts after empty text.
std::vector<WeekTotals> totals(db::Connection& conn, const Import& imp) {
    return totals(imp.period_start.value_or(""), imp.period_end.value_or(""),
                  counted_entries(conn, imp.id));
}

// DISTINCT lists a person with many entries once, and having the id among the columns keeps two
// people of the same name as two rows.
std::vector<std::string> not_in_run(db::Connection& conn, std::int64_t iid, std::int64_t run_id) {
    const db::Rows rows = conn.query(
        "SELECT DISTINCT e.id, e.first_name, e.last_name FROM time_entries te JOIN employees e "
        "ON e.id = te.employee_id WHERE te.import_id = ? AND COALESCE(te.excluded, 0) = 0 AND "
        "te.hours IS NOT NULL AND NOT EXISTS (SELECT 1 FROM run_inputs ri WHERE ri.run_id = ? "
        "AND ri.employee_id = e.id) ORDER BY e.last_name, e.first_name, e.id",
        {iid, run_id});
    // Names are counted in full before any is changed, so both people called Ann Lee get a number,
    // not just the second. names and rows share their order, which lets index i find the id.
    std::map<std::string, int> seen;
    std::vector<std::string> names;
    for (const auto& r : rows) {
        names.push_back(
            text::strip(db::column_text(r, "first_name") + " " + db::column_text(r, "last_name")));
        ++seen[names.back()];
    }
    // Two people of one name are told apart by their numbers.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (seen[names[i]] > 1)
            names[i] += " (#" + std::to_string(rows[i].integer("id")) + ")";
    return names;
}

} // namespace tw::timeclock

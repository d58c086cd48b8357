#include "timekeeping/timeclock/entries.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/errors.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "store/transaction.hpp"
#include "timekeeping/timeclock/cells.hpp"
#include "timekeeping/timeclock/match.hpp"
#include "timekeeping/timeclock/shift.hpp"
#include "timekeeping/timeclock/waiting.hpp"

namespace tw::timeclock {

namespace {

constexpr std::size_t RAW_TEXT_CHARS = 300;
constexpr std::size_t NOTE_CELL_CHARS = 60;

bool word_char(unsigned char c) {
    // Bytes of a letter outside ASCII count as letters, as a Unicode word
    // boundary would.
    return std::isalnum(c) || c == '_' || c >= 0x80;
}

db::Value opt(const std::optional<std::string>& v) {
    return v ? db::Value{*v} : db::Value{};
}

std::optional<std::string> time_text(const std::optional<ClockTime>& t) {
    if (!t)
        return std::nullopt;
    return hhmm(*t);
}

} // namespace

std::string cell(const FileRow& row, std::optional<std::int64_t> column) {
    if (!column || *column < 0 || std::uint64_t(*column) >= row.size())
        return "";
    return text::strip_spaces(row[std::size_t(*column)]);
}

std::string cell(const Grid& rows, std::size_t r, std::optional<std::int64_t> column) {
    if (!column || *column < 0)
        return "";
    return text::strip_spaces(rows.cell(r, std::size_t(*column)));
}

GivenHours given_hours(const FileRow& row, const Mapping& m) {
    const std::string hours_cell = cell(row, m.column("col_hours"));
    const std::string ot_cell = cell(row, m.column("col_ot_hours"));
    const auto h = hours_cell.empty() ? std::nullopt : parse_hours(hours_cell);
    const auto o = ot_cell.empty() ? std::nullopt : parse_hours(ot_cell);
    if ((!hours_cell.empty() && !h) || (!ot_cell.empty() && !o))
        return {std::nullopt, true};
    if (!h && !o)
        return {std::nullopt, false};
    return {rounding::half_even_on_binary(h.value_or(0) + o.value_or(0), 4), false};
}

bool total_line(std::string_view name) {
    for (std::string_view word : {"grand total", "subtotal", "total"}) {
        if (!name.starts_with(word))
            continue;
        std::size_t at = word.size();
        // "totals" or "total", then no further letter or digit
        auto ends_here = [&](std::size_t i) {
            return i >= name.size() || !word_char(static_cast<unsigned char>(name[i]));
        };
        if (at < name.size() && name[at] == 's' && ends_here(at + 1))
            return true;
        if (ends_here(at))
            return true;
    }
    return false;
}

void build_entries(db::Connection& conn, const db::Row& company, std::int64_t iid,
                   const Mapping& m) {
    db::Transaction tx(conn);
    const std::int64_t company_id = company.integer("id");
    const auto im = get_import(conn, company_id, iid);
    if (!im)
        throw UserError("That import is no longer here.");
    // Held under the write lock until the commit: an import applied meanwhile is
    // never rebuilt.
    claim_import(tx, iid, {"mapping", "review"}, IMPORT_LOCKED);

    // Past the end no rows remain, whatever the stored layout says.
    std::size_t first =
        std::min(std::size_t(std::max<std::int64_t>(m.skip_rows, 0)), im->rows.size());
    std::int64_t first_no = std::int64_t(first) + 1;
    if (m.header && first < im->rows.size()) {
        ++first;
        first_no = std::int64_t(first) + 1; // the header row counts too
    }

    const EmployeeIndex index = employee_index(conn, company_id);
    const bool punches = m.layout == "punches";
    const double allowance = mismatch_allowance(company);
    const auto c_id = m.column("col_emp_id"), c_name = m.column("col_name"),
               c_first = m.column("col_first"), c_last = m.column("col_last"),
               c_date = m.column("col_date"), c_in = m.column("col_in"),
               c_out = m.column("col_out");
    const bool hours_picked = m.column("col_hours").has_value();

    tx.execute("DELETE FROM time_entries WHERE import_id = ?", {iid});
    for (std::size_t n = 0; first + n < im->rows.size(); ++n) {
        const FileRow& row = im->rows[first + n];
        const std::string rid = cell(row, c_id), rname = cell(row, c_name),
                          rfirst = cell(row, c_first), rlast = cell(row, c_last);
        if (rid.empty() && rname.empty() && rfirst.empty() && rlast.empty())
            continue;
        const std::string& who = !rname.empty() ? rname : !rid.empty() ? rid : rfirst;
        if (total_line(text::lower(who)))
            continue;
        const auto emp = match_employee(index, rid, rname, rfirst, rlast, m.name_format);
        const std::string label = raw_employee_label(rid, rname, rfirst, rlast);

        const std::string sd = cell(row, c_date);
        std::optional<dates::Date> d = sd.empty() ? std::nullopt : parse_date(sd, m.date_format);

        std::optional<std::string> t_in_text, t_out_text, start_at, end_at;
        std::optional<double> hours;
        std::string problem, note, src, dst, hours_alt;

        if (!punches) {
            const GivenHours g = given_hours(row, m);
            hours = g.hours;
            src = "hours";
            if (!hours)
                problem = "bad_hours";
        } else {
            const std::string in_cell = cell(row, c_in), out_cell = cell(row, c_out);
            const Punch pin = parse_punch(in_cell, m.date_format);
            const Punch pout = parse_punch(out_cell, m.date_format);
            t_in_text = time_text(pin.time);
            t_out_text = time_text(pout.time);
            if (!d)
                d = pin.day;
            const GivenHours g = hours_picked ? given_hours(row, m) : GivenHours{};
            const bool has_in = !in_cell.empty(), has_out = !out_cell.empty();
            const std::optional<dates::Date> d_out =
                pout.day && pin.day ? pout.day : std::optional<dates::Date>{};
            if ((has_in && !pin.time) || (has_out && !pout.time)) {
                problem = "bad_time";
            } else if (g.unreadable && !(has_in && has_out)) {
                problem = "bad_hours";
            } else if (g.hours && (has_in || has_out)) {
                hours = g.hours;
                src = "hours";
                if (has_in && has_out && d) {
                    const dates::Date at = pin.offset && pin.day ? *pin.day : *d;
                    const ShiftResult calc = shift_calc(company, at, *pin.time, *pout.time, d_out,
                                                        pin.offset, pout.offset);
                    if (calc.hours && std::fabs(*calc.hours - *g.hours) > allowance)
                        problem = "clock_mismatch";
                }
            } else if (!has_in && !has_out) {
                if (!g.hours)
                    problem = "missed_punch";
                else {
                    hours = g.hours;
                    src = "hours";
                }
            } else if (!has_in || !has_out) {
                problem = "missed_punch";
            } else if (d) {
                if (pin.offset && pin.day)
                    d = pin.day;
                const EntryFields f = entry_fields(
                    shift_calc(company, *d, *pin.time, *pout.time, d_out, pin.offset, pout.offset));
                hours = f.hours;
                problem = f.problem;
                t_in_text = f.time_in;
                t_out_text = f.time_out;
                src = f.src;
                dst = f.dst;
                hours_alt = f.hours_alt;
                start_at = f.start_at;
                end_at = f.end_at;
                if (g.unreadable && problem.empty() && hours) {
                    problem = "bad_cell";
                    std::vector<std::string> bad;
                    for (const char* key : {"col_hours", "col_ot_hours"}) {
                        const std::string c = cell(row, m.column(key));
                        if (!c.empty() && !parse_hours(c))
                            bad.push_back(c);
                    }
                    note = text::truncate(text::join(bad, ", "), NOTE_CELL_CHARS);
                }
            }
        }
        if (!d && problem.empty())
            problem = "bad_date";

        tx.execute("INSERT INTO time_entries (import_id, row_no, employee_id, "
                   "raw_employee, raw_text, "
                   "work_date, time_in, time_out, hours, problem, src, dst, hours_alt, "
                   "start_at, "
                   "end_at, note) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {iid, first_no + std::int64_t(n), emp ? db::Value{*emp} : db::Value{}, label,
                    text::truncate(text::join(row, " | "), RAW_TEXT_CHARS),
                    d ? db::Value{dates::iso(*d)} : db::Value{}, opt(t_in_text), opt(t_out_text),
                    hours ? db::Value{*hours} : db::Value{}, problem, src, dst, hours_alt,
                    opt(start_at), opt(end_at),
                    note.empty() ? std::string() : "Unreadable Hours/OT cell: " + note});
    }
    tx.execute("UPDATE time_imports SET status = 'review', approvals = '{}' "
               "WHERE id = ?",
               {iid});
    tx.commit();
    // Its columns are chosen: the file no longer waits.
    waiting::release(conn, iid);
}

} // namespace tw::timeclock

/*
 * Queries the clock_punches table and makes two changes to it by hand: adding a missed punch and
 * marking one removed. Both changes take the same path: input is checked, the punch row is
 * written, its change-history row follows, and the commit comes last, so a ClockError on the way
 * leaves neither row behind. The list of who is clocked in is worked out from the ordinary punch
 * query, and so depends on that query's order and on its leaving out removed rows.
 */
#include "timekeeping/punchclock/records.hpp"

#include <fmt/format.h>

#include <map>
#include <set>

#include "core/clock.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "store/audit.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/timeclock.hpp"

namespace tw::punchclock {

namespace {

constexpr const char* CHOOSE_KIND = "Choose In or Out.";
constexpr const char* PICK_EMPLOYEE = "Pick the employee.";
constexpr const char* TYPE_WHEN = "Type the date and time, for example 2026-11-24 and 08:00.";
constexpr const char* WHY_ADDED =
    "Say why the punch is added (for example: forgot to clock in, started at 8:00).";
constexpr const char* NOT_FOUND = "Punch not found.";
constexpr const char* WHY_REMOVED = "Say why the punch is removed (for example: clocked in twice).";

// The row must come from a query that joins employees under the aliases first_name and last_name,
// as punches() does. A NULL line_hash stays an empty optional, which keeps "no sealed line" apart
// from an empty text.
Punch punch_of(const db::Row& r) {
    Punch p;
    p.id = r.integer("id");
    p.company_id = r.integer("company_id");
    p.employee_id = r.integer("employee_id");
    p.punch_at = db::column_text(r, "punch_at");
    p.kind = db::column_text(r, "kind");
    p.device = db::column_text(r, "device");
    p.ip = db::column_text(r, "ip");
    if (!r.is_null("line_hash"))
        p.line_hash = db::column_text(r, "line_hash");
    p.source = db::column_text(r, "source");
    p.note = db::column_text(r, "note");
    p.added_by = db::column_text(r, "added_by");
    p.removed = db::flag(r, "removed");
    p.removed_by = db::column_text(r, "removed_by");
    p.created_at = db::column_text(r, "created_at");
    p.first_name = db::column_text(r, "first_name");
    p.last_name = db::column_text(r, "last_name");
    return p;
}

// The reason as kept: Unicode blanks at both ends dropped, cut to NOTE_CHARS characters.
std::string reason(std::string_view note) {
    // Stripping comes before cutting, so blanks at the front don't use up the limit. A note of
    // blanks alone becomes empty, which both callers refuse.
    return text::truncate(text::strip_spaces(note), NOTE_CHARS);
}

// A time of day as typed, with no date or zone; micro is the fraction in millionths of a second.
struct WallTime {
    int hour = 0, minute = 0, second = 0, micro = 0;
};

// HH:MM or HH:MM:SS with a two-digit hour, an optional fraction of one to six digits after the
// seconds and an optional UTC offset (Z, +HH:MM or +HHMM), which is read and then ignored.
std::optional<WallTime> read_wall_time(std::string_view typed) {
    const std::string t = text::strip_spaces(typed);
    if (!scan::shaped_at(t, 0, "##:##"))
        return std::nullopt;
    WallTime w;
    w.hour = (t[0] - '0') * 10 + (t[1] - '0');
    w.minute = (t[3] - '0') * 10 + (t[4] - '0');
    std::size_t at = 5;
    // Seconds are optional, and a fraction is looked for only after them: "08:00" leaves second
    // and micro at 0, and "08:00.5" fails below because ".5" is no offset.
    if (scan::shaped_at(t, at, ":##")) {
        w.second = (t[6] - '0') * 10 + (t[7] - '0');
        at = 8;
        if (at < t.size() && t[at] == '.') {
            const std::size_t n = scan::digits(t, at + 1);
            if (n < 1 || n > 6)
                return std::nullopt;
            // Padding on the right turns the digits into millionths: ".5" becomes "500000" and
            // ".25" becomes "250000". With at most six digits the number always fits an int.
            std::string frac = t.substr(at + 1, n);
            frac.resize(6, '0');
            w.micro = std::stoi(frac);
            at += 1 + n;
        }
    }
    // Whatever is left must be a whole offset and nothing more. The size checks refuse trailing
    // text: "+05:30" is 6 characters and "+0530" is 5, so "+05:30x" fails.
    const std::string_view rest = std::string_view(t).substr(at);
    const bool offset_ok = rest.empty() || rest == "Z" ||
                           ((rest[0] == '+' || rest[0] == '-') &&
                            (scan::shaped_at(rest, 1, "##:##")
                                 ? rest.size() == 6
                                 : scan::shaped_at(rest, 1, "####") && rest.size() == 5));
    // The shape test lets any digits through, so the ranges are checked here: "24:00" and
    // "23:59:60" are both refused.
    if (!offset_ok || w.hour > 23 || w.minute > 59 || w.second > 59)
        return std::nullopt;
    return w;
}

// An id of 0 means no employee was chosen; it becomes nothing, so punches() adds no employee
// filter instead of looking for employee 0.
std::optional<std::int64_t> given(std::optional<std::int64_t> emp_id) {
    if (emp_id && *emp_id == 0)
        return std::nullopt;
    return emp_id;
}

} // namespace

std::vector<Punch> punches(db::Connection& conn, std::int64_t company_id, std::string_view start,
                           std::string_view end, std::optional<std::int64_t> emp_id,
                           bool with_removed) {
    // Only the date part is compared. Against the whole text, an end of "2026-11-24" would shut
    // out "2026-11-24T08:00:00-05:00", since the longer text sorts after it. The inner join also
    // leaves out a punch whose employee row is gone.
    std::string sql =
        "SELECT p.*, e.first_name AS first_name, e.last_name AS last_name FROM clock_punches p "
        "JOIN employees e ON e.id = p.employee_id WHERE p.company_id = ? AND "
        "substr(p.punch_at, 1, 10) >= ? AND substr(p.punch_at, 1, 10) <= ?";
    db::Params params{company_id, std::string(start), std::string(end)};
    // The value is pushed right after its placeholder is added, so the parameters stay in the
    // order of the question marks.
    if (const auto emp = given(emp_id)) {
        sql += " AND p.employee_id = ?";
        params.push_back(*emp);
    }
    // NULL, 0 and an empty text all count as not removed.
    if (!with_removed)
        sql += " AND COALESCE(p.removed, 0) IN (0, '')";
    // clocked_in_now() relies on this order to find each person's last punch; the id settles two
    // punches with the same text.
    sql += " ORDER BY p.punch_at, p.id";
    std::vector<Punch> out;
    for (const auto& r : conn.query(sql, params))
        out.push_back(punch_of(r));
    return out;
}

std::vector<Punch> punches(db::Connection& conn, std::int64_t company_id, dates::Date start,
                           dates::Date end, std::optional<std::int64_t> emp_id, bool with_removed) {
    return punches(conn, company_id, dates::iso(start), dates::iso(end), emp_id, with_removed);
}

// The checks run in a fixed order (kind, employee, day, time, reason) and the first that fails is
// the one reported, with the input it belongs to.
std::int64_t add_punch(db::Connection& conn, const db::Row& company, std::int64_t emp_id,
                       std::string_view day, std::string_view clock_time, std::string_view kind,
                       std::string_view note, std::string_view by, dates::Date today) {
    if (kind != "in" && kind != "out")
        throw ClockError(CHOOSE_KIND, "kind");
    const std::int64_t company_id = company.integer("id");
    db::Transaction tx(conn);
    // Under the write lock: an employee moved or deleted meanwhile is seen here.
    if (!conn.query_one("SELECT 1 FROM employees WHERE id = ? AND company_id = ?",
                        {emp_id, company_id}))
        throw ClockError(PICK_EMPLOYEE, "emp");
    // Both texts are read before either is judged, but a bad day is reported ahead of a bad time.
    const auto date = dates::read_date(text::strip_spaces(day));
    const auto wall = read_wall_time(clock_time);
    if (!date)
        throw ClockError(TYPE_WHEN, "day");
    // A missed punch is of a day already come, and of the last few years.
    if (const auto first = dates::years_around(today, ADDED_PUNCH_YEARS_BACK, 0).first;
        *date < first || *date > today)
        throw ClockError(fmt::format("Pick a day from {} to today ({}): a missed punch is of a "
                                     "day already worked.",
                                     dates::iso(first), dates::iso(today)),
                         "day");
    if (!wall)
        throw ClockError(TYPE_WHEN, "time");
    // The zone comes from the company and not from the typed text, so "08:00Z" and "08:00" give
    // the same punch.
    const std::string at = timeclock::wall_text(*date, wall->hour, wall->minute, wall->second,
                                                wall->micro, timeclock::company_time_zone(company));
    const std::string why = reason(note);
    if (why.empty())
        throw ClockError(WHY_ADDED, "note");
    // The insert repeats the employee check in its own SELECT, so no row can be written for
    // someone outside the company; a count other than 1 means that check failed.
    if (tx.execute("INSERT INTO clock_punches (company_id, employee_id, punch_at, kind, source, "
                   "note, added_by) SELECT ?, ?, ?, ?, 'added', ?, ? WHERE EXISTS (SELECT 1 FROM "
                   "employees WHERE id = ? AND company_id = ?)",
                   {company_id, emp_id, at, std::string(kind), why, std::string(by), emp_id,
                    company_id}) != 1)
        throw ClockError(PICK_EMPLOYEE);
    // Read before the change-history row is written, since an insert on the same connection would
    // replace this id.
    const std::int64_t id = conn.last_insert_rowid();
    audit::log(conn, "time",
               {.company_id = company_id,
                .entity = "clock_punch",
                .entity_id = id,
                .employee_id = emp_id,
                .field = "added",
                .old_value = std::string(),
                .new_value = std::string(kind) + " " + at,
                .note = why});
    tx.commit();
    return id;
}

// The punch row is updated in place and its note is overwritten with the reason for removing. For
// a punch added by hand, the reason it was added then remains in the change history, where
// add_punch() wrote it.
void remove_punch(db::Connection& conn, const db::Row& company, std::int64_t pid,
                  std::string_view note, std::string_view by) {
    const std::int64_t company_id = company.integer("id");
    db::Transaction tx(conn);
    // Read before the update because the history row needs the employee, kind and time. Asking for
    // the company too makes another company's punch id answer "not found".
    const auto row = conn.query_one(
        "SELECT employee_id, kind, punch_at FROM clock_punches WHERE id = ? AND company_id = ?",
        {pid, company_id});
    if (!row)
        throw ClockError(NOT_FOUND);
    const std::string why = reason(note);
    if (why.empty())
        throw ClockError(WHY_REMOVED, "note");
    if (tx.execute("UPDATE clock_punches SET removed = 1, note = ?, removed_by = ? WHERE id = ? "
                   "AND company_id = ?",
                   {why, std::string(by), pid, company_id}) != 1)
        throw ClockError(NOT_FOUND);
    // Mirrors add_punch(): there the punch is the new value and the old one is empty, here it is
    // the other way round.
    audit::log(
        conn, "time",
        {.company_id = company_id,
         .entity = "clock_punch",
         .entity_id = pid,
         .employee_id = row->integer("employee_id"),
         .field = "removed",
         .old_value = db::column_text(*row, "kind") + " " + db::column_text(*row, "punch_at"),
         .new_value = std::string(),
         .note = why});
    tx.commit();
}

std::vector<Punch> clocked_in_now(db::Connection& conn, const db::Row& company,
                                  std::optional<std::chrono::system_clock::time_point> now) {
    const auto* zone = timeclock::company_time_zone(company);
    const std::string at = timeclock::zone_now_text(zone, now.value_or(tw::clock::now()));
    // Today is cut from the zone's own time text, so around midnight it is the company's date and
    // not the computer's.
    const dates::Date today = dates::parse_date(at.substr(0, 10));
    std::vector<std::int64_t> order;
    std::map<std::int64_t, Punch> last;
    // Both ends count, so three days back makes four dates: on the 24th, the 21st to the 24th. An
    // In older than that no longer shows its person as clocked in.
    for (auto& p : punches(conn, company.integer("id"), today - std::chrono::days(3), today)) {
        if (!last.contains(p.employee_id))
            order.push_back(p.employee_id);
        // Punches arrive oldest first, so each one overwrites the person's earlier one and the
        // latest is left.
        last[p.employee_id] = std::move(p);
    }
    std::vector<Punch> out;
    // Someone with In 08:00 and Out 12:00 ends on "out" and is left out; a further In at 13:00
    // puts them back. Each person is in the order list once, so moving the punch out of the map is
    // harmless.
    for (const auto emp : order)
        if (last[emp].kind == "in")
            out.push_back(std::move(last[emp]));
    return out;
}

} // namespace tw::punchclock

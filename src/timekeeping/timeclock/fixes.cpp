/*
 * Changes single rows of a time clock import: leaves them out or puts them back, settles a
 * daylight-saving question, corrects employee, date, times or hours, or adds a row by hand.
 * fix_entry reads the row, works out its new values in memory and hands them to one guarded
 * UPDATE. The writes to time_entries first claim the import in their own transaction, so an import
 * in another state refuses them. When a corrected value differs from the stored one, the approvals
 * given to that row's exceptions are dropped in the same transaction, because they were given for
 * the old value.
 */
#include "timekeeping/timeclock/fixes.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/cells.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "timekeeping/timeclock/match.hpp"
#include "timekeeping/timeclock/shift.hpp"

namespace tw::timeclock {

namespace {

constexpr const char* ROW_GONE = "That row is no longer in this import.";
// A longer note is cut to this length, not refused.
constexpr std::size_t NOTE_CHARS = 200;

// Null means the form did not send the box, which fix_entry treats differently from a box sent
// empty. The pointer points into the form and lives only as long as it does.
const std::string* field(const FixForm& form, std::string_view name) {
    auto it = form.find(name);
    return it == form.end() ? nullptr : &it->second;
}
std::string field_text(const FixForm& form, std::string_view name) {
    const auto* v = field(form, name);
    return v ? *v : std::string();
}
bool blank(const std::string& s) {
    return text::strip_spaces(s).empty();
}

// Falls back to the Windows user when nobody is signed in.
std::string who() {
    std::string w = audit::signed_in_user();
    if (w.empty())
        w = audit::windows_user();
    return w;
}

// Keeps an absent value apart from an empty text when it is bound to a statement.
db::Value opt(const std::optional<std::string>& v) {
    return v ? db::Value{*v} : db::Value{};
}

// Takes back, inside `tx`, the approvals of the row exceptions of these
// entries.
void drop_row_approvals(db::Connection& conn, db::Transaction& tx, std::int64_t iid,
                        const std::vector<std::int64_t>& ids) {
    // Runs after claim_open in the same transaction, so the map read here belongs to an import
    // already claimed.
    const auto r = conn.query_one("SELECT approvals FROM time_imports WHERE id = ?", {iid});
    const std::string text = r ? r->text("approvals") : "";
    stored_json::json map = stored_json::loads(text.empty() ? "{}" : text);
    if (!map.is_object())
        return;
    stored_json::json kept = stored_json::json::object();
    bool dropped = false;
    // Builds a new map of the keys to keep instead of erasing while iterating. One key may name
    // two entries, so it goes as soon as either of them is in ids.
    for (auto it = map.begin(); it != map.end(); ++it) {
        bool names = false;
        for (auto id : ids)
            names = names || key_names_entry(it.key(), id);
        if (names)
            dropped = true;
        else
            kept[it.key()] = it.value();
    }
    // Nothing is written when no key matched. The status is tested again in the statement, and the
    // throw leaves before the caller commits.
    if (dropped && tx.execute("UPDATE time_imports SET approvals = ? WHERE id = "
                              "? AND status IN ('review', 'superseded')",
                              {stored_json::dumps(kept), iid}) != 1)
        throw UserError(IMPORT_LOCKED);
}

// Rows may change while the import is under review, or replaced in its payroll by a later file
// (a replaced import pays nothing, and may be checked and sent again); never once applied.
void claim_open(db::Transaction& tx, std::int64_t iid) {
    claim_import(tx, iid, {"review", "superseded"}, IMPORT_LOCKED);
}

} // namespace

// Tells whether an exception's key belongs to this entry, by the level its kind has in
// KIND_LABELS. A key without a colon or with an unknown kind names no entry. Ids are compared as
// whole texts, so entry 1 does not match a row key ending in ":12".
bool key_names_entry(std::string_view key, std::int64_t entry_id) {
    const auto colon = key.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view prefix = key.substr(0, colon), rest = key.substr(colon + 1);
    const std::string id = std::to_string(entry_id);
    for (const Kind& k : KIND_LABELS) {
        if (prefix != k.key)
            continue;
        if (k.level == KeyLevel::row)
            return rest == id;
        // A pair key carries two ids after the kind: with "12:15" as the rest, both entry 12 and
        // entry 15 match, since a change to either one alters the pair.
        if (k.level == KeyLevel::pair) {
            const auto second = rest.find(':');
            return second != std::string_view::npos &&
                   (rest.substr(0, second) == id || rest.substr(second + 1) == id);
        }
        return false; // day, week and employee keys outlive a fix of one row
    }
    return false;
}

// Handles one submitted form and returns the sentence to show; refusals are thrown as UserError.
// Leaving out and putting back return early. Otherwise employee, date and note are read first,
// then "dst_choose" takes its own path and any other action, even an empty one, is a general fix.
std::string fix_entry(db::Connection& conn, const db::Row& company, std::int64_t iid,
                      std::int64_t entry_id, const FixForm& form) {
    const std::int64_t company_id = company.integer("id");
    // The import is looked up under the company's id and the entry under the import's id, so a row
    // of another company is not found.
    if (!get_import(conn, company_id, iid, false))
        throw UserError(ROW_GONE);
    const auto found = entry(conn, iid, entry_id);
    if (!found)
        throw UserError(ROW_GONE);
    const Entry& ent = *found;
    std::string action = text::strip_spaces(field_text(form, "action"));
    const std::string by = who();
    const std::string when = local_time::now("%Y-%m-%d %H:%M:%S");
    const std::string row = std::to_string(ent.row_no);

    // Claims the import, runs one statement and returns how many rows it changed. Approvals are
    // not touched, since the rows' values stay the same.
    auto leave_out = [&](const std::string& sql, const db::Params& params) {
        db::Transaction tx(conn);
        claim_open(tx, iid);
        const int n = tx.execute(sql, params);
        tx.commit();
        return n;
    };
    if (action == "exclude" || action == "include") {
        const bool out = action == "exclude";
        // Only the mark and who set it are written, so a row put back returns with the hours and
        // times it had.
        if (leave_out("UPDATE time_entries SET excluded = ?, fixed_by = ?, fixed_at = ? "
                      "WHERE id = ? AND import_id = ?",
                      {std::int64_t(out ? 1 : 0), by, when, entry_id, iid}) != 1)
            throw UserError(ROW_GONE);
        return "Row " + row + (out ? " left out." : " put back.");
    }
    // Rows already out are skipped and keep their earlier fixed_by and fixed_at: of three rows
    // with one already out, n is 2. A row with an empty label is reached only through its own id,
    // so other unlabelled rows stay in.
    if (action == "exclude_employee") {
        // A row matched to nobody stands for the other rows of the file's same
        // label.
        const int n = ent.employee_id
                          ? leave_out("UPDATE time_entries SET excluded = 1, fixed_by = ?, "
                                      "fixed_at = ? "
                                      "WHERE import_id = ? AND employee_id = ? AND "
                                      "COALESCE(excluded, 0) = 0",
                                      {by, when, iid, *ent.employee_id})
                          : leave_out("UPDATE time_entries SET excluded = 1, fixed_by = ?, "
                                      "fixed_at = ? "
                                      "WHERE import_id = ? AND employee_id IS NULL AND "
                                      "(raw_employee = ? AND raw_employee != '' OR id = ?) AND "
                                      "COALESCE(excluded, 0) = 0",
                                      {by, when, iid, ent.raw_employee, entry_id});
        return text::counted(n, "row") + " left out.";
    }

    std::optional<std::int64_t> emp = ent.employee_id;
    bool label_others = false;
    const std::string picked = field_text(form, "fix_employee");
    if (!blank(picked)) {
        // The id must also belong to this company; one of another company is refused like an
        // unreadable one.
        const auto id = numbers::read_id(text::strip(picked));
        if (!id || !conn.query_one("SELECT 1 FROM employees WHERE id = ? AND company_id = ?",
                                   {*id, company_id}))
            throw UserError("Pick an employee.");
        emp = *id;
        if (!blank(field_text(form, "fix_remember")) && !ent.raw_employee.empty()) {
            // Never remembered for an import that is already paid; the label itself
            // is kept even if the rest of the fix is refused, as the owner asked for
            // it.
            const auto im = get_import(conn, company_id, iid, false);
            // Checked here because remember_alias runs before write makes its claim.
            if (!im || im->status == "applied" || im->status == "mapping")
                throw UserError(IMPORT_LOCKED);
            remember_alias(conn, company_id, ent.raw_employee, *id);
            // Makes write give the employee to the import's other unmatched rows with the same
            // label too.
            label_others = true;
        }
    }

    std::optional<std::string> d = ent.work_date;
    if (const auto* typed = field(form, "fix_date")) {
        // A date typed in the box is read as every date box is, never by the file cells' rules.
        const auto read = dates::read_typed(*typed);
        if (!read)
            throw UserError(dates::typed_refusal("Date", *typed));
        // Brought to ISO form so that the comparison with the stored date, and later the stored
        // value, use one spelling.
        d = dates::iso(*read);
        // The file's own date stays the file's (its exception says so); a date typed anew
        // must be one this import can pay.
        if (d != ent.work_date) {
            const auto im = get_import(conn, company_id, iid, false);
            if (!im)
                throw UserError(ROW_GONE);
            if (auto refused = date_refusal(*im, *read))
                throw UserError(*refused);
        }
    }
    const std::string note =
        text::truncate(text::strip_spaces(field_text(form, "fix_note")), NOTE_CHARS);

    // Shared ending of both kinds of fix. The caller's params must follow the placeholders of its
    // SET list, because the entry's and import's ids are appended for the WHERE added here.
    // `changed` decides whether this row's own approvals are dropped.
    auto write = [&](const std::string& sql, db::Params params, bool changed) {
        db::Transaction tx(conn);
        claim_open(tx, iid);
        params.push_back(entry_id);
        params.push_back(iid);
        if (tx.execute(sql + " WHERE id = ? AND import_id = ?", params) != 1)
            throw UserError(ROW_GONE);
        std::vector<std::int64_t> touched;
        if (changed)
            touched.push_back(entry_id);
        if (label_others) {
            // The ids must be collected before the UPDATE below: once employee_id is filled, these
            // rows no longer match the condition.
            for (const auto& r : conn.query("SELECT id FROM time_entries WHERE import_id = ? AND "
                                            "employee_id IS NULL AND raw_employee = ?",
                                            {iid, ent.raw_employee}))
                touched.push_back(r.integer("id"));
            tx.execute("UPDATE time_entries SET employee_id = ? WHERE import_id = ? AND "
                       "employee_id IS NULL AND raw_employee = ?",
                       {*emp, iid, ent.raw_employee});
        }
        // Done before the commit, so the new values and the dropped approvals are stored together
        // or not at all.
        if (!touched.empty())
            drop_row_approvals(conn, tx, iid, touched);
        tx.commit();
    };

    if (action == "dst_choose") {
        stored_json::json readings = stored_json::json::array();
        if (!ent.hours_alt.empty())
            readings = stored_json::loads(ent.hours_alt);
        // The hours sent must match one of the readings stored in hours_alt, so no other length
        // can be entered this way. The small tolerance allows for decimals that don't compare
        // exactly; with readings of 7.5 and 8.5, a typed 7.5 takes the first. A row without
        // readings ends in the refusal below.
        const auto pick = numbers::read_typed(field_text(form, "dst_hours"));
        const stored_json::json* chosen = nullptr;
        if (pick && readings.is_array())
            for (const auto& r : readings)
                if (r.is_object() && r.contains("hours") && r["hours"].is_number() &&
                    std::fabs(r["hours"].get<double>() - *pick) < 0.000001) {
                    chosen = &r;
                    break;
                }
        if (!chosen)
            throw UserError("Pick one of the two possible lengths of this shift.");
        const double h = (*chosen)["hours"].get<double>();
        const std::string label = chosen->value("label", "");
        // Takes the start and end of the chosen reading along with its hours. hours_alt is left in
        // place, so the other reading can still be chosen later. Picking the length the row
        // already has keeps its approvals.
        write("UPDATE time_entries SET hours = ?, problem = '', dst = 'chosen', "
              "start_at = ?, "
              "end_at = ?, fixed = 1, note = ?, fixed_by = ?, fixed_at = ?",
              {h, chosen->value("start_at", ""), chosen->value("end_at", ""),
               note.empty() ? "Chose: " + label : note, by, when},
              !ent.hours || *ent.hours != h);
        return "Row " + row + ": " + text::quantity(h, "hour") + " used.";
    }

    // A fix: start from the row as it is.
    EntryFields v;
    v.time_in = ent.time_in.value_or("");
    v.time_out = ent.time_out.value_or("");
    // Held apart from v, where a missing time has become an empty text: these keep it missing,
    // both for the comparison with the stored row and for the column.
    std::optional<std::string> t_in = ent.time_in, t_out = ent.time_out;
    v.hours = ent.hours;
    v.start_at = ent.start_at;
    v.end_at = ent.end_at;
    v.dst = ent.dst;
    v.hours_alt = ent.hours_alt;
    v.src = ent.src;
    // Only an open daylight-saving question survives into the fix. Any other problem is cleared,
    // and the row must then have hours to be saved.
    const bool dst_open = ent.problem == "dst_ambiguous" || ent.problem == "dst_invalid";
    v.problem = dst_open ? ent.problem : "";

    if (field(form, "fix_in") || field(form, "fix_out")) {
        const std::string in_text = field_text(form, "fix_in"),
                          out_text = field_text(form, "fix_out");
        const auto a = parse_time(in_text).time, b = parse_time(out_text).time;
        // Both boxes blank is fine, as for a row that has only hours; one time without the other
        // is refused.
        if ((!blank(in_text) || !blank(out_text)) && !(a && b))
            throw UserError("Enter both times, e.g. 8:00 and 16:30 (or 4:30 PM).");
        if (a && b && d) {
            const auto day = dates::read_date(*d);
            if (!day)
                throw UserError("Date must look like 2026-10-14.");
            // Compared in hhmm's form, so another spelling of the same time is no change. The date
            // counts too, because the same times can give other hours on another day.
            const bool changed = hhmm(*a) != ent.time_in.value_or("") ||
                                 hhmm(*b) != ent.time_out.value_or("") ||
                                 *d != ent.work_date.value_or("");
            // With an open question and unchanged times, the stored readings and problem are kept,
            // so a fix of only the employee or note doesn't disturb them. In other cases the hours
            // are worked out anew from the times.
            if (changed || !dst_open) {
                v = entry_fields(shift_calc(company, *day, *a, *b));
                t_in = v.time_in;
                t_out = v.time_out;
            }
        }
    }
    // Comes after the times so that typed hours win: 8:00 to 16:30 with 7.5 typed stores both
    // times and 7.5 hours. They also settle any daylight-saving question, so its problem and
    // readings are cleared.
    if (const std::string h = field_text(form, "fix_hours"); !blank(h)) {
        const auto read = typed_hours(h);
        if (!read)
            throw UserError("Hours: " + read.sentence);
        v.hours = *read.value;
        v.problem = "";
        v.dst = "";
        v.hours_alt = "";
        v.src = "typed";
    }
    // A row may be saved without hours only while a daylight-saving problem is still open on it.
    if (!d || (!v.hours && v.problem.empty()))
        throw UserError("Enter the date and either both times or the hours.");

    // The note is not compared, so a fix that alters only the note leaves the approvals standing.
    const bool changed = emp != ent.employee_id || d != ent.work_date || t_in != ent.time_in ||
                         t_out != ent.time_out || v.hours != ent.hours;
    // Sets excluded to 0, so fixing a row that was left out also puts it back. The note is
    // replaced even by an empty one.
    write("UPDATE time_entries SET employee_id = ?, work_date = ?, time_in = ?, "
          "time_out = ?, "
          "hours = ?, problem = ?, dst = ?, hours_alt = ?, start_at = ?, end_at "
          "= ?, src = ?, "
          "fixed = 1, excluded = 0, note = ?, fixed_by = ?, fixed_at = ?",
          {emp ? db::Value{*emp} : db::Value{}, *d, opt(t_in), opt(t_out),
           v.hours ? db::Value{*v.hours} : db::Value{}, v.problem, v.dst, v.hours_alt,
           opt(v.start_at), opt(v.end_at), v.src, note, by, when},
          changed);
    if (v.problem == "dst_invalid")
        return "Row " + row +
               " saved, but a time still doesn't exist that night; type the real "
               "time or the "
               "hours.";
    if (v.problem == "dst_ambiguous")
        return "Row " + row + " saved; pick which of the repeated times was meant.";
    return "Row " + row + " fixed.";
}

// Gives the sentence refusing a day this import can't take, or nothing when the day is fine.
std::optional<std::string> date_refusal(const Import& imp, dates::Date day) {
    const auto first = imp.period_start ? dates::read_date(*imp.period_start) : std::nullopt;
    const auto last = imp.period_end ? dates::read_date(*imp.period_end) : std::nullopt;
    // Both ends belong to the period: for 2026-03-01 to 2026-03-14, the 14th is accepted and the
    // 15th refused. If either end is missing or unreadable, only the range of years below applies.
    if (first && last) {
        if (day < *first || day > *last)
            return fmt::format("Date must be a day of this import's pay period, {} to {}.",
                               dates::iso(*first), dates::iso(*last));
        return std::nullopt;
    }
    // Sends the day back through the reader of typed dates, so its limits hold here as well.
    if (!dates::read_typed(dates::iso(day)))
        return fmt::format("Date must be a day of the years {} to {}.", dates::FIRST_TYPED_YEAR,
                           dates::LAST_TYPED_YEAR);
    return std::nullopt;
}

// Adds a row of plain hours with no punches behind it. It is stored as already fixed, with row
// number 0 and a fixed label in place of one from the file.
void add_entry(db::Connection& conn, const db::Row& company, std::int64_t iid, std::int64_t emp_id,
               std::string_view work_date, double hours, std::string_view note) {
    // The finiteness test is needed because NaN is not less than 0 and would pass the second
    // check. Zero hours are accepted.
    if (!std::isfinite(hours) || hours < 0)
        throw UserError("Hours must be a number like 7.5 or 7:30.");
    const auto day = dates::read_date(work_date);
    if (!day)
        throw UserError("Date must look like 2026-10-14.");
    // Opened before the import is read, so the period check, the claim and the insert share one
    // transaction; a refusal leaves before anything is inserted.
    db::Transaction tx(conn);
    const auto im = get_import(conn, company.integer("id"), iid, false);
    if (!im)
        throw UserError("That import is no longer here.");
    if (auto refused = date_refusal(*im, *day))
        throw UserError(*refused);
    claim_open(tx, iid);
    tx.execute("INSERT INTO time_entries (import_id, row_no, employee_id, raw_employee, "
               "work_date, hours, fixed, note) VALUES (?, 0, ?, 'added by hand', ?, ?, "
               "1, ?)",
               {iid, emp_id, std::string(work_date), hours, text::truncate(note, NOTE_CHARS)});
    tx.commit();
}

} // namespace tw::timeclock

#include "timekeeping/holidaypay/rows.hpp"
#include "core/dates.hpp"

#include <chrono>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/holidaypay/balances.hpp"
#include "timekeeping/holidaypay/birthday.hpp"
#include "timekeeping/holidays/fields.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::holidays {

namespace {

using dates::Date;

constexpr double TYPED_BY_HAND = 1e-6;

const char* const NOT_IN_DRAFT = "That holiday row isn't in this draft payroll.";
const char* const PICK_DRAFT = "Pick a draft payroll.";

// Takes the payroll for this write: a counted no-op update that holds only for a draft of the
// company. It runs under the transaction's write lock (and takes it inside a caller's read), so a
// payroll that a finalize claimed a moment ago is never written afterwards.
bool claim_draft(db::Transaction& tx, std::int64_t run_id, std::int64_t company_id,
                 bool regular_only) {
    std::string sql = "UPDATE payroll_runs SET status = status WHERE id = ? AND "
                      "status = 'draft' AND company_id = ?";
    if (regular_only)
        sql += " AND COALESCE(NULLIF(run_type, ''), 'regular') = 'regular'";
    return tx.execute(sql, {run_id, company_id}) == 1;
}

bool included(const db::Row& emp) {
    return !emp.is_null("include") && db::number_or_zero(emp, "include") != 0;
}

bool auto_apply(const db::Row& company) {
    if (!company.has("hol_auto_apply") || company.is_null("hol_auto_apply"))
        return true;
    return numbers::truthy(db::value_json(company["hol_auto_apply"]));
}

void insert_row(db::Connection& conn, std::int64_t run_id, std::int64_t employee_id,
                const NewRow& r) {
    conn.execute("INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, hours, "
                 "applied, multiplier, source, eligible, reason, flag, days) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {run_id, employee_id, r.hkey, r.name, r.hdate, r.kind, r.hours, r.applied,
                  r.multiplier, r.source, std::int64_t{r.eligible ? 1 : 0}, r.reason, r.flag,
                  r.days});
}

// A line as it stood before the rebuild touched it.
struct Noted {
    std::int64_t employee_id = 0;
    double holiday_hours = 0.0;
    std::optional<double> hol_auto;
};

std::vector<Noted> note_lines(db::Connection& conn, std::int64_t run_id) {
    std::vector<Noted> lines;
    for (const auto& r : conn.query("SELECT employee_id, holiday_hours, hol_auto FROM run_inputs "
                                    "WHERE run_id = ?",
                                    {run_id})) {
        Noted n;
        n.employee_id = r.integer("employee_id");
        n.holiday_hours = db::number_or_zero(r, "holiday_hours");
        if (!r.is_null("hol_auto"))
            n.hol_auto = db::number_or_zero(r, "hol_auto");
        lines.push_back(n);
    }
    return lines;
}

// Hours typed on a line win over the rebuild: it puts them back, keeping its rows. Otherwise the
// rebuilt total is the line's new automatic part.
void settle_lines(db::Connection& conn, std::int64_t run_id, const std::vector<Noted>& lines) {
    for (const auto& n : lines) {
        const double before = n.hol_auto.value_or(0.0);
        if (std::fabs(n.holiday_hours - before) > TYPED_BY_HAND)
            conn.execute("UPDATE run_inputs SET holiday_hours = ?, hol_auto = ? "
                         "WHERE run_id = ? AND employee_id = ?",
                         {n.holiday_hours, before, run_id, n.employee_id});
        else
            conn.execute("UPDATE run_inputs SET hol_auto = COALESCE(holiday_hours, 0) "
                         "WHERE run_id = ? AND employee_id = ?",
                         {run_id, n.employee_id});
    }
}

// The applied time clock rows of the payroll by employee, each stretch of time counted once: a
// shift punched on two clocks is one shift worked, so its holiday premium is paid once.
std::map<std::int64_t, std::vector<ClockEntry>> clock_hours(db::Connection& conn,
                                                            std::int64_t run_id) {
    std::map<std::int64_t, std::vector<ClockEntry>> by_emp;
    for (const auto& r : timeclock::run_entries(conn, timeclock::run_imports(conn, run_id))) {
        ClockEntry e = clock_entry(r);
        by_emp[e.employee_id].push_back(std::move(e));
    }
    return by_emp;
}

// Takes the rows every rebuild makes anew off their lines and out of the payroll: all automatic
// rows, or only the automatic worked rows.
void take_out_auto_rows(db::Connection& conn, std::int64_t run_id, bool full) {
    const std::string auto_rows =
        std::string("FROM holiday_pay WHERE run_id = ? AND source = 'auto'") +
        (full ? "" : " AND kind = 'worked'");
    for (const auto& r :
         conn.query("SELECT employee_id, applied " + auto_rows + " ORDER BY id", {run_id}))
        add_hours(conn, run_id, r.integer("employee_id"), -db::number_or_zero(r, "applied"));
    conn.execute("DELETE " + auto_rows, {run_id});
}

RowKeys kept_rows(db::Connection& conn, std::int64_t run_id) {
    RowKeys kept;
    for (const auto& r : conn.query("SELECT employee_id, hkey, hdate, kind FROM holiday_pay "
                                    "WHERE run_id = ?",
                                    {run_id}))
        kept.emplace(r.integer("employee_id"), r.text("hkey"), r.text("hdate"), r.text("kind"));
    return kept;
}

// What the steps of one rebuild share.
struct Scope {
    db::Connection& conn;
    const db::Row& company;
    const db::Row& run;
    std::int64_t run_id = 0;
    Date ps, pe;
    RowKeys kept;            // rows that stay: nothing is added on their key
    std::set<Date> off_near; // paid days off from 14 days before the period to 14 after
    db::Rows emps;
    std::string zone;
    std::map<std::int64_t, std::vector<ClockEntry>> clock;
    timesheet::Days days; // the Timesheet's days of the period
};

// The latest other finished regular payroll that paid the employee for the day (one of another
// pay group, for someone who moved groups); nothing when none did.
std::optional<std::int64_t> paid_already(const Scope& s, std::int64_t emp_id, Date day) {
    const std::string d = dates::iso(day);
    const auto row = s.conn.query_one(
        "SELECT r.id FROM payroll_runs r JOIN pay_lines pl ON pl.run_id=r.id WHERE "
        "r.company_id=? AND r.id<>? AND r.status='final' AND "
        "COALESCE(NULLIF(r.run_type,''),'regular')='regular' AND pl.employee_id=? AND "
        "pl.gross>0 AND r.period_start<=? AND r.period_end>=? "
        "ORDER BY r.period_end DESC, r.id DESC LIMIT 1",
        {s.company.integer("id"), s.run_id, emp_id, d, d});
    if (!row)
        return std::nullopt;
    return row->integer("id");
}

int add_day_off(Scope& s, const Occurrence& o, const db::Row& emp) {
    const std::int64_t emp_id = emp.integer("id");
    if (s.kept.count({emp_id, o.key, dates::iso(*o.observed), "off"}))
        return 0;
    std::set<Date> others = s.off_near;
    others.erase(*o.observed);
    const Eligibility e = eligibility(s.conn, s.company, emp, o, others);
    const UsualHours usual = daily_hours(s.conn, s.company, emp, *o.observed);
    NewRow row = day_off_row(o, e, usual, is_exempt(emp), included(emp));
    // That day's pay, the holiday with it, came with the payroll that already paid the day.
    if (const auto by = paid_already(s, emp_id, *o.observed); by && row.applied > 0) {
        row.applied = 0.0;
        row.reason = "Already paid in payroll #" + std::to_string(*by) + ", which paid that day.";
    }
    insert_row(s.conn, s.run_id, emp_id, row);
    add_hours(s.conn, s.run_id, emp_id, row.applied);
    return 1;
}

bool line_has_hours(const db::Row& emp) {
    return db::number_or_zero(emp, "hours_wk1") + db::number_or_zero(emp, "hours_wk2") > 0;
}

// Hours worked on the holiday's premium dates from the time clock, else from the Timesheet;
// hours typed on the payroll page win. They are paid as hours worked, so the line's holiday
// hours don't move. Someone paid for hours worked whose day nothing records gets a row of no
// hours asking for them, so a premium is never left out unseen.
int add_worked(Scope& s, const Occurrence& o, const db::Row& emp) {
    static const std::vector<ClockEntry> no_entries;
    const std::int64_t emp_id = emp.integer("id");
    if (is_exempt(emp))
        return 0;
    const auto it = s.clock.find(emp_id);
    const std::vector<ClockEntry>& entries = it == s.clock.end() ? no_entries : it->second;
    int made = 0;
    for (const Date d : o.premium_dates) {
        if (d < s.ps || d > s.pe || s.kept.count({emp_id, o.key, dates::iso(d), "worked"}))
            continue;
        NewRow row;
        row.hkey = o.key;
        row.name = o.name;
        row.hdate = dates::iso(d);
        row.kind = "worked";
        row.multiplier = o.premium;
        const auto day = s.days.find({emp_id, row.hdate});
        if (const double clocked = hours_on(entries, d, s.zone); clocked > 0) {
            row.hours = clocked;
            row.reason = "From the time clock import.";
        } else if (day != s.days.end() && day->second.worked > 0) {
            row.hours = day->second.worked;
            row.reason = "From the Timesheet.";
        } else if (entries.empty() && day == s.days.end() && included(emp) && line_has_hours(emp) &&
                   emp_workdays(s.company, emp).count(dates::weekday(d))) {
            row.flag = "review";
            row.reason = fmt::format("No hours recorded for this day: if they worked on the "
                                     "holiday, type the hours below ({:g}x).",
                                     o.premium);
        } else {
            continue;
        }
        insert_row(s.conn, s.run_id, emp_id, row);
        ++made;
    }
    return made;
}

// Hours typed for a holiday's premium date follow the calendar as it is now: a date that no
// longer earns a premium loses its row (it would go on paying one), and the others take the
// holiday's present multiplier.
void settle_typed_worked(Scope& s, const std::vector<Occurrence>& occ) {
    std::map<std::pair<std::string, std::string>, const Occurrence*> slots;
    for (const auto& o : occ)
        for (const Date d : o.premium_dates)
            if (d >= s.ps && d <= s.pe)
                slots[{o.key, dates::iso(d)}] = &o;
    for (const auto& r : s.conn.query("SELECT id, employee_id, hkey, hdate FROM holiday_pay "
                                      "WHERE run_id = ? AND kind = 'worked' AND source <> 'auto'",
                                      {s.run_id})) {
        const auto slot = slots.find({r.text("hkey"), r.text("hdate")});
        if (slot == slots.end()) {
            s.conn.execute("DELETE FROM holiday_pay WHERE id = ?", {r.integer("id")});
            s.kept.erase({r.integer("employee_id"), r.text("hkey"), r.text("hdate"), "worked"});
        } else {
            s.conn.execute("UPDATE holiday_pay SET multiplier = ?, name = ? WHERE id = ?",
                           {slot->second->premium, slot->second->name, r.integer("id")});
        }
    }
}

int add_payouts(Scope& s) {
    int made = 0;
    for (const auto& emp : s.emps) {
        // A line left out of this payroll pays nothing, so nothing may count as paid out.
        if (!included(emp))
            continue;
        const double days = payout_due(s.conn, s.company, emp, s.run);
        if (!(days > 0))
            continue;
        const NewRow row = payout_row(emp, days, daily_hours(s.conn, s.company, emp, s.pe));
        insert_row(s.conn, s.run_id, emp.integer("id"), row);
        add_hours(s.conn, s.run_id, emp.integer("id"), row.applied);
        ++made;
    }
    return made;
}

int build(db::Connection& conn, const db::Row& company, const db::Row& run, bool full) {
    const std::int64_t run_id = run.integer("id");
    const std::vector<Noted> lines = note_lines(conn, run_id);
    take_out_auto_rows(conn, run_id, full);
    RowKeys kept = kept_rows(conn, run_id);

    const Date ps = dates::parse_date(run.text("period_start"));
    const Date pe = dates::parse_date(run.text("period_end"));
    const std::vector<Occurrence> occ = occurrences(conn, company, ps, pe);
    std::set<Date> off_near;
    for (const auto& o : occurrences(conn, company, ps - NEAR_PERIOD, pe + NEAR_PERIOD))
        if (o.paid && o.observed)
            off_near.insert(*o.observed);
    db::Rows emps = emps_in_run(conn, company, run_id);
    std::string zone = timeclock::company_zone(company);
    Scope s{conn,
            company,
            run,
            run_id,
            ps,
            pe,
            std::move(kept),
            std::move(off_near),
            std::move(emps),
            std::move(zone),
            clock_hours(conn, run_id),
            timesheet::days_for(conn, company.integer("id"), ps, pe)};
    settle_typed_worked(s, occ);

    int made = 0;
    for (const auto& o : occ) {
        // A collision still waiting for a decision pays no day off until it is decided.
        const bool gives_off = full && o.paid && o.observed && *o.observed >= s.ps &&
                               *o.observed <= s.pe && !o.unresolved;
        for (const auto& emp : s.emps) {
            if (gives_off)
                made += add_day_off(s, o, emp);
            made += add_worked(s, o, emp);
        }
    }
    if (full && bday_auto(company))
        made += apply_birthdays(conn, company, s.run_id, s.emps, s.ps, s.pe, s.off_near, s.kept);
    if (full)
        made += add_payouts(s);

    settle_lines(conn, s.run_id, lines);
    return made;
}

} // namespace

void add_hours(db::Connection& conn, std::int64_t run_id, std::int64_t employee_id, double delta) {
    if (std::fabs(delta) < 1e-9)
        return;
    // The rounding stays in SQL: stored hours have always been rounded by the database.
    conn.execute("UPDATE run_inputs SET "
                 "holiday_hours = MAX(0, ROUND(COALESCE(holiday_hours, 0) + ?, 4)), "
                 "hol_auto = CASE WHEN hol_auto IS NULL THEN NULL "
                 "ELSE MAX(0, ROUND(hol_auto + ?, 4)) END "
                 "WHERE run_id = ? AND employee_id = ?",
                 {delta, delta, run_id, employee_id});
}

void add_time_off_hours(db::Connection& conn, std::int64_t run_id, std::int64_t employee_id,
                        double delta) {
    if (std::fabs(delta) < 1e-9)
        return;
    // Every SET term reads the row as it was, so the marker sees the hours before the add.
    conn.execute("UPDATE run_inputs SET "
                 "holiday_hours = MAX(0, ROUND(COALESCE(holiday_hours, 0) + ?, 4)), "
                 "hol_auto = CASE WHEN hol_auto IS NOT NULL THEN MAX(0, ROUND(hol_auto + ?, 4)) "
                 "WHEN COALESCE(holiday_hours, 0) = 0 "
                 "THEN MAX(0, ROUND(COALESCE(holiday_hours, 0) + ?, 4)) ELSE NULL END "
                 "WHERE run_id = ? AND employee_id = ?",
                 {delta, delta, delta, run_id, employee_id});
}

NewRow day_off_row(const Occurrence& o, const Eligibility& e, const UsualHours& usual, bool exempt,
                   bool on_line) {
    NewRow row;
    row.hkey = o.key;
    row.name = o.double_pay ? o.name + " (double pay)" : o.name;
    row.hdate = o.observed ? dates::iso(*o.observed) : "";
    row.kind = "off";
    row.hours = usual.hours;
    row.eligible = e.eligible;
    row.flag = e.flag;
    std::string reason = e.reason;
    if (e.eligible && usual.hours == 0) {
        row.flag = "review";
        reason +=
            (reason.empty() ? "" : " ") + std::string("No usual daily hours: ") + usual.how + ".";
    }
    if (usual.hours != 0)
        reason += " Hours: " + usual.how + ".";
    row.reason = text::strip(reason);
    row.applied = e.eligible && !exempt && on_line ? usual.hours : 0.0;
    return row;
}

NewRow payout_row(const db::Row& emp, double days, const UsualHours& usual) {
    NewRow row;
    row.hkey = PAYOUT_KEY;
    row.hdate = db::column_text(emp, "term_date");
    row.kind = "payout_floating";
    if (is_exempt(emp)) {
        row.name = "Unused personal days";
        row.flag = "review";
        row.reason =
            "Unused personal days: pay by hand (" + text::quantity(days, "day", {}, 4) + ").";
        return row;
    }
    row.name = "Unused personal days paid out";
    // Python-style rounding: these hours have always been rounded on the binary value.
    row.hours = rounding::half_even_on_binary(days * usual.hours, 4);
    row.applied = row.hours;
    row.days = days;
    row.reason = fmt::format("{} \u00d7 {:.2f} hours ({}).", text::quantity(days, "day", {}, 4),
                             usual.hours, usual.how);
    return row;
}

db::Rows emps_in_run(db::Connection& conn, const db::Row& company, std::int64_t run_id) {
    return conn.query("SELECT e.*, ri.include, ri.hours_wk1, ri.hours_wk2 FROM run_inputs ri "
                      "JOIN employees e ON "
                      "e.id = ri.employee_id WHERE ri.run_id = ? AND e.company_id = ? "
                      "ORDER BY e.last_name, e.first_name",
                      {run_id, company.integer("id")});
}

std::optional<int> rebuild(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                           bool manual) {
    db::Transaction tx(conn);
    if (!claim_draft(tx, run_id, company.integer("id"), true))
        return std::nullopt; // the transaction's end undoes nothing: nothing was written
    const auto run = conn.query_one("SELECT * FROM payroll_runs WHERE id = ?", {run_id});
    // A correction pays what the payroll it corrects paid, under the holiday settings of then:
    // its rows came with it, and only a person asking for it works them out again with today's.
    if (!manual && db::number_or_zero(*run, "replaces_run_id") != 0)
        return std::nullopt;
    const int made = build(conn, company, *run, manual || auto_apply(company));
    tx.commit();
    return made;
}

int apply_to_run(db::Connection& conn, const db::Row& company, std::int64_t run_id, bool manual) {
    return rebuild(conn, company, run_id, manual).value_or(0);
}

void pay_anyway(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                std::int64_t row_id, bool undo) {
    db::Transaction tx(conn);
    if (!claim_draft(tx, run_id, company.integer("id"), false))
        throw UserError(NOT_IN_DRAFT);
    const auto row =
        conn.query_one("SELECT * FROM holiday_pay WHERE id = ? AND run_id = ?", {row_id, run_id});
    // Hours typed as worked on a holiday are handed back the same way: the time clock, the
    // Timesheet or the calendar as it is now speaks for that day again.
    if (row && undo && row->text("kind") == "worked" && row->text("source") != "auto") {
        if (tx.execute("DELETE FROM holiday_pay WHERE id = ? AND run_id = ?", {row_id, run_id}) !=
            1)
            throw UserError(NOT_IN_DRAFT);
        tx.commit();
        return;
    }
    if (!row || row->text("kind") != "off")
        throw UserError(NOT_IN_DRAFT);
    const std::int64_t emp_id = row->integer("employee_id");
    const auto emp = conn.query_one("SELECT * FROM employees WHERE id = ?", {emp_id});
    if (emp && is_exempt(*emp))
        throw UserError("Salaried exempt employees are always paid their full salary.");

    const double applied = db::number_or_zero(*row, "applied");
    if (undo) {
        add_hours(conn, run_id, emp_id, -applied);
        if (tx.execute("DELETE FROM holiday_pay WHERE id = ? AND run_id = ?", {row_id, run_id}) !=
            1)
            throw UserError(NOT_IN_DRAFT);
    } else {
        const double hours = db::number_or_zero(*row, "hours");
        add_hours(conn, run_id, emp_id, hours - applied);
        if (tx.execute("UPDATE holiday_pay SET eligible = 1, applied = ?, source = 'override', "
                       "flag = '', reason = ? WHERE id = ? AND run_id = ?",
                       {hours, "Paid anyway by you. " + db::column_text(*row, "reason"), row_id,
                        run_id}) != 1)
            throw UserError(NOT_IN_DRAFT);
    }
    tx.commit();
}

void set_worked(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                std::int64_t employee_id, const std::string& hkey, const std::string& hdate,
                double hours) {
    db::Transaction tx(conn);
    if (!claim_draft(tx, run_id, company.integer("id"), false))
        throw UserError(PICK_DRAFT);
    if (!(hours >= 0 && hours <= 24))
        throw UserError("Hours worked on a holiday must be from 0 to 24.");
    // The employee comes from the page's form: only a line of this payroll may get a row.
    if (!conn.query_one("SELECT 1 AS x FROM run_inputs ri JOIN employees e ON "
                        "e.id = ri.employee_id WHERE ri.run_id = ? AND ri.employee_id = ? AND "
                        "e.company_id = ?",
                        {run_id, employee_id, company.integer("id")}))
        throw UserError("That employee isn't on this payroll.");

    const auto run = conn.query_one("SELECT * FROM payroll_runs WHERE id = ?", {run_id});
    const Occurrence* holiday = nullptr;
    const std::vector<Occurrence> occ =
        occurrences(conn, company, dates::parse_date(run->text("period_start")),
                    dates::parse_date(run->text("period_end")));
    for (const auto& o : occ) {
        if (o.key != hkey)
            continue;
        for (const Date d : o.premium_dates)
            if (dates::iso(d) == hdate)
                holiday = &o;
        if (holiday)
            break;
    }
    const auto was = conn.query_one("SELECT source, hours, flag FROM holiday_pay WHERE run_id = ? "
                                    "AND employee_id = ? AND hkey = ? AND hdate = ? AND "
                                    "kind = 'worked' ORDER BY id LIMIT 1",
                                    {run_id, employee_id, hkey, hdate});
    // Clearing always goes through, so hours typed for a premium since taken away can be taken
    // off; only hours above 0 need a premium to pay.
    if (!holiday && (hours > 0 || !was))
        throw UserError("That holiday has no premium in this pay period.");

    tx.execute("DELETE FROM holiday_pay WHERE run_id = ? AND employee_id = ? AND hkey = ? AND "
               "hdate = ? AND kind = 'worked'",
               {run_id, employee_id, hkey, hdate});
    // 0 typed over the row asking for the day's hours answers it: no hours worked, and the
    // question isn't asked again.
    const bool answers_prompt = was && was->text("source") == "auto" &&
                                db::number_or_zero(*was, "hours") == 0 &&
                                db::column_text(*was, "flag") == "review";
    if (holiday && (hours > 0 || answers_prompt)) {
        NewRow row;
        row.hkey = hkey;
        row.name = holiday->name;
        row.hdate = hdate;
        row.kind = "worked";
        row.hours = hours;
        row.multiplier = holiday->premium;
        row.source = "typed";
        row.reason = hours > 0 ? "Typed on the payroll page."
                               : "Typed on the payroll page: no hours worked that day.";
        insert_row(conn, run_id, employee_id, row);
    }
    tx.commit();
}

db::Rows rows_for_run(db::Connection& conn, std::int64_t run_id) {
    return conn.query("SELECT h.*, e.first_name, e.last_name FROM holiday_pay h "
                      "JOIN employees e ON e.id = h.employee_id WHERE h.run_id = ? "
                      // One employee's rows of a day keep one order (the day off first)
                      // however often the day off is made again.
                      "ORDER BY h.hdate, e.last_name, e.first_name, h.employee_id, h.kind, h.id",
                      {run_id});
}

db::Rows worked_rows(db::Connection& conn, std::int64_t run_id, std::int64_t employee_id) {
    return conn.query("SELECT * FROM holiday_pay WHERE run_id = ? AND employee_id = ? "
                      "AND kind = 'worked'",
                      {run_id, employee_id});
}

std::vector<std::pair<Occurrence, dates::Date>>
premium_slots(db::Connection& conn, const db::Row& company, const db::Row& run) {
    const std::string ps = run.text("period_start"), pe = run.text("period_end");
    std::vector<std::pair<Occurrence, dates::Date>> slots;
    for (const auto& o : occurrences(conn, company, dates::parse_date(ps), dates::parse_date(pe)))
        for (const Date d : o.premium_dates)
            if (const std::string day = dates::iso(d); day >= ps && day <= pe)
                slots.emplace_back(o, d);
    return slots;
}

void copy_rows(db::Connection& conn, std::int64_t from_run_id, std::int64_t to_run_id) {
    conn.execute("INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, hours, "
                 "applied, multiplier, source, eligible, reason, flag, days) "
                 "SELECT ?, employee_id, hkey, name, hdate, kind, hours, applied, multiplier, "
                 "source, eligible, reason, flag, days FROM holiday_pay WHERE run_id=? ORDER BY id",
                 {to_run_id, from_run_id});
}

namespace {

// Whether the employee is paid on this payroll, as the birthday rows read it: a record without
// the line's column counts as included, an empty one as left out.
bool birthday_line_included(const db::Row& emp) {
    return !emp.has("include") || fields::on(emp, "include");
}

} // namespace

int apply_birthdays(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                    const db::Rows& emps, Date ps, Date pe, const std::set<Date>& off_dates,
                    const RowKeys& kept) {
    int count = 0;
    const std::set<int> years = {fields::year_of(ps) - 1, fields::year_of(ps), fields::year_of(pe),
                                 fields::year_of(pe) + 1};
    for (const auto& emp : emps) {
        if (fields::blank(emp, "birth_date"))
            continue;
        const std::int64_t emp_id = emp.integer("id");
        const auto hired = fields::date(emp, "hire_date");
        const auto left = fields::date(emp, "term_date");
        const bool exempt = is_exempt(emp);
        for (int y : years) {
            const BirthdayDayOff obs = birthday_observed(conn, company, emp, y, &off_dates);
            if (!obs.birthday)
                break;
            const Date s = workweek_start(company, *obs.birthday);
            if ((hired && s + std::chrono::days{6} < *hired) || (left && s > *left))
                continue;
            const Date on = obs.day_off.value_or(*obs.birthday);
            if (on < ps || on > pe || kept.count({emp_id, BDAY_KEY, dates::iso(on), "off"}))
                continue;

            bool eligible = true;
            std::string reason = obs.note, flag;
            if (exempt) {
                reason = "Salaried exempt: included in the salary.";
            } else if (!obs.day_off) {
                eligible = false;
                flag = "review";
            } else if (auto from = bday_eligible_from(company, emp); from && on < *from) {
                eligible = false;
                reason = fmt::format(
                    "In the {}-day birthday waiting period for new hires (eligible from {}).",
                    bday_wait(company), dates::with_weekday(*from));
            } else if (!bday_paid_rows(conn, company, emp, y, run_id).empty()) {
                eligible = false;
                reason = fmt::format("The {} birthday was already paid on another payroll.", y);
            } else if (birthday_used(conn, company, emp, y) > 0) {
                // taken by request before the company switched to paying it with each payroll
                eligible = false;
                reason = fmt::format("The {} birthday was already taken as time off.", y);
            }

            const UsualHours usual = daily_hours(conn, company, emp, on);
            if (eligible && usual.hours == 0 && !exempt) {
                flag = "review";
                reason = (reason.empty() ? "" : reason + " ") +
                         "No usual daily hours: " + usual.how + ".";
            }
            const double applied =
                eligible && !exempt && birthday_line_included(emp) ? usual.hours : 0.0;
            if (usual.hours != 0)
                reason += " Hours: " + usual.how + ".";
            conn.execute("INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, "
                         "hours, applied, eligible, reason, flag, days) "
                         "VALUES (?, ?, ?, 'Birthday', ?, 'off', ?, ?, ?, ?, ?, 1)",
                         {run_id, emp_id, std::string(BDAY_KEY), dates::iso(on), usual.hours,
                          applied, std::int64_t{eligible}, text::strip(reason), flag});
            add_hours(conn, run_id, emp_id, applied);
            ++count;
        }
    }
    return count;
}

} // namespace tw::holidays

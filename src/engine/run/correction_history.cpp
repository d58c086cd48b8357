/*
 * Puts stored corrections into words and rows: a sentence for each open correction that has
 * something to tell, the clock punches and time off around a corrected check, and a dated list of
 * what happened to one correction. The sentences follow the overpayment's stage, worked out by
 * state() for one given day, or the place of the correction in the payrolls when it has no
 * overpayment. The history joins change_log rows with payroll lines; their times are stored
 * differently, so both become text on one clock before they are sorted as text.
 */
#include "engine/run/correction_history.hpp"

#include <algorithm>
#include <chrono>

#include "core/dates.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "engine/corrections/carried.hpp"
#include "engine/corrections/correctable.hpp"
#include "engine/corrections/recovery.hpp"
#include "engine/corrections/standing.hpp"
#include "engine/run/correct.hpp"
#include "store/audit.hpp"
#include "timekeeping/base/timeclock.hpp"

namespace tw::corrections {

namespace {

// The words a line adds for a stage that holds the deductions.
std::string stage_words(const std::string& stage) {
    if (stage == "notice")
        return "notice not yet given";
    if (stage == "disputed")
        return "disputed: deductions paused";
    if (stage == "consent")
        return "6-month limit passed: signed consent needed";
    if (stage == "prior_year")
        return "from last year: see your accountant";
    // For a stage not named above the answer is empty, and overpayment_line ends its sentence at
    // the balance.
    return "";
}

std::string status_words(const std::string& status) {
    if (status == "final")
        return "finalized";
    if (status == "void")
        return "voided (this no longer counts)";
    if (status == "draft")
        return "draft, not finalized yet";
    if (status == "finalizing")
        return "being finalized";
    // A status without words of its own is shown as stored.
    return status;
}

// An empty answer means there is nothing to tell, and employee_notes then leaves the correction
// out. `emp` may be null: the balance is still told, only without a next deduction. A balance of
// 18 on check #1234 at stage "notice" reads "Owes $18.00 back (check #1234), notice not yet
// given".
std::string overpayment_line(db::Connection& conn, const db::Row& company, const db::Row* emp,
                             const Overpayment& op, const std::string& ref, dates::Date today) {
    const Standing st = state(conn, company, op, today, std::nullopt,
                              emp ? std::optional<db::Row>(*emp) : std::nullopt);
    if (st.stage == "paid" || st.stage == "forgiven")
        return "";
    // A cancelled overpayment earns a line only while deductions are still to be given back. The
    // amounts are doubles, so the test is against 0.004 and not zero: a rounding leftover counts
    // as nothing, while a single cent still shows.
    if (st.stage == "cancelled")
        return st.refund_owed <= 0.004
                   ? ""
                   : "Gets " + money::dollars(st.refund_owed) +
                         " back on the next payroll (overpayment of " + ref + " cancelled)";
    std::string text = "Owes " + money::dollars(st.balance) + " back (" + ref + ")";
    if (st.stage == "waiting" || st.stage == "recovering") {
        if (!emp)
            return text;
        // The search bound is exclusive: only a pay date later than `after` is found. While
        // waiting, it is the later of today and first_after: with today 2025-04-08 and first_after
        // 2025-04-10, the search starts past the 10th. Comparing text works because year-month-day
        // text sorts in date order.
        std::string after;
        if (st.stage == "waiting") {
            after = dates::iso(today);
            if (st.first_after && *st.first_after > after)
                after = *st.first_after;
        } else {
            // A payroll dated today still takes the deduction.
            after = dates::iso(today - std::chrono::days(1));
        }
        // Without a coming pay date the sentence stays at the balance.
        if (const auto next = next_pay_date_after(conn, company, *emp, after, today))
            text += ", next deduction " + md(*next);
        return text;
    }
    if (const std::string words = stage_words(st.stage); !words.empty())
        text += ", " + words;
    return text;
}

// The company's clock for the stored UTC times; the thread's own when the zone can't be read.
std::optional<std::string> zone_of(const db::Row& company) {
    try {
        return timeclock::company_zone(company);
    } catch (const std::exception&) {
        log_ignored("Reading the company's time zone for a correction's history");
        return std::nullopt;
    }
}

} // namespace

std::vector<EmployeeNote> employee_notes(db::Connection& conn, const db::Row& company,
                                         std::int64_t emp_id, std::optional<dates::Date> today) {
    std::vector<EmployeeNote> out;
    // This test has to come before the first query, which would fail on a missing table.
    if (!has_tables(conn))
        return out;
    // The day is fixed once, so all the lines are judged on the same one even if midnight passes
    // meanwhile.
    const dates::Date day = today.value_or(dates::local_today());
    const auto emp = employee_row(conn, emp_id);
    for (const auto& row : conn.query("SELECT id FROM pay_corrections WHERE company_id=? AND "
                                      "employee_id=? AND status='open' ORDER BY id",
                                      {company.integer("id"), emp_id})) {
        const auto c = correction(conn, row.integer("id"));
        if (!c)
            continue;
        const std::string ref = ref_of(*c);
        std::string text;
        // An overpayment alone decides the sentence, even an empty one: a correction whose
        // overpayment is repaid gets no line and doesn't fall through to the "waits" text below.
        if (const auto op = overpayment_for(conn, c->id)) {
            text = overpayment_line(conn, company, emp ? &*emp : nullptr, *op, ref, day);
        } else if (engine::where(conn, c->id).word != "paid") {
            // Only the kind "owed" shows its amount; any other kind that waits is shown with zero.
            text = "Correction for " + ref + " waits for the next payroll (" +
                   money::signed_dollars(c->kind == "owed" ? c->amount : 0.0) + ")";
        }
        if (!text.empty())
            out.push_back({c->id, std::move(text)});
    }
    return out;
}

Evidence evidence(db::Connection& conn, const db::Row& company, const Correction& c) {
    const std::int64_t company_id = company.integer("id");
    Evidence out;
    std::optional<CheckLine> line;
    if (c.line_id)
        line = line_row(conn, company_id, *c.line_id);
    // Each end of the period falls back to the original pay date when the line is gone or that end
    // is blank. With no line and a pay date of 2025-03-14, just the punches and time off touching
    // that single day are found.
    out.period_start = line && !line->period_start.empty() ? line->period_start : c.orig_pay_date;
    out.period_end = line && !line->period_end.empty() ? line->period_end : c.orig_pay_date;
    // The company is checked through the import, so a punch whose import row is gone isn't listed.
    // Excluded and hand-fixed punches come too, and imports of whatever status: the flags and the
    // status tell the reader which is which.
    for (const auto& r : conn.query(
             "SELECT te.work_date, te.time_in, te.time_out, te.hours, te.fixed, te.excluded, "
             "te.note, te.fixed_by, te.fixed_at, te.raw_text, ti.file_name, ti.created_at AS "
             "imported_at, ti.status AS import_status, ti.run_id FROM time_entries te JOIN "
             "time_imports ti ON ti.id=te.import_id WHERE te.employee_id=? AND ti.company_id=? AND "
             "te.work_date>=? AND te.work_date<=? ORDER BY te.work_date, te.time_in",
             {c.employee_id, company_id, out.period_start, out.period_end})) {
        Punch p;
        p.work_date = r.text("work_date");
        p.time_in = r.text("time_in");
        p.time_out = r.text("time_out");
        p.hours = r.real("hours");
        p.fixed = r.integer("fixed") != 0;
        p.excluded = r.integer("excluded") != 0;
        p.note = r.text("note");
        p.fixed_by = r.text("fixed_by");
        p.fixed_at = r.text("fixed_at");
        p.raw_text = r.text("raw_text");
        p.file_name = r.text("file_name");
        p.imported_at = r.text("imported_at");
        p.import_status = r.text("import_status");
        // An import tied to no payroll leaves run_id empty, which keeps it apart from a payroll
        // number.
        if (!r.is_null("run_id"))
            p.run_id = r.integer("run_id");
        out.punches.push_back(std::move(p));
    }
    // Two spans overlap when each starts no later than the other ends, hence period_end is bound
    // before period_start. For a period of March 1 to 14, time off from February 27 to March 2 is
    // found and time off starting March 15 is not. Requests of every status are listed.
    for (const auto& r :
         conn.query("SELECT kind, start_date, end_date, amount, unit, status, "
                    "source, note, recorded_by, created_at FROM time_off_requests "
                    "WHERE employee_id=? AND company_id=? AND start_date<=? AND "
                    "end_date>=? ORDER BY start_date, id",
                    {c.employee_id, company_id, out.period_end, out.period_start})) {
        TimeOffRow t;
        t.kind = r.text("kind");
        t.start_date = r.text("start_date");
        t.end_date = r.text("end_date");
        t.amount = r.real("amount");
        t.unit = r.text("unit");
        t.status = r.text("status");
        t.source = r.text("source");
        t.note = r.text("note");
        t.recorded_by = r.text("recorded_by");
        t.created_at = r.text("created_at");
        out.timeoff.push_back(std::move(t));
    }
    if (line)
        out.hours = line->hours;
    return out;
}

std::vector<HistoryEntry> history(db::Connection& conn, const db::Row& company,
                                  const Correction& c) {
    const auto op = overpayment_for(conn, c.id);
    // Without an overpayment, -1 stands in so that both queries below keep one form and their
    // overpayment branch finds nothing.
    const std::int64_t op_id = op ? op->id : -1;
    std::vector<HistoryEntry> out;
    // finalized_at is the database's UTC stamp; the change history is written on the company's
    // clock of its day. Both are read on today's clock, so an evening finalize sorts on its own
    // evening and a row written before the zone changed keeps its moment.
    const auto zone = zone_of(company);
    // Declared outside the `if` so that the clock it sets lasts through both loops; within the
    // `if` it would end before a single time was read.
    std::optional<local_time::ZoneScope> clock;
    if (zone)
        clock.emplace(*zone);
    const audit::ZoneChanges zones =
        audit::zone_changes(conn, company.integer("id"), timeclock::DEFAULT_TZ);
    for (const auto& r :
         conn.query("SELECT id, at, who, field, new_value, note FROM change_log WHERE "
                    "company_id=? AND ((entity='correction' AND entity_id=?) OR "
                    "(entity='overpayment' AND entity_id=?)) ORDER BY id",
                    {company.integer("id"), c.id, op_id})) {
        const std::string note = r.text("note");
        // A note, where there is one, tells the change by itself; otherwise the entry reads as the
        // field and its new value.
        out.push_back(
            {audit::restamped_row(zones, r.integer("id"), r.text("at"), timeclock::DEFAULT_TZ),
             r.text("who"), note.empty() ? r.text("field") + ": " + r.text("new_value") : note});
    }
    // A line belongs here when it pays this correction or is tied to its overpayment in any way,
    // so deductions and refunds show beside the correction itself.
    for (const auto& r : conn.query(
             "SELECT cl.text, r.id AS run_id, r.pay_date, r.status, r.finalized_at FROM "
             "correction_lines cl JOIN payroll_runs r ON r.id=cl.run_id WHERE (cl.correction_id=? "
             "AND cl.kind='correction') OR cl.overpayment_id=? ORDER BY r.pay_date, r.id, cl.id",
             {c.id, op_id})) {
        const std::string finalized = r.text("finalized_at");
        // A payroll without a finalize stamp is entered under its bare pay date.
        out.push_back({finalized.empty() ? r.text("pay_date") : local_time::from_utc(finalized), "",
                       r.text("text") + " - on the payroll of " + dates::us(r.text("pay_date")) +
                           " (#" + std::to_string(r.integer("run_id")) + "), " +
                           status_words(r.text("status"))});
    }
    // Text order is time order here, and a bare "2025-04-10" sorts before "2025-04-10 09:00:00",
    // being its beginning. The stable sort keeps entries of equal time in the order added:
    // recorded changes before payroll lines.
    std::stable_sort(out.begin(), out.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.when < b.when; });
    return out;
}

} // namespace tw::corrections

/*
 * Keeps a certified job's daily hours and numbers its weeks, with SQL run on the connection the
 * caller passes in. Saving hours goes through one gate: typed text is parsed, compared with the
 * stored row, checked against payrolls that paid or are paying the day, then written, and the
 * worker's whole day is totalled last. That path needs a write transaction already open, while
 * numbering a week and saving its remarks open their own. Sums and comparisons of hours are made
 * in whole hundredths, and days are bound as ISO text, so text order in the queries is date order.
 */
#include "timekeeping/certified/hours.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/text.hpp"
#include "store/transaction.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

namespace tw::certpay {
namespace {

double number_or_zero(const db::Value& v) {
    return numbers::number_or_zero(db::value_json(v));
}

// Whole hundredths, so a sum like 0.01 + 23.99 is compared exactly.
std::int64_t hundredths(double v) {
    // Rounding rather than truncating matters: 0.29 * 100.0 is 28.999999999999996 in binary, which
    // a plain cast would turn into 28 instead of 29.
    return std::llround(v * 100.0);
}

// Expects the joined columns that hours() selects, not a bare cp_hours row. Missing hours and
// class rates become 0, but hourly_rate stays empty, so a reader can tell no rate from a rate of
// 0.
HourRow hour_row_of(const db::Row& r) {
    HourRow h;
    h.id = r.integer("id");
    h.project_id = r.integer("project_id");
    h.employee_id = r.integer("employee_id");
    h.class_id = r.integer("class_id");
    h.work_date = r.text("work_date");
    h.st = number_or_zero(r["st"]);
    h.ot = number_or_zero(r["ot"]);
    h.first_name = r.text("first_name");
    h.last_name = r.text("last_name");
    h.middle_name = r.text("middle_name");
    h.ssn = r.text("ssn");
    h.hourly_rate = db::value_number(r["hourly_rate"]);
    h.pay_type = r.text("pay_type");
    h.cp_worker_no = r.text("cp_worker_no");
    h.cp_apprentice = r.integer("cp_apprentice") != 0;
    h.cp_appr_program = r.text("cp_appr_program");
    h.cp_appr_reg = r.text("cp_appr_reg");
    h.cp_appr_level = r.text("cp_appr_level");
    h.cp_ot_agreed = r.text("cp_ot_agreed");
    h.class_name = r.text("class_name");
    h.base_rate = number_or_zero(r["base_rate"]);
    h.fringe_rate = number_or_zero(r["fringe_rate"]);
    return h;
}

// A regular payroll being finalized that holds the worker and whose period holds the day: it
// pays what the hours are at its claim, so a change now would put hours on the form that its
// paycheck never paid.
std::optional<std::int64_t> finalizing_run(db::Connection& conn, std::int64_t company_id,
                                           std::int64_t employee_id, const std::string& day) {
    // A null or blank run_type counts as regular. The period's ends are cut to their first ten
    // characters, so a stored time of day can't push the last day out of the period; both ends are
    // included. The worker counts as held by either a pay line or an input row. The day and the
    // employee id are each bound twice, in the order of the marks.
    if (auto r = conn.query_one(
            "SELECT r.id FROM payroll_runs r WHERE r.company_id=? AND r.status='finalizing' AND "
            "COALESCE(NULLIF(r.run_type,''),'regular')='regular' AND "
            "substr(r.period_start,1,10)<=? AND substr(r.period_end,1,10)>=? AND "
            "(EXISTS (SELECT 1 FROM pay_lines pl WHERE pl.run_id=r.id AND pl.employee_id=?) OR "
            "EXISTS (SELECT 1 FROM run_inputs ri WHERE ri.run_id=r.id AND ri.employee_id=?)) "
            "ORDER BY r.id LIMIT 1",
            {company_id, day, day, employee_id, employee_id}))
        return r->integer("id");
    return std::nullopt;
}

std::optional<Week> read_week(db::Connection& conn, std::int64_t pid, const std::string& end) {
    auto r = conn.query_one("SELECT * FROM cp_weeks WHERE project_id=? AND week_end=?", {pid, end});
    if (!r)
        return std::nullopt;
    Week w;
    w.project_id = r->integer("project_id");
    w.week_end = r->text("week_end");
    w.payroll_no = r->integer("payroll_no");
    w.remarks = r->text("remarks");
    w.final = r->integer("final") != 0;
    return w;
}

} // namespace

// Index 6 is the last of the seven days, whatever weekday the company's workweek starts on.
dates::Date week_end_for(const db::Row& company, dates::Date any_day) {
    return timesheet::week_days(company, any_day)[6];
}

std::array<dates::Date, 7> week_days(dates::Date week_end) {
    std::array<dates::Date, 7> out;
    // Counts back from the end: for 2026-03-08, i = 0 gives 2026-03-02 and i = 6 gives the week
    // end itself.
    for (int i = 0; i < 7; ++i)
        out[i] = week_end - std::chrono::days{6 - i};
    return out;
}

std::array<dates::Date, 7> week_days(std::string_view week_end) {
    return week_days(dates::parse_date(week_end));
}

// The ids sort after the day, so two workers with the same name and classification name have their
// rows mixed day by day. Group the result by employee_id, not by neighbouring names.
std::vector<HourRow> hours(db::Connection& conn, std::int64_t pid, dates::Date start,
                           dates::Date end) {
    std::vector<HourRow> out;
    for (const auto& r : conn.query(
             "SELECT h.*, e.first_name, e.last_name, e.middle_name, e.ssn, e.hourly_rate, "
             "e.pay_type, e.cp_worker_no, e.cp_apprentice, e.cp_appr_program, e.cp_appr_reg, "
             "e.cp_appr_level, e.cp_ot_agreed, c.name AS class_name, c.base_rate, c.fringe_rate "
             "FROM cp_hours h JOIN employees e ON e.id=h.employee_id "
             "JOIN cp_classes c ON c.id=h.class_id "
             "WHERE h.project_id=? AND h.work_date>=? AND h.work_date<=? "
             "ORDER BY e.last_name, e.first_name, c.name, h.work_date, e.id, c.id",
             {pid, dates::iso(start), dates::iso(end)}))
        out.push_back(hour_row_of(r));
    return out;
}

double read_hours(std::string_view typed, std::string_view what) {
    // Read as every box of hours is, never rounded.
    const auto read = quantity::read_box(
        typed, {.unit = quantity::Unit::hours, .most = MAX_DAY_HOURS, .cents = true});
    if (!read)
        throw CertError(std::string(what) + ": " + read.sentence);
    return *read.value;
}

// Totals what is stored, so it must run after the writes it judges, on the same connection, which
// sees its own uncommitted rows.
void check_day(db::Connection& conn, std::int64_t employee_id, dates::Date day) {
    const std::string iso = dates::iso(day);
    std::int64_t total = 0;
    for (const auto& r : conn.query("SELECT st, ot FROM cp_hours WHERE employee_id=? AND "
                                    "work_date=?",
                                    {employee_id, iso}))
        total += hundredths(number_or_zero(r["st"])) + hundredths(number_or_zero(r["ot"]));
    // Exactly 24.00 passes; 2401 hundredths is the first total refused.
    if (total <= hundredths(MAX_DAY_HOURS))
        return;
    std::string name;
    if (const auto e =
            conn.query_one("SELECT first_name, last_name FROM employees WHERE id=?", {employee_id}))
        name = text::strip_spaces(e->text("first_name") + " " + e->text("last_name"));
    if (name.empty())
        name = "Employee #" + std::to_string(employee_id);
    // The total is split back into hours and two digits: 2405 gives 24 and 5, and the :02 padding
    // prints 24.05 rather than 24.5.
    throw CertError(fmt::format("{} would have {}.{:02} hours on {} across the jobs and "
                                "classifications; one day holds at most 24.",
                                name, total / 100, total % 100, iso));
}

void save_hours(db::Connection& conn, const db::Row& company, std::int64_t pid,
                std::int64_t employee_id, std::int64_t class_id, dates::Date day,
                std::string_view st, std::string_view ot, bool check_whole_day) {
    // The lock below is only sound when the write lock was taken before it was read.
    if (!conn.in_transaction())
        throw std::logic_error("save_hours must run inside a write transaction (db::Transaction)");
    const std::int64_t company_id = company.integer("id");
    if (!conn.query_one("SELECT id FROM employees WHERE id=? AND company_id=?",
                        {employee_id, company_id}))
        throw CertError("Pick the worker.");
    // Ties the classification to the job, so hours can't be stored under another job's rates.
    if (!conn.query_one("SELECT id FROM cp_classes WHERE id=? AND project_id=?", {class_id, pid}))
        throw CertError("Pick the classification.");
    const double new_st = read_hours(st, STRAIGHT_TIME);
    const double new_ot = read_hours(ot, OVERTIME);
    if (hundredths(new_st) + hundredths(new_ot) > hundredths(MAX_DAY_HOURS))
        throw CertError("More than 24 hours in one day.");

    const std::string iso = dates::iso(day);
    // The order follows the marks of both the SELECT and the DELETE below. The UPDATE binds its
    // new values first and so needs its own list.
    const db::Params key{pid, employee_id, class_id, iso};
    const auto stored = conn.query_one(
        "SELECT st, ot FROM cp_hours WHERE project_id=? AND employee_id=? AND class_id=? AND "
        "work_date=?",
        key);
    // No row counts as 0 and 0, so saving zeros on an empty day is no change and passes even when
    // the day is already paid.
    const double old_st = stored ? number_or_zero((*stored)["st"]) : 0.0;
    const double old_ot = stored ? number_or_zero((*stored)["ot"]) : 0.0;
    // Both sides went through the same two-place reading, so hundredths compare them as numbers.
    const bool changes =
        hundredths(old_st) != hundredths(new_st) || hundredths(old_ot) != hundredths(new_ot);
    if (changes) {
        // The one-day range returns entries keyed by employee and ISO day; the value found is the
        // payroll's number used in the sentence.
        const auto paid = timesheet::paid_days(conn, company_id, day, day);
        if (auto it = paid.find({employee_id, iso}); it != paid.end())
            throw CertError(iso + " was already paid in payroll #" + std::to_string(it->second) +
                            ": change it on the Corrections page.");
        if (auto run = finalizing_run(conn, company_id, employee_id, iso))
            throw CertError(iso + " is paid in payroll #" + std::to_string(*run) +
                            ", which is being finalized right now, so its hours can't be "
                            "changed.");
    }

    // Returns without the whole-day check, since taking hours away can't raise the day's total.
    // Deleting a row that isn't there does nothing.
    if (new_st == 0 && new_ot == 0) {
        conn.execute("DELETE FROM cp_hours WHERE project_id=? AND employee_id=? AND class_id=? "
                     "AND work_date=?",
                     key);
        return;
    }
    // Update, then insert when no row matched: keeps the row's id, and runs on SQLite versions
    // without upsert.
    conn.execute("UPDATE cp_hours SET st=?, ot=? WHERE project_id=? AND employee_id=? AND "
                 "class_id=? AND work_date=?",
                 {new_st, new_ot, pid, employee_id, class_id, iso});
    // SQLite counts a matched row even when its values stay the same, so 0 means the row doesn't
    // exist. Read the count before running another statement, or it describes that one.
    if (conn.changes() == 0)
        conn.execute("INSERT INTO cp_hours (project_id, employee_id, class_id, work_date, st, ot) "
                     "VALUES (?,?,?,?,?,?)",
                     {pid, employee_id, class_id, iso, new_st, new_ot});
    if (check_whole_day)
        check_day(conn, employee_id, day);
}

std::optional<Week> week_row(db::Connection& conn, std::int64_t pid, dates::Date week_end) {
    return read_week(conn, pid, dates::iso(week_end));
}

std::int64_t payroll_no(db::Connection& conn, std::int64_t pid, dates::Date week_end) {
    const std::string end = dates::iso(week_end);
    // A number once given never changes, so a numbered week needs no write lock.
    if (auto w = read_week(conn, pid, end); w && w->payroll_no != 0)
        return w->payroll_no;
    // The job's highest number is read and the next one written under one write lock; the
    // unique index on (job, number) refuses a second week with the same number all the same.
    db::Transaction tx(conn);
    // Read again under the lock: another connection may have numbered the week since the first
    // look, and its number must be kept.
    const auto w = read_week(conn, pid, end);
    if (w && w->payroll_no != 0) {
        tx.commit();
        return w->payroll_no;
    }
    // The first week of a job gets 1. After numbers 1, 2 and 7 the next is 8; gaps are not filled.
    // The subquery brings its own job mark, which comes first in the UPDATE's values and last in
    // the INSERT's.
    const std::string next =
        "SELECT COALESCE(MAX(payroll_no),0)+1 FROM cp_weeks WHERE project_id=?";
    // A week's row can exist without a number, null or 0, and is then updated so its remarks and
    // final mark survive. The last condition keeps the UPDATE from replacing a number already
    // given.
    const int changed =
        w ? tx.execute("UPDATE cp_weeks SET payroll_no=(" + next +
                           ") WHERE project_id=? AND week_end=? AND COALESCE(payroll_no,0)=0",
                       {pid, pid, end})
          : tx.execute("INSERT INTO cp_weeks (project_id, week_end, payroll_no) SELECT ?, ?, (" +
                           next + ")",
                       {pid, end, pid});
    if (changed != 1)
        throw std::logic_error("the certified week was not numbered");
    // Reads back the number the subquery chose, before the commit; the check above ensures the row
    // is there.
    const std::int64_t n = read_week(conn, pid, end)->payroll_no;
    tx.commit();
    return n;
}

std::string remarks_refusal(std::string_view remarks) {
    // Counted after stripping, so blanks at the ends don't use up room: 600 characters pass and
    // 601 are refused.
    const std::size_t n = text::length(text::strip_spaces(remarks));
    if (n <= REMARKS_CHARS)
        return {};
    return fmt::format("The remarks hold {} characters, more than the {} the form has room for: "
                       "shorten them.",
                       text::group_thousands(std::to_string(n)), REMARKS_CHARS);
}

void save_week(db::Connection& conn, std::int64_t pid, dates::Date week_end,
               std::string_view remarks, bool final) {
    const std::string kept = text::strip_spaces(remarks);
    // Refused before the transaction opens, so remarks that are too long don't use up a payroll
    // number.
    if (const std::string no = remarks_refusal(kept); !no.empty())
        throw CertError(no);
    db::Transaction tx(conn);
    // Must come before the UPDATE, which would match nothing for a week without a row. The call
    // creates the row when needed, inside this transaction, and its result isn't needed here.
    payroll_no(conn, pid, week_end);
    // Both values are replaced on every save: blank remarks clear the old ones, and final = false
    // takes the mark off.
    tx.execute("UPDATE cp_weeks SET remarks=?, final=? WHERE project_id=? AND week_end=?",
               {kept, std::int64_t{final ? 1 : 0}, pid, dates::iso(week_end)});
    tx.commit();
}

} // namespace tw::certpay

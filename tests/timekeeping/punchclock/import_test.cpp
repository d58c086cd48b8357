// A pay period's punches stored as a time clock import (its rows, its layout, the employee of
// every entry, the warnings of shifts not in it) and a reviewed import's hours put on the
// Timesheet day by day: the refusals, the sums, the 24-hour day, the Timesheet's own refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "timekeeping/punchclock/import.hpp"
#include "timekeeping/timeclock/exceptions.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

namespace pc = tw::punchclock;
namespace tc = tw::timeclock;
namespace db = tw::db;

namespace {

using Time = std::chrono::system_clock::time_point;
// The result is a UTC instant, so Detroit winter times in the tests are five hours earlier:
// utc("2026-11-30", 6) is 01:00 there on the 30th.
Time utc(const char* day, int h, int m = 0) {
    return std::chrono::sys_days(tw::dates::parse_date(day)) + std::chrono::hours(h) +
           std::chrono::minutes(m);
}
// Sixteen days after the tested week ends. A clock-in with no clock-out is long past the longest
// shift by then, so it is taken as a missed punch and not as someone still at work.
const Time LATER = utc("2026-12-15", 12);
const std::optional<tw::users::SignedIn> OWNER = tw::users::SignedIn{};

// Turns a refusal into its sentence so a test can compare the exact words. A call that goes
// through gives back text equal to none of the expected sentences, so a missing refusal fails the
// comparison too. An exception of another type is not caught here and fails the test by itself.
std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const pc::ClockError& e) {
        return e.what();
    }
    return "";
}

// Every test starts with one weekly-paid Detroit company and one employee, Ann, and no punches.
// The helpers that write rows commit at once, so the code under test starts with no transaction
// open and the in_transaction() checks speak for that code alone.
class ClockImport : public tw::testing::EncryptedDb {
protected:
    // The base class has to run first because it provides conn_, and the company has to exist
    // before Ann because employee() stores co with her.
    void SetUp() override {
        EncryptedDb::SetUp();
        // The Detroit zone makes -05:00 the local offset of the late November punches, so a
        // punch's written date is also its local date.
        conn_.execute("INSERT INTO companies (name, tz_name, workweek_start_day, pay_frequency) "
                      "VALUES ('Acme', 'America/Detroit', 0, 'weekly')");
        // Read before the next insert, which would replace the connection's last row id.
        co = conn_.last_insert_rowid();
        conn_.commit();
        ann = employee("Ann", "Baker");
    }
    // Hired in 2020, so the hire date lies before every day the tests use. Two employees may share
    // a name, and the tests with a second Ann Baker depend on that.
    std::int64_t employee(const char* first, const char* last) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                      "hourly_rate, active, hire_date) VALUES (?, ?, ?, 'hourly', 20, 1, "
                      "'2020-01-06')",
                      {co, std::string(first), std::string(last)});
        conn_.commit();
        // A commit doesn't change the last row id, so this is still the employee just inserted.
        return conn_.last_insert_rowid();
    }
    // The time is stored exactly as given, offset included, and the kind isn't checked. Night
    // shifts and one-sided punches are built with this directly.
    void punch(std::int64_t emp, const std::string& when, const char* kind) {
        conn_.execute("INSERT INTO clock_punches (company_id, employee_id, punch_at, kind) VALUES "
                      "(?, ?, ?, ?)",
                      {co, emp, when, std::string(kind)});
        conn_.commit();
    }
    // A shift on the day from `in` to `out` (HH:MM, Detroit winter time).
    void shift(std::int64_t emp, const std::string& day, const char* in, const char* out) {
        // Both punches get the same date, so the clock-out must be later on that day; a shift over
        // midnight needs two punch() calls. Day 2026-11-24 with "08:00" becomes
        // 2026-11-24T08:00:00-05:00.
        punch(emp, day + "T" + in + ":00-05:00", "in");
        punch(emp, day + "T" + out + ":00-05:00", "out");
    }
    // Read again on each call and dereferenced without a check, so the company row must exist.
    db::Row company() { return *db::get_company(conn_, co); }
    // Imports Monday 23 to Sunday 29 November, both days included. Punches must be stored before
    // the call; ones added later need another call to be seen.
    pc::Made week(std::optional<std::int64_t> run_id = std::nullopt, Time now = LATER) {
        return pc::make_import(conn_, company(), "2026-11-23", "2026-11-29", run_id, now);
    }
    // The exceptions of the import that are neither fixed nor approved at this moment. They are
    // worked out anew on each call, so the answer follows later changes to the entries. The import
    // must exist, as the lookup is dereferenced unchecked.
    std::vector<tc::ImportException> open(std::int64_t iid) {
        const auto imp = tc::get_import(conn_, co, iid, false);
        return tc::unresolved(tc::exceptions(conn_, company(), *imp,
                                             [](std::int64_t) { return std::string("Main"); }));
    }
    // Approves what is open now and can be approved; the rest stays open. An exception that
    // appears after a later change to the entries isn't covered, so a test that edits entries
    // calls this again. With but_no_hours the "no_hours" ones stay open, to show they don't block
    // the Timesheet.
    void approve_all(std::int64_t iid, bool but_no_hours = false) {
        std::vector<std::string> keys;
        for (const auto& x : open(iid))
            if (x.approvable && !(but_no_hours && x.kind == "no_hours"))
                keys.push_back(x.key);
        if (!keys.empty())
            tc::approve(conn_, co, iid, keys, "checked");
    }
    // Refused while a blocking exception is open, so the tests that expect hours to be written
    // call approve_all() first.
    pc::OnTimesheet send(std::int64_t iid) {
        return pc::to_timesheet(conn_, company(), iid, OWNER);
    }
    // No value means the day has no Timesheet row at all, which is a different result from a row
    // with 0 hours.
    std::optional<db::Row> day(std::int64_t emp, const char* d) {
        return conn_.query_one("SELECT * FROM timesheet_days WHERE employee_id=? AND work_date=?",
                               {emp, std::string(d)});
    }
    // Writes the row straight to the table, past the Timesheet's own checks. The note 'kept' is a
    // marker: if it is still there after a send, the row was updated and not replaced as a whole.
    void typed_day(std::int64_t emp, const char* d, double worked, double vacation) {
        conn_.execute("INSERT INTO timesheet_days (company_id, employee_id, work_date, worked, "
                      "sick, vacation, note) VALUES (?, ?, ?, ?, 0, ?, 'kept')",
                      {co, emp, std::string(d), worked, vacation});
        conn_.commit();
    }
    std::int64_t co = 0, ann = 0;
};

// The employee must come from the punch and not from the name. Two Ann Bakers exist, and a lookup
// by name alone could pick the one who didn't work.
TEST_F(ClockImport, OneShiftMakesAnImportOfTwoRows) {
    const auto twin = employee("Ann", "Baker"); // the same name; only she punched
    shift(twin, "2026-11-24", "08:00", "16:30");
    const auto made = week();
    EXPECT_TRUE(made.still_in.empty());
    EXPECT_TRUE(made.warnings.empty());
    const auto imp = tc::get_import(conn_, co, made.import_id);
    ASSERT_TRUE(imp);
    // The header is the first row and each shift one row after it. In and Out keep their date and
    // offset, so a shift over midnight stays clear from its row alone.
    EXPECT_EQ(imp->rows,
              (std::vector<tc::FileRow>{{"Name", "Date", "In", "Out"},
                                        {"Ann Baker", "2026-11-24", "2026-11-24T08:00:00-05:00",
                                         "2026-11-24T16:30:00-05:00"}}));
    EXPECT_EQ(imp->source_name, "Tallyworth time clock");
    EXPECT_EQ(imp->file_name, "Tallyworth time clock 2026-11-23 to 2026-11-29");
    EXPECT_FALSE(imp->mapping_id);
    // week() was called without a run, so the import belongs to no payroll yet.
    EXPECT_FALSE(imp->run_id);
    EXPECT_EQ(imp->period_start, "2026-11-23");
    EXPECT_EQ(imp->period_end, "2026-11-29");
    EXPECT_EQ(imp->status, "review");
    const auto ents = tc::entries(conn_, made.import_id);
    ASSERT_EQ(ents.size(), 1u);
    // Row numbers start at 1 and count the header, so the first shift is row 2.
    EXPECT_EQ(ents[0].row_no, 2);
    EXPECT_EQ(ents[0].employee_id, twin); // whatever the name matching found
    EXPECT_EQ(ents[0].work_date, "2026-11-24");
    ASSERT_TRUE(ents[0].hours);
    EXPECT_DOUBLE_EQ(*ents[0].hours, 8.5); // 08:00 to 16:30
    // The import is finished when make_import returns; no transaction is left for the caller to
    // commit.
    EXPECT_FALSE(conn_.in_transaction());
}

// The same shifts of the same period checked again while their import is under review answer
// that import: nothing new is stored. Once it left review, or with other shifts, a check makes a
// new one.
TEST_F(ClockImport, TheSameShiftsAgainAnswerTheImportUnderReview) {
    // Counts afresh on each call, over the whole table, so a stored duplicate shows even if the
    // returned id looks right.
    const auto imports = [&] {
        return conn_.query_one("SELECT COUNT(*) AS n FROM time_imports")->integer("n");
    };
    shift(ann, "2026-11-24", "08:00", "16:00");
    const auto first = week();
    const auto again = week();
    EXPECT_EQ(again.import_id, first.import_id);
    EXPECT_EQ(imports(), 1);
    // A further shift changes the content, so the import under review no longer matches. The new
    // one holds the header and both shifts, three rows, and the first import stays in the table.
    shift(ann, "2026-11-25", "08:00", "12:00");
    const auto more = week();
    EXPECT_NE(more.import_id, first.import_id);
    EXPECT_EQ(imports(), 2);
    EXPECT_EQ(tc::get_import(conn_, co, more.import_id)->rows.size(), 3u);
    // Set by hand to take the import out of review without running a payroll. The shifts are
    // unchanged, so the status alone causes the third import.
    conn_.execute("UPDATE time_imports SET status = 'applied' WHERE id = ?", {more.import_id});
    conn_.commit();
    EXPECT_NE(week().import_id, more.import_id);
    EXPECT_EQ(imports(), 3);
}

// The layout has to agree with the rows make_import writes: one header row, then name, date, in
// and out. A column moved on one side alone would make the reader take the wrong cell.
TEST_F(ClockImport, TheLayoutIsFixed) {
    const auto m = pc::mapping();
    EXPECT_TRUE(m.header);
    EXPECT_EQ(m.layout, "punches");
    EXPECT_EQ(m.date_format, "ymd");
    EXPECT_EQ(m.name_format, "first_last");
    EXPECT_EQ(m.skip_rows, 0);
    // Positions count from 0 and follow the header row Name, Date, In, Out.
    EXPECT_EQ(m.column("col_name"), 0);
    EXPECT_EQ(m.column("col_date"), 1);
    EXPECT_EQ(m.column("col_in"), 2);
    EXPECT_EQ(m.column("col_out"), 3);
    // These must have no position at all. With no hours column the hours come from In and Out, and
    // with no employee number column the import can't carry one in its rows.
    for (const char* none : {"col_emp_id", "col_first", "col_last", "col_hours", "col_ot_hours"})
        EXPECT_FALSE(m.column(none)) << none;
}

// Bob's shift is first by date but Ann sorts first by name. Going through the row number shows
// that each entry still has the employee of its own row, whatever the order.
TEST_F(ClockImport, ShiftsOfManyPeopleKeepTheirEmployees) {
    const auto bob = employee("Bob", "Cole");
    shift(bob, "2026-11-23", "09:00", "17:00");
    shift(ann, "2026-11-24", "08:00", "12:00");
    shift(ann, "2026-11-25", "08:00", "12:00");
    // No payroll 77 is stored in this test; the number is only handed through to the import.
    const auto made = week(77);
    const auto imp = tc::get_import(conn_, co, made.import_id);
    EXPECT_EQ(imp->run_id, 77);
    for (const auto& e : tc::entries(conn_, made.import_id)) {
        // Row numbers count from 1 and the vector from 0, so row 2 is rows[1], the first shift
        // after the header.
        const std::string name = imp->rows[static_cast<std::size_t>(e.row_no - 1)][0];
        EXPECT_EQ(e.employee_id, name == "Bob Cole" ? bob : ann) << e.row_no;
    }
}

// A shift the file reader passes over (a name that reads as a report's total line) fails the
// whole import: none is left half made, with a shift missing from it.
TEST_F(ClockImport, AShiftThatCantBeStoredLeavesNoImport) {
    // A good shift beside the bad one, so that a half-stored import would show up as a row in the
    // counts below.
    shift(ann, "2026-11-24", "08:00", "16:00");
    // First and last name together read "Total Hours", which is what the reader takes for a total
    // line.
    shift(employee("Total", "Hours"), "2026-11-25", "08:00", "16:00");
    EXPECT_EQ(refusal([&] { week(); }),
              "The shift of Total Hours on Wed 11/25/2026 could not be stored. Check the "
              "employee's first and last name, then try again.");
    // Neither the import nor Ann's good entry may remain, and the transaction must be closed
    // although the call ended with an exception.
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM time_imports")->integer("n"), 0);
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM time_entries")->integer("n"), 0);
    EXPECT_FALSE(conn_.in_transaction());
}

TEST_F(ClockImport, NothingToImportIsRefusedAndStoresNothing) {
    EXPECT_EQ(refusal([&] { week(); }), "No punches from 2026-11-23 to 2026-11-29.");
    // Everyone still clocked in counts as nothing.
    punch(ann, "2026-11-29T20:00:00-05:00", "in");
    // 02:00 UTC is 21:00 on the 29th in Detroit, one hour after the clock-in, so Ann is still at
    // work. With LATER the same punch would count as a missed clock-out and there would be
    // something to import.
    EXPECT_EQ(refusal([&] { week(std::nullopt, utc("2026-11-30", 2)); }),
              "No punches from 2026-11-23 to 2026-11-29.");
    // Both ends count: 23 to 30 November is 8 days and 1 to 24 December is 24, so the first period
    // is 32 days, one too many. The second ends before it starts.
    for (const auto& [ps, pe] :
         {std::pair{"2026-11-23", "2026-12-24"}, std::pair{"2026-11-29", "2026-11-23"}})
        EXPECT_EQ(refusal([&] { pc::make_import(conn_, company(), ps, pe); }),
                  "The pay period must be 1 to 31 days long.");
    // Checked once at the end, for the four refusals together.
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM time_imports")->integer("n"), 0);
}

// Two kinds of shift are left out, and each needs its own sentence: one that is still going on,
// and one that started before the period. Without the sentences those hours could go unpaid
// unnoticed.
TEST_F(ClockImport, ShiftsNotInTheImportAreNamed) {
    const auto bob = employee("Bob", "Cole");
    shift(ann, "2026-11-24", "08:00", "16:00");
    // Bob worked the night from Sunday the 22nd into Monday; Ann is in again on the 29th.
    punch(bob, "2026-11-22T22:00:00-05:00", "in");
    punch(bob, "2026-11-23T06:00:00-05:00", "out");
    punch(ann, "2026-11-29T21:00:00-05:00", "in");
    // Ann has been in for four hours at this moment, well within the longest shift.
    const auto made = week(std::nullopt, utc("2026-11-30", 6)); // 01:00 in Detroit
    ASSERT_EQ(made.still_in.size(), 1u);
    EXPECT_EQ(made.still_in[0].in_at, "2026-11-29T21:00:00-05:00");
    ASSERT_EQ(made.before.size(), 1u);
    EXPECT_EQ(made.before[0].emp_id, bob);
    // The people still clocked in come first, then the shifts from before the period.
    EXPECT_EQ(
        made.warnings,
        (std::vector<std::string>{
            "Ann Baker has been clocked in since Sun 11/29/2026 21:00, so that shift is not in "
            "these hours yet; check this period again after they clock out.",
            "Bob Cole's shift from Sun 11/22/2026 22:00 to Mon 11/23/2026 06:00 started before "
            "this "
            "period, so it belongs to the period that holds Sun 11/22/2026; check that period "
            "again if it wasn't paid."}));
    // Just Ann's finished shift of the 24th is stored; the two named shifts add no entry.
    EXPECT_EQ(tc::entries(conn_, made.import_id).size(), 1u);
}

// At LATER the lone clock-in is weeks old, so it becomes a shift without an end. It is stored with
// an empty Out cell and flagged, and it blocks the Timesheet until someone settles it.
TEST_F(ClockImport, MissedOutMustBeSettledBeforeTheTimesheet) {
    punch(ann, "2026-11-24T08:00:00-05:00", "in"); // never clocked out
    const auto made = week();
    const auto imp = tc::get_import(conn_, co, made.import_id);
    // Row 1 is the first shift after the header, and column 3 is Out.
    EXPECT_EQ(imp->rows[1][3], "");
    const auto ents = tc::entries(conn_, made.import_id);
    ASSERT_EQ(ents.size(), 1u);
    EXPECT_EQ(ents[0].problem, "missed_punch");
    EXPECT_EQ(refusal([&] { send(made.import_id); }), "1 exception still needs a fix or approval.");
    // The refusal comes before any day is written.
    EXPECT_FALSE(day(ann, "2026-11-24"));
    // Left out, the row no longer stands in the way and adds nothing.
    conn_.execute("UPDATE time_entries SET excluded = 1 WHERE import_id = ?", {made.import_id});
    conn_.commit();
    const auto sent = send(made.import_id);
    EXPECT_EQ(sent.written, 0);
    EXPECT_TRUE(sent.skipped.empty());
}

// One missed clock-out for each of two people gives two exceptions, which changes both the noun
// and the verb of the sentence.
TEST_F(ClockImport, ManyOpenExceptionsArePlural) {
    const auto bob = employee("Bob", "Cole");
    punch(ann, "2026-11-24T08:00:00-05:00", "in");
    punch(bob, "2026-11-24T08:00:00-05:00", "in");
    const auto made = week();
    EXPECT_EQ(refusal([&] { send(made.import_id); }), "2 exceptions still need a fix or approval.");
}

TEST_F(ClockImport, HoursGoOnTheTimesheetDayByDay) {
    const auto bob = employee("Bob", "Cole"); // no hours: "No hours" doesn't stand in the way
    // Two shifts of one day: 4.5 + 3.25 = 7.75.
    shift(ann, "2026-11-24", "07:00", "11:30");
    // The worked hours of a day are the sum of its shifts, so the break from 11:30 to 13:00 isn't
    // counted.
    shift(ann, "2026-11-24", "13:00", "16:15");
    // A night shift counts whole on the day it started.
    punch(ann, "2026-11-25T22:00:00-05:00", "in");
    punch(ann, "2026-11-26T06:00:00-05:00", "out");
    typed_day(ann, "2026-11-24", 2, 1.5); // worked replaced; vacation and note stay
    typed_day(ann, "2026-11-27", 6, 0);   // a day without clock hours is left alone
    const auto made = week();
    // Leaves Bob's "No hours" open on purpose; the send below has to go through with it still
    // there.
    approve_all(made.import_id, true);
    ASSERT_EQ(open(made.import_id).size(), 1u);
    EXPECT_EQ(open(made.import_id)[0].kind, "no_hours");
    EXPECT_EQ(open(made.import_id)[0].employee_id, bob);

    const auto sent = send(made.import_id);
    // Counts days, not shifts: three shifts fall on two days, the 24th and the 25th.
    EXPECT_EQ(sent.written, 2);
    EXPECT_TRUE(sent.skipped.empty());
    auto d = day(ann, "2026-11-24");
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(d->real("worked"), 7.75);
    EXPECT_DOUBLE_EQ(d->real("vacation"), 1.5);
    EXPECT_EQ(d->text("note"), "kept");
    EXPECT_DOUBLE_EQ(day(ann, "2026-11-25")->real("worked"), 8.0); // 22:00 to 06:00
    // The night shift ended on this day but gives it no hours, so no row is made.
    EXPECT_FALSE(day(ann, "2026-11-26"));
    EXPECT_DOUBLE_EQ(day(ann, "2026-11-27")->real("worked"), 6.0);
    // The first and last day written. The 27th isn't part of the range because its typed hours
    // were left alone.
    ASSERT_TRUE(sent.days);
    EXPECT_EQ(sent.days->first, tw::dates::parse_date("2026-11-24"));
    EXPECT_EQ(sent.days->second, tw::dates::parse_date("2026-11-25"));
    // The import stays under review; sent again, the same hours and the same count.
    EXPECT_EQ(tc::get_import(conn_, co, made.import_id, false)->status, "review");
    // Worked hours are set and not added to, so a second send gives 7.75 again and not 15.5.
    const auto again = send(made.import_id);
    EXPECT_EQ(again.written, 2);
    EXPECT_DOUBLE_EQ(day(ann, "2026-11-24")->real("worked"), 7.75);
    EXPECT_FALSE(conn_.in_transaction());
}

// Two shifts starting on one day, 12.5 hours each: 25 hours. 24 fit; the sentence says so.
TEST_F(ClockImport, MoreThanADayHoldsIsSavedAtTwentyFourAndSaidSo) {
    // This shift's clock-out and the next clock-in are both at 12:30. The clock-out is stored
    // first and must be paired first; the other way round, the first shift would have 0 hours and
    // the 01:00 clock-out would stand alone.
    shift(ann, "2026-11-24", "00:00", "12:30");
    punch(ann, "2026-11-24T12:30:00-05:00", "in");
    punch(ann, "2026-11-25T01:00:00-05:00", "out");
    const auto made = week();
    approve_all(made.import_id);
    const auto sent = send(made.import_id);
    // The shortened day counts as written and also gets a sentence, so an entry in skipped doesn't
    // always mean that nothing was saved.
    EXPECT_EQ(sent.written, 1);
    EXPECT_DOUBLE_EQ(day(ann, "2026-11-24")->real("worked"), 24.0);
    EXPECT_EQ(sent.skipped, (std::vector<std::string>{
                                "Ann Baker: 25.00 hours on Tue 11/24/2026; only 24 fit on one day, "
                                "type the rest on the next day."}));
}

// A refused day must not stop the others: of three days two are refused, each for its own reason,
// and the third is still written.
TEST_F(ClockImport, DaysTheTimesheetRefusesAreSkippedWithItsSentence) {
    // 20 hours on a day that already holds 6 vacation hours.
    shift(ann, "2026-11-24", "02:00", "22:00");
    // The 20 hours alone fit in a day, so the limit of 24 doesn't shorten them. With the 6
    // vacation hours they make 26, and the Timesheet refuses the day.
    typed_day(ann, "2026-11-24", 1, 6);
    // A day a finished payroll already paid.
    shift(ann, "2026-11-23", "08:00", "16:00");
    // The finished payroll ends on the 23rd, so it shares just that one day with the tested week.
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (?, '2026-11-16', '2026-11-23', '2026-11-27', "
                  "'final', 'regular')",
                  {co});
    // Taken before the pay line is inserted, which would replace the last row id.
    const auto paid = conn_.last_insert_rowid();
    // The pay line is what ties Ann to that payroll.
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {paid, ann});
    conn_.commit();
    shift(ann, "2026-11-25", "08:00", "16:00"); // and a day that goes in
    const auto made = week();
    approve_all(made.import_id);
    const auto sent = send(made.import_id);
    EXPECT_EQ(sent.written, 1);
    // In order of date: the paid 23rd, then the 24th.
    EXPECT_EQ(
        sent.skipped,
        (std::vector<std::string>{
            "Ann Baker was already paid for Mon 11/23/2026 in payroll #" + std::to_string(paid) +
                ", so that day can't be changed here. Use the Corrections page to fix a "
                "paycheck.",
            "More than 24 hours in one day (Tue 11/24/2026)."}));
    // A refused day keeps its whole old row, worked hours included; nothing of the 20 hours is
    // saved.
    const auto kept = day(ann, "2026-11-24");
    EXPECT_DOUBLE_EQ(kept->real("worked"), 1.0);
    EXPECT_DOUBLE_EQ(kept->real("vacation"), 6.0);
    EXPECT_FALSE(day(ann, "2026-11-23"));
    EXPECT_DOUBLE_EQ(day(ann, "2026-11-25")->real("worked"), 8.0);
}

// Four equal days, three of them spoiled in different ways: left out, left out with no employee,
// and without hours. The plain fourth day shows that the rest still goes through.
TEST_F(ClockImport, OnlyCountedEntriesAddHours) {
    shift(ann, "2026-11-24", "08:00", "12:00");
    shift(ann, "2026-11-25", "08:00", "12:00");
    shift(ann, "2026-11-26", "08:00", "12:00");
    shift(ann, "2026-11-27", "08:00", "12:00");
    const auto made = week();
    approve_all(made.import_id);
    const auto iid = made.import_id;
    conn_.execute("UPDATE time_entries SET excluded = 1 WHERE import_id = ? AND work_date = "
                  "'2026-11-24'",
                  {iid});
    conn_.execute("UPDATE time_entries SET employee_id = NULL, excluded = 1 WHERE import_id = ? "
                  "AND work_date = '2026-11-25'",
                  {iid});
    conn_.execute("UPDATE time_entries SET hours = NULL WHERE import_id = ? AND work_date = "
                  "'2026-11-26'",
                  {iid});
    conn_.commit();
    // Clearing the hours can open an exception that wasn't there at the first approval, so the
    // approval is repeated on the changed entries.
    approve_all(iid);
    const auto sent = send(iid);
    EXPECT_EQ(sent.written, 1);
    EXPECT_FALSE(day(ann, "2026-11-24"));
    EXPECT_FALSE(day(ann, "2026-11-25"));
    EXPECT_FALSE(day(ann, "2026-11-26"));
    EXPECT_DOUBLE_EQ(day(ann, "2026-11-27")->real("worked"), 4.0);
}

// Hours already in a payroll never go on the Timesheet too: the Timesheet would then pay them a
// second time, or overwrite the clock's overtime.
TEST_F(ClockImport, AnImportInAPayrollIsRefused) {
    shift(ann, "2026-11-24", "08:00", "16:00");
    const auto made = week();
    approve_all(made.import_id);
    // Set directly, without running a payroll. The number 41 comes back in the sentence.
    conn_.execute("UPDATE time_imports SET status = 'applied', run_id = 41 WHERE id = ?",
                  {made.import_id});
    conn_.commit();
    EXPECT_EQ(refusal([&] { send(made.import_id); }), "These hours are already in payroll #41.");
    // Changes the status alone; run_id stays 41, and the refusal still names that payroll.
    conn_.execute("UPDATE time_imports SET status = 'superseded' WHERE id = ?", {made.import_id});
    conn_.commit();
    EXPECT_EQ(refusal([&] { send(made.import_id); }), "These hours are already in payroll #41.");
    EXPECT_FALSE(day(ann, "2026-11-24"));
    // This test makes one import, so an id 50 higher belongs to none.
    EXPECT_EQ(refusal([&] { send(made.import_id + 50); }), "That import is no longer here.");
}

// The drafts the days reach are named for the caller to bring up to date.
TEST_F(ClockImport, DraftsOfTheDaysAreNamed) {
    // The draft of 23 to 29 November holds the written day. The draft of the following week is
    // there to show that it isn't named.
    shift(ann, "2026-11-24", "08:00", "16:00");
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, '2026-11-23', '2026-11-29', '2026-12-04', 'draft')",
                  {co});
    // Read before the second draft is inserted, or it would be that one's id.
    const auto draft = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, '2026-11-30', '2026-12-06', '2026-12-11', 'draft')",
                  {co});
    conn_.commit();
    const auto made = week();
    approve_all(made.import_id);
    const auto sent = send(made.import_id);
    EXPECT_EQ(sent.drafts, (std::vector<std::int64_t>{draft}));
}

} // namespace

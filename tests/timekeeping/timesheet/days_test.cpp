// Timesheet days: the company workweek, who is on the sheet, typed hours, saving, locking by
// finished payrolls, clearing and filling in usual hours.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/errors.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

namespace tw::timesheet {
namespace {

using dates::parse_date;

// An engaged optional holding a default SignedIn, which is not the same as an empty optional. The
// tests that pass it are not stopped by the location check that stops the supervisor sam.
const std::optional<users::SignedIn> OWNER = users::SignedIn{};

// Turns a UserError into its message so that a test can compare the exact wording. Another
// exception type, such as the std::logic_error of a missing transaction, passes through and fails
// the test.
std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const UserError& e) {
        return e.what();
    }
    // Reached when f returned normally, so an empty result means that nothing was refused.
    return "";
}

// Gives the tests one company with Monday workweeks and one employee, Pat, who works at North. The
// helpers write through conn_, and save() goes through the same write transaction that callers of
// save_day must open.
class TimesheetDays : public testing::EncryptedDb {
protected:
    std::int64_t co_ = 0, pat_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, workweek_start_day) VALUES ('Acme', 0)");
        // Read straight after the insert, because employee() makes inserts of its own that would
        // replace the last row id.
        co_ = conn_.last_insert_rowid();
        pat_ = employee("Pat", "Lee", "hire_date='2026-01-05', location='North'");
        conn_.commit();
    }
    // Adds someone scheduled 8 hours on Monday to Friday, days being numbered from Monday as 0.
    // The text in `set` goes into the SQL as it stands, so pass literal assignments. Nothing is
    // committed here; that is left to the caller.
    std::int64_t employee(const std::string& first, const std::string& last,
                          const std::string& set = "") {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, "
                      "scheduled_hours_day, work_days) VALUES (?, ?, ?, 8, '0,1,2,3,4')",
                      {co_, first, last});
        const auto id = conn_.last_insert_rowid();
        // An empty `set` would leave an UPDATE with no assignments, which is not valid SQL.
        if (!set.empty())
            conn_.execute("UPDATE employees SET " + set + " WHERE id=?", {id});
        return id;
    }
    // Read afresh on each call, so a test that has just updated the companies row passes the new
    // settings on. The row must exist, since the result is dereferenced.
    db::Row company() { return *db::get_company(conn_, co_); }
    db::Row emp(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM employees WHERE id=?", {id});
    }
    // A payroll over the period that paid `paid` (a pay line each).
    std::int64_t payroll(const std::string& status, const std::string& type, const char* start,
                         const char* end, std::vector<std::int64_t> paid) {
        // `end` is bound twice because the pay date is simply the last day of the period. Status
        // and type are bound in the opposite order to the one a glance at the dates suggests:
        // after them.
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                      {co_, start, end, end, status, type});
        const auto id = conn_.last_insert_rowid();
        for (auto e : paid)
            conn_.execute("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {id, e});
        conn_.commit();
        return id;
    }
    // Saves one day the way a caller must: save_day runs inside a write transaction and sees the
    // company as it is at that moment. A refusal leaves as a UserError through
    // in_write_transaction, and the tests then find the table unchanged.
    Saved save(std::int64_t e, const char* day, Typed t,
               const std::optional<users::SignedIn>& who = OWNER) {
        return db::in_write_transaction(conn_, [&](db::Transaction&) {
            return save_day(conn_, company(), who, e, parse_date(day), t);
        });
    }
    // An empty optional means that the day has no row, which is different from a row holding
    // zeros.
    std::optional<db::Row> stored(std::int64_t e, const char* day) {
        return conn_.query_one("SELECT * FROM timesheet_days WHERE employee_id=? AND work_date=?",
                               {e, day});
    }
    // Counts the rows of the whole table, for whichever employee, so a stray write for someone
    // else shows up too.
    int rows() {
        return static_cast<int>(
            conn_.query_one("SELECT COUNT(*) AS n FROM timesheet_days")->integer("n"));
    }
};

TEST_F(TimesheetDays, TheWorkweekStartsOnTheCompanysDay) {
    // Wednesday 2026-03-04.
    struct Case {
        // A db::Value rather than an integer, so that the column can also be given NULL or text.
        // Those two cases fall back to Monday, the same as 0.
        db::Value start_day;
        const char* first;
    } cases[] = {{std::int64_t{6}, "2026-03-01"}, {std::int64_t{3}, "2026-02-26"},
                 {std::int64_t{2}, "2026-03-04"}, {std::monostate{}, "2026-03-02"},
                 {std::string(""), "2026-03-02"}, {std::int64_t{0}, "2026-03-02"}};
    for (const auto& c : cases) {
        conn_.execute("UPDATE companies SET workweek_start_day=? WHERE id=?", {c.start_day, co_});
        // The week is the one containing the date, so it can begin before it. With start day 3
        // (Thursday), Wednesday 2026-03-04 is the last day of the week that began on 2026-02-26;
        // with 2 it is the first day of its own.
        const auto week = week_days(company(), parse_date("2026-03-04"));
        EXPECT_EQ(dates::iso(week.front()), c.first) << c.first;
        // Six days between first and last makes seven days, both ends included.
        EXPECT_EQ(week.back() - week.front(), std::chrono::days{6});
        // The first day of a workweek is its own start.
        EXPECT_EQ(dates::iso(week_start(company(), week.front())), c.first);
    }
}

// The sheet is for 2026-03-02 to 2026-03-08, and one day of employment inside it is enough. Ann,
// whose last day is the Monday, stays, while Flo, who left the day before, does not. A missing
// hire date does not keep Cy off, but exempt salary and an inactive record do keep people off.
TEST_F(TimesheetDays, WhoIsOnTheSheet) {
    const auto left_on_first = employee("Ann", "Able", "term_date='2026-03-02'");
    employee("Ben", "Best", "hire_date='2026-03-09'"); // hired the day after the week
    const auto no_hire = employee("Cy", "Cole", "hire_date=NULL");
    employee("Di", "Dunn", "pay_type='salary_exempt'");
    employee("Ed", "Eve", "active=0");
    employee("Flo", "Fay", "term_date='2026-03-01'");
    std::vector<std::int64_t> ids;
    for (const auto& e :
         employees_for(conn_, company(), parse_date("2026-03-02"), parse_date("2026-03-08")))
        ids.push_back(e.integer("id"));
    // The order follows the names and not the ids: Pat was inserted first and comes last.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{left_on_first, no_hire, pat_}));
}

// Accepted hours are rounded to hundredths from the binary value. 8.125 and 8.375 are exact ties
// and go to the even digit, 8.12 and 8.38, while 2.675 is stored slightly low and gives 2.67. The
// range is checked before rounding, so 24.004 is refused although it would round to 24. An empty
// box counts as 0, but a box of spaces is refused.
TEST_F(TimesheetDays, TypedHours) {
    struct Case {
        const char* typed;
        double hours;
        const char* refused;
    } cases[] = {
        {"7.5", 7.5, ""},
        {"  7.5 ", 7.5, ""},
        {"", 0, ""},
        {"8.125", 8.12, ""},
        {"8.375", 8.38, ""},
        {"2.675", 2.67, ""},
        {"0.005", 0.01, ""},
        {"24", 24, ""},
        {"+8", 8, ""},
        {"24.004", 0, "Type hours from 0 to 24 for one day."},
        {"-0.001", 0, "Type hours from 0 to 24 for one day."},
        {"-0.5", 0, "Type hours from 0 to 24 for one day."},
        {"nan", 0, "Type hours as a number, like 7.5."},
        {"inf", 0, "Type hours as a number, like 7.5."},
        {"1e1", 0, "Type hours as a number, like 7.5."},
        {"1_0", 0, "Type hours as a number, like 7.5."},
        {"1,5", 0, "Type hours with a decimal point, like 7.5."},
        {"1,234", 0, "Type hours with a decimal point, like 7.5."},
        {"   ", 0, "Type hours as a number, like 7.5."},
        {"7.5h", 0, "Type hours as a number, like 7.5."},
    };
    for (const auto& c : cases) {
        // Starts at a value that is not valid hours, so a case refused by mistake also fails the
        // comparison of hours below.
        double got = -1;
        EXPECT_EQ(refusal([&] { got = read_hours(c.typed); }), c.refused) << c.typed;
        // Tests the first character of the expected message: with no message expected, the hours
        // must match.
        if (!*c.refused) {
            EXPECT_DOUBLE_EQ(got, c.hours) << c.typed;
        }
    }
}

TEST_F(TimesheetDays, SavingKeepsTheRowAndWhatWasNotTyped) {
    // The three boxes are worked, sick and vacation. `{}` means the box was not typed and keeps
    // what is stored, whereas an empty string means it was emptied and counts as 0.
    save(pat_, "2026-03-02", {"8", {}, {}});
    const auto first = stored(pat_, "2026-03-02");
    ASSERT_TRUE(first);
    // The note is set by SQL because the typed boxes have no place for it. It serves as a marker
    // that would be lost if a save replaced the row.
    conn_.execute("UPDATE timesheet_days SET note='left early' WHERE id=?", {first->integer("id")});
    conn_.commit();
    // Sick hours alone keep the hours worked; the row keeps its id and note.
    const Saved s = save(pat_, "2026-03-02", {{}, "1.5", {}});
    EXPECT_EQ(s.worked, 8);
    EXPECT_EQ(s.sick, 1.5);
    auto again = stored(pat_, "2026-03-02");
    // The same id shows that the row was updated in place and not deleted and inserted again.
    EXPECT_EQ(again->integer("id"), first->integer("id"));
    EXPECT_EQ(again->text("note"), "left early");
    EXPECT_EQ(again->real("worked"), 8);
    // Every box emptied removes the day; zeros on a day without a row write nothing.
    save(pat_, "2026-03-02", {"", "0", ""});
    EXPECT_FALSE(stored(pat_, "2026-03-02"));
    const Saved z = save(pat_, "2026-03-03", {"0", "0", "0"});
    EXPECT_EQ(z.worked + z.sick + z.vacation, 0);
    EXPECT_EQ(rows(), 0);
    // A save outside the employment dates is still a save: only typing is checked.
    conn_.execute("UPDATE employees SET active=0 WHERE id=?", {pat_});
    conn_.commit();
    // This date is before Pat's hire date of 2026-01-05, and Pat is inactive by now.
    save(pat_, "2025-12-01", {"4", {}, {}});
    EXPECT_TRUE(stored(pat_, "2025-12-01"));
}

TEST_F(TimesheetDays, ADayHoldsAtMostTwentyFourHoursCountedInHundredths) {
    // These decimals have no exact binary form, so a plain sum of doubles could miss 24 by a tiny
    // amount. In hundredths it is 1 + 1601 + 798 = 2400, exactly the limit, and the day is
    // accepted.
    const Saved s = save(pat_, "2026-03-02", {"0.01", "16.01", "7.98"});
    EXPECT_DOUBLE_EQ(s.worked + s.sick + s.vacation, 24.0);
    EXPECT_EQ(refusal([&] {
                  // One hundredth too many: 16 + 8.01 = 24.01.
                  save(pat_, "2026-03-03", {"16", "8.01", {}});
              }),
              "More than 24 hours in one day (Tue 03/03/2026).");
    // The stored 16.01 sick hours count against a new worked value.
    EXPECT_EQ(refusal([&] {
                  // Together with the stored sick and vacation hours this makes 0.02 + 16.01 +
                  // 7.98 = 24.01.
                  save(pat_, "2026-03-02", {"0.02", {}, {}});
              }),
              "More than 24 hours in one day (Mon 03/02/2026).");
    // The refused save left the earlier value in place.
    EXPECT_EQ(stored(pat_, "2026-03-02")->real("worked"), 0.01);
}

// Several cases break two rules at once to pin down which message wins. On the paid day, sam hears
// about the location and not the payroll, and the owner typing 25 hears about the payroll and not
// the range. The range of one box comes before the total of the day.
TEST_F(TimesheetDays, RefusalsComeInOrderAndWriteNothing) {
    conn_.execute("INSERT INTO companies (name) VALUES ('Other')");
    const auto other_co = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Oz', "
                  "'Out')",
                  {other_co});
    const auto outsider = conn_.last_insert_rowid();
    // The location limit is in this app_users row. Sam has South and Pat works at North, so the
    // two do not match.
    conn_.execute("INSERT INTO app_users (username, role, locations) VALUES ('sam', "
                  "'supervisor', 'South')");
    conn_.commit();
    const std::optional<users::SignedIn> sam = users::SignedIn{"sam", "supervisor"};
    const auto run = payroll("final", "regular", "2026-03-02", "2026-03-08", {pat_});
    const std::string paid = "Pat Lee was already paid for Mon 03/02/2026 in payroll #" +
                             std::to_string(run) +
                             ", so that day can't be changed here. Use the Corrections page to fix "
                             "a paycheck.";
    // This run has no pay lines, because it has not finished paying anyone. Pat's row in
    // run_inputs, added next, is what ties Pat to it and makes 2026-03-17 unavailable for the
    // moment.
    const auto busy = payroll("finalizing", "regular", "2026-03-16", "2026-03-22", {});
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {busy, pat_});
    conn_.commit();
    struct Case {
        std::int64_t emp;
        const char* day;
        // A reference, so what it names must outlive the table. OWNER and sam both do.
        const std::optional<users::SignedIn>& who;
        Typed typed;
        std::string refused;
    } cases[] = {
        {outsider, "2026-03-02", OWNER, {"8", {}, {}}, "That employee isn't in this company."},
        {pat_,
         "2026-03-02",
         sam,
         {"8", {}, {}},
         "That employee isn't at your location, so you can't change their time."},
        {pat_, "2026-03-02", OWNER, {"25", {}, {}}, paid},
        {pat_, "2026-03-09", OWNER, {"25", {}, {}}, "Type hours from 0 to 24 for one day."},
        {pat_,
         "2026-03-09",
         OWNER,
         {"12", "12.5", {}},
         "More than 24 hours in one day (Mon 03/09/2026)."},
        {pat_,
         "2026-03-17",
         OWNER,
         {"8", {}, {}},
         "Payroll #" + std::to_string(busy) +
             " is being finalized right now, so Pat Lee's hours for Tue 03/17/2026 can't be "
             "changed. Try again in a moment."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { save(c.emp, c.day, c.typed, c.who); }), c.refused) << c.day;
    // Counted once after the loop, so it covers the refusals of the whole table.
    EXPECT_EQ(rows(), 0);
}

// Five payrolls with a pay line for Pat cover the same week, and none of them locks it: void,
// bonus, draft, finalizing and imported. The finalizing one has no run_inputs row here, unlike the
// one in the test of refusals.
TEST_F(TimesheetDays, OnlyAFinishedRegularPayrollThatPaidTheEmployeeLocksADay) {
    const auto kim = employee("Kim", "Ko");
    conn_.commit();
    payroll("void", "regular", "2026-03-02", "2026-03-08", {pat_});
    payroll("final", "bonus", "2026-03-02", "2026-03-08", {pat_});
    payroll("draft", "regular", "2026-03-02", "2026-03-08", {pat_});
    payroll("finalizing", "regular", "2026-03-02", "2026-03-08", {pat_});
    payroll("final", "imported", "2026-03-02", "2026-03-08", {pat_});
    // Covers Pat's days as well but pays Kim alone, so the lock has to be looked up by employee
    // and not by period.
    const auto kim_run = payroll("final", "regular", "2026-03-02", "2026-03-08", {kim});
    EXPECT_NO_THROW(save(pat_, "2026-03-03", {"8", {}, {}}));
    EXPECT_NE(refusal([&] { save(kim, "2026-03-03", {"8", {}, {}}); }), "");
    // An old payroll whose type was stored empty is a regular one.
    const auto old = payroll("final", "", "2026-02-23", "2026-03-01", {pat_});
    // A period running past the range locks only the days inside it.
    const auto locked = paid_days(conn_, co_, parse_date("2026-02-28"), parse_date("2026-03-03"));
    // The result maps employee and day to the payroll that locks it. The range of 2026-02-28 to
    // 2026-03-03 cuts both periods: the last two days of the older one and the first two days of
    // Kim's are left.
    EXPECT_EQ(locked, (PaidDays{{{pat_, "2026-02-28"}, old},
                                {{pat_, "2026-03-01"}, old},
                                {{kim, "2026-03-02"}, kim_run},
                                {{kim, "2026-03-03"}, kim_run}}));
    // A range whose end is before its start gives an empty result and not an error.
    EXPECT_TRUE(paid_days(conn_, co_, parse_date("2026-03-03"), parse_date("2026-03-02")).empty());
}

TEST_F(TimesheetDays, ClearingLeavesLockedDays) {
    // The days are saved before the payroll exists. Afterwards the first two would be locked and
    // these saves refused.
    for (const char* d : {"2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06"})
        save(pat_, d, {"8", {}, {}});
    // Ends in the middle of the week being cleared, so it locks 2026-03-02 and 2026-03-03 and
    // leaves the other three days open.
    payroll("final", "regular", "2026-02-23", "2026-03-03", {pat_});
    auto cleared = [&](const std::optional<users::SignedIn>& who) {
        return db::in_write_transaction(conn_, [&](db::Transaction&) {
            return clear(conn_, company(), who, pat_, parse_date("2026-03-02"),
                         parse_date("2026-03-08"));
        });
    };
    conn_.execute("INSERT INTO app_users (username, role, locations) VALUES ('sam', "
                  "'supervisor', 'South')");
    conn_.commit();
    EXPECT_EQ(refusal([&] {
                  cleared(users::SignedIn{"sam", "supervisor"});
              }),
              "That employee isn't at your location, so you can't change their time.");
    // The location is checked before anything is removed, so the five days are still there.
    EXPECT_EQ(rows(), 5);
    // The result is the number of days removed: 5 saved less 2 locked. Locked days are passed over
    // without a refusal, unlike in save_day.
    EXPECT_EQ(cleared(OWNER), 3);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(cleared(OWNER), 0);
}

TEST_F(TimesheetDays, FillingUsualHoursLeavesEveryDayThatIsNotAnEmptyPaidWorkday) {
    // Monday to Friday 8 hours but Thursday variable and Friday off on the saved week; Saturday
    // set hours although work_days leaves it out.
    conn_.execute("UPDATE employees SET week_schedule=? WHERE id=?",
                  {R"({"mon": {"hours": 8, "kind": "fixed"}, "tue": {"hours": 8, "kind": "fixed"},
                      "wed": {"hours": 7.5, "kind": "fixed"}, "thu": {"kind": "variable"},
                      "fri": {"kind": "off"}, "sat": {"hours": 4, "kind": "fixed"},
                      "sun": {"kind": "off"}})",
                   pat_});
    conn_.commit();
    // Any stored hours make a day non-empty. Filling in 8 worked hours here would pay Tuesday
    // twice, once as sick time and once as work.
    save(pat_, "2026-03-10", {{}, "8", {}}); // Tuesday: sick hours only
    std::vector<dates::Date> week;
    for (int i = 0; i < 7; ++i)
        week.push_back(parse_date("2026-03-09") + std::chrono::days{i});
    const auto fill = db::in_write_transaction(conn_, [&](db::Transaction&) {
        // The employee row is read after the schedule was changed, since fill_usual takes its
        // schedule from the row it is given.
        return fill_usual(conn_, company(), OWNER, emp(pat_), week);
    });
    std::vector<std::string> filled;
    for (auto d : fill.filled)
        filled.push_back(dates::iso(d));
    // Monday, Wednesday and Saturday. Tuesday has sick hours, Thursday is variable and so has no
    // usual hours, and Friday and Sunday are off.
    EXPECT_EQ(filled, (std::vector<std::string>{"2026-03-09", "2026-03-11", "2026-03-14"}));
    EXPECT_EQ(stored(pat_, "2026-03-11")->real("worked"), 7.5);
    EXPECT_EQ(stored(pat_, "2026-03-10")->real("worked"), 0);
    // Days that already have hours and days without set hours are skipped without a word. The list
    // is for workdays held back for a reason worth telling, as in the next test.
    EXPECT_TRUE(fill.passed.empty());
    // A second fill finds nothing to fill.
    const auto again = db::in_write_transaction(conn_, [&](db::Transaction&) {
        return fill_usual(conn_, company(), OWNER, emp(pat_), week);
    });
    EXPECT_TRUE(again.filled.empty());
}

TEST_F(TimesheetDays, FillingNeverPaysADayOffTwiceOrADayOutsideTheJob) {
    // Monday to Friday, 8 hours a day from the older columns.
    conn_.execute("UPDATE employees SET hire_date='2026-03-10', term_date='2026-03-12' WHERE id=?",
                  {pat_});
    // Vic has no hire date, so the limits on employment dates do not apply and time off decides
    // alone.
    const auto vic = employee("Vic", "Vale");
    // Two requests in one insert: approved for the 10th and 11th, pending for the 12th. Only the
    // approved one holds days back; the 12th is filled.
    conn_.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                  "end_date, amount, status) VALUES (?, ?, 'vacation', '2026-03-10', "
                  "'2026-03-11', 16, 'approved'), (?, ?, 'vacation', '2026-03-12', '2026-03-12', "
                  "8, 'pending')",
                  {co_, vic, co_, vic});
    conn_.commit();
    std::vector<dates::Date> week;
    for (int i = 0; i < 7; ++i)
        week.push_back(parse_date("2026-03-09") + std::chrono::days{i});
    auto fill = [&](std::int64_t e) {
        return db::in_write_transaction(conn_, [&](db::Transaction&) {
            return fill_usual(conn_, company(), OWNER, emp(e), week);
        });
    };
    // Puts a fill on one line: first the days filled, then the days passed over with their
    // reasons. substr(8) keeps the day of the month from an ISO date, so 2026-03-09 becomes 09.
    auto text = [](const Fill& f) {
        std::string out;
        for (auto d : f.filled)
            out += dates::iso(d).substr(8) + " ";
        for (const auto& p : f.passed)
            out += dates::iso(p.day).substr(8) + ":" + p.why + " ";
        return out;
    };
    // The 9th comes after the 12th because passed days follow filled ones. The 14th and 15th are a
    // weekend and appear in neither list.
    EXPECT_EQ(text(fill(pat_)), "10 11 12 09:before their hire date 13:after their last day ");
    EXPECT_EQ(text(fill(vic)), "09 12 13 10:approved time off 11:approved time off ");

    // Independence Day 2026 is a Saturday, observed on Friday 07-03: the holiday row pays it.
    conn_.execute("INSERT INTO company_holidays (company_id, hkey, paid) VALUES (?, "
                  "'independence', 1)",
                  {co_});
    conn_.commit();
    // The lambda captured this vector by reference, so refilling it changes the week that later
    // calls fill.
    week.clear();
    for (int i = 0; i < 7; ++i)
        week.push_back(parse_date("2026-06-29") + std::chrono::days{i});
    EXPECT_EQ(text(fill(vic)), "29 30 01 02 03:Independence Day ");

    // Someone the payroll doesn't pay for the day off is told so, and why.
    conn_.execute("UPDATE companies SET hol_waiting_days=90 WHERE id=?", {co_});
    // Ninety days after 2026-05-01 is 2026-07-30, so the holiday on 2026-07-03 falls inside the
    // waiting period.
    const auto new_hire = employee("Nia", "New", "hire_date='2026-05-01'");
    conn_.commit();
    // The holiday stays unfilled even though the payroll won't pay it. The longer reason tells the
    // user that the day needs a decision.
    EXPECT_EQ(text(fill(new_hire)),
              "29 30 01 02 03:Independence Day, not paid on the payroll: In the 90-day waiting "
              "period for new hires (eligible from Thu 07/30/2026) ");
    // The four workdays were filled above, so just the holiday is left to report. Without a hire
    // date the waiting period adds nothing to Vic's reason.
    EXPECT_EQ(text(fill(vic)), "03:Independence Day ");
}

TEST_F(TimesheetDays, FillingStopsAtARefusedDay) {
    // 60 hours over two workdays: 30 a day, more than a day holds.
    conn_.execute("UPDATE employees SET scheduled_hours_day=NULL, scheduled_hours_week=60, "
                  "scheduled_days_week=2, work_days='0,1' WHERE id=?",
                  {pat_});
    conn_.commit();
    EXPECT_EQ(refusal([&] {
                  // Both days share one transaction. Usual hours meet the same limit as typed
                  // ones, so the 30 hours are refused with the message for typing.
                  db::in_write_transaction(conn_, [&](db::Transaction&) {
                      return fill_usual(conn_, company(), OWNER, emp(pat_),
                                        {parse_date("2026-03-09"), parse_date("2026-03-10")});
                  });
              }),
              "Type hours from 0 to 24 for one day.");
    EXPECT_EQ(rows(), 0);
}

TEST_F(TimesheetDays, WritesNeedTheCallersWriteTransaction) {
    // Called directly, without the save() helper and its transaction. The std::logic_error marks a
    // mistake in the calling code, as opposed to the UserError whose text is meant for the user.
    EXPECT_THROW(save_day(conn_, company(), OWNER, pat_, parse_date("2026-03-02"), {"8", {}, {}}),
                 std::logic_error);
    EXPECT_THROW(
        clear(conn_, company(), OWNER, pat_, parse_date("2026-03-02"), parse_date("2026-03-08")),
        std::logic_error);
    EXPECT_EQ(rows(), 0);
}

TEST_F(TimesheetDays, TwoSavesOfOneDayAtOnceLeaveOneRow) {
    // A second connection to the same database file, because SQLite makes writers wait for each
    // other between connections, not within one.
    auto other = db::connect(db_path_, testing::TEST_DB_KEY);
    tw::testing::TestThread first([&] {
        db::Transaction tx(other);
        save_day(other, *db::get_company(other, co_), OWNER, pat_, parse_date("2026-03-02"),
                 {"6", {}, {}});
        // Keeps the transaction open after the write, so the save on the main thread arrives while
        // the row is written but not yet committed.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        tx.commit();
    });
    // Gives the thread time to take the write lock first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Types sick hours alone. The stored row must be read after the lock is obtained; a read taken
    // earlier would miss the 6 hours and try to add a second row.
    save(pat_, "2026-03-02", {{}, "2", {}});
    // The thread uses `other`, so it must have ended before that connection is closed below.
    first.join();
    EXPECT_EQ(rows(), 1);
    // The later save waited for the earlier one and kept its hours worked.
    EXPECT_EQ(stored(pat_, "2026-03-02")->real("worked"), 6);
    EXPECT_EQ(stored(pat_, "2026-03-02")->real("sick"), 2);
    other.close();
}

} // namespace
} // namespace tw::timesheet

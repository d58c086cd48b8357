/*
 * Checks how sick and vacation hours are weighed against holiday hours in a pay period, so that
 * one scheduled day isn't paid twice. The first tests pass hand-built facts to the calculation and
 * compare the figures, the block flag and the full message. The later ones fill a test database
 * and call the versions that read payroll, employee and pay line rows, along with the queries for
 * holiday names and earlier vacation grants. The last test covers the refusal given when an
 * employee's daily hours are uneven. Expected messages are compared word for word, so a change of
 * wording in the engine must be repeated here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/leave/holiday_overlap.hpp"
#include "rows.hpp"
#include "support/test_db.hpp"

namespace en = tw::engine;
using tw::dates::parse_date;
using Names = std::vector<std::string>;

namespace {

// Starts with a space because it is appended to a finished sentence. The 32 is fixed text, so it
// suits just the cases whose room is 32; those with room 0 or 24 spell out the whole message.
const char* const LOWER = " Lower the sick/vacation hours to 32, or tick 'Pay sick or vacation "
                          "over a holiday anyway' on this "
                          "line if the employee is really owed both.";
const char* const ANYWAY =
    " Paid anyway: 'Pay sick or vacation over a holiday anyway' is ticked on this line.";

tw::schedule::Day fixed(double h) {
    return {"fixed", h};
}
// A day off carries no hours at all rather than 0.
const tw::schedule::Day OFF{"off", std::nullopt};

// Monday to Friday, 8 hours a day; a weekly payroll from Monday 2026-01-05 to Sunday 2026-01-11.
en::OverlapFacts line(double holiday_hours, std::vector<en::HolidayRow> holidays = {},
                      std::optional<double> sick = 0, std::optional<double> vac = 0,
                      std::optional<double> worked = 0) {
    en::OverlapFacts f;
    f.run = {7, "regular", "2026-01-05", "2026-01-11"};
    f.name = "Ann Lee";
    // Index 0 is Monday, the period's first day, so index 2 is Wednesday the 7th. The variable-day
    // case further down relies on this order.
    f.week = {fixed(8), fixed(8), fixed(8), fixed(8), fixed(8), OFF, OFF};
    f.holiday_hours = holiday_hours;
    f.holidays = std::move(holidays);
    f.sick = sick;
    f.vac = vac;
    f.worked = worked;
    return f;
}

// Falls on a scheduled 8-hour day, so it takes 8 of the 40 hours and leaves room for 32.
const en::HolidayRow WEDNESDAY{"2026-01-07", "Founders Day", 8};

} // namespace

TEST(HolidayOverlap, LeaveOverAHolidayBlocksUntilTicked) {
    // The schedule is 5 x 8 = 40 and the holiday uses 8 of it, leaving room for 32. Leave is 8 +
    // 32 = 40, which is 8 too many, so the line blocks.
    auto got = en::holiday_overlap(line(8, {WEDNESDAY}, 8, 32));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sched, 40);
    EXPECT_EQ(got->room, 32);
    EXPECT_EQ(got->hol_in_sched, 8);
    EXPECT_EQ(got->leave, 40);
    EXPECT_EQ(got->hol, 8);
    EXPECT_EQ(got->names, Names{"Founders Day"});
    EXPECT_TRUE(got->block);
    EXPECT_FALSE(got->ticked);
    const std::string head = "Ann Lee: 40 h of sick/vacation plus 8 h of holiday is more than the "
                             "40 scheduled hours this period: the holiday (Founders Day) is "
                             "already paid.";
    EXPECT_EQ(got->text, head + LOWER);

    // Ticking the box doesn't clear the block flag: both flags come back true and just the ending
    // of the message changes. Code that uses the result has to look at both.
    auto ticked = line(8, {WEDNESDAY}, 8, 32);
    ticked.ticked = true;
    got = en::holiday_overlap(ticked);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->block);
    EXPECT_TRUE(got->ticked);
    EXPECT_EQ(got->text, head + ANYWAY);
}

TEST(HolidayOverlap, WorkedFigures) {
    struct Case {
        const char* what;
        en::OverlapFacts facts;
        double sched, room, hol_in_sched, leave;
        bool block;
        std::string text;
    };
    // Room is the schedule less the holiday hours that fall inside it, never below 0, and a line
    // blocks when leave is more than the room, not equal to it. A dated holiday can take no more
    // than its day's hours: in the two-holiday case Tuesday gives 8 and Wednesday, listed twice,
    // still gives 8, so 40 - 16 = 24 and 32 h of leave blocks. With no readable date the typed
    // hours come off the schedule instead, up to all of it: 50 typed hours take 40.
    const Case cases[] = {
        {"holiday on the Saturday takes nothing from the schedule",
         line(8, {{"2026-01-10", "Founders Day", 8}}, 8, 32), 40, 40, 0, 40, false, ""},
        {"typed holiday hours without a dated row", line(8, {}, 0, 32), 40, 32, 8, 32, false, ""},
        {"typed holiday hours beyond the schedule: room never below 0", line(50, {}, 0, 1), 40, 0,
         40, 1, true,
         "Ann Lee: 1 h of sick/vacation plus 50 h of holiday is more than the 40 scheduled hours "
         "this period: the holiday is already paid. Lower the sick/vacation hours to 0, or tick "
         "'Pay sick or vacation over a holiday anyway' on this line if the employee is really owed "
         "both."},
        {"10 applied hours on an 8-hour day take only the day's 8",
         line(10, {{"2026-01-07", "Founders Day", 10}}, 0, 32), 40, 32, 8, 32, false, ""},
        {"leave of exactly the room", line(8, {WEDNESDAY}, 0, 32), 40, 32, 8, 32, false, ""},
        {"a hundredth over the room", line(8, {WEDNESDAY}, 0.01, 32), 40, 32, 8, 32.01, true,
         "Ann Lee: 32.01 h of sick/vacation plus 8 h of holiday is more than the 40 scheduled "
         "hours this period: the holiday (Founders Day) is already paid." +
             std::string(LOWER)},
        {"worked a full week beside the holiday", line(8, {WEDNESDAY}, 0, 0, 40), 40, 32, 8, 0,
         false,
         "Ann Lee is paid 48 h this period (worked 40 + leave 0 + holiday 8) for 40 scheduled "
         "hours; check that the hours worked are right."},
        {"the birthday", line(8, {{"2026-01-07", "Birthday", 8}}, 0, 0, 40), 40, 32, 8, 0, false,
         "Ann Lee is paid 48 h this period (worked 40 + leave 0 + holiday 8) for 40 scheduled "
         "hours; check that the hours worked are right. If they worked their birthday, that's "
         "right: they're paid for the hours worked and the birthday too."},
        {"two holidays: both names once, in date order, without the double-pay mark",
         line(16,
              {{"2026-01-06", "Boxing Day", 8},
               {"2026-01-07", "Founders Day (double pay)", 8},
               {"2026-01-07", "Founders Day", 8}},
              8, 24),
         40, 24, 16, 32, true,
         "Ann Lee: 32 h of sick/vacation plus 16 h of holiday is more than the 40 scheduled "
         "hours this period: the holidays (Boxing Day, Founders Day) are already paid. Lower the "
         "sick/vacation hours to 24, or tick 'Pay sick or vacation over a holiday anyway' on this "
         "line if the employee is "
         "really owed both."},
        {"a row whose date doesn't read is no holiday date",
         line(8, {{"", "Founders Day", 8}}, 0, 32), 40, 32, 8, 32, false, ""},
    };
    for (const auto& c : cases) {
        // An empty text means there is nothing to tell the user. A line can have text without
        // blocking: 40 worked hours beside an 8-hour holiday only ask for a check. Pay above the
        // schedule isn't enough by itself, since the Saturday case also comes to 48 h and stays
        // silent.
        auto got = en::holiday_overlap(c.facts);
        // Stops at the first empty result, because the lines below dereference it.
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(got->sched, c.sched) << c.what;
        EXPECT_EQ(got->room, c.room) << c.what;
        EXPECT_EQ(got->hol_in_sched, c.hol_in_sched) << c.what;
        EXPECT_EQ(got->leave, c.leave) << c.what;
        EXPECT_EQ(got->block, c.block) << c.what;
        EXPECT_EQ(got->text, c.text) << c.what;
    }
}

// An empty result means the check doesn't apply, which differs from a result that doesn't block.
// The cases use the 8 and 32 hours of leave that block in the first test and change one thing
// each, so the empty result comes from that change.
TEST(HolidayOverlap, DoesNotApply) {
    auto bonus = line(8, {WEDNESDAY}, 8, 32);
    bonus.run.run_type = "bonus";
    auto final_pay = line(8, {WEDNESDAY}, 8, 32);
    final_pay.final_pay = true;
    auto exempt = line(8, {WEDNESDAY}, 8, 32);
    exempt.pay_type = "salary_exempt";
    auto variable = line(8, {WEDNESDAY}, 8, 32);
    variable.week[2] = {"variable", std::nullopt};
    auto no_schedule = line(8, {WEDNESDAY}, 8, 32);
    no_schedule.week.fill(OFF);
    auto hired_later = line(8, {WEDNESDAY}, 8, 32);
    // The day after the period ends, so no day of the period was employed.
    hired_later.hired = parse_date("2026-01-12");
    auto only_weekend = line(8, {WEDNESDAY}, 8, 32);
    // A Saturday: two days of the period remain, both off, so the scheduled hours come to 0 just
    // as with no schedule.
    only_weekend.hired = parse_date("2026-01-10");
    const std::pair<const char*, en::OverlapFacts> cases[] = {
        {"no holiday hours", line(0, {WEDNESDAY}, 8, 32)},
        {"negative holiday hours", line(-8, {WEDNESDAY}, 8, 32)},
        {"bonus payroll", bonus},
        {"final pay", final_pay},
        {"salaried exempt", exempt},
        {"a variable day", variable},
        {"no schedule", no_schedule},
        {"hired after the period", hired_later},
        {"employed only on days off", only_weekend},
    };
    for (const auto& [what, facts] : cases)
        EXPECT_FALSE(en::holiday_overlap(facts)) << what;
}

TEST(HolidayOverlap, EmployedDaysLimitTheSchedule) {
    // Both the hire date and the leaving date count as employed days. Wednesday and Thursday give
    // 16 hours, the holiday takes Wednesday's 8, and the 8 hours of leave exactly fill the room
    // that is left.
    auto f = line(8, {WEDNESDAY}, 0, 8);
    f.hired = parse_date("2026-01-07");
    f.left = parse_date("2026-01-08");
    auto got = en::holiday_overlap(f);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sched, 16);
    EXPECT_EQ(got->room, 8);
    EXPECT_FALSE(got->block);
}

TEST(HolidayOverlap, HoursRoundedOnTheBinaryValueTiesToEven) {
    // 2.675 is stored as 2.67499..., so 2.67; 1.005 as 1.00499..., so 1 (the money rounding
    // would give 2.68 and 1.01)
    auto got = en::holiday_overlap(line(8, {WEDNESDAY}, 2.675, 0, 1.005));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->leave, 2.67);
    EXPECT_EQ(got->worked, 1.0);
    auto f = line(8, {WEDNESDAY});
    // The sum is 8.125 + 4 x 8 = 40.125. Binary holds it exactly, which makes it a true tie,
    // unlike the two values above.
    f.week = {fixed(8.125), fixed(8), fixed(8), fixed(8), fixed(8), OFF, OFF};
    got = en::holiday_overlap(f);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sched, 40.12); // 40.125 is exact: the tie goes to the even digit
}

namespace {

// Gives each test a fresh company, two employees and one final regular payroll. Inside these tests
// the member line() hides the free function of the same name, so line(...) here stores a pay line
// instead of building facts.
class HolidayOverlapDb : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
        // The stray spaces around Ann and Lee are deliberate: messages must still read "Ann Lee".
        // Employee 2 is there to show that one person's rows don't leak into another's.
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                      "VALUES (1, 1, ' Ann', 'Lee '), (2, 1, 'Bo', 'Ray')");
        run_ = run("2026-01-09", "final");
    }

    // All payrolls made here share one period and differ in pay date, status and type, so those
    // three are what the vacation query can select on. The new id is read straight after the
    // insert, before another insert on the connection can replace it.
    std::int64_t run(const char* pay_date, const char* status, const char* run_type = "regular") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (1, '2026-01-05', '2026-01-11', ?, ?, ?)",
                      {std::string(pay_date), std::string(status), std::string(run_type)});
        return conn_.last_insert_rowid();
    }

    // Writes to the payroll held in run_, so SetUp must have stored it first. The applied hours
    // are a database value rather than a number so that a test can store text there.
    void holiday(std::int64_t emp, const char* hdate, const char* name,
                 const tw::db::Value& applied, const char* kind = "off") {
        conn_.execute(
            "INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, "
            "applied) VALUES (?, ?, 'k', ?, ?, ?, ?)",
            {run_, emp, std::string(name), std::string(hdate), std::string(kind), applied});
    }

    // Stores the detail text unchecked and always for employee 1, which lets tests save broken
    // JSON.
    void line(std::int64_t run_id, const char* detail) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, detail) VALUES (?, 1, ?)",
                      {run_id, std::string(detail)});
    }

    std::int64_t run_ = 0;
};

} // namespace

TEST_F(HolidayOverlapDb, HolidayNamesOfALine) {
    // The first three rows shrink to two names: the double-pay mark is dropped, which makes the
    // two Founders Day rows equal, and the names come out by date although the 7th was stored
    // first. Rows with 0 or non-numeric applied hours, of the worked kind or without a name are
    // left out.
    holiday(1, "2026-01-07", "Founders Day (double pay)", 8.0);
    holiday(1, "2026-01-06", "Boxing Day", 8.0);
    holiday(1, "2026-01-07", "Founders Day", 8.0);
    holiday(1, "2026-01-08", "Unpaid", 0.0);
    holiday(1, "2026-01-08", "Typed text", std::string("x"));
    holiday(1, "2026-01-09", "Worked", 8.0, "worked");
    holiday(1, "2026-01-09", "", 8.0);
    holiday(2, "2026-01-05", "Other person", 8.0);
    EXPECT_EQ(en::holiday_names(conn_, run_, 1), (Names{"Boxing Day", "Founders Day"}));
    EXPECT_EQ(en::holidays_named(conn_, run_, 1), "Boxing Day, Founders Day");
    // Without a payroll id there are no rows to look up, and the result is an empty string rather
    // than an error.
    EXPECT_EQ(en::holidays_named(conn_, std::nullopt, 1), "");
    EXPECT_EQ(en::holidays_named(conn_, run_, 2), "Other person");
}

TEST_F(HolidayOverlapDb, VacationWeeksAlreadyGranted) {
    // The payroll exists but has no pay line yet, so nothing has been granted.
    EXPECT_EQ(en::prior_vac_entitled(conn_, 1, "2026-06-05", std::nullopt), 0.0);
    line(run_, R"({"vac_entitled": 2})");
    line(run("2026-02-06", "final"), R"({"vac_entitled": 3})");
    line(run("2026-03-06", "final"), R"({"other": 1})");
    line(run("2026-03-13", "final"), "");
    // This payroll and the next three must not count: a bonus, a draft, one paid in the previous
    // year and one paid after the date asked about.
    line(run("2026-03-20", "final", "bonus"), R"({"vac_entitled": 5})");
    line(run("2026-03-27", "draft"), R"({"vac_entitled": 6})");
    line(run("2025-12-31", "final"), R"({"vac_entitled": 7})");
    line(run("2026-06-06", "final"), R"({"vac_entitled": 8})");
    const auto figured = run("2026-06-05", "final");
    line(figured, R"({"vac_entitled": 9})");
    // The payroll being figured is passed in so that its own 9 is ignored. The answer is then 3, a
    // single granted figure and not the sum 2 + 3. The lines with no such figure or an empty
    // detail change nothing.
    EXPECT_EQ(en::prior_vac_entitled(conn_, 1, "2026-06-05", figured), 3.0);
    // An id of 0 matches no payroll and so excludes none, the same as passing no id. The 9 counts
    // now, which also shows that a payroll paid on the very date asked about is included.
    EXPECT_EQ(en::prior_vac_entitled(conn_, 1, "2026-06-05", 0), 9.0);
    EXPECT_EQ(en::prior_vac_entitled(conn_, 1, "2026-06-05", std::nullopt), 9.0);
    // By the end of January just the payroll paid on the 9th qualifies, so the later 3 isn't seen.
    EXPECT_EQ(en::prior_vac_entitled(conn_, 1, "2026-01-31", std::nullopt), 2.0);
    EXPECT_EQ(en::prior_vac_entitled(conn_, 2, "2026-06-05", std::nullopt), 0.0);
}

TEST_F(HolidayOverlapDb, ADamagedDetailNeverStopsLaterPaychecks) {
    // Broken JSON, a list, the text "nan" and a boolean must be passed over without an exception.
    // A number stored as text is still read, so the last line supplies the 2.5.
    line(run_, R"({"vac_entitled": 2})");
    line(run("2026-02-06", "final"), "{not json");
    line(run("2026-02-13", "final"), R"(["a", "list"])");
    line(run("2026-02-20", "final"), R"({"vac_entitled": "nan"})");
    line(run("2026-02-27", "final"), R"({"vac_entitled": true})");
    line(run("2026-03-06", "final"), R"({"vac_entitled": "2.5"})");
    EXPECT_EQ(en::prior_vac_entitled(conn_, 1, "2026-06-05", std::nullopt), 2.5);
}

TEST_F(HolidayOverlapDb, FromTheLinesRows) {
    holiday(1, "2026-01-07", "Founders Day", 8.0);
    // five 8-hour days from the older columns, hired before the period
    conn_.execute("UPDATE employees SET scheduled_hours_week = 40, scheduled_days_week = 5, "
                  "hire_date = '2020-01-01' WHERE id = 1");
    const auto company = *conn_.query_one("SELECT * FROM companies WHERE id = 1");
    const auto run = *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {run_});
    // Reads the employee again on each call, so that the updates between the checks below are
    // seen. The company and payroll rows don't change and are read once.
    auto emp = [&] { return *conn_.query_one("SELECT * FROM employees WHERE id = 1"); };
    const auto ticked = row(R"({"holiday_hours": "8", "leave_over_holiday_ok": 1})");
    EXPECT_EQ(en::read_payroll_ref(run).id, run_);
    // Worked hours come first here and the two leave figures last, whereas the free line() helper
    // takes worked hours last. The 8 and 32 add up to the 40 h in the message.
    auto got = en::holiday_overlap(conn_, company, run, emp(), ticked, 0, 8, 32);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sched, 40);
    EXPECT_EQ(got->room, 32);
    EXPECT_TRUE(got->block);
    EXPECT_TRUE(got->ticked);
    EXPECT_EQ(got->names, Names{"Founders Day"});
    EXPECT_EQ(got->text, "Ann Lee: 40 h of sick/vacation plus 8 h of holiday is more than the 40 "
                         "scheduled hours this period: the holiday (Founders Day) is already "
                         "paid." +
                             std::string(ANYWAY));
    // a payroll not yet stored has no dated holidays: the typed hours come off the schedule
    auto unsaved = row(R"({"id": null, "run_type": "", "period_start": "2026-01-05",
                           "period_end": "2026-01-11"})");
    // An empty run type is still checked, unlike "bonus". The 8 typed hours leave 40 - 8 = 32.
    got = en::holiday_overlap(conn_, company, unsaved, emp(), ticked, 0, 0, 32);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->room, 32);
    EXPECT_TRUE(got->names.empty());
    // terminated on the period's last day: final pay, no check; a day later, checked
    conn_.execute("UPDATE employees SET term_date = '2026-01-11' WHERE id = 1");
    EXPECT_FALSE(en::holiday_overlap(conn_, company, run, emp(), ticked, 0, 8, 32));
    // The 12th is one day past the period, so all five working days still count as employed.
    conn_.execute("UPDATE employees SET term_date = '2026-01-12' WHERE id = 1");
    EXPECT_TRUE(en::holiday_overlap(conn_, company, run, emp(), ticked, 0, 8, 32));
    // a saved week with a variable day can't be checked
    conn_.execute(R"(UPDATE employees SET term_date = '', week_schedule =
        '{"mon": {"kind": "variable"}, "tue": {"kind": "fixed", "hours": 8}}' WHERE id = 1)");
    // The saved week wins over the older columns, which still say 40 hours in 5 days. The emptied
    // termination date counts as none, so the variable day is what stops the check.
    EXPECT_FALSE(en::holiday_overlap(conn_, company, run, emp(), ticked, 0, 8, 32));
    // empty holiday hours count 0; a nan typed there never reaches the check
    conn_.execute("UPDATE employees SET week_schedule = '' WHERE id = 1");
    // With the saved week emptied, the older columns apply again and the result returns.
    EXPECT_TRUE(en::holiday_overlap(conn_, company, run, emp(), ticked, 0, 8, 32));
    EXPECT_FALSE(
        en::holiday_overlap(conn_, company, run, emp(), row(R"({"holiday_hours": ""})"), 0, 8, 32));
    // The exception comes while the facts are being gathered, before any hours are compared.
    EXPECT_THROW(
        en::overlap_facts(conn_, company, run, emp(), row(R"({"holiday_hours": "nan"})"), 0, 0, 0),
        std::invalid_argument);
}

TEST(HolidayOverlapDays, RefusedForAnUnevenWeek) {
    const std::string differ = "Hours differ by day for Ann Lee. Enter hours, or record the days "
                               "on the call-in calendar.";
    const std::string five_days =
        R"({"mon": {"kind": "fixed", "hours": 8}, "tue": {"kind": "fixed", "hours": 8},
            "wed": {"kind": "fixed", "hours": 8}, "thu": {"kind": "fixed", "hours": 8},
            "fri": {"kind": "fixed", "hours": 8}})";
    struct Case {
        std::string week; // the saved week; empty for an employee on the older columns
        std::string want;
    };
    // Refused when the fixed hours differ, as with 10 and 6, or when a day is variable. Days left
    // out of the saved week don't make it uneven: five 8-hour days pass without a weekend entry,
    // and so does a week that lists a single day off.
    const Case cases[] = {
        {R"({"mon": {"kind": "fixed", "hours": 10}, "tue": {"kind": "fixed", "hours": 6}})",
         differ},
        {R"({"mon": {"kind": "fixed", "hours": 8}, "tue": {"kind": "variable"}})", differ},
        {five_days, ""},
        {R"({"mon": {"kind": "off"}})", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        nlohmann::ordered_json emp = {{"first_name", "Ann"},
                                      {"last_name", "Lee"},
                                      {"scheduled_hours_week", 40},
                                      {"scheduled_days_week", 4}};
        // The key is added just when there is a saved week, so the last case tests an employee row
        // with no such column, where 40 hours over 4 days is accepted.
        if (!c.week.empty())
            emp["week_schedule"] = c.week;
        EXPECT_EQ(en::days_refused(row(emp.dump().c_str())), c.want) << c.week;
    }
}

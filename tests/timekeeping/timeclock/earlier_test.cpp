// Which earlier files of a payroll a new time clock file replaces, is added beside, or asks
// about.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_db.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/apply.hpp"
#include "timekeeping/timeclock/earlier.hpp"
#include "timekeeping/timeclock/imports.hpp"

namespace tc = tw::timeclock;
namespace db = tw::db;

namespace {

// The payroll that file() ties its imports to. The comparisons work from this id on the imports; a
// payroll_runs row with it is inserted only in the last test.
constexpr std::int64_t RUN = 40;

// One row of a file: employee, day, and its real punches (UTC, "HH:MM"); no punches for a row of
// total hours only.
struct Row {
    // 0 means no employee and is stored as null. Other numbers are one more than the index into
    // emps_.
    int emp; // 1 = Ann, 2 = Bob
    const char* day;
    const char* in = nullptr;
    const char* out = nullptr;
    // 1 marks a row left out of the pay. It is stored with its punches but must not count when two
    // files are compared.
    int excluded = 0;
};

struct File {
    // The name of the clock's layout. When it is empty, the file name decides whether two files
    // come from the same clock.
    const char* source;
    const char* file;
    std::vector<Row> rows;
    // The new file is stored as "applied" too, just like an earlier one, so the lookup has to
    // leave out the import it is asked about.
    const char* status = "applied";
};

// Gives each test a company with two employees, and helpers that store a file as an import with
// its rows and read it back.
class Earlier : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        // The base class has to run first: the statements below already use conn_.
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        co_ = conn_.last_insert_rowid();
        // The order fixes the numbers used in Row: Ann is emps_[0] and Bob emps_[1].
        for (const char* n : {"Ann", "Bob"}) {
            conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "?, 'Lee')",
                          {co_, std::string(n)});
            emps_.push_back(conn_.last_insert_rowid());
        }
        conn_.commit();
    }
    // `id`: the import's id, else the next one.
    std::int64_t file(const File& f, db::Value id = {}) {
        conn_.execute(
            "INSERT INTO time_imports (id, company_id, source_name, file_name, status, "
            "run_id, period_start, period_end) VALUES (?, ?, ?, ?, ?, ?, '2026-03-02', "
            "'2026-03-15')",
            {id, co_, std::string(f.source), std::string(f.file), std::string(f.status), RUN});
        // Taken before any row is inserted, because each insert into time_entries changes the last
        // row id.
        const auto iid = conn_.last_insert_rowid();
        std::int64_t n = 0;
        for (const auto& r : f.rows) {
            // A missing punch becomes null and not an empty text. A present one gets the row's own
            // day for both in and out, so a shift past midnight can't be written with this helper.
            auto at = [&](const char* t) -> db::Value {
                if (!t)
                    return {};
                return std::string(r.day) + "T" + t + ":00+00:00";
            };
            // Every row holds 8 hours whatever its punches say, so a test that adds up hours
            // counts 8 per row, even for a span of 14:00 to 20:00.
            conn_.execute(
                "INSERT INTO time_entries (import_id, row_no, employee_id, work_date, hours, "
                "start_at, end_at, excluded) VALUES (?, ?, ?, ?, 8, ?, ?, ?)",
                {iid, ++n, r.emp ? db::Value{emps_[r.emp - 1]} : db::Value{}, std::string(r.day),
                 at(r.in), at(r.out), std::int64_t(r.excluded)});
        }
        conn_.commit();
        return iid;
    }
    // The result is dereferenced unchecked, so the id must be that of an import of this company.
    tc::Import import(std::int64_t iid) { return *tc::get_import(conn_, co_, iid, false); }
    std::int64_t co_ = 0;
    std::vector<std::int64_t> emps_;
};

// Keeps the order of the rows, so the comparisons below also check the order in which files are
// returned.
std::vector<std::int64_t> ids(const std::vector<db::Row>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows)
        out.push_back(r.integer("id"));
    return out;
}

// "add" has no list of its own in the result: it is expected when the file is in neither replace
// nor ask.
enum class Outcome { add, replace, ask };

struct Case {
    const char* name;
    // "before" is stored first and "now" second, and the question is put for "now".
    File before, now;
    Outcome want;
};

// Files that share no employee on a day are added. For the same clock, overlapping punches mean a
// newer copy, which replaces the earlier file unless that would lose something: an employee
// missing from the new file, or days dropped while new days are brought. Then the owner is asked,
// as when nothing overlaps for sure. Another clock's file is added, unless one of the two has
// total hours alone on a shared day, where double pay can't be ruled out.
TEST_F(Earlier, EachEarlierFileIsReplacedAddedOrAskedAbout) {
    // The usual shift. The replace rows vary it a little: 14:00 to 20:00 lies inside it and so
    // overlaps, while 09:00 to 13:00 ends where it starts and doesn't.
    const Row ann_mon{1, "2026-03-02", "13:00", "21:00"};
    const Row ann_tue{1, "2026-03-03", "13:00", "21:00"};
    // The same day and hours as Ann's, so the employee is the one difference: equal times of two
    // people are no overlap.
    const Row bob_mon{2, "2026-03-02", "13:00", "21:00"};
    // Each row changes one thing against a neighbor. Dropping Tuesday alone still replaces, since
    // a corrected file may remove a day; dropping Monday and bringing Wednesday asks, since it
    // looks like a later stretch. Total hours have no span to compare, yet one overlapping punch
    // on another day is enough to tell that the file is a copy.
    const std::vector<Case> cases = {
        {"a layout name matches trimmed and in any case",
         {"Front desk", "a.csv", {ann_mon}},
         {"front desk ", "b.csv", {{1, "2026-03-02", "14:00", "20:00"}}},
         Outcome::replace},
        {"file names without a layout match in any case",
         {"", "Week.CSV", {ann_mon}},
         {"", "week.csv", {ann_mon}},
         Outcome::replace},
        {"one file with a layout, one without: another clock",
         {"Front desk", "week.csv", {ann_mon}},
         {"", "week.csv", {ann_mon}},
         Outcome::add},
        {"other layouts: another clock",
         {"A", "x", {ann_mon}},
         {"B", "x", {ann_mon}},
         Outcome::add},
        {"no shared employee", {"A", "x", {ann_mon}}, {"A", "x", {bob_mon}}, Outcome::add},
        {"no shared day",
         {"A", "x", {ann_mon, ann_tue}},
         {"A", "x", {{1, "2026-03-05", "13:00", "21:00"}}},
         Outcome::add},
        {"a day dropped and an out punch moved, the spans still overlapping",
         {"A", "x", {ann_mon, ann_tue}},
         {"A", "x", {{1, "2026-03-02", "13:00", "19:30"}}},
         Outcome::replace},
        {"a later stretch: days of the earlier file left out and days of its own brought",
         {"A", "x", {ann_mon, ann_tue}},
         {"A", "x", {ann_tue, {1, "2026-03-04", "13:00", "21:00"}}},
         Outcome::ask},
        {"the earlier file's days and more: replaced, nothing dropped",
         {"A", "x", {ann_mon}},
         {"A", "x", {ann_mon, ann_tue}},
         Outcome::replace},
        {"an employee of the earlier file is missing",
         {"A", "x", {ann_mon, bob_mon}},
         {"A", "x", {ann_mon}},
         Outcome::ask},
        {"extra employees in the new file don't matter",
         {"A", "x", {ann_mon}},
         {"A", "x", {ann_mon, bob_mon}},
         Outcome::replace},
        {"spans that only touch don't overlap",
         {"A", "x", {{1, "2026-03-02", "09:00", "13:00"}}},
         {"A", "x", {ann_mon}},
         Outcome::ask},
        {"total hours overlap nothing for sure, with punches on another day",
         {"A", "x", {{1, "2026-03-02"}, ann_tue}},
         {"A", "x", {ann_mon, ann_tue}},
         Outcome::replace},
        {"two files of total hours only are asked about",
         {"A", "x", {{1, "2026-03-02"}, {1, "2026-03-03"}}},
         {"A", "x", {{1, "2026-03-02"}, {1, "2026-03-03"}}},
         Outcome::ask},
        {"rows left out count in neither file",
         {"A", "x", {ann_mon, {2, "2026-03-02", "13:00", "21:00", 1}}},
         {"A", "x", {ann_mon}},
         Outcome::replace},
        {"rows without an employee count in neither file",
         {"A", "x", {ann_mon, {0, "2026-03-02", "13:00", "21:00"}}},
         {"A", "x", {ann_mon}},
         Outcome::replace},
        {"another clock's file of total hours only on the same days is asked about",
         {"A", "x", {{1, "2026-03-02"}, {1, "2026-03-03"}}},
         {"B", "y", {{1, "2026-03-02"}, {1, "2026-03-03"}}},
         Outcome::ask},
        {"another clock without a layout: total hours asked about whatever the names",
         {"", "clock-a.csv", {{1, "2026-03-02"}}},
         {"", "clock-b.csv", {{1, "2026-03-02"}}},
         Outcome::ask},
        {"another clock's total hours on a day the new file has punches is asked about",
         {"A", "x", {{1, "2026-03-02"}, ann_tue}},
         {"B", "y", {ann_mon, ann_tue}},
         Outcome::ask},
        {"another clock's total hours on days the new file hasn't: added",
         {"A", "x", {{1, "2026-03-04"}, ann_tue}},
         {"B", "y", {ann_mon, ann_tue}},
         Outcome::add},
        {"another clock's total hours of another employee: added",
         {"A", "x", {{2, "2026-03-02"}, ann_mon}},
         {"B", "y", {ann_mon}},
         Outcome::add},
        {"a superseded file is never looked at",
         {"A", "x", {ann_mon, bob_mon}, "superseded"},
         {"A", "x", {ann_mon}},
         Outcome::add},
        {"a file under review is never looked at",
         {"A", "x", {ann_mon, bob_mon}, "review"},
         {"A", "x", {ann_mon}},
         Outcome::add},
    };
    for (const auto& c : cases) {
        // Each case starts without imports. Those of the case before belong to the same payroll
        // and employees and would turn up as earlier files.
        conn_.execute("DELETE FROM time_imports");
        conn_.commit();
        const auto before = file(c.before);
        const auto now = file(c.now);
        const auto got = tc::earlier_imports(conn_, co_, import(now), RUN);
        // The expected list holds the earlier file alone, so the new file turning up in its own
        // answer fails as well.
        const std::vector<std::int64_t> one{before}, none;
        EXPECT_EQ(ids(got.replace), c.want == Outcome::replace ? one : none) << c.name;
        // Both lists are checked for every case, so a file that is in both, or in the wrong one,
        // can't pass.
        EXPECT_EQ(ids(got.ask), c.want == Outcome::ask ? one : none) << c.name;
    }
}

// The one import of the payroll is the file itself. It shares every employee, day and punch with
// itself and would ask for its own replacement if it weren't left out.
TEST_F(Earlier, APayrollWithoutEarlierFilesAndAFileSentAgainHaveNone) {
    const auto now = file({"A", "x", {{1, "2026-03-02", "13:00", "21:00"}}});
    const auto got = tc::earlier_imports(conn_, co_, import(now), RUN);
    EXPECT_TRUE(got.replace.empty());
    EXPECT_TRUE(got.ask.empty());
}

TEST_F(Earlier, TheQuestionNamesEachEarlierFile) {
    // The ids are fixed because a file without a name is called by its number in the message:
    // "file #12 (Shop clock)".
    file(File{"Shop clock", "", {{1, "2026-03-02"}}}, std::int64_t{12});
    file(File{"", "week2.csv", {{1, "2026-03-03"}}}, std::int64_t{14}); // shares no day
    const auto now = file({"Shop clock", "", {{1, "2026-03-02"}}});
    const auto got = tc::earlier_imports(conn_, co_, import(now), RUN);
    ASSERT_EQ(ids(got.ask), (std::vector<std::int64_t>{12}));
    std::vector<db::Row> both = got.ask;
    // The lookup rightly leaves file 14 out, so it is added by hand to see how two files are
    // listed. It has a name and no layout, and so no brackets after it.
    both.push_back(*conn_.query_one("SELECT * FROM time_imports WHERE id = 14"));
    // Built from the files alone, the message leaves out the sentences about shared days and hours
    // kept.
    EXPECT_STREQ(tc::EarlierImportChoice(both).what(),
                 "This payroll already has hours from file #12 (Shop clock), week2.csv for the "
                 "same employees on some of the same days. If this file is a corrected copy of "
                 "it, pick Replace the earlier file; if it comes from another time clock, pick "
                 "Add to it.");
}

// A file of the same clock holding the last two days of the earlier one and a week after it:
// replaced, the earlier file's first three days would go unpaid, so the owner is asked, told
// the hours each answer keeps.
TEST_F(Earlier, AFileWithDaysOfItsOwnAsksAndSaysTheHoursEachAnswerKeeps) {
    // Both files have punches from 13:00 to 21:00, so 5 and 6 March overlap fully. It is the days
    // each file has alone that turn a replacement into a question.
    std::vector<Row> first, second;
    for (const char* d : {"2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06"})
        first.push_back({1, d, "13:00", "21:00"});
    for (const char* d : {"2026-03-05", "2026-03-06", "2026-03-09", "2026-03-10", "2026-03-11",
                          "2026-03-12", "2026-03-13"})
        second.push_back({1, d, "13:00", "21:00"});
    file(File{"Front desk", "fileA.csv", first}, std::int64_t{31});
    const auto now = file({"Front desk", "fileB.csv", second});
    const auto got = tc::earlier_imports(conn_, co_, import(now), RUN);
    // A file must not stand in both lists: once in replace, it would be superseded without waiting
    // for the answer.
    EXPECT_TRUE(got.replace.empty());
    ASSERT_EQ(ids(got.ask), (std::vector<std::int64_t>{31}));
    // Replacing keeps fileB's 7 days x 8 = 56 hours; adding keeps 03-02..06 and 03-09..13,
    // 10 days x 8 = 80 (03-05 and 03-06 are in both files and paid once).
    EXPECT_EQ(got.keeps, "Replacing keeps 56.00 hours in this payroll; adding keeps 80.00, the "
                         "time both files hold counted once.");
    // The shared days come before the advice and the hours after it. The file is named again in
    // the second sentence, since with several files each one shares different days.
    EXPECT_STREQ(tc::EarlierImportChoice(got.ask, got.shared, got.keeps).what(),
                 "This payroll already has hours from fileA.csv (Front desk) for the same "
                 "employees on some of the same days. fileA.csv (Front desk) and this file both "
                 "have Ann Lee on 2026-03-05 and 2026-03-06. If this file is a corrected copy of "
                 "it, pick Replace the earlier file; if it comes from another time clock, pick "
                 "Add to it. Replacing keeps 56.00 hours in this payroll; adding keeps 80.00, the "
                 "time both files hold counted once.");
}

// The question says which employees and days each earlier file shares with the new one,
// whatever its clock is called; a long list is cut short.
TEST_F(Earlier, TheQuestionNamesTheEmployeesAndDaysShared) {
    // None of these rows has punches and the two layouts differ, so the files are asked about
    // because of their total hours, not as copies from one clock.
    std::vector<Row> same_week, bob_day;
    for (const char* d : {"2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06",
                          "2026-03-09", "2026-03-10"})
        same_week.push_back({1, d});
    // Ann's seven days are copied first and Bob's day is added after them. Both files start from
    // this list, so everything in it is shared.
    bob_day = same_week;
    bob_day.push_back({2, "2026-03-04"});
    file(File{"Door", "door.csv", bob_day}, std::int64_t{21});
    std::vector<Row> now_rows = bob_day;
    now_rows.push_back({2, "2026-03-05"}); // not in the earlier file: not shared
    const auto now = file({"Shop clock", "shop.csv", now_rows});
    const auto got = tc::earlier_imports(conn_, co_, import(now), RUN);
    ASSERT_EQ(ids(got.ask), (std::vector<std::int64_t>{21}));
    // One text per earlier file, its employees parted by semicolons. Five days are written out and
    // the rest counted: Ann shares seven, so "and 2 more days".
    ASSERT_EQ(got.shared,
              (std::vector<std::string>{"Ann Lee on 2026-03-02, 2026-03-03, 2026-03-04, "
                                        "2026-03-05, 2026-03-06 and 2 more days; Bob Lee on "
                                        "2026-03-04"}));
    // No hours are passed here, so the message ends with the advice.
    EXPECT_STREQ(tc::EarlierImportChoice(got.ask, got.shared).what(),
                 "This payroll already has hours from door.csv (Door) for the same employees on "
                 "some of the same days. door.csv (Door) and this file both have Ann Lee on "
                 "2026-03-02, 2026-03-03, 2026-03-04, 2026-03-05, 2026-03-06 and 2 more days; Bob "
                 "Lee on 2026-03-04. If this file is a corrected copy of it, pick Replace the "
                 "earlier file; if it comes from another time clock, pick Add to it.");
}

} // namespace

namespace {

// Week totals of a biweekly period 2026-03-02..03-15: Ann (7) 4.125 h and 3.0 h on 03-08, 8.0 h
// on 03-09 and 8.0 h on 03-01 (outside): 7.125 rounds to even, 7.12, and 8.0. Bob (8) 2.675 h on
// 03-15 (stored a little below, 2.67) and 1.0 h on 03-16 (outside).
TEST_F(Earlier, WeekTotalsCountOnlyRowsOfThePeriod) {
    conn_.execute("INSERT INTO time_imports (company_id, status) VALUES (?, 'review')", {co_});
    const auto iid = conn_.last_insert_rowid();
    struct R {
        // A database value and not a number, so that a row without an employee can be stored as
        // null.
        db::Value emp;
        const char* day;
        double hours;
        int excluded;
    };
    // The excluded row and the one without an employee lie inside the second week. If either were
    // counted, Bob's week would gain 5 hours or a third total would appear, so the checks below
    // catch both.
    const std::vector<R> rows = {
        {emps_[0], "2026-03-08", 4.125, 0}, {emps_[0], "2026-03-08", 3.0, 0},
        {emps_[0], "2026-03-09", 8.0, 0},   {emps_[0], "2026-03-01", 8.0, 0},
        {emps_[1], "2026-03-15", 2.675, 0}, {emps_[1], "2026-03-16", 1.0, 0},
        {emps_[1], "2026-03-10", 5.0, 1},   {db::Value{}, "2026-03-10", 5.0, 0},
    };
    for (const auto& r : rows)
        conn_.execute("INSERT INTO time_entries (import_id, employee_id, work_date, hours, "
                      "excluded) VALUES (?, ?, ?, ?, ?)",
                      {iid, r.emp, std::string(r.day), r.hours, std::int64_t(r.excluded)});
    conn_.commit();
    // Without a period there are no weeks to sort the days into. The result must be an empty list,
    // not totals of zero and not an error.
    const auto got = tc::totals(conn_, *tc::get_import(conn_, co_, iid, false));
    // The import has no period here: nothing counts.
    EXPECT_TRUE(got.empty());
    // Week one is now 2 to 8 March and week two 9 to 15 March. The rows on 8, 9 and 15 March sit
    // on these edges, and those on 1 and 16 March just outside.
    conn_.execute("UPDATE time_imports SET period_start='2026-03-02', period_end='2026-03-15'");
    conn_.commit();
    // The import is read again because the row fetched before the update still has no period.
    const auto t = tc::totals(conn_, *tc::get_import(conn_, co_, iid, false));
    // ASSERT, because the lines below index the list. Two entries also show that the row without
    // an employee made none.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].employee_id, emps_[0]);
    EXPECT_EQ(t[0].wk1, 7.12);
    EXPECT_EQ(t[0].wk2, 8.0);
    EXPECT_EQ(t[1].employee_id, emps_[1]);
    // An employee with hours in one week has zero in the other, not a missing value.
    EXPECT_EQ(t[1].wk1, 0.0);
    // The 2.675 is stored slightly below its decimal value, so it goes down. Rounding the decimal
    // text instead would give 2.68 and no longer match.
    EXPECT_EQ(t[1].wk2, 2.67);
}

TEST_F(Earlier, EmployeesWithHoursButNoLineAreNamed) {
    conn_.execute("INSERT INTO time_imports (company_id, status) VALUES (?, 'review')", {co_});
    const auto iid = conn_.last_insert_rowid();
    // A second employee called Ann Lee, so the name alone can't tell who is missing from the
    // payroll.
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', "
                  "'Lee')",
                  {co_});
    // Saved at once, since the inserts into time_entries below would replace the last row id.
    const auto ann2 = conn_.last_insert_rowid();
    // All three have the same hours on the same day, so the one thing that sets Bob apart is his
    // line in the payroll.
    for (const auto e : {emps_[0], emps_[1], ann2})
        conn_.execute("INSERT INTO time_entries (import_id, employee_id, work_date, hours) "
                      "VALUES (?, ?, '2026-03-02', 8)",
                      {iid, e});
    // Bob is on the payroll.
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date) "
                  "VALUES (?, ?, '2026-03-02', '2026-03-15', '2026-03-20')",
                  {RUN, co_});
    // This row is what puts an employee on the payroll. Without it Bob would be listed too, in
    // spite of the payroll existing.
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {RUN, emps_[1]});
    conn_.commit();
    // Each name carries the employee's id, which keeps the two Anns apart. With equal names, the
    // one with the lower id is expected first.
    EXPECT_EQ(tc::not_in_run(conn_, iid, RUN),
              (std::vector<std::string>{"Ann Lee (#" + std::to_string(emps_[0]) + ")",
                                        "Ann Lee (#" + std::to_string(ann2) + ")"}));
}

} // namespace

// Typed hours spread over workdays, the hours already in a workweek from earlier payrolls and
// imports, and the overtime of typed hours worked out by the company's workweek.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../engine/rows.hpp"
#include "support/test_db.hpp"
#include "timekeeping/workweek_split.hpp"

namespace tc = tw::timeclock;
using tw::dates::parse_date;

namespace {

// Adds up the hours by ISO date, so the comparisons do not depend on the order of the pairs or on
// a day appearing twice.
std::map<std::string, double> by_day(const std::vector<std::pair<tw::dates::Date, double>>& s) {
    std::map<std::string, double> out;
    for (const auto& [d, h] : s)
        out[tw::dates::iso(d)] += h;
    return out;
}

TEST(TypedSpread, EvenlyOverTheWorkdaysOfEachBlock) {
    const auto co = row(R"({"id": 1})");
    // 2024-01-01 is a Monday, so these seven days are Monday to Sunday.
    const auto d1 = parse_date("2024-01-01"), d7 = parse_date("2024-01-07");
    using M = std::map<std::string, double>;
    // An employee without work_days is taken to work Monday to Friday: 40 / 5 = 8 hours a day, and
    // nothing on the weekend.
    EXPECT_EQ(by_day(tc::typed_spread(co, row(R"({"id": 7})"), d1, d7, 40, 0, false)),
              (M{{"2024-01-01", 8},
                 {"2024-01-02", 8},
                 {"2024-01-03", 8},
                 {"2024-01-04", 8},
                 {"2024-01-05", 8}}));
    // Work days 5 and 6 are Saturday and Sunday, so the 40 hours become 20 on each.
    EXPECT_EQ(
        by_day(tc::typed_spread(co, row(R"({"id": 7, "work_days": "5,6"})"), d1, d7, 40, 0, false)),
        (M{{"2024-01-06", 20}, {"2024-01-07", 20}}));
    auto three =
        tc::typed_spread(co, row(R"({"id": 7, "work_days": "0,1,2"})"), d1, d7, 10, 0, false);
    ASSERT_EQ(three.size(), 3u);
    // An exact comparison of 10 / 3. Rounding to 3.33 here would lose a hundredth, since three
    // such days make 9.99.
    EXPECT_EQ(three[0].second, 3.3333333333333335); // unrounded
    // biweekly: week 1 over the first seven days, week 2 over the rest
    EXPECT_EQ(by_day(tc::typed_spread(co, row(R"({"id": 7})"), d1, parse_date("2024-01-14"), 45, 0,
                                      true)),
              (M{{"2024-01-01", 9},
                 {"2024-01-02", 9},
                 {"2024-01-03", 9},
                 {"2024-01-04", 9},
                 {"2024-01-05", 9}}));
    EXPECT_EQ(tc::typed_spread(co, row(R"({"id": 7})"), d1, parse_date("2024-01-05"), 10, 30, true)
                  .size(),
              5u); // a short period spreads week 1 only
    // Zero and negative hours in both weeks give no entries at all, so callers need not filter out
    // empty days.
    for (double h : {0.0, -5.0})
        EXPECT_TRUE(tc::typed_spread(co, row(R"({"id": 7})"), d1, d7, h, h, true).empty());
    // a block with no workday in it: all its days
    std::vector<tc::TypedBlock> weekend = {{parse_date("2024-01-06"), d7, 10}};
    // The blocks bring their own dates and hours, and the two typed amounts are 0 here. 2024-01-06
    // and 2024-01-07 are not workdays, yet the 10 hours must land somewhere, so each takes 5.
    EXPECT_EQ(by_day(tc::typed_spread(co, row(R"({"id": 7})"), d1, d7, 0, 0, false, weekend)),
              (M{{"2024-01-06", 5}, {"2024-01-07", 5}}));
}

TEST(OtherText, HoursByCompanyAndPayDate) {
    // Entries with the same company and pay date are added together: 2.5 + 3.25 = 5.75. The text
    // is ordered by company and then by pay date, whatever order they came in. The last number of
    // each entry does not appear in it.
    EXPECT_EQ(tc::other_text({{"Company B", "2026-11-20", 2.5, 18.0},
                              {"Company B", "2026-11-20", 3.25, 18.0},
                              {"Company A", "2026-11-13", 4.0, 16.0},
                              {"Company A", "2026-11-06", 1.0, 16.0}}),
              "including 1.00 hours on Company A's payroll paid 2026-11-06; 4.00 hours on Company "
              "A's payroll paid 2026-11-13; 5.75 hours on Company B's payroll paid 2026-11-20 "
              "(same EIN, so the same employer)");
}

// One company and one employee with fixed ids, 1 and 7, which the helpers below repeat. Payrolls
// and clock rows are added by each test.
class EarlierHours : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name, pay_frequency, workweek_start_day) "
                      "VALUES (1, 'Diner', 'weekly', ?)",
                      {std::int64_t(day)});
        // No work_days are stored, so typed hours are spread over Monday to Friday.
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                      "VALUES (7, 1, 'Ann', 'Lee')");
        conn_.commit();
    }
    // Adds a payroll whose hours were typed as one total for the first week, with no daily detail.
    // The pay date is the last day of the period.
    void payroll(std::int64_t id, const char* ps, const char* pe, const char* status, double wk1) {
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date, status) VALUES (?, 1, ?, ?, ?, ?)",
                      {id, ps, pe, pe, status});
        conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, 7, ?)",
                      {id, wk1});
        conn_.commit();
    }
    void clock_row(std::int64_t import_id, std::int64_t run_id, const char* ps, const char* pe,
                   const char* date, double hours) {
        // OR IGNORE lets several calls add entries to the same import: the first creates it and
        // the later ones find it there.
        conn_.execute("INSERT OR IGNORE INTO time_imports (id, company_id, run_id, period_start, "
                      "period_end, status) VALUES (?, 1, ?, ?, ?, 'applied')",
                      {import_id, run_id, ps, pe});
        conn_.execute("INSERT INTO time_entries (import_id, employee_id, work_date, hours) "
                      "VALUES (?, 7, ?, ?)",
                      {import_id, date, hours});
        conn_.commit();
    }
    // Built from `day` and not read from the database, so a test that changes `day` must update
    // the companies row as well to keep the two in step.
    tw::db::Row company() {
        return row((R"({"id": 1, "pay_frequency": "weekly", "workweek_start_day": )" +
                    std::to_string(day) + "}")
                       .c_str());
    }
    // Days are numbered from Monday as 0. SetUp has already stored this value by the time a test
    // body runs.
    int day = 2; // workweeks from Wednesday
    tw::db::Row emp = row(R"({"id": 7})");
};

TEST_F(EarlierHours, TypedHoursOfEarlierPayrollsInTheWantedWeeks) {
    payroll(5, "2026-03-01", "2026-03-07", "final", 40);
    // The 40 hours fall on 2 to 6 March at 8 a day. Workweeks start on Wednesday, so 4, 5 and 6
    // March give 3 x 8 = 24 in the week of 2026-03-04.
    auto prior =
        tc::prior_hours(conn_, company(), emp, "2026-03-08", {"2026-03-04", "2026-03-11"}, 0, {});
    // The week of 2026-03-11 was asked for too but has no earlier hours, so it has no entry. Look
    // a week up before using it.
    ASSERT_EQ(prior.size(), 1u);
    const auto& w = prior.at("2026-03-04"); // 4, 5 and 6 March; 2 and 3 March are a week earlier
    EXPECT_EQ(w.hours, 24.0);
    EXPECT_EQ(w.typed, 24.0);
    ASSERT_EQ(w.runs.size(), 1u);
    EXPECT_EQ(w.runs[0].run_id, 5);
    EXPECT_EQ(w.runs[0].pay_date, "2026-03-07");
    EXPECT_EQ(w.runs[0].hours, 24.0);
    // a payroll ending on `before`, or the one left out, is not counted
    EXPECT_TRUE(
        tc::prior_hours(conn_, company(), emp, "2026-03-07", {"2026-03-04"}, 0, {}).empty());
    // The 5 is the id of the run to leave out, so a payroll need not count its own hours as
    // earlier ones. The 0 in the other calls leaves out none.
    EXPECT_TRUE(
        tc::prior_hours(conn_, company(), emp, "2026-03-08", {"2026-03-04"}, 5, {}).empty());
    EXPECT_TRUE(tc::prior_hours(conn_, company(), emp, "2026-03-08", {}, 0, {}).empty());
    // with a time clock row the payroll's typed hours add nothing here
    clock_row(3, 5, "2026-03-01", "2026-03-07", "2026-03-05", 6.0);
    // The clock row and the typed total describe the same work. Counting both would put those
    // hours into the week twice.
    EXPECT_TRUE(
        tc::prior_hours(conn_, company(), emp, "2026-03-08", {"2026-03-04"}, 0, {}).empty());
    // ...but the import's hours count from the import
    auto imports = tc::import_prior(conn_, company(), 7, "2026-03-08", {"2026-03-04"});
    EXPECT_EQ(imports, (std::map<std::string, double>{{"2026-03-04", 6.0}}));
    // With `before` set to the entry's own date, its 6 hours are no longer earlier hours.
    EXPECT_TRUE(tc::import_prior(conn_, company(), 7, "2026-03-05", {"2026-03-04"}).empty());
}

TEST_F(EarlierHours, AVoidPayrollAddsNothingAndSisterHoursAddToTheWeek) {
    payroll(5, "2026-03-01", "2026-03-07", "void", 40);
    // Stands in for the lookup of hours at sister companies. It receives the weeks wanted and
    // answers with a map by week, here 3.5 hours for one of them.
    tc::SiblingFn sister = [](const tw::db::Row&, const std::set<std::string>& weeks) {
        tc::SiblingHours out;
        if (weeks.count("2026-03-04"))
            out["2026-03-04"] = {3.5, 70.0, {{"Cafe", "2026-03-13", 3.5, 20.0}}};
        return out;
    };
    auto prior = tc::prior_hours(conn_, company(), emp, "2026-03-08", {"2026-03-04"}, 0, sister);
    ASSERT_EQ(prior.size(), 1u);
    // The void payroll would have added 24 hours if it counted. What is left is the sister
    // company's 3.5, kept out of `typed` and `runs` so that the two sources can be told apart.
    EXPECT_EQ(prior.at("2026-03-04").hours, 3.5);
    EXPECT_EQ(prior.at("2026-03-04").typed, 0.0);
    EXPECT_TRUE(prior.at("2026-03-04").runs.empty());
    ASSERT_EQ(prior.at("2026-03-04").other.size(), 1u);
}

TEST_F(EarlierHours, TypedOvertimeCountsEarlierHoursFirst) {
    day = 6; // workweeks from Sunday, pay weeks from Wednesday
    // Keeps the stored start day equal to `day`, which company() uses.
    conn_.execute("UPDATE companies SET workweek_start_day=6");
    conn_.commit();
    // 37.5 hours over Wednesday 2/25 to Tuesday 3/3: 15 of them in the workweek of Sunday 3/1
    payroll(5, "2026-02-25", "2026-03-03", "final", 37.5);
    const auto run = row(R"({"id": 6, "period_start": "2026-03-04", "period_end": "2026-03-10"})");
    // The 50 hours are 10 on each of 4, 5, 6, 9 and 10 March. The workweek of 1 March gets 30 and
    // that of 8 March gets 20. With the 15 earlier hours the first week reaches 45, which is 5
    // over the threshold of 40; the second stays under it.
    auto ot = tc::typed_workweek_ot(conn_, company(), run, emp, {50}, 40.0);
    ASSERT_TRUE(ot);
    EXPECT_EQ(ot->ot, 5.0);
    ASSERT_EQ(ot->weeks.size(), 2u);
    EXPECT_EQ(ot->weeks[0].week, "2026-03-01");
    EXPECT_EQ(ot->weeks[0].prior, 15.0);
    EXPECT_EQ(ot->weeks[0].hours, 30.0);
    EXPECT_EQ(ot->weeks[0].ot, 5.0);
    ASSERT_EQ(ot->weeks[0].typed_runs.size(), 1u);
    EXPECT_EQ(ot->weeks[1].week, "2026-03-08");
    EXPECT_EQ(ot->weeks[1].prior, 0.0);
    EXPECT_EQ(ot->weeks[1].hours, 20.0);
    // The text is compared in full. Its figures are the total overtime and the earlier hours, and
    // the weekday comes from the company's start day.
    EXPECT_EQ(ot->warning,
              "Overtime 5.00 hours, worked out by workweek (week starting Sunday): the hours were "
              "typed without daily detail, so each week's hours were spread evenly over the "
              "employee's workdays, and 15.00 hours from earlier payrolls in the same workweeks "
              "were counted first. Check it (estimated).");
    EXPECT_EQ(ot->piece_prior, std::vector<double>{0.0}); // the week reached last had none

    // earlier hours already past the threshold: all of the week's hours are overtime
    payroll(4, "2026-02-25", "2026-03-03", "draft", 112.5); // 45 more in the week of 3/1
    // 112.5 / 5 = 22.5 a day, so two days add 45 to the earlier 15, and the draft counts like the
    // finished run. 60 + 30 - 40 would be 50, but overtime cannot exceed the 30 hours of this run
    // in that week.
    ot = tc::typed_workweek_ot(conn_, company(), run, emp, {50}, 40.0);
    ASSERT_TRUE(ot);
    EXPECT_EQ(ot->weeks[0].prior, 60.0);
    EXPECT_EQ(ot->weeks[0].ot, 30.0);
    EXPECT_EQ(ot->ot, 30.0);

    // a pay week that is the workweek with nothing earlier in it: none
    const auto aligned =
        row(R"({"id": 6, "period_start": "2026-03-15", "period_end": "2026-03-21"})");
    // An empty result does not mean that the hours stay under the threshold: 50 is over 40 here.
    // It means that the split by workweek has nothing to add.
    EXPECT_FALSE(tc::typed_workweek_ot(conn_, company(), aligned, emp, {50}, 40.0));
    EXPECT_FALSE(tc::typed_workweek_ot(conn_, company(), run, emp, {0}, 40.0));
}

} // namespace

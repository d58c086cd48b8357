// Sick and vacation balances: which records count, the carry from year to year under caps,
// frontloads, the as-of day, the payroll left out, one sick bank per person, failures; and the
// stored sick-time opening answer.
#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "balances_db.hpp"
#include "engine/base/ytd.hpp"
#include "engine/leave/balances.hpp"
#include "rows.hpp"
#include "support/statements.hpp"

namespace en = tw::engine;
namespace db = tw::db;
using en::LeaveKind;

namespace tw::engine {
void PrintTo(const LeaveSummary& s, std::ostream* os) {
    *os << "{carry_in " << s.carry_in << ", adjustments " << s.adjustments << ", accrued "
        << s.accrued << ", used " << s.used << ", balance " << s.balance << "}";
}
} // namespace tw::engine

namespace {

class Leave : public tw::testing::BalancesDb {
protected:
    void SetUp() override {
        BalancesDb::SetUp();
        one_person_on_two_records();
    }
    en::LeaveSummary sick(const std::string& as_of, const en::CarryoverCap& cap = {},
                          bool frontload = false, std::optional<std::int64_t> exclude = {}) {
        return en::leave_summary(conn_, employee_row(10), LeaveKind::sick, as_of, cap, frontload,
                                 exclude);
    }
    en::LeaveSummary vac(const std::string& as_of, const en::CarryoverCap& cap = {}) {
        return en::leave_summary(conn_, employee_row(10), LeaveKind::vacation, as_of, cap);
    }
};

en::CarryCapsByYear caps(std::map<int, double> years, std::optional<double> fallback = {}) {
    return {std::move(years), fallback};
}

} // namespace

TEST_F(Leave, NoRecordsGiveZeros) {
    EXPECT_EQ(sick("2026-05-01", 40.0), en::LeaveSummary{});
    EXPECT_EQ(vac("2026-05-01"), en::LeaveSummary{});
}

TEST_F(Leave, OneYearOfPaychecksAdjustmentsAndCorrections) {
    const auto r = run(1, "2026-02-06");
    const auto l = line(r, 10, "sick_accrued=1.3333, sick_used=4, vac_accrued=3, vac_used=8");
    line(run(1, "2026-02-13"), 10, "sick_accrued=1.3334, sick_used=0");
    adjustment(10, "sick", "2026-01-02", 5);
    adjustment(10, "vacation", "2026-01-02", 40);
    correction(l, r, 10, "correction", 2, -3, "2026-01-30");
    EXPECT_EQ(sick("2026-05-01", 40.0), (en::LeaveSummary{0, 5, 2.6667, 6, 1.6667}));
    EXPECT_EQ(vac("2026-05-01", 40.0), (en::LeaveSummary{0, 40, 3, 5, 38}));
}

TEST_F(Leave, CarryFromYearToYearUnderEachYearsCap) {
    adjustment(10, "sick", "2024-03-01", 60); // 60 at the end of 2024
    const en::CarryoverCap by_year = caps({{2025, 40}, {2026, 30}});
    EXPECT_EQ(sick("2024-12-31", by_year), (en::LeaveSummary{0, 60, 0, 0, 60}));
    EXPECT_EQ(sick("2025-06-30", by_year), (en::LeaveSummary{40, 0, 0, 0, 40}));
    EXPECT_EQ(sick("2026-06-30", by_year), (en::LeaveSummary{30, 0, 0, 0, 30}));
    // A year without its own cap takes the default, else carries everything.
    EXPECT_EQ(sick("2026-06-30", caps({{2025, 40}}, 35.0)).carry_in, 35);
    EXPECT_EQ(sick("2026-06-30", caps({{2025, 50}})).carry_in, 50);
    EXPECT_EQ(sick("2026-06-30", en::CarryoverCap{}).carry_in, 60);
    EXPECT_EQ(sick("2026-06-30", 0.0), (en::LeaveSummary{0, 0, 0, 0, 0}));
    EXPECT_EQ(sick("2026-06-30", 45.0).carry_in, 45);
}

TEST_F(Leave, ANegativeYearCarriesNothingAndAFrontloadCarriesNothing) {
    line(run(1, "2025-03-06"), 10, "sick_accrued=0, sick_used=10");
    line(run(1, "2026-03-06"), 10, "sick_accrued=40, sick_used=8");
    EXPECT_EQ(sick("2025-12-31").balance, -10);
    EXPECT_EQ(sick("2026-12-31"), (en::LeaveSummary{0, 0, 40, 8, 32}));
    adjustment(10, "sick", "2025-01-01", 30); // 2025 ends at 20
    EXPECT_EQ(sick("2026-12-31").carry_in, 20);
    EXPECT_EQ(sick("2026-12-31", {}, true), (en::LeaveSummary{0, 0, 40, 8, 32}));
}

TEST_F(Leave, WhatIsDatedOnTheAsOfDayCountsUnlessAskedOtherwise) {
    const auto r = run(1, "2026-03-06");
    const auto l = line(r, 10, "vac_accrued=3, vac_used=8");
    adjustment(10, "vacation", "2026-03-06", 40);
    const auto c = run(1, "2026-03-13");
    correction(line(c, 10, "vac_accrued=0"), c, 10, "correction", 0, 2, "2026-03-06");
    (void)l;
    // A payroll finished earlier on the same pay date is in the balance by default.
    const auto by_default = en::leave_summary(conn_, employee_row(10), LeaveKind::vacation,
                                              "2026-03-06", {}, false, std::nullopt);
    EXPECT_EQ(by_default, (en::LeaveSummary{0, 40, 3, 10, 33}));
    const auto before = en::leave_summary(conn_, employee_row(10), LeaveKind::vacation,
                                          "2026-03-06", {}, false, std::nullopt, false);
    EXPECT_EQ(before, en::LeaveSummary{});
}

TEST_F(Leave, TheExcludedPayrollAndUnfinishedPayrollsNeverCount) {
    const auto mine = run(1, "2026-03-06");
    correction(line(mine, 10, "sick_accrued=3, sick_used=1"), mine, 10, "correction", 5, 0,
               "2026-03-01");
    for (const char* status : {"draft", "finalizing", "void"}) {
        const auto r = run(1, "2026-02-06", status);
        correction(line(r, 10, "sick_accrued=100, sick_used=100"), r, 10, "correction", 7, 0,
                   "2026-02-01");
    }
    const auto other = run(1, "2026-01-09");
    const auto l = line(other, 10, "sick_accrued=2");
    correction(l, other, 10, "repayment", 9, 9, "2026-01-09");
    correction(l, other, 10, "correction", 1, 0, "2026-01-09");
    EXPECT_EQ(sick("2026-12-31", {}, false, mine), (en::LeaveSummary{0, 0, 2, 1, 1}));
    EXPECT_EQ(sick("2026-12-31"), (en::LeaveSummary{0, 0, 5, 7, -2}));
}

TEST_F(Leave, ACorrectionOfAnEarlierYearMovesTheCarry) {
    line(run(1, "2025-06-06"), 10, "sick_accrued=20");
    const auto r = run(1, "2026-01-09");
    correction(line(r, 10, "sick_accrued=1"), r, 10, "correction", 4, 0, "2025-12-30");
    EXPECT_EQ(sick("2025-12-31"), (en::LeaveSummary{0, 0, 20, 4, 16}));
    EXPECT_EQ(sick("2026-06-30"), (en::LeaveSummary{16, 0, 1, 0, 17}));
    // The correction's first year starts the history when it is the earliest record.
    const auto s = run(1, "2026-02-06");
    correction(line(s, 10, "sick_accrued=0"), s, 10, "correction", -3, 0, "2023-05-05");
    EXPECT_EQ(sick("2026-06-30").carry_in, 19);
}

TEST_F(Leave, SickTimeIsOneBankAcrossTheEinVacationIsTheRecordsOwn) {
    line(run(1, "2026-02-06"), 10, "sick_accrued=2, vac_accrued=5");
    line(run(2, "2026-02-06"), 20, "sick_accrued=3, vac_accrued=7");
    adjustment(20, "sick", "2026-01-05", 10);
    adjustment(20, "vacation", "2026-01-05", 10);
    EXPECT_EQ(sick("2026-06-30").balance, 15);
    EXPECT_EQ(vac("2026-06-30").balance, 5);
    const auto theirs =
        en::leave_summary(conn_, employee_row(20), LeaveKind::sick, "2026-06-30", {});
    EXPECT_EQ(theirs.balance, 15);
}

TEST_F(Leave, OnlyAMissingCorrectionsTableIsPassedOver) {
    const auto r = run(1, "2026-02-06");
    correction(line(r, 10, "sick_accrued=8"), r, 10, "correction", 3, 0, "2026-02-06");
    EXPECT_EQ(sick("2026-06-30").balance, 5);
    conn_.execute("DROP TABLE correction_lines");
    conn_.execute("CREATE TABLE correction_lines (id INTEGER, run_id INTEGER, "
                  "employee_id INTEGER, kind TEXT, used_date TEXT)");
    EXPECT_THROW(sick("2026-06-30"), db::DatabaseError);
    conn_.execute("DROP TABLE correction_lines");
    EXPECT_EQ(sick("2026-06-30").balance, 8);
}

TEST_F(Leave, AFailedBalanceQueryIsAnError) {
    const auto emp = employee_row(10);
    sqlite3_progress_handler(
        conn_.handle(), 1, [](void*) { return 1; }, nullptr);
    EXPECT_THROW(en::leave_summary(conn_, emp, LeaveKind::vacation, "2026-01-01", {}),
                 db::DatabaseError);
    sqlite3_progress_handler(conn_.handle(), 0, nullptr, nullptr);
    EXPECT_THROW(sick("2026-1-1"), std::invalid_argument);
}

// A balance shown on a day counts to the pay date of the employee's latest finished paycheck
// paid later; drafts, voided payrolls and other employees' paychecks never move it.
TEST_F(Leave, TheBalanceDayMovesToAFinishedPaycheckPaidLater) {
    struct Case {
        std::string today, want;
        bool moved;
    };
    const auto paid = run(1, "2026-12-31");
    line(paid, 10, "sick_accrued = 2.8");
    line(run(1, "2027-01-08", "draft"), 10, "sick_accrued = 1");
    line(run(1, "2027-01-15", "void"), 10, "sick_accrued = 1");
    line(run(2, "2027-01-22"), 20, "sick_accrued = 1"); // the same person's other record
    conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) VALUES (11, 1, "
                  "'Bo', 'Ray')");
    line(run(1, "2027-01-29"), 11, "sick_accrued = 1");
    const std::vector<Case> cases = {
        {"2026-12-28", "2026-12-31", true},
        {"2026-12-31", "2026-12-31", false}, // paid today: already counted
        {"2027-01-02", "2027-01-02", false},
    };
    for (const auto& c : cases) {
        const auto day = en::balance_day(conn_, 10, c.today);
        EXPECT_EQ(day.as_of, c.want) << c.today;
        EXPECT_EQ(day.run_id, c.moved ? std::optional<std::int64_t>(paid) : std::nullopt)
            << c.today;
    }
    // Counted to that day, the year shown is the pay date's: 2.80 earned in 2026.
    EXPECT_DOUBLE_EQ(sick(en::balance_day(conn_, 10, "2026-12-28").as_of).accrued, 2.8);
    EXPECT_DOUBLE_EQ(sick("2026-12-28").accrued, 0.0);
}

TEST(SickOpening, TheStoredAnswerOfThatYearOnly) {
    EXPECT_EQ(en::sick_opening(db::Row(), 2026), std::nullopt);
    EXPECT_EQ(en::sick_opening(row(R"({"sick_opening_set": 0})"), 2026), std::nullopt);
    EXPECT_EQ(en::sick_opening(row(R"({"sick_opening_set": 2025, "sick_opening_grant": 8})"), 2026),
              std::nullopt);
    EXPECT_EQ(en::sick_opening(row(R"({"sick_opening_set": 2026, "sick_opening_grant": null,
                                       "sick_used_before": ""})"),
                               2026),
              (en::SickOpening{0, 0}));
    EXPECT_EQ(en::sick_opening(row(R"({"sick_opening_set": 2026.0, "sick_opening_grant": 24,
                                       "sick_used_before": 6.5})"),
                               2026),
              (en::SickOpening{24, 6.5}));
    EXPECT_EQ(
        en::sick_opening(row(R"({"sick_opening_set": "2026", "sick_opening_grant": "12"})"), 2026),
        (en::SickOpening{12, 0}));
    EXPECT_THROW(
        en::sick_opening(row(R"({"sick_opening_set": 2026, "sick_used_before": "nan"})"), 2026),
        std::invalid_argument);
}

TEST_F(Leave, OnePersonOnMoreRecordsThanOneStatementTakes) {
    // 1,001 companies of one EIN, one record of the same person in each: every lookup goes in
    // chunks, and every record's hour counts once.
    for (std::int64_t c = 3; c <= 1001; ++c) {
        company(c, "38-1234567");
        employee(c * 100, c, "123456789");
        adjustment(c * 100, "sick", "2026-01-05", 1);
    }
    adjustment(10, "sick", "2026-01-05", 1);
    adjustment(20, "sick", "2026-01-05", 1);
    conn_.commit();
    EXPECT_EQ(en::sick_person_ids(conn_, employee_row(20)).size(), 1001u);
    EXPECT_EQ(sick("2026-06-30").balance, 1001);
}

// What a payroll's figuring reads for all its employees at once answers each balance as his own
// read would: his own records only when his bank is his record alone, the whole bank otherwise.
TEST_F(Leave, TalliesReadForManyEmployeesAnswerAsTheirOwnReads) {
    company(3); // no EIN: every employee's bank is his own record
    employee(11, 1, "987-65-4321");
    employee(30, 3, "123-45-6789");
    const auto r = run(1, "2026-02-06");
    correction(line(r, 10, "sick_accrued=2.5, sick_used=1, vac_accrued=4, vac_used=2"), r, 10,
               "correction", 0.5, 1, "2026-02-01");
    line(r, 11, "sick_accrued=1.25, vac_accrued=3");
    line(run(2, "2026-02-06"), 20, "sick_accrued=3, vac_accrued=7");
    line(run(3, "2026-02-06"), 30, "sick_accrued=6, sick_used=2, vac_accrued=1");
    adjustment(30, "sick", "2025-06-01", 10); // 2025 ends at 10, 8 of it carried
    adjustment(11, "vacation", "2026-01-02", 16);
    const auto sick_read =
        en::leave_tallies_for(conn_, {10, 11, 30, 99}, LeaveKind::sick, "2026-06-30", {});
    const auto vac_read =
        en::leave_tallies_for(conn_, {10, 11, 30, 99}, LeaveKind::vacation, "2026-06-30", {});
    EXPECT_EQ(sick_read.own_bank, (std::set<std::int64_t>{11, 30}));
    struct Case {
        std::int64_t id;
        LeaveKind kind;
        en::LeaveSummary want;
    };
    const std::vector<Case> cases = {
        {10, LeaveKind::sick, {0, 0, 5.5, 1.5, 4}}, // with record 20's 3 hours
        {11, LeaveKind::sick, {0, 0, 1.25, 0, 1.25}}, {30, LeaveKind::sick, {8, 0, 6, 2, 12}},
        {10, LeaveKind::vacation, {0, 0, 4, 3, 1}},   {11, LeaveKind::vacation, {0, 16, 3, 0, 19}},
        {30, LeaveKind::vacation, {0, 0, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        const auto& read = c.kind == LeaveKind::sick ? sick_read : vac_read;
        EXPECT_EQ(en::leave_summary(conn_, employee_row(c.id), c.kind, "2026-06-30", 8.0, false,
                                    std::nullopt, true, &read),
                  c.want)
            << c.id;
        EXPECT_EQ(en::leave_summary(conn_, employee_row(c.id), c.kind, "2026-06-30", 8.0), c.want)
            << c.id;
    }
}

// Each field of two tallies the same, every sum to the last bit.
namespace {

void expect_same_tallies(const en::LeaveTallies& got, const en::LeaveTallies& want,
                         const std::string& label) {
    EXPECT_EQ(got.kind, want.kind) << label;
    EXPECT_EQ(got.as_of, want.as_of) << label;
    EXPECT_EQ(got.excluded, want.excluded) << label;
    EXPECT_EQ(got.include_as_of, want.include_as_of) << label;
    EXPECT_EQ(got.read_for, want.read_for) << label;
    EXPECT_EQ(got.own_bank, want.own_bank) << label;
    ASSERT_EQ(got.by_employee.size(), want.by_employee.size()) << label;
    for (const auto& [emp, years] : want.by_employee) {
        ASSERT_TRUE(got.by_employee.count(emp)) << label << " employee " << emp;
        const auto& got_years = got.by_employee.at(emp);
        ASSERT_EQ(got_years.size(), years.size()) << label << " employee " << emp;
        for (const auto& [year, t] : years) {
            ASSERT_TRUE(got_years.count(year)) << label << " " << emp << " " << year;
            const auto& g = got_years.at(year);
            const std::string where =
                label + " " + std::to_string(emp) + " " + std::to_string(year);
            EXPECT_EQ(g.accrued, t.accrued) << where;
            EXPECT_EQ(g.used, t.used) << where;
            EXPECT_EQ(g.adjustments, t.adjustments) << where;
        }
    }
}

} // namespace

// Both kinds read in one statement answer exactly what each kind's own read answers, field by
// field and to the last bit of every sum: paychecks, hand adjustments of each kind and
// corrections, a payroll left out, unfinished payrolls, the as-of day counted or not, several
// years, and a database from before corrections existed.
TEST_F(Leave, BothKindsInOneReadAnswerAsEachKindsOwnRead) {
    company(3); // no EIN: its employees' banks are their own records
    employee(30, 3);
    employee(31, 3);
    const auto old = run(1, "2025-12-26");
    const auto l0 = line(old, 10, "sick_accrued=0.1, sick_used=0.2, vac_accrued=0.3");
    const auto r1 = run(1, "2026-01-09");
    const auto l1 = line(r1, 10, "sick_accrued=1.1, sick_used=0.7, vac_accrued=2.2, vac_used=1.3");
    line(run(1, "2026-01-23"), 10, "sick_accrued=1.2, vac_used=0.1");
    const auto r3 = run(1, "2026-02-06"); // on the as-of day
    const auto l3 = line(r3, 10, "sick_accrued=2, vac_accrued=3");
    const auto draft = run(1, "2026-01-30", "draft");
    line(draft, 10, "sick_accrued=50, vac_accrued=50");
    line(run(2, "2026-01-09"), 20, "sick_accrued=0.6, vac_accrued=0.9");
    const auto r5 = run(3, "2026-01-09");
    line(r5, 30, "sick_accrued=0.3, vac_used=0.4");
    line(r5, 31, "vac_accrued=5");
    adjustment(10, "sick", "2025-01-02", 8);
    adjustment(10, "vacation", "2025-01-02", 40);
    adjustment(10, "sick", "2026-02-06", 1.5); // on the as-of day
    adjustment(10, "vacation", "2026-01-10", 0.2);
    adjustment(30, "vacation", "2026-01-15", -2);
    adjustment(31, "sick", "2024-03-01", 4); // an earlier year of one kind only
    correction(l1, r1, 10, "correction", 0.5, 0, "2026-01-20");
    // vacation only, in a year of nothing else
    correction(l0, old, 10, "correction", 0, 2, "2024-06-01");
    correction(l3, r3, 10, "correction", 1, 0.25, "2026-01-25");    // with the payroll left out
    correction(l1, r1, 10, "correction", 0.125, 0.5, "2026-02-06"); // on the as-of day
    correction(l1, r1, 10, "repayment", 9, 9, "2026-01-20");        // not a correction
    correction(line(draft, 30, "sick_accrued=1"), draft, 30, "correction", 7, 7, "2026-01-20");
    conn_.commit();

    struct Case {
        std::string as_of;
        std::optional<std::int64_t> excluded;
        bool include_as_of;
    };
    const std::vector<Case> cases = {
        {"2026-02-06", std::nullopt, true}, {"2026-02-06", std::nullopt, false},
        {"2026-02-06", r3, true},           {"2026-02-05", r3, true},
        {"2025-12-31", std::nullopt, true}, {"2026-12-31", draft, true},
        {"2023-12-31", std::nullopt, true},
    };
    const std::vector<std::int64_t> ids{31, 10, 20, 30, 99, 10};
    const auto compare = [&](const std::string& label) {
        for (const auto& c : cases) {
            const std::string name = label + " " + c.as_of + (c.include_as_of ? " on" : " before") +
                                     " left out " + std::to_string(c.excluded.value_or(0));
            const auto both =
                en::both_leave_tallies_for(conn_, ids, c.as_of, c.excluded, c.include_as_of);
            expect_same_tallies(both.sick,
                                en::leave_tallies_for(conn_, ids, LeaveKind::sick, c.as_of,
                                                      c.excluded, c.include_as_of),
                                name + " sick");
            expect_same_tallies(both.vacation,
                                en::leave_tallies_for(conn_, ids, LeaveKind::vacation, c.as_of,
                                                      c.excluded, c.include_as_of),
                                name + " vacation");
        }
    };
    compare("with corrections");

    // The figures worked by hand for employee 10 on the as-of day, nothing left out.
    const auto day = en::both_leave_tallies_for(conn_, {10, 30, 31}, "2026-02-06", std::nullopt);
    EXPECT_EQ(day.sick.own_bank, (std::set<std::int64_t>{30, 31}));
    EXPECT_TRUE(day.vacation.own_bank.empty());
    const auto& sick10 = day.sick.by_employee.at(10);
    const auto& vac10 = day.vacation.by_employee.at(10);
    EXPECT_EQ(sick10.size(), 3u); // 2024 holds only a vacation correction
    EXPECT_EQ(vac10.size(), 3u);
    EXPECT_NEAR(sick10.at(2026).accrued, 4.3, 1e-12); // 1.1 + 1.2 + 2
    EXPECT_NEAR(sick10.at(2026).used, 2.325, 1e-12);  // 0.7 + 0.5 + 1 + 0.125
    EXPECT_NEAR(sick10.at(2026).adjustments, 1.5, 1e-12);
    EXPECT_NEAR(vac10.at(2026).accrued, 5.2, 1e-12); // 2.2 + 3
    EXPECT_NEAR(vac10.at(2026).used, 2.15, 1e-12);   // 1.3 + 0.1 + 0.25 + 0.5
    EXPECT_NEAR(vac10.at(2026).adjustments, 0.2, 1e-12);
    EXPECT_NEAR(sick10.at(2025).adjustments, 8, 1e-12);
    EXPECT_NEAR(vac10.at(2025).adjustments, 40, 1e-12);
    EXPECT_NEAR(vac10.at(2024).used, 2, 1e-12);
    EXPECT_EQ(sick10.at(2024).used, 0);
    EXPECT_EQ(day.sick.by_employee.at(31).at(2024).adjustments, 4);
    EXPECT_FALSE(day.vacation.by_employee.at(31).count(2024));
    EXPECT_NEAR(day.vacation.by_employee.at(30).at(2026).adjustments, -2, 1e-12);
    const auto before = en::both_leave_tallies_for(conn_, {10}, "2026-02-06", r3, false);
    EXPECT_NEAR(before.sick.by_employee.at(10).at(2026).accrued, 2.3, 1e-12);
    EXPECT_NEAR(before.sick.by_employee.at(10).at(2026).used, 1.2, 1e-12);
    EXPECT_EQ(before.sick.by_employee.at(10).at(2026).adjustments, 0);
    EXPECT_NEAR(before.vacation.by_employee.at(10).at(2026).used, 1.4, 1e-12);

    // A corrections table of another shape is an error for both reads alike.
    conn_.execute("DROP TABLE correction_lines");
    conn_.execute("CREATE TABLE correction_lines (id INTEGER, run_id INTEGER, "
                  "employee_id INTEGER, kind TEXT, used_date TEXT)");
    EXPECT_THROW(en::both_leave_tallies_for(conn_, ids, "2026-02-06", std::nullopt),
                 db::DatabaseError);
    EXPECT_THROW(en::leave_tallies_for(conn_, ids, LeaveKind::vacation, "2026-02-06", {}),
                 db::DatabaseError);
    // A database from before corrections existed counts none, for both kinds.
    conn_.execute("DROP TABLE correction_lines");
    compare("without corrections");
    const auto none = en::both_leave_tallies_for(conn_, {10}, "2026-02-06", std::nullopt);
    EXPECT_NEAR(none.sick.by_employee.at(10).at(2026).used, 0.7, 1e-12);
    EXPECT_NEAR(none.vacation.by_employee.at(10).at(2026).used, 1.4, 1e-12);
    EXPECT_FALSE(none.sick.by_employee.at(10).count(2024));
    EXPECT_THROW(en::both_leave_tallies_for(conn_, ids, "2026-2-6", std::nullopt),
                 std::invalid_argument);
}

// More employees than one statement of both kinds holds go in several statements, each
// employee's sums read once.
// The tallies of a page's people count only theirs, though another's ids lie among them, and what
// the finished payrolls sum is kept between reads: the statements don't grow with the payrolls,
// and every sum is what each kind's own read answers, before and after a payroll is finished.
TEST_F(Leave, ManyPeoplesTalliesCountOnlyTheirsInStatementsThatDontGrowWithThePayrolls) {
    company(3); // no EIN: their banks are their own records
    for (const std::int64_t id : {30, 31, 32})
        employee(id, 3);
    const auto finished = [&](const std::string& pay_date) {
        const auto r = run(3, pay_date);
        line(r, 30, "sick_accrued=0.1, sick_used=0.3, vac_accrued=1.7");
        const auto theirs = line(r, 31, "sick_accrued=5, vac_accrued=5");
        correction(theirs, r, 31, "correction", 2, 3, pay_date);
        line(r, 32, "sick_accrued=0.7, vac_used=0.2");
        line(run(1, pay_date), 10, "sick_accrued=1.1, vac_accrued=0.4");
    };
    finished("2025-12-26");
    finished("2026-01-09");
    adjustment(31, "sick", "2026-01-02", 7); // between the people asked for, never theirs
    adjustment(31, "vacation", "2026-01-02", 9);
    adjustment(30, "sick", "2026-01-02", 1.5);
    adjustment(32, "vacation", "2025-06-01", -2);
    const std::vector<std::int64_t> ids{32, 10, 20, 30};
    const db::Row row10 = employee_row(10), row30 = employee_row(30);
    const std::map<std::int64_t, const db::Row*> rows{{10, &row10}, {30, &row30}};
    const auto statements = [&](const std::string& label) {
        std::size_t n = 0;
        for (const bool given : {false, true}) {
            en::BothLeaveTallies both;
            n = tw::testing::statements_run(conn_, [&] {
                    both = en::both_leave_tallies_for(conn_, ids, "2026-06-30", std::nullopt, true,
                                                      given ? &rows : nullptr);
                }).size();
            EXPECT_FALSE(both.sick.by_employee.count(31)) << label;
            EXPECT_FALSE(both.vacation.by_employee.count(31)) << label;
            expect_same_tallies(
                both.sick,
                en::leave_tallies_for(conn_, ids, LeaveKind::sick, "2026-06-30", std::nullopt),
                label + " sick");
            expect_same_tallies(
                both.vacation,
                en::leave_tallies_for(conn_, ids, LeaveKind::vacation, "2026-06-30", std::nullopt),
                label + " vacation");
        }
        return n;
    };
    const std::size_t on_two = statements("two payrolls");
    EXPECT_EQ(statements("two payrolls again"), on_two);
    for (const std::string pay_date : {"2026-01-23", "2026-02-06", "2026-02-20", "2026-03-06"})
        finished(pay_date);
    EXPECT_EQ(statements("six payrolls"), on_two);
    std::vector<std::string> all = tw::testing::statements_run(
        conn_, [&] { (void)en::both_leave_tallies_for(conn_, ids, "2026-06-30", std::nullopt); });
    // The payrolls' lines are read by their numbered ids, which a plan with NULLs can't take.
    std::erase_if(all, [](const std::string& sql) { return sql.find("?1") != std::string::npos; });
    EXPECT_EQ(tw::testing::table_scans(conn_, all, {"companies", "payroll_runs"}),
              std::vector<std::string>{});
}

TEST_F(Leave, BothKindsForMoreEmployeesThanOneStatementTakes) {
    company(3);
    const auto r = run(3, "2026-02-06");
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 1000; id < 1700; ++id) {
        employee(id, 3);
        adjustment(id, "sick", "2026-01-05", 1);
        adjustment(id, "vacation", "2026-01-05", 2);
        line(r, id, "sick_accrued=0.25, vac_used=0.5");
        ids.push_back(id);
    }
    conn_.commit();
    const auto both = en::both_leave_tallies_for(conn_, ids, "2026-06-30", std::nullopt);
    ASSERT_EQ(both.sick.by_employee.size(), 700u);
    ASSERT_EQ(both.vacation.by_employee.size(), 700u);
    EXPECT_EQ(both.sick.own_bank.size(), 700u);
    for (const auto id : {1000, 1239, 1240, 1699}) {
        const auto& sick = both.sick.by_employee.at(id).at(2026);
        const auto& vac = both.vacation.by_employee.at(id).at(2026);
        EXPECT_EQ(sick.adjustments, 1) << id;
        EXPECT_EQ(sick.accrued, 0.25) << id;
        EXPECT_EQ(vac.adjustments, 2) << id;
        EXPECT_EQ(vac.used, 0.5) << id;
    }
    expect_same_tallies(
        both.sick, en::leave_tallies_for(conn_, ids, LeaveKind::sick, "2026-06-30", {}), "sick");
    expect_same_tallies(both.vacation,
                        en::leave_tallies_for(conn_, ids, LeaveKind::vacation, "2026-06-30", {}),
                        "vacation");
}

// A payroll's tallies of both kinds read in one statement answer exactly what each kind's own
// read of the payroll answers, to the last bit of every sum.
TEST_F(Leave, BothKindsOfAPayrollInOneReadAnswerAsEachKindsOwnRead) {
    company(3);
    employee(30, 3);
    employee(31, 3);
    employee(32, 3); // with nothing of his own
    const auto old = run(1, "2025-12-26");
    const auto l0 = line(old, 10, "sick_accrued=0.1, sick_used=0.2, vac_accrued=0.3");
    const auto r1 = run(1, "2026-01-09");
    const auto l1 = line(r1, 10, "sick_accrued=1.1, sick_used=0.7, vac_accrued=2.2, vac_used=1.3");
    line(run(3, "2026-01-09"), 30, "sick_accrued=0.3, vac_used=0.4");
    line(run(3, "2026-01-23"), 31, "vac_accrued=5, sick_used=0.1");
    adjustment(10, "vacation", "2025-01-02", 40);
    adjustment(30, "sick", "2026-02-06", 1.5);
    correction(l1, r1, 10, "correction", 0.5, 0.25, "2026-01-20");
    correction(l0, old, 10, "correction", 0, 2, "2024-06-01");
    const auto draft = run(3, "2026-02-06", "draft");
    for (const std::int64_t id : {10, 30, 31, 32})
        conn_.execute("INSERT INTO run_inputs (run_id, employee_id, include) VALUES (?, ?, ?)",
                      {draft, id, std::int64_t{id == 31 ? 0 : 1}});
    conn_.commit();
    for (const std::string as_of : {"2026-02-06", "2026-01-09", "2025-12-31"})
        for (const bool on : {true, false}) {
            const auto both = en::both_leave_tallies_for_run(conn_, draft, as_of, draft, on);
            const std::string name = as_of + (on ? " on" : " before");
            expect_same_tallies(
                both.sick,
                en::leave_tallies_for_run(conn_, draft, LeaveKind::sick, as_of, draft, on),
                name + " sick");
            expect_same_tallies(
                both.vacation,
                en::leave_tallies_for_run(conn_, draft, LeaveKind::vacation, as_of, draft, on),
                name + " vacation");
        }
    // Worked by hand: employee 30's year, and employee 31 (not included) not read.
    const auto both = en::both_leave_tallies_for_run(conn_, draft, "2026-02-06", draft);
    EXPECT_EQ(both.sick.read_for, (std::set<std::int64_t>{10, 30, 32}));
    EXPECT_EQ(both.sick.own_bank, (std::set<std::int64_t>{30, 32}));
    EXPECT_NEAR(both.sick.by_employee.at(30).at(2026).accrued, 0.3, 1e-12);
    EXPECT_NEAR(both.sick.by_employee.at(30).at(2026).adjustments, 1.5, 1e-12);
    EXPECT_NEAR(both.vacation.by_employee.at(30).at(2026).used, 0.4, 1e-12);
    EXPECT_NEAR(both.sick.by_employee.at(10).at(2026).used, 1.2, 1e-12); // 0.7 + 0.5
    EXPECT_NEAR(both.vacation.by_employee.at(10).at(2024).used, 2, 1e-12);
    EXPECT_FALSE(both.sick.by_employee.count(31));
}

// A line on its own sums its year's sick and vacation hours with the year to date: when every
// finished paycheck through the pay date is of that year, the tallies built on those sums answer
// exactly what both kinds' own read answers; a paycheck of an earlier year says they are not.
TEST_F(Leave, TalliesOnTheYearsOwnSumsAnswerAsTheirOwnRead) {
    const std::vector<std::string> hours{"sick_accrued", "sick_used", "vac_accrued", "vac_used"};
    const auto r1 = run(1, "2026-01-09");
    const auto l1 = line(r1, 10, "sick_accrued=1.1, sick_used=0.7, vac_accrued=2.2, vac_used=1.3");
    line(run(1, "2026-01-23"), 10, "sick_accrued=1.2, vac_used=0.1");
    line(run(1, "2026-01-23", "final", "bonus"), 10, "sick_accrued=0.3");
    const auto r3 = run(1, "2026-02-06");
    line(r3, 10, "sick_accrued=2, vac_accrued=3");
    line(run(1, "2026-02-20"), 10, "sick_accrued=9, vac_accrued=9"); // after the pay date
    line(run(1, "2026-01-30", "draft"), 10, "sick_accrued=50");
    line(run(2, "2026-01-09"), 20, "sick_accrued=0.6"); // the same person's other record
    adjustment(10, "sick", "2025-01-02", 8);
    adjustment(10, "vacation", "2026-01-10", 0.2);
    correction(l1, r1, 10, "correction", 0.5, 0.25, "2026-01-20");
    correction(l1, r1, 10, "correction", 0.125, 0, "2025-06-01");
    conn_.commit();
    struct Case {
        std::string pay_date;
        std::int64_t excluded;
        std::int64_t lines; // the year's paychecks through the pay date
    };
    const std::vector<Case> cases = {
        {"2026-02-06", -1, 4}, {"2026-02-06", r3, 3}, {"2026-01-09", -1, 1},
        {"2026-01-08", -1, 0}, {"2026-12-31", -1, 5},
    };
    const auto compare = [&](const std::string& label) {
        for (const auto& c : cases) {
            const std::string name =
                label + " " + c.pay_date + " left out " + std::to_string(c.excluded);
            const auto year =
                en::employee_year(conn_, 10, c.pay_date, c.excluded, {hours}, {}, {}, {});
            ASSERT_TRUE(year) << name;
            ASSERT_TRUE(year->only_this_year) << name;
            EXPECT_EQ(year->lines, c.lines) << name;
            const en::YtdTotals& sums = year->ytd[0].by_employee.at(10);
            const auto with = en::both_leave_tallies_with(
                conn_, 10, c.pay_date, c.excluded,
                {sums.get("sick_accrued"), sums.get("sick_used"), sums.get("vac_accrued"),
                 sums.get("vac_used"), year->lines});
            const auto read = en::both_leave_tallies_for(conn_, {10}, c.pay_date, c.excluded);
            expect_same_tallies(with.sick, read.sick, name + " sick");
            expect_same_tallies(with.vacation, read.vacation, name + " vacation");
        }
    };
    compare("with corrections");
    // Worked by hand on the pay date of r3: 1.1 + 1.2 + 0.3 + 2 earned, 0.7 + 0.5 used.
    const auto year = en::employee_year(conn_, 10, "2026-02-06", -1, {hours}, {}, {}, {});
    const en::YtdTotals& sums = year->ytd[0].by_employee.at(10);
    const auto with =
        en::both_leave_tallies_with(conn_, 10, "2026-02-06", std::nullopt,
                                    {sums.get("sick_accrued"), sums.get("sick_used"),
                                     sums.get("vac_accrued"), sums.get("vac_used"), year->lines});
    EXPECT_NEAR(with.sick.by_employee.at(10).at(2026).accrued, 4.6, 1e-12);
    EXPECT_NEAR(with.sick.by_employee.at(10).at(2026).used, 1.2, 1e-12);
    EXPECT_NEAR(with.sick.by_employee.at(10).at(2025).adjustments, 8, 1e-12);
    EXPECT_NEAR(with.sick.by_employee.at(10).at(2025).used, 0.125, 1e-12);
    EXPECT_NEAR(with.vacation.by_employee.at(10).at(2026).used, 1.65, 1e-12); // 1.3 + .1 + .25
    EXPECT_NEAR(with.vacation.by_employee.at(10).at(2026).adjustments, 0.2, 1e-12);
    EXPECT_TRUE(with.sick.own_bank.empty()) << "one bank with employee 20";

    conn_.execute("DROP TABLE correction_lines");
    compare("without corrections");

    // A paycheck of the year before: the year's lines are not all of them.
    line(run(1, "2025-12-26"), 10, "sick_accrued=0.1");
    conn_.commit();
    const auto later = en::employee_year(conn_, 10, "2026-02-06", -1, {hours}, {}, {}, {});
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->only_this_year);
    EXPECT_EQ(later->lines, 4);
}

// Tallies read ahead answer only the balance they were read for: another day, another payroll
// left out or an employee not read is read from the database, with what was paid since.
TEST_F(Leave, TalliesReadAheadAnswerOnlyWhatTheyWereReadFor) {
    company(3);
    employee(30, 3);
    employee(31, 3);
    const auto mine = run(3, "2026-03-06", "draft");
    line(run(3, "2026-02-06"), 30, "sick_accrued=2");
    const auto read = en::leave_tallies_for(conn_, {30}, LeaveKind::sick, "2026-03-06", mine);
    ASSERT_EQ(read.own_bank, (std::set<std::int64_t>{30}));
    line(run(3, "2026-02-20"), 30, "sick_accrued=3"); // paid after the read
    line(run(3, "2026-02-20"), 31, "sick_accrued=4");
    const auto sick = [&](std::int64_t id, const std::string& as_of,
                          std::optional<std::int64_t> excluded) {
        return en::leave_summary(conn_, employee_row(id), LeaveKind::sick, as_of, {}, false,
                                 excluded, true, &read)
            .balance;
    };
    EXPECT_EQ(sick(30, "2026-03-06", mine), 2) << "the figuring's own read";
    EXPECT_EQ(sick(30, "2026-03-07", mine), 5);
    EXPECT_EQ(sick(30, "2026-03-06", std::nullopt), 5);
    EXPECT_EQ(sick(31, "2026-03-06", mine), 4);
    EXPECT_EQ(en::leave_summary(conn_, employee_row(30), LeaveKind::vacation, "2026-03-06", {},
                                false, mine, true, &read),
              en::LeaveSummary{})
        << "sick tallies never answer for vacation";
}

// A balance reads the whole history in one statement through the indexes; the tallies of many
// employees too, and the sick bank asks only the company's EIN of an employer of one company.
TEST_F(Leave, EveryBalanceReadGoesThroughAnIndexInOneStatement) {
    company(3);
    employee(30, 3);
    const auto r = run(3, "2026-02-06");
    correction(line(r, 30, "sick_accrued=2"), r, 30, "correction", 1, 0, "2026-02-01");
    adjustment(30, "sick", "2026-01-05", 4);
    const auto emp = employee_row(30);
    std::vector<std::string> all;
    const auto count = [&](const std::function<void()>& work) {
        const auto ran = tw::testing::statements_run(conn_, work);
        all.insert(all.end(), ran.begin(), ran.end());
        return ran.size();
    };
    EXPECT_EQ(count([&] {
                  EXPECT_EQ(
                      en::leave_summary(conn_, emp, LeaveKind::sick, "2026-06-30", {}).balance, 5);
              }),
              2u);
    EXPECT_EQ(
        count([&] { (void)en::leave_summary(conn_, emp, LeaveKind::vacation, "2026-06-30", {}); }),
        1u);
    (void)count([&] {
        (void)en::leave_summary(conn_, employee_row(10), LeaveKind::sick, "2026-06-30", {});
    });
    (void)count([&] {
        (void)en::leave_tallies_for(conn_, {10, 30}, LeaveKind::sick, "2026-06-30", r);
        (void)en::leave_tallies_for_run(conn_, r, LeaveKind::vacation, "2026-06-30", r);
        (void)en::balance_day(conn_, 30, "2026-06-30");
    });
    EXPECT_EQ(tw::testing::table_scans(conn_, all, {"companies"}), std::vector<std::string>{});
}

TEST(VacationCap, TheEmployeesOwnCapOnWhatCarries) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(en::vacation_cap(row("{}"))));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        en::vacation_cap(row(R"({"vac_carryover_cap": null})"))));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        en::vacation_cap(row(R"({"vac_carryover_cap": "  "})"))))
        << "a blank cap is no cap";
    EXPECT_EQ(std::get<double>(en::vacation_cap(row(R"({"vac_carryover_cap": 0})"))), 0.0)
        << "0 carries nothing";
    EXPECT_EQ(std::get<double>(en::vacation_cap(row(R"({"vac_carryover_cap": "40"})"))), 40.0);
    EXPECT_THROW(en::vacation_cap(row(R"({"vac_carryover_cap": "lots"})")), std::invalid_argument);
}

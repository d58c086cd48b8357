// The leave balances report over a small company worked by hand: sick time carried from 2025,
// vacation in hours and in weeks ("~hrs"), personal days carried under a cap, the birthday
// holiday, the time bank of someone who has left, and which sections and notes appear.
#include <gtest/gtest.h>

#include <fstream>

#include "output/reports/leave.hpp"
#include "report_cells.hpp"
#include "report_golden.hpp"
#include "support/golden.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::reports {
namespace {

using testing::amount;
using testing::text_of;

void expect_numbers(const CellRow& row, std::size_t from, const std::vector<double>& want,
                    const std::string& what) {
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(amount(row.at(from + i)), want[i], 1e-9) << what << ", column " << from + i;
}

const char* const PERSONAL_NOTE_END = "; used = approved personal day requests this year. "
                                      "Birthday blank = no birthday on the employee's page.";
const char* const BANK_NOTE =
    "Time bank: money employees asked to have set aside from their pay after tax; the business "
    "owes it to them until it is paid back (finalized payrolls up to this date).";
const char* const WEEKS_NOTE =
    "Vacation tracked in weeks: '~hrs' = balance in weeks x the employee's current average weekly "
    "hours (basis hours / divisor).";

class LeaveBalances : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0;
    std::int64_t novak = 0, ortiz = 0, park = 0, quinn = 0;

    void SetUp() override {
        EncryptedDb::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        // Two personal days a year since 2025, up to 1.5 carried; the birthday holiday on the
        // day itself; a time bank.
        conn_.execute("INSERT INTO companies (name, float_days, float_since, float_carryover, "
                      "float_carry_cap, float_birthday, float_birthday_rule, feature_time_bank) "
                      "VALUES ('Lakeshore Bakery', 2, 2025, 'carry', 1.5, 1, 'day', 1)");
        cid = conn_.last_insert_rowid();
        novak = person("Ann", "Novak",
                       "hire_date='2025-01-01', birth_date='1990-06-15', vac_method='hours'");
        ortiz = person("Ben", "Ortiz",
                       "hire_date='2025-01-01', vac_method='weeks_avg', scheduled_hours_week=32.5");
        park = person("Cara", "Park", "term_date='2025-06-30', active=0, tb_mode='hours'");
        quinn = person("Dee", "Quinn",
                       "term_date='2026-02-15', active=0, float_days_own=0, tb_mode='hours'");

        const std::int64_t jun25 = payroll("2025-06-27", "final"),
                           dec25 = payroll("2025-12-19", "final"),
                           jan26 = payroll("2026-01-09", "final"),
                           draft = payroll("2026-01-23", "draft"),
                           jul26 = payroll("2026-07-10", "final");
        line(dec25, novak, "sick_accrued=10, vac_accrued=40");
        line(jan26, novak, "sick_accrued=2.6667, sick_used=4, vac_accrued=3.0769, vac_used=8");
        line(draft, novak, "sick_used=8, vac_used=8");
        line(jul26, novak, "sick_used=8, vac_used=8"); // paid after the as-of date
        conn_.execute("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES "
                      "(?, 'sick', '2026-02-01', 1.5)",
                      {novak});
        line(jan26, ortiz, "vac_accrued=2, vac_used=0.5"); // weeks
        line(jun25, park, "tb_in=150, tb_in_hours=6, tb_in_rate=25");
        line(jan26, park, "tb_out=50, tb_out_hours=2");
        request(novak, "floating", "2025-03-03", 0.5, "approved");
        request(novak, "floating", "2026-12-01", 1, "approved"); // later this year: still used
        request(novak, "floating", "2026-02-02", 1, "pending");
    }

    std::int64_t person(const char* first, const char* last, const std::string& more) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, ?, ?)",
                      {cid, std::string(first), std::string(last)});
        const std::int64_t id = conn_.last_insert_rowid();
        conn_.execute("UPDATE employees SET " + more + " WHERE id=?", {id});
        return id;
    }
    std::int64_t payroll(const char* pay_date, const char* status) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (?, ?, ?, ?, ?)",
                      {cid, std::string(pay_date), std::string(pay_date), std::string(pay_date),
                       std::string(status)});
        return conn_.last_insert_rowid();
    }
    void line(std::int64_t run, std::int64_t employee, const std::string& figures) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {run, employee});
        conn_.execute("UPDATE pay_lines SET " + figures + " WHERE id=?",
                      {conn_.last_insert_rowid()});
    }
    void request(std::int64_t employee, const char* kind, const char* day, double days,
                 const char* status) {
        conn_.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, unit, status) VALUES (?, ?, ?, ?, ?, ?, 'days', ?)",
                      {cid, employee, std::string(kind), std::string(day), std::string(day), days,
                       std::string(status)});
    }
    // Built from committed rows in a read state of its own, as a page builds it: a service
    // that wrote would be refused.
    Report as_of(const char* day = "2026-06-30") { return of(cid, day); }
    Report of(std::int64_t company, const char* day = "2026-06-30") {
        conn_.commit();
        Report r = leave_report(conn_, *db::get_company(conn_, company), day);
        EXPECT_FALSE(conn_.in_transaction());
        return r;
    }
};

// As of 2026-06-30, worked by hand:
//   Novak sick: carried in 10 (2025's balance, under the small carryover cap of 40), adjusted
//     +1.5, accrued 2.6667, used 4 (the draft and the payroll of 07-10 don't count):
//     balance 10 + 1.5 + 2.6667 - 4 = 10.1667. Vacation in hours: carried 40 (no cap of her
//     own), accrued 3.0769, used 8: balance 35.0769. Each balance is stated as it can be used,
//     cut down to the hundredth, and what was accrued as what the stated balance grew by:
//     sick 10.16 = 10 + 1.5 + 2.66 - 4 (not 10.17, more than there is); vacation 35.07 =
//     40 + 3.07 - 8.
//   Ortiz vacation in weeks: 2 - 0.5 = 1.5 weeks; no 2025 hours, so his average week is his
//     scheduled 32.5 hours: ~hrs 1.5 x 32.5 = 48.75.
//   Personal days 2026: Novak 2025 left 2 - 0.5 = 1.5, carried 1.5; 2026 grant 2, used 1 (the
//     approved December day; the pending one doesn't count): 1.5 + 2 - 1 = 2.5; birthday 1.
//     Ortiz 2025 left 2, carried min(2, 1.5) = 1.5: 3.5; no birthday on file: blank. Quinn (own
//     number 0) has no personal days; Park left in 2025 and has no row.
//   Time bank: Park put in 150.00 (6 hours at 25.00), was paid back 50.00: 100.00, 4 hours;
//     Quinn chose the bank but put nothing in, listed while the company keeps one.
TEST_F(LeaveBalances, TheWorkedCompanyAsOfJuneThirtieth) {
    Report r = as_of();
    EXPECT_EQ(r.title, "Sick & Vacation Balances");
    EXPECT_EQ(r.subtitle, "As of 2026-06-30  |  ESTA: small employer: 2 employees, usage cap 40 "
                          "hrs/yr, carryover cap 40 hrs, method accrue");
    ASSERT_EQ(r.sections.size(), 3u);

    const Section& bal = r.sections[0];
    EXPECT_EQ(bal.heading, "Balances (sick in hours; vacation in the unit shown)");
    EXPECT_EQ(bal.columns.size(), 11u);
    EXPECT_FALSE(bal.totals);
    ASSERT_EQ(bal.rows.size(), 4u);
    EXPECT_EQ(text_of(bal.rows[0][0]), "Novak, Ann");
    expect_numbers(bal.rows[0], 1, {11.5, 2.66, 4, 10.16}, "Novak sick");
    EXPECT_EQ(text_of(bal.rows[0][5]), "hours");
    expect_numbers(bal.rows[0], 6, {40, 3.07, 8, 35.07}, "Novak vacation");
    EXPECT_EQ(text_of(bal.rows[0][10]), "");
    EXPECT_EQ(text_of(bal.rows[1][0]), "Ortiz, Ben");
    EXPECT_EQ(text_of(bal.rows[1][5]), "weeks");
    expect_numbers(bal.rows[1], 6, {0, 2, 0.5, 1.5}, "Ortiz vacation");
    EXPECT_EQ(text_of(bal.rows[1][10]), "48.75");
    EXPECT_EQ(text_of(bal.rows[2][0]), "Park, Cara"); // left in 2025, still listed
    EXPECT_EQ(text_of(bal.rows[3][0]), "Quinn, Dee");

    const Section& days = r.sections[1];
    EXPECT_EQ(days.heading, "Personal days and birthday holiday 2026 (days)");
    ASSERT_EQ(days.rows.size(), 3u);
    EXPECT_EQ(text_of(days.rows[0][0]), "Novak, Ann");
    expect_numbers(days.rows[0], 1, {1.5, 2, 1, 0, 2.5, 1}, "Novak days");
    EXPECT_EQ(text_of(days.rows[1][0]), "Ortiz, Ben");
    expect_numbers(days.rows[1], 1, {1.5, 2, 0, 0, 3.5}, "Ortiz days");
    EXPECT_EQ(text_of(days.rows[1][6]), "");
    EXPECT_EQ(text_of(days.rows[2][0]), "Quinn, Dee");
    for (std::size_t i = 1; i <= 6; ++i)
        EXPECT_EQ(text_of(days.rows[2][i]), "") << i;

    const Section& bank = r.sections[2];
    EXPECT_EQ(bank.heading, "Time bank (after tax), held for employees");
    ASSERT_EQ(bank.rows.size(), 2u);
    EXPECT_EQ(text_of(bank.rows[0][0]), "Park, Cara");
    expect_numbers(bank.rows[0], 1, {150, 50, 100, 4}, "Park bank");
    EXPECT_EQ(text_of(bank.rows[1][0]), "Quinn, Dee");
    expect_numbers(bank.rows[1], 1, {0, 0, 0, 0}, "Quinn bank");

    ASSERT_EQ(r.notes.size(), 3u);
    EXPECT_EQ(r.notes[0],
              std::string("Personal days: carry-over up to 1.5 days") + PERSONAL_NOTE_END);
    EXPECT_EQ(r.notes[1], BANK_NOTE);
    EXPECT_EQ(r.notes[2], WEEKS_NOTE);
    testing::expect_golden(testing::golden_text(r),
                           TW_TEST_DATA_DIR "/reports/leave-worked-2026-06-30.json");
}

// Sections and notes come and go with what the company has: without the time bank only money
// keeps a row; without personal days or the birthday holiday there is no such section or note;
// vacation in hours alone gives no weeks note.
TEST_F(LeaveBalances, SectionsAndNotesFollowWhatTheCompanyHas) {
    conn_.execute("UPDATE companies SET feature_time_bank=0, float_days=0, float_birthday=0");
    conn_.execute("UPDATE employees SET vac_method='hours'");
    const Report r = as_of();
    ASSERT_EQ(r.sections.size(), 2u);
    EXPECT_EQ(r.sections[1].heading, "Time bank (after tax), held for employees");
    ASSERT_EQ(r.sections[1].rows.size(), 1u);
    EXPECT_EQ(text_of(r.sections[1].rows[0][0]), "Park, Cara");
    EXPECT_EQ(r.notes, std::vector<std::string>{BANK_NOTE});

    // Personal days on, the birthday holiday off: every birthday cell reads "off".
    conn_.execute("UPDATE companies SET float_days=2");
    const Report on = as_of();
    ASSERT_EQ(on.sections.size(), 3u);
    for (const auto& row : on.sections[1].rows)
        EXPECT_EQ(text_of(row[6]), "off") << text_of(row[0]);
}

// A company without employees: the balances section with no rows, and the personal days
// section with no rows and its note only when the birthday holiday or personal days are on.
// The carry-over words follow the company's choice.
TEST_F(LeaveBalances, ACompanyWithoutEmployeesAndTheCarryOverWords) {
    struct Case {
        const char* settings;
        std::size_t sections;
        const char* carry; // nullptr: no personal days note
    };
    const Case cases[] = {
        {"float_days=0, float_birthday=0", 1, nullptr},
        {"float_days=0, float_birthday=1, float_carryover='expire'", 2,
         "none (unused days expire at year end)"},
        {"float_days=1, float_birthday=0, float_carryover='carry', float_carry_cap=NULL", 2,
         "all unused days"},
        {"float_days=1, float_birthday=0, float_carryover='carry', float_carry_cap=2", 2,
         "up to 2 days"},
    };
    conn_.execute("INSERT INTO companies (name, feature_time_bank) VALUES ('Empty Co', 1)");
    const std::int64_t empty = conn_.last_insert_rowid();
    for (const auto& c : cases) {
        conn_.execute(std::string("UPDATE companies SET ") + c.settings + " WHERE id=?", {empty});
        const Report r = of(empty);
        ASSERT_EQ(r.sections.size(), c.sections) << c.settings;
        EXPECT_TRUE(r.sections[0].rows.empty());
        if (c.carry == nullptr) {
            EXPECT_TRUE(r.notes.empty()) << c.settings;
            continue;
        }
        EXPECT_TRUE(r.sections[1].rows.empty());
        EXPECT_EQ(r.notes, std::vector<std::string>{std::string("Personal days: carry-over ") +
                                                    c.carry + PERSONAL_NOTE_END})
            << c.settings;
    }
}

// The caps are written as the tax table holds them: a frontload reads carryover cap 0 and
// method frontload (and carries nothing in), a cap stored as 40.0 reads "40.0".
TEST_F(LeaveBalances, CapsAreWrittenAsTheTableHoldsThem) {
    conn_.execute("UPDATE companies SET sick_small_frontload=1");
    const Report front = as_of();
    EXPECT_EQ(front.subtitle, "As of 2026-06-30  |  ESTA: small employer: 2 employees, usage cap "
                              "40 hrs/yr, carryover cap 0 hrs, method frontload");
    // Novak's sick carry-in is none under a frontload: only the adjustment of 1.5 is left.
    EXPECT_NEAR(amount(front.sections[0].rows[0][1]), 1.5, 1e-9);

    conn_.execute("UPDATE companies SET sick_small_frontload=0");
    std::ifstream in(TW_SOURCE_DIR "/tax_tables/us_mi_2026.json");
    taxtables::json t = taxtables::json::parse(in);
    t["sick"]["small_usage_cap"] = 40.0;
    t["version"] = t["version"].get<std::string>() + ".1";
    taxtables::apply_table(conn_, t);
    EXPECT_EQ(as_of().subtitle, "As of 2026-06-30  |  ESTA: small employer: 2 employees, usage cap "
                                "40.0 hrs/yr, carryover cap 40 hrs, method accrue");
}

TEST_F(LeaveBalances, RefusesADateThatIsNoDateAndNeedsATaxTable) {
    EXPECT_THROW(as_of("June 30"), std::invalid_argument);
    conn_.execute("DELETE FROM tax_tables");
    EXPECT_THROW(as_of(), taxtables::NoTaxTable);
    EXPECT_FALSE(conn_.in_transaction()); // the failed report ended its read state
}

} // namespace
} // namespace tw::reports

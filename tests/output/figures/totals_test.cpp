// Pay totals of a span of pay dates: finished paychecks and pay from before the program, the
// part of the span from one day on, and sums that follow the payrolls when they change.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/base/ytd.hpp"
#include "output/figures/record.hpp"
#include "output/figures/totals.hpp"
#include "store/schema.hpp"
#include "store/statement_count.hpp"
#include "store/tables_seen.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

TEST(ReportTotals, Quarters) {
    struct Case {
        const char* date;
        int quarter;
    };
    for (const Case& c : {Case{"2026-01-01", 1}, Case{"2026-03-31", 1}, Case{"2026-04-01", 2},
                          Case{"2026-09-30", 3}, Case{"2026-12-31", 4}})
        EXPECT_EQ(quarter_of(c.date), c.quarter) << c.date;
    EXPECT_EQ(quarter_range(2026, 1),
              std::make_pair(std::string("2026-01-01"), std::string("2026-03-31")));
    EXPECT_EQ(quarter_range(2026, 4),
              std::make_pair(std::string("2026-10-01"), std::string("2026-12-31")));
}

// Only the month's two characters are read, with no range check: the pages check a date first.
TEST(ReportTotals, QuarterOfReadsTheMonthCharactersAlone) {
    struct Case {
        const char* date;
        int quarter;
    };
    for (const Case& c :
         {Case{"2025-03-31", 1}, Case{"2025-04-01", 2}, Case{"2025-12-31", 4},
          Case{"2025-07-04 10:00:00", 3}, Case{"2025-00-01", 0}, Case{"2025-13-01", 5}})
        EXPECT_EQ(quarter_of(c.date), c.quarter) << c.date;
    for (const char* bad : {"2025-3-05", "2025-0", "", "2025-ab-01"})
        EXPECT_THROW(quarter_of(bad), std::invalid_argument) << bad;
}

class Totaling : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0, ada = 0, bo = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        cid = conn_.last_insert_rowid();
        for (const char* first : {"Ada", "Bo"}) {
            conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "?, 'Lee')",
                          {cid, std::string(first)});
            (ada ? bo : ada) = conn_.last_insert_rowid();
        }
    }
    std::int64_t payroll(const char* pay_date, const char* status = "final",
                         const char* type = "regular") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                      {cid, std::string(pay_date), std::string(pay_date), std::string(pay_date),
                       std::string(status), std::string(type)});
        return conn_.last_insert_rowid();
    }
    void line(std::int64_t run, std::int64_t emp, double gross, double fit) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit) VALUES (?, ?, ?, ?)",
                      {run, emp, gross, fit});
    }
    std::pair<Totals, Totals> year() {
        return totals_with_part(conn_, cid, "2026-01-01", "2026-12-31", "2026-10-01",
                                {"gross", "fit"});
    }
};

TEST_F(Totaling, TheYearAndItsLastQuarter) {
    const auto march = payroll("2026-03-06");
    line(march, ada, 1000, 100);
    line(march, bo, 500.25, 40);
    const auto october = payroll("2026-10-02");
    line(october, ada, 1000, 100);
    line(payroll("2026-10-09", "draft"), bo, 999, 99); // not finished
    line(payroll("2025-12-31"), bo, 999, 99);          // last year
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                  "gross, fit) VALUES (?, ?, 2026, 1, '2026-02-28', 300, 30)",
                  {cid, bo});
    const auto [whole, part] = year();
    // Year: 1,000 + 500.25 + 1,000 + 300 earlier = 2,800.25; withheld 100 + 40 + 100 + 30 = 270.
    EXPECT_DOUBLE_EQ(whole.get("gross"), 2800.25);
    EXPECT_DOUBLE_EQ(whole.get("fit"), 270.0);
    EXPECT_EQ(whole.line_count, 3); // earlier pay is not a paycheck
    EXPECT_EQ(whole.emp_count, 2);
    // The quarter from October 1: Ada's 1,000 alone.
    EXPECT_DOUBLE_EQ(part.get("gross"), 1000.0);
    EXPECT_EQ(part.line_count, 1);
    EXPECT_EQ(part.emp_count, 1);
    EXPECT_DOUBLE_EQ(totals(conn_, cid, "2026-01-01", "2026-12-31", {"gross"}).get("gross"),
                     2800.25);
}

TEST_F(Totaling, SumsFollowThePayrollsWhenTheyChange) {
    const auto run = payroll("2026-05-01");
    line(run, ada, 1000, 100);
    EXPECT_DOUBLE_EQ(year().first.get("gross"), 1000.0);
    // Figured again: its lines are replaced.
    conn_.execute("DELETE FROM pay_lines WHERE run_id = ?", {run});
    line(run, ada, 1200, 120);
    EXPECT_DOUBLE_EQ(year().first.get("gross"), 1200.0);
    // Voided: out of the totals.
    conn_.execute("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {run});
    EXPECT_DOUBLE_EQ(year().first.get("gross"), 0.0);
    // Old checks kept as past payrolls are refigured in place, and the totals follow.
    const auto old = payroll("2026-02-01", "final", "imported");
    line(old, bo, 700, 70);
    EXPECT_DOUBLE_EQ(year().first.get("fit"), 70.0);
    conn_.execute("UPDATE pay_lines SET fit = 75 WHERE run_id = ?", {old});
    EXPECT_DOUBLE_EQ(year().first.get("fit"), 75.0);
}

// Figures kept between readings (while no commit is made, and each finished payroll's people
// while its lines stand) follow every commit, and a write's own readings see what it has not
// committed without leaving it kept for anyone after a rollback.
TEST_F(Totaling, KeptFiguresFollowEveryCommitAndNoWriteOfItsOwn) {
    const auto run = payroll("2026-05-01");
    line(run, ada, 1000, 100);
    line(run, bo, 500, 50);
    conn_.commit();
    const auto ada_gross = [this] {
        for (const auto& t : employee_records(conn_, {cid}, "2026-01-01", "2026-12-31", {"gross"}))
            if (t.employee_id == ada)
                return t.get("gross");
        return -1.0;
    };
    const auto people = [this] {
        return totals(conn_, Scope{cid}, "2026-01-01", "2026-12-31", {"gross"}).emp_count;
    };
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_DOUBLE_EQ(ada_gross(), 1000.0);
        EXPECT_EQ(people(), 2);
    }
    // Figured again and committed: new lines, new sums.
    conn_.execute("DELETE FROM pay_lines WHERE run_id = ?", {run});
    line(run, ada, 1200, 120);
    conn_.commit();
    EXPECT_DOUBLE_EQ(ada_gross(), 1200.0);
    EXPECT_EQ(people(), 1);
    // Changed where it stands and committed (as an upgrade or a repair would): followed too.
    conn_.execute("UPDATE pay_lines SET gross = 1250 WHERE run_id = ?", {run});
    conn_.commit();
    EXPECT_DOUBLE_EQ(ada_gross(), 1250.0);
    conn_.execute("UPDATE pay_lines SET gross = 1200 WHERE run_id = ?", {run});
    conn_.commit();
    EXPECT_DOUBLE_EQ(ada_gross(), 1200.0);
    // Changed in place inside a write: seen by the write, gone with its rollback.
    {
        db::Transaction tx(conn_);
        tx.execute("UPDATE pay_lines SET gross = 1300 WHERE run_id = ?", {run});
        EXPECT_DOUBLE_EQ(ada_gross(), 1300.0);
        EXPECT_DOUBLE_EQ(
            totals(conn_, Scope{cid}, "2026-01-01", "2026-12-31", {"gross"}).get("gross"), 1300.0);
    }
    EXPECT_DOUBLE_EQ(ada_gross(), 1200.0);
    EXPECT_DOUBLE_EQ(totals(conn_, Scope{cid}, "2026-01-01", "2026-12-31", {"gross"}).get("gross"),
                     1200.0);
    // Voided and committed: out of both.
    conn_.execute("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {run});
    conn_.commit();
    EXPECT_DOUBLE_EQ(ada_gross(), -1.0);
    EXPECT_EQ(people(), 0);
    // Old checks are refigured in place and pay before this program typed again: both follow.
    const auto old = payroll("2026-02-01", "final", "imported");
    line(old, bo, 700, 70);
    conn_.commit();
    EXPECT_DOUBLE_EQ(totals(conn_, Scope{cid}, "2026-01-01", "2026-12-31", {"fit"}).get("fit"),
                     70.0);
    conn_.execute("UPDATE pay_lines SET fit = 75 WHERE run_id = ?", {old});
    conn_.commit();
    EXPECT_DOUBLE_EQ(totals(conn_, Scope{cid}, "2026-01-01", "2026-12-31", {"fit"}).get("fit"),
                     75.0);
}

// A write that has touched no pay line reads the lines as committed, so it takes each finished
// payroll's kept sums as a reader does (a settings save compares the returns it reaches without
// summing the year again); once it writes a line, added or changed, it sums afresh for itself,
// and its rollback leaves nothing of it kept.
TEST_F(Totaling, AWriteTakesTheKeptSumsUntilItWritesAPayLine) {
    const auto run = payroll("2026-05-01");
    line(run, ada, 1000, 100);
    line(run, bo, 500, 50);
    conn_.commit();
    const auto gross = [this] {
        return totals(conn_, Scope{cid}, "2026-01-01", "2026-12-31", {"gross"}).get("gross");
    };
    const auto lines_summed = [&] {
        db::testing::StatementsCounted counted;
        const double g = gross();
        std::size_t n = 0;
        // Each payroll's people read from its lines (the earlier pay beside them is read
        // afresh by every reader).
        for (const auto& s : counted.statements())
            n += s.starts_with("SELECT run_id, employee_id");
        return std::pair{g, n};
    };
    EXPECT_DOUBLE_EQ(gross(), 1500.0); // kept
    {
        db::Transaction tx(conn_);
        tx.execute("UPDATE companies SET phone = '517-555-0100' WHERE id = ?", {cid});
        EXPECT_EQ(lines_summed(), (std::pair{1500.0, std::size_t(0)}));
        tx.execute("UPDATE pay_lines SET gross = 1100 WHERE run_id = ? AND employee_id = ?",
                   {run, ada});
        EXPECT_EQ(lines_summed().first, 1600.0);
    }
    EXPECT_EQ(lines_summed(), (std::pair{1500.0, std::size_t(0)}));
    {
        db::Transaction tx(conn_);
        // A line added takes a new id, which a rollback gives back to the next line added.
        line(run, ada, 25, 2);
        EXPECT_DOUBLE_EQ(gross(), 1525.0);
    }
    EXPECT_DOUBLE_EQ(gross(), 1500.0);
    {
        db::Transaction tx(conn_);
        line(run, bo, 40, 4);
        tx.commit();
    }
    EXPECT_DOUBLE_EQ(gross(), 1540.0);
    // A write begun after a committed one that wrote lines starts clean.
    {
        db::Transaction tx(conn_);
        tx.execute("UPDATE companies SET phone = '517-555-0101' WHERE id = ?", {cid});
        EXPECT_EQ(lines_summed(), (std::pair{1540.0, std::size_t(0)}));
    }
}

// A form figured on kept figures records the tables they were read from, as one figured afresh
// does: what a later write reaches is compared with it.
TEST_F(Totaling, KeptFiguresTellTheTablesTheyWereReadFrom) {
    line(payroll("2026-05-01"), ada, 1000, 100);
    conn_.commit();
    for (int twice = 0; twice < 2; ++twice) {
        std::set<std::string> read;
        {
            const db::TablesRead recording(conn_, read);
            totals(conn_, Scope{cid}, "2026-01-01", "2026-12-31", {"gross"});
            employee_records(conn_, {cid}, "2026-01-01", "2026-12-31", {"gross"});
            kept_rows(conn_, "SELECT COUNT(*) AS n FROM pay_lines");
        }
        for (const char* table : {"pay_lines", "payroll_runs", "employees", "prior_wages"})
            EXPECT_TRUE(read.contains(table)) << table << (twice ? " (kept)" : "");
    }
}

// Sums are checked to the cent: the database rounds them to four places.
void expect_cents(double got, double want, const std::string& what) {
    EXPECT_NEAR(got, want, 0.00001) << what;
}

class QuarterTotals : public testing::WorkedQuarter {};

// The first quarter: runs 1 to 7 (the bonus on 03-13 included); run 8, paid 04-03, is the
// second quarter's, and the draft counts nowhere.
TEST_F(QuarterTotals, TheFirstQuarterAddsUpAsWorkedByHand) {
    const Totals q = totals(conn_, Scope{cid}, "2026-01-01", "2026-03-31");
    struct Want {
        const char* field;
        double amount;
    };
    for (const Want& w : {
             // 6 x 2,000 + 6 x 2,307.70 + (6 x 6,000 + 250,000) + 6 x 1,020
             Want{"gross", 317966.20},
             // Form 941 line 2: 6 x 1,900 + 6 x 2,257.70 + 286,000 + 6 x 1,020
             Want{"fit_wages", 317066.20},
             // line 3: 6 x (144.15 + 187.08 + 1,006.69 + 40.08) + 55,000
             Want{"fit", 63268.00},
             // 5a + 5b: 12,000 + 13,546.20 + (5 x 6,000 + 154,500) + 6,120
             Want{"ss_wages", 216166.20},
             Want{"ss_tips", 1800.00},
             // 6 x 124 + 6 x 139.98 + (5 x 372 + 9,579) + 6 x 63.24
             Want{"ss", 13402.32},
             Want{"er_ss", 13402.32},
             // 5c: 12,000 + 13,546.20 + 286,000 + 6,120
             Want{"med_wages", 317666.20},
             // 6 x 29 + 6 x 32.74 + (6 x 87 + 3,625) + 6 x 14.79
             Want{"medicare", 4606.18},
             // 5d: 80,000 + 6,000 (Park on 03-20); 720 + 54
             Want{"addl_med_wages", 86000.00},
             Want{"addl_medicare", 774.00},
             // 855.30 + 855.30 + 11,480.30
             Want{"mi_tax", 13190.90},
             // 28,000 less Quinn's 880 on 04-03
             Want{"futa_wages", 27120.00},
         })
        expect_cents(q.get(w.field), w.amount, w.field);
    EXPECT_EQ(q.line_count, 25) << "six regular checks of four, and the bonus";
    EXPECT_EQ(q.emp_count, 4);
    EXPECT_TRUE(q.group.empty());
    EXPECT_EQ(q.sums.size(), db::PAY_LINE_NUM_FIELDS.size()) << "every figure when none asked";

    // Form 941 line 12 from the one liability expression: 6 x 3,103.50 + 82,128.00.
    const auto liab = conn_.query_one(std::string("SELECT ROUND(SUM(") + LIAB_941 +
                                          "),2) AS l FROM " + engine::all_lines_sql() +
                                          " pl WHERE pl.company_id = ? AND pl.status = 'final' AND "
                                          "pl.pay_date BETWEEN '2026-01-01' AND '2026-03-31'",
                                      {cid});
    expect_cents(liab->real("l"), 100059.00, "941 liability");
}

TEST_F(QuarterTotals, MonthsAndTheYear) {
    const auto months = totals_by_month(conn_, Scope{cid}, "2026-01-01", "2026-12-31",
                                        {"gross", "mi_tax", "state_wages"});
    ASSERT_EQ(months.size(), 4u);
    struct Want {
        const char* month;
        double gross, mi_tax, state_wages;
        std::int64_t lines;
    };
    // Two regular checks of 11,327.70 in January and February; March adds the bonus; April is
    // run 8 alone.
    const Want want[] = {{"2026-01", 22655.40, 855.30, 22355.40, 8},
                         {"2026-02", 22655.40, 855.30, 22355.40, 8},
                         {"2026-03", 272655.40, 11480.30, 272355.40, 9},
                         {"2026-04", 11327.70, 427.65, 11177.70, 4}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(months[i].group, want[i].month);
        expect_cents(months[i].get("gross"), want[i].gross, want[i].month);
        expect_cents(months[i].get("mi_tax"), want[i].mi_tax, want[i].month);
        expect_cents(months[i].get("state_wages"), want[i].state_wages, want[i].month);
        EXPECT_EQ(months[i].line_count, want[i].lines);
        EXPECT_EQ(months[i].sums.size(), 3u);
    }
    const Totals y = totals(conn_, Scope{cid}, "2026-01-01", "2026-12-31",
                            {"gross", "futa_wages", "ded_125", "fit"});
    expect_cents(y.get("gross"), 329293.90, "Form 940 line 3");
    expect_cents(y.get("futa_wages"), 28000.00, "940 line 7: 7,000 each");
    expect_cents(y.get("ded_125"), 350.00, "7 x 50");
    expect_cents(y.get("fit"), 64646.00, "W-3 box 2: 7 x 1,378 + 55,000");
    EXPECT_EQ(y.line_count, 29);
    EXPECT_EQ(y.sums.size(), 4u);
}

TEST_F(QuarterTotals, EachEmployeeOfTheYear) {
    const auto people =
        by_employee(conn_, Scope{cid}, "2026-01-01", "2026-12-31", {"fit_wages", "ss", "mi_tax"});
    ASSERT_EQ(people.size(), 4u);
    struct Want {
        const char* last;
        double box1, box4, box17;
    };
    // W-2 boxes 1, 4 and 17 over runs 1 to 8.
    const Want want[] = {{"Novak", 13300.00, 868.00, 498.89},
                         {"Ortiz", 15803.90, 979.86, 538.93},
                         {"Park", 292000.00, 11439.00, 12343.64},
                         {"Quinn", 7140.00, 442.68, 237.09}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(people[i].last_name, want[i].last);
        expect_cents(people[i].get("fit_wages"), want[i].box1, want[i].last);
        expect_cents(people[i].get("ss"), want[i].box4, want[i].last);
        expect_cents(people[i].get("mi_tax"), want[i].box17, want[i].last);
        EXPECT_TRUE(people[i].localities.empty());
    }
    EXPECT_EQ(people[0].employee_id, emp[0]);
    EXPECT_EQ(people[0].ssn, "123-45-6701");
}

TEST_F(QuarterTotals, AVoidedPayrollAndADraftCountNowhere) {
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (?, '2026-02-02', '2026-02-15', '2026-02-20', "
                  "'void', 'regular')",
                  {cid});
    Line big;
    big.gross = big.fit_wages = 99999, big.fit = 9999;
    line(conn_.last_insert_rowid(), emp[0], big);
    const Totals q = totals(conn_, Scope{cid}, "2026-01-01", "2026-06-30", {"gross", "fit"});
    // Runs 1 to 8: 317,966.20 + 11,327.70.
    expect_cents(q.get("gross"), 329293.90, "gross");
    EXPECT_EQ(q.line_count, 29);
    EXPECT_EQ(employees_on_date(conn_, Scope{cid}, "2026-04-13"), 0)
        << "the draft of 03-30..04-12 paid nobody";
}

TEST_F(QuarterTotals, PayBeforeThisProgramCountsOnItsThroughDate) {
    // A fifth employee paid only before the program, in a quarter row through March 31.
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Eve', "
                  "'Ames')",
                  {cid});
    const auto eve = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                  "gross, fit_wages, fit) VALUES (?, ?, 2026, 1, '2026-03-31', 4000, 4000, 300)",
                  {cid, eve});
    const Totals q = totals(conn_, Scope{cid}, "2026-01-01", "2026-03-31", {"gross", "fit", "net"});
    expect_cents(q.get("gross"), 317966.20 + 4000, "gross");
    expect_cents(q.get("fit"), 63268.00 + 300, "fit");
    // Net pay is not kept for pay before the program: it is what is left of its gross after its
    // taxes and deductions, 4,000.00 - 300.00 = 3,700.00, beside the paychecks' own, 6 x
    // 1,531.58 + 6 x 1,820.91 + (5 x 4,288.79 + 4,606.79 + the bonus's 170,451.00) + 6 x
    // 568.02 = 220,024.80. (It was left out, 220,024.80 alone, while the gross counted it.)
    expect_cents(q.get("net"), 220024.80 + 3700, "net");
    EXPECT_EQ(q.emp_count, 5) << "paid before the program still counts as paid";
    EXPECT_EQ(q.line_count, 25) << "but adds no paycheck";
    const auto march = totals_by_month(conn_, Scope{cid}, "2026-01-01", "2026-03-31", {"gross"});
    ASSERT_EQ(march.size(), 3u);
    expect_cents(march[0].get("gross"), 22655.40, "January: none of the quarter row");
    expect_cents(march[2].get("gross"), 272655.40 + 4000, "March: the whole quarter row");
    const auto people = by_employee(conn_, Scope{cid}, "2026-01-01", "2026-03-31", {"gross"});
    ASSERT_EQ(people.size(), 5u);
    EXPECT_EQ(people[0].last_name, "Ames");
    expect_cents(people[0].get("gross"), 4000, "Ames");
}

// The one-company totals the Dashboard keeps read the same lines as the one statement.
TEST_F(QuarterTotals, TheKeptTotalsAgreeWithTheOneStatement) {
    const std::vector<std::string> fields = {"gross", "fit", "ss", "futa_wages", "mi_tax"};
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                  "gross, fit) VALUES (?, ?, 2026, 1, '2026-03-31', 4000, 300)",
                  {cid, emp[0]});
    const auto [year, q2] =
        totals_with_part(conn_, cid, "2026-01-01", "2026-12-31", "2026-04-01", fields);
    const Totals one = totals(conn_, Scope{cid}, "2026-01-01", "2026-12-31", fields);
    const Totals two = totals(conn_, Scope{cid}, "2026-04-01", "2026-12-31", fields);
    for (const auto& f : fields) {
        expect_cents(year.get(f), one.get(f), f);
        expect_cents(q2.get(f), two.get(f), f);
    }
    EXPECT_EQ(year.line_count, one.line_count);
    EXPECT_EQ(year.emp_count, one.emp_count);
    EXPECT_EQ(q2.line_count, two.line_count);
}

TEST_F(Totaling, NothingInTheRange) {
    const Totals t = totals(conn_, Scope{cid}, "2030-01-01", "2030-12-31", {"gross"});
    EXPECT_EQ(t.get("gross"), 0.0);
    EXPECT_EQ(t.emp_count, 0);
    EXPECT_EQ(t.line_count, 0);
    EXPECT_TRUE(totals_by_month(conn_, Scope{cid}, "2030-01-01", "2030-12-31").empty());
    EXPECT_TRUE(by_employee(conn_, Scope{cid}, "2030-01-01", "2030-12-31").empty());
    EXPECT_EQ(totals(conn_, Scope{}, "2026-01-01", "2026-12-31").emp_count, 0)
        << "an empty scope matches nothing";
}

TEST_F(Totaling, SumsKeepFourPlacesAndBothEndsCount) {
    const auto run = payroll("2026-12-31");
    line(run, ada, 12.3456, 0);
    const auto first = payroll("2026-01-01", "final", "imported");
    line(first, bo, 1, 0);
    const Totals t = totals(conn_, Scope{cid}, "2026-01-01", "2026-12-31", {"gross"});
    EXPECT_DOUBLE_EQ(t.get("gross"), 13.3456);
    EXPECT_EQ(t.line_count, 2) << "an old-program check is a paycheck too";
    EXPECT_EQ(t.sums.size(), 1u);
}

TEST_F(Totaling, CitiesPerEmployee) {
    const auto run = payroll("2026-05-01");
    const auto run2 = payroll("2026-05-15");
    const auto city_line = [&](std::int64_t r, std::int64_t e, const char* city, double wages,
                               double tax) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, city_name, city_wages, "
                      "city_tax) VALUES (?, ?, 100, ?, ?, ?)",
                      {r, e, std::string(city), wages, tax});
    };
    city_line(run, ada, "Flint", 100, 1.00);
    city_line(run2, ada, "Detroit", 200.005, 4.801);
    city_line(run, bo, "", 50, 0); // wages but no city named
    city_line(run2, bo, "", 0, 0); // neither: no locality
    const auto people = by_employee(conn_, Scope{cid}, "2026-01-01", "2026-12-31", {"gross"});
    ASSERT_EQ(people.size(), 2u);
    const auto& a = people[0].first_name == "Ada" ? people[0] : people[1];
    const auto& b = people[0].first_name == "Ada" ? people[1] : people[0];
    ASSERT_EQ(a.localities.size(), 2u);
    EXPECT_EQ(a.localities[0].city, "Detroit") << "ascending city";
    EXPECT_DOUBLE_EQ(a.localities[0].wages, 200.01);
    EXPECT_DOUBLE_EQ(a.localities[0].tax, 4.80);
    EXPECT_EQ(a.localities[1].city, "Flint");
    EXPECT_EQ(a.city_name, "Flint") << "the last city in text order";
    ASSERT_EQ(b.localities.size(), 1u);
    EXPECT_EQ(b.localities[0].city, "");
    EXPECT_DOUBLE_EQ(b.localities[0].wages, 50.0);
}

// FUTA liability by quarter at 0.006. Each quarter's wages are summed to four places before
// the rate, and no quarter is ever below zero: the cents the first quarters' rounding took over
// line 12 come off the latest earlier quarter that has them.
class FutaByQuarter : public Totaling {
protected:
    void futa_line(const char* pay_date, double wages, const char* status = "final") {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, futa_wages) VALUES (?, ?, ?)",
                      {payroll(pay_date, status), ada, wages});
    }
    std::array<double, 4> quarters(double cr = 0.0, int year = 2026, bool include_prior = true) {
        const nlohmann::json tt = {{"futa", {{"rate", 0.006}, {"credit_reduction_rate", cr}}}};
        return futa_quarters(conn_, Scope{cid}, year, &tt, include_prior);
    }
    static void expect_quarters(const std::array<double, 4>& got, const std::array<double, 4>& want,
                                const std::string& what) {
        for (std::size_t q = 0; q < 4; ++q) {
            EXPECT_NEAR(got[q], want[q], 0.001) << what << " Q" << q + 1;
            EXPECT_FALSE(std::signbit(got[q])) << what << " Q" << q + 1;
        }
    }
};

TEST_F(FutaByQuarter, TheWorkedTable) {
    struct Case {
        std::vector<std::pair<const char*, double>> pay; // pay date, FUTA wages
        double cr;
        std::array<double, 4> want;
        double line12;
    };
    const Case cases[] = {
        // Line 12 = 42.00 + 63.00 of credit reduction, all on the fourth quarter.
        {{{"2026-01-15", 7000}}, 0.009, {42.00, 0.00, 0.00, 63.00}, 105.00},
        // r2(1,000.90 x .006) = 6.01 twice, but line 12 is r2(2,001.80 x .006) = 12.01: the
        // cent over comes off the second quarter instead of making the fourth -0.01.
        {{{"2026-03-31", 1000.90}, {"2026-04-01", 1000.90}}, 0.0, {6.01, 6.00, 0.00, 0.00}, 12.01},
        // 152.92 + 278.65 + 70.93 = 502.50 (a plain sum can give 502.49999999999994):
        // 502.50 x .006 = 3.015, so 3.02.
        {{{"2026-01-09", 152.92}, {"2026-02-06", 278.65}, {"2026-03-31", 70.93}},
         0.0,
         {3.02, 0.00, 0.00, 0.00},
         3.02},
        // Three quarters over: the cent comes off the third, the latest that has one.
        {{{"2026-01-09", 1000.90}, {"2026-04-09", 1000.90}, {"2026-07-09", 1000.90}},
         0.0,
         {6.01, 6.01, 6.00, 0.00},
         18.02},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM pay_lines");
        conn_.execute("DELETE FROM payroll_runs");
        for (const auto& [d, w] : c.pay)
            futa_line(d, w);
        futa_line("2026-06-30", 5000, "draft"); // never counts
        futa_line("2026-09-30", 5000, "void");
        const auto got = quarters(c.cr);
        expect_quarters(got, c.want, c.pay.front().first);
        EXPECT_NEAR(got[0] + got[1] + got[2] + got[3], c.line12, 0.001) << "adds up to line 12";
    }
}

TEST(FutaFourthQuarter, TakesWhatTheOthersLeaveAndNeverGoesBelowNought) {
    struct Case {
        std::array<double, 4> figures;
        double line12;
        std::array<double, 4> expected;
    };
    const std::vector<Case> cases = {
        {{42.00, 0, 0, 0}, 105.00, {42.00, 0, 0, 63.00}},
        {{6.01, 6.01, 0, 0}, 12.01, {6.01, 6.00, 0, 0}},
        // the latest quarter that has the cents over gives them
        {{3.00, 2.00, 1.00, 0}, 4.00, {3.00, 0.00, 1.00, 0}},
        // no one quarter has them all: taken from the latest first
        {{1.00, 1.00, 1.00, 0}, 1.50, {1.00, 0.50, 0.00, 0}},
        {{0.01, 0, 0, 0}, 0.0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto got = reports::fourth_to_line12(c.figures, c.line12);
        for (int q = 0; q < 4; ++q) {
            EXPECT_DOUBLE_EQ(got[q], c.expected[q]) << c.line12 << " quarter " << q + 1;
            EXPECT_FALSE(std::signbit(got[q])) << c.line12 << " quarter " << q + 1;
        }
    }
}

TEST_F(FutaByQuarter, AFiveOhOneCThreeFromItsFirstYear) {
    futa_line("2023-05-05", 1000);
    futa_line("2024-05-03", 1000);
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                  "futa_wages) VALUES (?, ?, 2024, 1, '2024-03-31', 2000)",
                  {cid, bo});
    expect_quarters(quarters(0.0, 2024), {12.00, 6.00, 0.00, 0.00}, "not yet one");
    conn_.execute("UPDATE companies SET org_501c3=1, org_501c3_year=2024 WHERE id=?", {cid});
    expect_quarters(quarters(0.0, 2023), {0.00, 6.00, 0.00, 0.00}, "the year before");
    expect_quarters(quarters(0.0, 2024), {0, 0, 0, 0}, "with pay before this program");
    expect_quarters(quarters(0.0, 2024, false), {0, 0, 0, 0}, "without it");
    EXPECT_TRUE(is_501c3(conn_, Scope{cid}, 2025));
    EXPECT_FALSE(is_501c3(conn_, Scope{cid}, 2023));
    // Without a first year it is one in every year; no table is even read.
    conn_.execute("UPDATE companies SET org_501c3_year=NULL WHERE id=?", {cid});
    expect_quarters(quarters(0.0, 2023), {0, 0, 0, 0}, "every year");
    const nlohmann::json no_rate = nlohmann::json::object();
    EXPECT_NO_THROW(futa_quarters(conn_, Scope{cid}, 2023, &no_rate));
    // Of a list, only the first company's setting counts; the wages are everyone's.
    conn_.execute("INSERT INTO companies (name) VALUES ('Other')");
    const std::int64_t other = conn_.last_insert_rowid();
    EXPECT_FALSE(is_501c3(conn_, Scope{other, cid}, 2024));
    EXPECT_TRUE(is_501c3(conn_, Scope{cid, other}, 2024));
    const nlohmann::json tt = {{"futa", {{"rate", 0.006}}}};
    const auto both = futa_quarters(conn_, Scope{other, cid}, 2024, &tt);
    EXPECT_NEAR(both[0], 12.00, 0.001);
    EXPECT_NEAR(both[1], 6.00, 0.001);
}

TEST_F(FutaByQuarter, AnUnknownCompanyIsFiguredAndOwesNothing) {
    EXPECT_FALSE(is_501c3(conn_, Scope{9999}, 2026));
    const nlohmann::json tt = {{"futa", {{"rate", 0.006}}}};
    expect_quarters(futa_quarters(conn_, Scope{9999}, 2026, &tt), {0, 0, 0, 0}, "no lines");
    const nlohmann::json no_rate = {{"futa", nlohmann::json::object()}};
    EXPECT_ANY_THROW(futa_quarters(conn_, Scope{cid}, 2026, &no_rate));
}

} // namespace
} // namespace tw::reports

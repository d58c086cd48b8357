// The workers' compensation payroll: gross less the extra half of overtime and less tips, by
// class code and by employee, over finished payrolls only; the estimated premium per class.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "engine/rules/workcomp.hpp"
#include "output/reports/workcomp.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

// A cell as the test writes it: counts and amounts in their shortest form.
std::string shown(const reports::Cell& c) {
    // Which type a cell holds decides its text: a count goes through as an integer, an amount as a
    // double and a label unchanged.
    if (std::holds_alternative<std::int64_t>(c))
        return std::to_string(std::get<std::int64_t>(c));
    // The bare {} prints the fewest digits that read back as the same double, so 3400.50 shows as
    // 3400.5. It also means an amount that was not rounded to cents shows its tail, as
    // 98.69999999999999 would, and fails the comparison.
    if (std::holds_alternative<double>(c))
        return fmt::format("{}", std::get<double>(c));
    if (std::holds_alternative<std::string>(c))
        return std::get<std::string>(c);
    // A cell of none of these three types becomes empty text, just as an empty string does. In a
    // joined row it shows as two separators with nothing between them.
    return "";
}

// Joins a whole row into one string, so that a single comparison covers each column's value and
// its place.
std::string shown(const reports::CellRow& row) {
    std::string out;
    // The separator is added only once out holds text, so the string lines up with the columns
    // only when the first cell isn't blank. The rows compared below start with a code, a name or a
    // label.
    for (const auto& c : row)
        out += (out.empty() ? "" : " | ") + shown(c);
    return out;
}

// The fixture writes employees, runs and pay lines straight into the tables, so the figures are
// exactly those a test states and no payroll calculation stands between them and the report.
class WorkcompReport : public testing::EncryptedDb {
protected:
    // Set by SetUp and used by the helpers below, which put their rows under this company.
    std::int64_t cid = 0;

    // The row id belongs to the latest insert on this connection, so it is read right after the
    // statement. The sql has to be an INSERT for the result to mean anything.
    std::int64_t add(const std::string& sql, const db::Params& p) {
        conn_.execute(sql, p);
        return conn_.last_insert_rowid();
    }
    // A missing code or number is stored as empty text, not as NULL.
    std::int64_t employee(const std::string& first, const std::string& last,
                          const std::string& code, const std::string& number = "") {
        return add("INSERT INTO employees (company_id, first_name, last_name, wc_code, "
                   "employee_number) VALUES (?, ?, ?, ?, ?)",
                   {cid, first, last, code, number});
    }
    // One date fills the period's start and end as well as the pay date, so a run lies wholly
    // inside or wholly outside a report's span.
    std::int64_t run(const std::string& pay_date, const std::string& status) {
        return add("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                   "status) VALUES (?, ?, ?, ?, ?)",
                   {cid, pay_date, pay_date, pay_date, status});
    }
    // The extra half is ot_premium plus regrate less credit, and tips are cash plus charged. All
    // the amounts are doubles with defaults, so two swapped arguments still compile: keep the
    // order when adding a case.
    void line(std::int64_t run_id, std::int64_t emp, double gross, double ot_premium = 0,
              double regrate = 0, double credit = 0, double cash = 0, double charged = 0) {
        add("INSERT INTO pay_lines (run_id, employee_id, gross, ot_premium, ot_regrate_pay, "
            "ot_credit, tips_cash, tips_charged) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {run_id, emp, gross, ot_premium, regrate, credit, cash, charged});
    }
    // Reads the row anew on each call, so a test that updates wc_classes or wc_policy_start passes
    // the new value to the report.
    db::Row company() { return *conn_.query_one("SELECT * FROM companies WHERE id=?", {cid}); }

    void SetUp() override {
        EncryptedDb::SetUp();
        // The two-part raw strings join into one JSON array. Its codes are deliberately out of
        // numeric order, 5555 being last, so sorted rows could not pass for rows in setup order.
        cid = add("INSERT INTO companies (name, wc_classes) VALUES ('Lakeshore Bakery', ?)",
                  {std::string(R"([{"code": "8832", "name": "Bakers", "rate": 0.35}, )"
                               R"({"code": "9001", "name": "Drivers", "rate": 2.15}, )"
                               R"({"code": "5555", "name": "Office", "rate": 0.1}])")});
    }
};

TEST(OvertimeExtraHalf, NeverBelowNoughtAndRoundedHalfUpOnItsText) {
    // 30.00 + 2.50 - 40.00 is -7.50, which is held at zero.
    EXPECT_EQ(workcomp::ot_extra({30.00, 2.50, 40.00}), 0.0);
    EXPECT_EQ(workcomp::ot_extra({12.345, 0, 0}), 12.35);
    EXPECT_EQ(workcomp::ot_extra({30.00, 2.50, 10.00}), 22.50);
}

TEST_F(WorkcompReport, ClassesInSetupOrderEmployeesByNameAndOnlyFinishedPay) {
    const auto van = employee("Al", "Van", "");            // blank: the first class
    const auto dyke = employee("Zoe", "Van Dyke", "7777"); // no such class: the first class
    const auto cruz = employee("Bo", "Cruz", "9001");
    const auto jan9 = run("2026-01-09", "final");
    // This line's extra half is -7.50 and counts as 0.00. The floor applies line by line: with the
    // 12.345 of January 23 the report shows 12.35, where flooring only the sum of both lines would
    // give 4.85.
    line(jan9, van, 1000, 30.00, 2.50, 40.00);
    line(jan9, dyke, 2000);
    line(jan9, cruz, 12345.67);
    const auto jan23 = run("2026-01-23", "final"); // the last day counts
    line(jan23, van, 500, 12.345, 0, 0, 10, 5);
    // The draft and the void run fall inside the span, so only their status keeps them out. The
    // run of January 24 is final, and only its date, one day past the end, does. Cruz stays at
    // 12,345.67.
    line(run("2026-01-15", "draft"), cruz, 999);
    line(run("2026-01-16", "void"), cruz, 888);
    line(run("2026-01-24", "final"), cruz, 777);

    const auto rep = workcomp::report(conn_, company(), "2026-01-01", "2026-01-23");
    EXPECT_EQ(rep.title, "Workers' Compensation Payroll");
    EXPECT_EQ(rep.subtitle, "2026-01-01 to 2026-01-23 (by pay date)");
    ASSERT_EQ(rep.sections.size(), 2u);
    const auto& classes = rep.sections[0];
    EXPECT_EQ(classes.heading, "By class code");
    ASSERT_EQ(classes.rows.size(), 3u);
    // 8832: Van 1,500.00 - 12.35 - 15.00 = 1,472.65 and Van Dyke 2,000.00; premium
    // 3,472.65 / 100 x 0.35 = 12.154275; 9001: 123.4567 x 2.15 = 265.431905
    EXPECT_EQ(shown(classes.rows[0]),
              "8832 | Bakers | 2 | 3500 | 12.35 | 15 | 3472.65 | 0.35 | 12.15");
    EXPECT_EQ(shown(classes.rows[1]),
              "9001 | Drivers | 1 | 12345.67 | 0 | 0 | 12345.67 | 2.15 | 265.43");
    // A class nobody is in keeps its row, with zeros.
    EXPECT_EQ(shown(classes.rows[2]), "5555 | Office | 0 | 0 | 0 | 0 | 0 | 0.1 | 0");
    ASSERT_TRUE(classes.totals);
    // The total premium adds the rounded class premiums: 12.15 + 265.43 = 277.58. Rounding the
    // unrounded sum, 277.58618, would give 277.59 and a total that doesn't match its column.
    EXPECT_EQ(shown(*classes.totals),
              "TOTAL |  | 3 | 15845.67 | 12.35 | 15 | 15818.32 |  | 277.58");

    const auto& people = rep.sections[1];
    EXPECT_EQ(people.heading, "By employee");
    ASSERT_EQ(people.rows.size(), 3u);
    // a blank sorts before the comma: "Van Dyke, Zoe" before "Van, Al"
    EXPECT_EQ(shown(people.rows[0]), "Cruz, Bo | 9001 | 12345.67 | 0 | 0 | 12345.67");
    // The code shown is the class the pay was counted in, 8832, not the 7777 stored for the
    // employee.
    EXPECT_EQ(shown(people.rows[1]), "Van Dyke, Zoe | 8832 | 2000 | 0 | 0 | 2000");
    EXPECT_EQ(shown(people.rows[2]), "Van, Al | 8832 | 1500 | 12.35 | 15 | 1472.65");
    EXPECT_EQ(shown(*people.totals), "TOTAL |  | 15845.67 | 12.35 | 15 | 15818.32");

    ASSERT_EQ(rep.notes.size(), 4u);
    EXPECT_EQ(rep.notes[2],
              "Employees with no class code on their page are counted in the first class (8832).");
    EXPECT_EQ(rep.notes[3], workcomp::CLASS_TODAY_NOTE);
}

// Two classes, three employees worked by hand to the cent: two lines summed for one, tips and an
// employee number for another, and a holiday credit larger than the overtime premium.
TEST_F(WorkcompReport, AWorkedReportToTheCent) {
    conn_.execute("UPDATE companies SET wc_classes=? WHERE id=?",
                  {std::string(R"([{"code": "8810", "name": "Clerical", "rate": 0.15}, )"
                               R"({"code": "5403", "name": "Carpentry", "rate": 9.87}])"),
                   cid});
    const auto ann = employee("Ann", "Baker", "8810");
    // The blank code puts Jo in the first class, 8810, and the number's spaces are trimmed, so the
    // name reads "Cruz, Jo (#7)".
    const auto jo = employee("Jo", "Cruz", "", " 7 ");
    const auto al = employee("Al", "Baker Smith", "5403");
    const auto mar6 = run("2026-03-06", "final");
    const auto mar20 = run("2026-03-20", "final");
    // Ann's two lines become one row: gross 1,200.00 + 1,300.50 = 2,500.50, and extra half 45.00 +
    // 32.50 = 77.50. The class table counts her once, so 8810 has 2 employees from three pay
    // lines.
    line(mar6, ann, 1200.00, 45.00);
    line(mar20, ann, 1300.50, 30.00, 2.50);
    line(mar6, jo, 900.00, 0, 0, 0, 120.00, 35.25);
    line(mar20, al, 1000.00, 22.50, 0, 40.00); // the extra half is 0.00, never -17.50

    const auto rep = workcomp::report(conn_, company(), "2026-01-01", "2026-12-31");
    ASSERT_EQ(rep.sections.size(), 2u);
    const auto& classes = rep.sections[0];
    ASSERT_EQ(classes.rows.size(), 2u);
    // 8810: 3,400.50 - 77.50 - 155.25 = 3,167.75; 31.6775 x 0.15 = 4.751625
    EXPECT_EQ(shown(classes.rows[0]),
              "8810 | Clerical | 2 | 3400.5 | 77.5 | 155.25 | 3167.75 | 0.15 | 4.75");
    // 10 x 9.87 is 98.69999999999999 in binary, 98.70 in cents
    EXPECT_EQ(shown(classes.rows[1]), "5403 | Carpentry | 1 | 1000 | 0 | 0 | 1000 | 9.87 | 98.7");
    EXPECT_EQ(shown(*classes.totals),
              "TOTAL |  | 3 | 4400.5 | 77.5 | 155.25 | 4167.75 |  | 103.45");

    const auto& people = rep.sections[1];
    ASSERT_EQ(people.rows.size(), 3u);
    EXPECT_EQ(shown(people.rows[0]), "Baker Smith, Al | 5403 | 1000 | 0 | 0 | 1000");
    EXPECT_EQ(shown(people.rows[1]), "Baker, Ann | 8810 | 2500.5 | 77.5 | 0 | 2423");
    EXPECT_EQ(shown(people.rows[2]), "Cruz, Jo (#7) | 8810 | 900 | 0 | 155.25 | 744.75");
    EXPECT_EQ(shown(*people.totals), "TOTAL |  | 4400.5 | 77.5 | 155.25 | 4167.75");

    // The notes are spelled out in full here, and comparing whole vectors also fixes their number
    // and order. A change of wording in the report has to be made here too.
    const std::vector<std::string> notes = {
        "Payroll for workers' comp = gross pay less the extra half of overtime pay and less tips. "
        "Most insurers figure the premium this way; if yours counts the whole overtime pay, use "
        "Gross pay less Tips. Ask the auditor if you are not sure.",
        "Expense reimbursements are never counted (they aren't pay). Owners or officers not paid "
        "through Tallyworth aren't here.",
        "Employees with no class code on their page are counted in the first class (8810).",
        "Each employee is counted in the class code on their page today, for every paycheck in "
        "these dates: if someone changed class during them, all of their pay is under the new "
        "class here."};
    EXPECT_EQ(rep.notes, notes);
}

// The premium is the payroll times the rate per $100, the exact decimal rounded once, half up
// (away from zero when corrections make the payroll negative). Worked by hand:
//   350.00 x 3.17 / 100 = 11.095 -> 11.10   (3.5 x 3.17 is 11.094999999999999 in doubles)
//   170.00 x 0.85 / 100 = 1.445 -> 1.45
//   70.00 x 7.25 / 100  = 5.075 -> 5.08
//   30.00 x 2.15 / 100  = 0.645 -> 0.65
//   -350.00 x 3.17 / 100 = -11.095 -> -11.10
TEST_F(WorkcompReport, APremiumIsTheExactProductRoundedOnce) {
    struct Case {
        double rate, payroll, premium;
    };
    for (const Case& c :
         {Case{3.17, 350.00, 11.10}, Case{0.85, 170.00, 1.45}, Case{7.25, 70.00, 5.08},
          Case{2.15, 30.00, 0.65}, Case{3.17, -350.00, -11.10}}) {
        SCOPED_TRACE(c.rate);
        // Each pass reuses the class code, so an earlier pass's pay would add to this one's
        // payroll. Its run and employee stay behind but have no pay lines, so they add nothing.
        conn_.execute("DELETE FROM pay_lines");
        // The doubled braces are literal JSON braces to fmt, and the single {} takes the rate in
        // its shortest form, so 3.17 is stored as the text 3.17.
        conn_.execute(
            "UPDATE companies SET wc_classes=? WHERE id=?",
            {fmt::format(R"([{{"code": "5403", "name": "Carpentry", "rate": {}}}])", c.rate), cid});
        line(run("2026-03-06", "final"), employee("Al", "Baker", "5403"), c.payroll);
        const auto rep = workcomp::report(conn_, company(), "2026-01-01", "2026-12-31");
        ASSERT_EQ(rep.sections[0].rows.size(), 1u);
        const auto& row = rep.sections[0].rows[0];
        // Counting from zero, column 6 is the payroll and column 8 the premium. The tolerance is a
        // tenth of a cent, so 11.09 in place of 11.10 still fails.
        EXPECT_NEAR(std::get<double>(row.at(6)), c.payroll, 0.001);
        EXPECT_NEAR(std::get<double>(row.at(8)), c.premium, 0.001);
    }
}

// Everyone with a class of their own: no first-class note, the note on today's class last.
TEST_F(WorkcompReport, EveryoneWithAClassGetsNoFirstClassNote) {
    // 9001 is the second class, so this pay can't have landed there by falling back to the first.
    line(run("2026-02-06", "final"), employee("Ann", "Novak", "9001"), 500);
    const auto rep = workcomp::report(conn_, company(), "2026-01-01", "2026-12-31");
    ASSERT_EQ(rep.notes.size(), 3u);
    EXPECT_EQ(rep.notes[2], workcomp::CLASS_TODAY_NOTE);
}

// The report over the policy year that holds a day, for a policy that began on February 29: each
// year ends the day before the next begins, so a payroll paid on February 29 is in one audit
// only. The straight-time part of overtime counts; only the extra half is left out.
TEST_F(WorkcompReport, PolicyYearsAfterAFebruary29StartCountEachPayrollOnce) {
    conn_.execute("UPDATE companies SET wc_policy_start='2024-02-29' WHERE id=?", {cid});
    const auto ann = employee("Ann", "Novak", "8832");
    // The pay dates sit on both edges of the policy years: the first and last day of one, the
    // first and last day of the next, and the first day of a third. A boundary off by one day
    // moves an amount into the wrong row. In a year without February 29 the policy year starts on
    // March 1.
    line(run("2027-03-01", "final"), ann, 1000.00, 25.00);
    line(run("2028-02-28", "final"), ann, 2000.00);
    line(run("2028-02-29", "final"), ann, 1500.00, 37.50, 2.25);
    line(run("2029-02-28", "final"), ann, 800.00);
    line(run("2029-03-01", "final"), ann, 600.00);
    struct Case {
        const char* today;
        const char* subtitle;
        const char* bakers; // the 8832 row of the class table, rate 0.35
    };
    // The days asked about include the last day of a year and the first day of the next, so
    // February 28 and 29, 2028 must give different spans.
    const Case cases[] = {
        // 1,000 + 2,000 less 25.00: 29.75 x 0.35 = 10.4125
        {"2027-06-15", "2027-03-01 to 2028-02-28 (by pay date)",
         "8832 | Bakers | 1 | 3000 | 25 | 0 | 2975 | 0.35 | 10.41"},
        {"2028-02-28", "2027-03-01 to 2028-02-28 (by pay date)",
         "8832 | Bakers | 1 | 3000 | 25 | 0 | 2975 | 0.35 | 10.41"},
        // 1,500 + 800 less 37.50 + 2.25: 22.6025 x 0.35 = 7.910874999999999
        {"2028-02-29", "2028-02-29 to 2029-02-28 (by pay date)",
         "8832 | Bakers | 1 | 2300 | 39.75 | 0 | 2260.25 | 0.35 | 7.91"},
        {"2029-02-28", "2028-02-29 to 2029-02-28 (by pay date)",
         "8832 | Bakers | 1 | 2300 | 39.75 | 0 | 2260.25 | 0.35 | 7.91"},
        // 6 x 0.35 = 2.0999999999999996
        {"2029-03-01", "2029-03-01 to 2030-02-28 (by pay date)",
         "8832 | Bakers | 1 | 600 | 0 | 0 | 600 | 0.35 | 2.1"},
    };
    for (const auto& c : cases) {
        // The span comes from policy_year and goes to the report as ISO text, so this checks that
        // both treat the last day as included.
        const auto [first, last] = workcomp::policy_year(company(), dates::parse_date(c.today));
        const auto rep = workcomp::report(conn_, company(), dates::iso(first), dates::iso(last));
        EXPECT_EQ(rep.subtitle, c.subtitle) << c.today;
        ASSERT_EQ(rep.sections.size(), 2u) << c.today;
        ASSERT_FALSE(rep.sections[0].rows.empty()) << c.today;
        EXPECT_EQ(shown(rep.sections[0].rows[0]), c.bakers) << c.today;
    }
}

TEST_F(WorkcompReport, WithoutClassesEveryoneIsUnderNoClassCode) {
    // With no classes there is no first class to fall back on: the pay goes to one "(no class
    // code)" row with a rate and premium of 0, and the setup note takes the place of the
    // first-class note.
    conn_.execute("UPDATE companies SET wc_classes='' WHERE id=?", {cid});
    line(run("2026-02-06", "final"), employee("Ann", "Novak", ""), 1200);
    const auto rep = workcomp::report(conn_, company(), "2026-01-01", "2026-12-31");
    ASSERT_EQ(rep.sections[0].rows.size(), 1u);
    EXPECT_EQ(shown(rep.sections[0].rows[0]),
              "(no class code) |  | 1 | 1200 | 0 | 0 | 1200 | 0 | 0");
    EXPECT_EQ(shown(rep.sections[1].rows[0]), "Novak, Ann | (none) | 1200 | 0 | 0 | 1200");
    ASSERT_EQ(rep.notes.size(), 4u);
    EXPECT_EQ(rep.notes[2],
              "No class codes are set up yet: add your policy's class codes and rates in Company "
              "Setup (Workers' compensation) to see each class and the estimated premium.");
    EXPECT_EQ(rep.notes[3], workcomp::CLASS_TODAY_NOTE);
}

// Class rows come from the setup and employee rows from pay, so only the second table is empty.
// Both still carry totals.
TEST_F(WorkcompReport, NoPayInTheSpanStillListsEveryClassWithZeroTotals) {
    const auto rep = workcomp::report(conn_, company(), "2026-01-01", "2026-12-31");
    EXPECT_EQ(rep.sections[0].rows.size(), 3u);
    EXPECT_TRUE(rep.sections[1].rows.empty());
    EXPECT_EQ(shown(*rep.sections[0].totals), "TOTAL |  | 0 | 0 | 0 | 0 | 0 |  | 0");
    EXPECT_EQ(shown(*rep.sections[1].totals), "TOTAL |  | 0 | 0 | 0 | 0");
    // Only the two general notes are left: with no employee listed, the note on today's class is
    // dropped as well.
    EXPECT_EQ(rep.notes.size(), 2u);
}

} // namespace
} // namespace tw

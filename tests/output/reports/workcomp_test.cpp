// The workers' compensation payroll: gross less the extra half of overtime and less tips, by
// class code and by employee, over finished payrolls only; the estimated premium per class.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "output/reports/workcomp.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

// A cell as the test writes it: counts and amounts in their shortest form.
std::string shown(const reports::Cell& c) {
    if (std::holds_alternative<std::int64_t>(c))
        return std::to_string(std::get<std::int64_t>(c));
    if (std::holds_alternative<double>(c))
        return fmt::format("{}", std::get<double>(c));
    if (std::holds_alternative<std::string>(c))
        return std::get<std::string>(c);
    return "";
}

std::string shown(const reports::CellRow& row) {
    std::string out;
    for (const auto& c : row)
        out += (out.empty() ? "" : " | ") + shown(c);
    return out;
}

class WorkcompReport : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0;

    std::int64_t add(const std::string& sql, const db::Params& p) {
        conn_.execute(sql, p);
        return conn_.last_insert_rowid();
    }
    std::int64_t employee(const std::string& first, const std::string& last,
                          const std::string& code) {
        return add("INSERT INTO employees (company_id, first_name, last_name, wc_code) VALUES "
                   "(?, ?, ?, ?)",
                   {cid, first, last, code});
    }
    std::int64_t run(const std::string& pay_date, const std::string& status) {
        return add("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                   "status) VALUES (?, ?, ?, ?, ?)",
                   {cid, pay_date, pay_date, pay_date, status});
    }
    void line(std::int64_t run_id, std::int64_t emp, double gross, double ot_premium = 0,
              double regrate = 0, double credit = 0, double cash = 0, double charged = 0) {
        add("INSERT INTO pay_lines (run_id, employee_id, gross, ot_premium, ot_regrate_pay, "
            "ot_credit, tips_cash, tips_charged) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {run_id, emp, gross, ot_premium, regrate, credit, cash, charged});
    }
    db::Row company() { return *conn_.query_one("SELECT * FROM companies WHERE id=?", {cid}); }

    void SetUp() override {
        EncryptedDb::SetUp();
        cid = add("INSERT INTO companies (name, wc_classes) VALUES ('Lakeshore Bakery', ?)",
                  {std::string(R"([{"code": "8832", "name": "Bakers", "rate": 0.35}, )"
                               R"({"code": "9001", "name": "Drivers", "rate": 2.15}, )"
                               R"({"code": "5555", "name": "Office", "rate": 0.1}])")});
    }
};

TEST(OvertimeExtraHalf, NeverBelowNoughtAndRoundedHalfUpOnItsText) {
    EXPECT_EQ(workcomp::ot_extra({30.00, 2.50, 40.00}), 0.0);
    EXPECT_EQ(workcomp::ot_extra({12.345, 0, 0}), 12.35);
    EXPECT_EQ(workcomp::ot_extra({30.00, 2.50, 10.00}), 22.50);
}

TEST_F(WorkcompReport, ClassesInSetupOrderEmployeesByNameAndOnlyFinishedPay) {
    const auto van = employee("Al", "Van", "");            // blank: the first class
    const auto dyke = employee("Zoe", "Van Dyke", "7777"); // no such class: the first class
    const auto cruz = employee("Bo", "Cruz", "9001");
    const auto jan9 = run("2026-01-09", "final");
    line(jan9, van, 1000, 30.00, 2.50, 40.00);
    line(jan9, dyke, 2000);
    line(jan9, cruz, 12345.67);
    const auto jan23 = run("2026-01-23", "final"); // the last day counts
    line(jan23, van, 500, 12.345, 0, 0, 10, 5);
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
    EXPECT_EQ(shown(classes.rows[2]), "5555 | Office | 0 | 0 | 0 | 0 | 0 | 0.1 | 0");
    ASSERT_TRUE(classes.totals);
    EXPECT_EQ(shown(*classes.totals),
              "TOTAL |  | 3 | 15845.67 | 12.35 | 15 | 15818.32 |  | 277.58");

    const auto& people = rep.sections[1];
    EXPECT_EQ(people.heading, "By employee");
    ASSERT_EQ(people.rows.size(), 3u);
    // a blank sorts before the comma: "Van Dyke, Zoe" before "Van, Al"
    EXPECT_EQ(shown(people.rows[0]), "Cruz, Bo | 9001 | 12345.67 | 0 | 0 | 12345.67");
    EXPECT_EQ(shown(people.rows[1]), "Van Dyke, Zoe | 8832 | 2000 | 0 | 0 | 2000");
    EXPECT_EQ(shown(people.rows[2]), "Van, Al | 8832 | 1500 | 12.35 | 15 | 1472.65");
    EXPECT_EQ(shown(*people.totals), "TOTAL |  | 15845.67 | 12.35 | 15 | 15818.32");

    ASSERT_EQ(rep.notes.size(), 3u);
    EXPECT_EQ(rep.notes[2],
              "Employees with no class code on their page are counted in the first class (8832).");
}

TEST_F(WorkcompReport, WithoutClassesEveryoneIsUnderNoClassCode) {
    conn_.execute("UPDATE companies SET wc_classes='' WHERE id=?", {cid});
    line(run("2026-02-06", "final"), employee("Ann", "Novak", ""), 1200);
    const auto rep = workcomp::report(conn_, company(), "2026-01-01", "2026-12-31");
    ASSERT_EQ(rep.sections[0].rows.size(), 1u);
    EXPECT_EQ(shown(rep.sections[0].rows[0]),
              "(no class code) |  | 1 | 1200 | 0 | 0 | 1200 | 0 | 0");
    EXPECT_EQ(shown(rep.sections[1].rows[0]), "Novak, Ann | (none) | 1200 | 0 | 0 | 1200");
    ASSERT_EQ(rep.notes.size(), 3u);
    EXPECT_EQ(rep.notes[2].rfind("No class codes are set up yet", 0), 0u);
}

TEST_F(WorkcompReport, NoPayInTheSpanStillListsEveryClassWithZeroTotals) {
    const auto rep = workcomp::report(conn_, company(), "2026-01-01", "2026-12-31");
    EXPECT_EQ(rep.sections[0].rows.size(), 3u);
    EXPECT_TRUE(rep.sections[1].rows.empty());
    EXPECT_EQ(shown(*rep.sections[0].totals), "TOTAL |  | 0 | 0 | 0 | 0 | 0 |  | 0");
    EXPECT_EQ(shown(*rep.sections[1].totals), "TOTAL |  | 0 | 0 | 0 | 0");
    EXPECT_EQ(rep.notes.size(), 2u);
}

} // namespace
} // namespace tw

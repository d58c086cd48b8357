// A payroll's lines read back: in the order of their employees' names as SQLite orders them
// (text byte by byte, capitals first, a blob after every text), namesakes in the order their
// lines were stored, each line with its employee's columns and its detail read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/run_lifecycle.hpp"
#include "support/test_db.hpp"

namespace tw::engine {
namespace {

class RunLines : public testing::EncryptedDb {
protected:
    std::int64_t company = 0, run = 0, other_run = 0;

    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company = conn_.last_insert_rowid();
        for (std::int64_t* r : {&run, &other_run}) {
            conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                          "pay_date, status) VALUES (?, '2026-03-02', '2026-03-15', "
                          "'2026-03-20', 'draft')",
                          {company});
            *r = conn_.last_insert_rowid();
        }
    }

    // An employee whose last name is given as an SQL literal, so a blob can be one.
    std::int64_t employee(const std::string& last_literal, const std::string& first) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, city) VALUES "
                      "(?, ?, " +
                          last_literal + ", 'Lansing')",
                      {company, first});
        return conn_.last_insert_rowid();
    }

    void line(std::int64_t run_id, std::int64_t emp, double gross, const std::string& detail) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, detail) VALUES "
                      "(?, ?, ?, ?)",
                      {run_id, emp, gross, detail});
    }
};

TEST_F(RunLines, ComeInTheOrderOfTheNamesAsSqliteSortsThem) {
    const auto adams = employee("'adams'", "Bob");
    const auto ann_second = employee("'Baker'", "Ann");
    const auto ann_first = employee("'Baker'", "Ann");
    const auto blob = employee("X'41'", "Al");
    const auto digits = employee("'10'", "Xi");
    const auto cy = employee("'Baker'", "Cy");
    const auto empty = employee("''", "Ed");
    // Stored out of order; the namesake stored first comes first.
    line(run, adams, 1.0, "{\"block\": \"\"}");
    line(run, ann_first, 2.0, "{}");
    line(run, blob, 3.0, "{}");
    line(run, digits, 4.0, "not a detail");
    line(other_run, adams, 9.0, "{}");
    line(run, ann_second, 5.0, "{\"warnings\": [\"Check the hours.\"]}");
    line(run, cy, 6.0, "");
    line(run, empty, 7.0, "{}");

    const std::vector<RunLine> lines = run_lines(conn_, run);
    const std::vector<std::int64_t> expected{empty, digits, ann_first, ann_second, cy, adams, blob};
    ASSERT_EQ(lines.size(), expected.size()) << "the other payroll's line is left out";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].row.integer("employee_id"), expected[i]) << i;
        EXPECT_EQ(lines[i].row.text("emp_city"), "Lansing") << i;
        EXPECT_TRUE(lines[i].detail.is_object()) << i;
    }
    EXPECT_EQ(lines[1].detail.size(), 0u) << "an unreadable detail counts as empty";
    EXPECT_EQ(lines[3].detail["warnings"][0], "Check the hours.");
    EXPECT_EQ(lines[3].row.real("gross"), 5.0);
    EXPECT_EQ(lines[5].detail.value("block", std::string("?")), "");
    EXPECT_TRUE(run_lines(conn_, run + 100).empty());
}

} // namespace
} // namespace tw::engine

// A pay line's 88 figures through the pay_lines table and back, and the facts of the company,
// employee, payroll and line read from real rows of a fresh database.
#include <gtest/gtest.h>

#include "engine/base/facts.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/line/pay_line.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"
#include "taxes/formulas/w4.hpp"

namespace en = tw::engine;
namespace db = tw::db;

namespace {

// A database created from the schema for each test, holding one company, employee, payroll and
// input row, all tied together by id 1. Columns the inserts leave out keep the schema's defaults,
// which the tests below rely on.
class PayLineDb : public tw::testing::TempFolder {
protected:
    void SetUp() override {
        // Must run first: the connection below opens the path the base class provides.
        TempFolder::SetUp();
        conn_ = db::connect(db_path_, std::string(32, '\x5a'));
        db::init_db(conn_);
        // The payday is given as the text '4'; the facts test expects it back as the number 4.
        conn_.execute("INSERT INTO companies (id, name, pay_frequency, workweek_start_day, "
                      "payday_day) VALUES (1, 'Acme Tool', 'biweekly', 6, '4')");
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name, hire_date) "
                      "VALUES (1, 1, 'Ann', 'Lee', '2026-02-04')");
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date) VALUES (1, 1, '2026-02-01', '2026-02-14', '2026-02-20')");
        conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) "
                      "VALUES (1, 1, 40, 32.5)");
    }
    void TearDown() override {
        // Closed before the base class cleans up, the reverse of the order in SetUp.
        conn_.close();
        TempFolder::TearDown();
    }
    db::Connection conn_;
};

} // namespace

// Looks figures up by column name, which yields a pointer into the line itself, or null for a name
// that is no figure, such as "detail".
TEST(PayLine, OneMemberPerNameInColumnOrder) {
    en::PayLine line;
    EXPECT_EQ(en::figure(line, "rate"), &line.rate);
    EXPECT_EQ(en::figure(line, "net"), &line.net);
    EXPECT_EQ(en::figure(line, "pw_cash"), &line.pw_cash);
    EXPECT_EQ(en::figure(line, "detail"), nullptr);
    // Each member gets its own index, written through its name. Two names sharing a member, or a
    // member out of place, would then show as a wrong number in the map below.
    for (std::size_t i = 0; i < db::PAY_LINE_NUM_FIELDS.size(); ++i)
        *en::figure(line, db::PAY_LINE_NUM_FIELDS[i]) = double(i);
    auto map = en::to_json(line);
    ASSERT_EQ(map.size(), 88u);
    std::size_t i = 0;
    // The map has to keep insertion order: one sorted by key would fail the name check.
    for (const auto& [name, value] : map.items()) {
        EXPECT_EQ(name, db::PAY_LINE_NUM_FIELDS[i]);
        EXPECT_EQ(value.get<double>(), double(i));
        ++i;
    }
    // Read by member, not by name: gross is at index 13, so the loop above must have put 13.0
    // there.
    EXPECT_EQ(line.gross, 13.0);
    // The first 22 characters end in the middle of the third name, enough to show the order and
    // the separator.
    EXPECT_EQ(en::figure_columns().substr(0, 22), "rate, reg_hours, ot_ho");
}

TEST_F(PayLineDb, EveryFigureRoundTripsThroughItsRow) {
    // the table's columns after the seven heading columns are the record's, in its order, and
    // then what the line was paid with and what its stub prints
    auto cols = conn_.query("PRAGMA table_info(pay_lines)");
    // 7 heading columns, 88 figures and 2 closing ones make 97. A column added to the table
    // without its figure breaks this count.
    ASSERT_EQ(cols.size(), 7 + db::PAY_LINE_NUM_FIELDS.size() + 2);
    for (std::size_t i = 0; i < db::PAY_LINE_NUM_FIELDS.size(); ++i)
        EXPECT_EQ(cols[7 + i].text("name"), db::PAY_LINE_NUM_FIELDS[i]);
    EXPECT_EQ(cols[cols.size() - 2].text("name"), "paid_with");
    EXPECT_EQ(cols.back().text("name"), "printed");

    en::PayLineRow line;
    line.run_id = 1;
    line.employee_id = 1;
    line.city_name = "Lansing";
    line.tax_table_id = 3;
    line.tax_table_version = "2026.1";
    line.detail = R"({"warnings": []})";
    line.paid_with = R"({"from_check": true, "terms": {"hourly_rate": 24.5}})";
    line.printed = R"({"employee": {"first_name": "Pat"}, "company": {"name": "Acme"}})";
    // Gives each figure a different value with cents, so swapped columns can't go unnoticed: index
    // 13 gets 1000 + 13 + 0.06 = 1013.06.
    for (std::size_t i = 0; i < en::PAY_LINE_MEMBERS.size(); ++i)
        line.figures.*en::PAY_LINE_MEMBERS[i] = 1000.0 + double(i) + 0.01 * double(i % 7);
    // These two follow the loop because it would overwrite them.
    line.figures.net = -0.0;
    line.figures.ss = 0.1 + 0.2; // not a round number: stored to the last bit
    std::int64_t id = en::insert_pay_line(conn_, line);
    conn_.commit();

    auto back = en::read_pay_line(*conn_.query_one("SELECT * FROM pay_lines WHERE id=?", {id}));
    EXPECT_EQ(back.id, id);
    EXPECT_EQ(back.run_id, 1);
    EXPECT_EQ(back.city_name, "Lansing");
    EXPECT_EQ(back.tax_table_id, 3);
    EXPECT_EQ(back.tax_table_version, "2026.1");
    EXPECT_EQ(back.detail, line.detail);
    EXPECT_EQ(back.paid_with, line.paid_with);
    EXPECT_EQ(back.printed, line.printed);
    EXPECT_EQ(back.figures, line.figures);
    // An exact comparison: 0.1 + 0.2 is not the same double as 0.3, so a value rounded on its way
    // through the table would fail.
    EXPECT_EQ(back.figures.ss, 0.1 + 0.2);

    // a line stored without figures, tax table or detail reads as zeros and "{}"
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, detail) VALUES (1, 1, NULL)");
    // The row id is the connection's latest insert, so no other insert may come between the two
    // statements.
    auto bare = en::read_pay_line(
        *conn_.query_one("SELECT * FROM pay_lines WHERE id=?", {conn_.last_insert_rowid()}));
    EXPECT_EQ(bare.figures, en::PayLine{});
    // No tax table reads as an empty optional, not as id 0.
    EXPECT_FALSE(bare.tax_table_id);
    EXPECT_EQ(bare.detail, "{}");
    // a partial select reads the figures it holds
    auto some =
        en::read_figures(*conn_.query_one("SELECT gross, net FROM pay_lines WHERE id=?", {id}));
    EXPECT_EQ(some.gross, line.figures.gross);
    // The rate was stored as 1000.0 but not selected, so it stays at zero instead of failing the
    // read.
    EXPECT_EQ(some.rate, 0.0);
}

TEST_F(PayLineDb, FactsReadFromTheStoredRows) {
    auto company = en::read_company(*conn_.query_one("SELECT * FROM companies WHERE id=1"));
    EXPECT_EQ(company.frequency(), "biweekly");
    EXPECT_EQ(company.workweek_start_day, 6);
    EXPECT_EQ(company.payday_day, 4);
    EXPECT_FALSE(company.pay_in_arrears);

    auto emp_row = *conn_.query_one("SELECT * FROM employees WHERE id=1");
    auto emp = en::read_employee(emp_row);
    // Stops the test here if the date is missing, since the next check dereferences it.
    ASSERT_TRUE(emp.hire_date);
    EXPECT_EQ(en::iso(*emp.hire_date), "2026-02-04");
    EXPECT_FALSE(emp.term_date);
    EXPECT_EQ(emp.pay_type, "hourly");

    // a new employee's W-4 as the schema's defaults leave it: 2020 form, single, counts of 0
    auto w4 = tw::taxcalc::read_w4(emp_row);
    // The insert in SetUp sets no W-4 column, so these values come from the defaults and the
    // reader alone.
    EXPECT_EQ(w4.form, tw::taxcalc::W4Form::y2020);
    EXPECT_EQ(w4.filing_status, tw::taxtables::FilingStatus::single);
    EXPECT_EQ(w4.children, 0);
    EXPECT_EQ(w4.other_credits, 0.0);
    EXPECT_FALSE(w4.fit_exempt);
    auto mi = tw::taxcalc::read_mi_w4(emp_row);
    EXPECT_EQ(mi.exemptions, 1.0);
    EXPECT_EQ(mi.city_name, "");

    auto run = en::read_last_run(*conn_.query_one("SELECT * FROM payroll_runs WHERE id=1"));
    EXPECT_EQ(en::iso(run.pay_date), "2026-02-20");
    auto next = en::next_period(company, run);
    // The third element is the pay date: biweekly adds 14 days to 2026-02-20, which gives
    // 2026-03-06.
    EXPECT_EQ(en::iso(std::get<2>(next)), "2026-03-06");

    auto input = en::read_run_input(
        *conn_.query_one("SELECT * FROM run_inputs WHERE run_id=1 AND employee_id=1"));
    // One entry per week of the biweekly period, in week order.
    EXPECT_EQ(en::input_weeks(company, input), (std::vector<double>{40.0, 32.5}));
    EXPECT_EQ(input.sick_unit, "hours");
    // Overtime hours that were never entered stay empty, which is distinct from an entered 0.
    EXPECT_FALSE(input.ot_hours);
}

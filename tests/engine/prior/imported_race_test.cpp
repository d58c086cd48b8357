// Two saves of old-program checks from plans made before either committed (two tabs, a double
// click, two people): "fill" reads what each quarter holds under the save's own write lock, so
// the later save keeps what the earlier one wrote, and the same pay is never saved twice.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "engine/prior/imported.hpp"
#include "engine/prior/imported_plan.hpp"
#include "finished_runs_fixture.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"

namespace im = tw::imported;

namespace {

const tw::dates::Date TODAY = tw::dates::parse_date("2024-07-01");

im::PlannedCheck chk(const std::string& date, int line, double gross) {
    const auto lv = im::line_values({{"gross", gross}, {"ss", tw::money::r2(gross * 0.062)}}, {});
    return {date, line, "", "", lv.values, lv.deductions, "", ""};
}

class ImportedRace : public finished_runs::FinishedRunsDb {
protected:
    void SetUp() override {
        FinishedRunsDb::SetUp();
        co = company();
        ann = employee(co, "Ann", "Baker");
    }
    // One employee's first quarter of 2024, planned now: what the quarter holds is read as the
    // planner reads it, before any of the saves below.
    std::vector<im::PlanPerson> plan(std::vector<im::PlannedCheck> checks) {
        im::PlanQuarter q{2024, 1, false, im::quarter_held(conn_, ann, 2024, 1), std::move(checks)};
        return {{ann, "Ann Baker", {q}, {}}};
    }
    std::vector<im::SavedPerson> save_on(tw::db::Connection& conn,
                                         const std::vector<im::PlanPerson>& people,
                                         const std::string& mode, const std::string& file) {
        const auto company_row = *tw::db::get_company(conn, co);
        return im::save_plan(conn, company_row, people, mode, file, TODAY);
    }
    // Ann's old checks: "pay date gross file".
    std::vector<std::string> checks() {
        std::vector<std::string> out;
        for (const auto& r : conn_.query("SELECT r.pay_date, pl.gross, pl.detail FROM pay_lines "
                                         "pl JOIN payroll_runs r ON r.id = pl.run_id WHERE "
                                         "pl.employee_id = ? ORDER BY r.pay_date, pl.id",
                                         {ann}))
            out.push_back(
                r.text("pay_date") + " " + tw::money::format_cents(r.real("gross")) + " " +
                nlohmann::json::parse(r.text("detail"))["imported"]["file"].get<std::string>());
        return out;
    }
    std::int64_t co = 0, ann = 0;
};

const std::vector<std::string> FIRST_FILE = {"2024-01-05 1000.00 first.csv",
                                             "2024-02-02 1000.00 first.csv"};
const std::vector<std::string> SECOND_FILE = {"2024-01-12 2000.00 second.csv"};

} // namespace

TEST_F(ImportedRace, AFillSaveKeepsTheQuarterAnotherSaveWroteAfterItsPlanWasMade) {
    const auto first = plan({chk("2024-01-05", 2, 1000), chk("2024-02-02", 3, 1000)});
    const auto second = plan({chk("2024-01-12", 2, 2000)});
    ASSERT_FALSE(first[0].quarters[0].has_existing);
    ASSERT_FALSE(second[0].quarters[0].has_existing);

    auto one = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    auto two = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    const auto saved = save_on(one, first, "fill", "first.csv");
    const auto kept = save_on(two, second, "fill", "second.csv");
    one.close();
    two.close();

    EXPECT_EQ(saved[0].saved, std::vector<std::string>{"2024 Q1"});
    EXPECT_EQ(saved[0].checks, 2);
    EXPECT_TRUE(kept[0].saved.empty());
    EXPECT_EQ(kept[0].kept, std::vector<std::string>{"2024 Q1"});
    EXPECT_EQ(kept[0].checks, 0);
    EXPECT_EQ(checks(), FIRST_FILE);
    EXPECT_EQ(number("SELECT COUNT(*) FROM change_log WHERE entity = 'payroll'"), 1);

    // Pay before this program saved since the plan was made is kept the same way.
    const auto bo = employee(co, "Bo", "Cruz");
    im::PlanQuarter q{2024, 2, false, false, {chk("2024-04-05", 2, 500)}};
    exec("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, gross) "
         "VALUES (?, ?, 2024, 2, '2024-06-30', 3000)",
         {co, bo});
    const auto later = im::save_plan(conn_, *tw::db::get_company(conn_, co),
                                     {{bo, "Bo Cruz", {q}, {}}}, "fill", "late.csv", TODAY);
    EXPECT_EQ(later[0].kept, std::vector<std::string>{"2024 Q2"});
    EXPECT_EQ(number("SELECT COUNT(*) FROM pay_lines WHERE employee_id = ?", {bo}), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM prior_wages WHERE employee_id = ?", {bo}), 1);

    // "replace" still gives the quarter to the file saved last.
    save_on(conn_, second, "replace", "second.csv");
    EXPECT_EQ(checks(), SECOND_FILE);
}

TEST_F(ImportedRace, TwoFillSavesAtOnceSaveTheQuarterOnce) {
    const auto first = plan({chk("2024-01-05", 2, 1000), chk("2024-02-02", 3, 1000)});
    const auto second = plan({chk("2024-01-12", 2, 2000)});

    std::latch start(2);
    std::vector<im::SavedPerson> a, b;
    auto saver = [&](const std::vector<im::PlanPerson>& people, const std::string& file,
                     std::vector<im::SavedPerson>& out) {
        auto conn = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        start.arrive_and_wait();
        out = save_on(conn, people, "fill", file);
        conn.close();
    };
    tw::testing::TestThread t1(saver, std::cref(first), "first.csv", std::ref(a));
    tw::testing::TestThread t2(saver, std::cref(second), "second.csv", std::ref(b));
    t1.join();
    t2.join();

    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    // Whichever came first saved the quarter; the other kept it.
    const bool first_won = !a[0].saved.empty();
    const auto& won = first_won ? a[0] : b[0];
    const auto& lost = first_won ? b[0] : a[0];
    EXPECT_EQ(won.saved, std::vector<std::string>{"2024 Q1"});
    EXPECT_TRUE(won.kept.empty());
    EXPECT_TRUE(lost.saved.empty());
    EXPECT_EQ(lost.kept, std::vector<std::string>{"2024 Q1"});
    EXPECT_EQ(lost.checks, 0);
    EXPECT_EQ(checks(), first_won ? FIRST_FILE : SECOND_FILE);
    EXPECT_EQ(number("SELECT COUNT(*) FROM payroll_runs"), first_won ? 2 : 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM change_log WHERE entity = 'payroll'"), 1);
    // The winner's wage bases were figured on its own checks alone: 2024's social security
    // base is far off, so each check keeps its whole wages.
    EXPECT_EQ(number("SELECT CAST(SUM(ss_wages) AS INTEGER) FROM pay_lines"), 2000);
}

// Year-to-date sums: which paychecks and which pay before this program count, the regular
// paycheck count, the wage limits across one EIN, and the records of one sick-time bank.
#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include "balances_db.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/base/ytd.hpp"
#include "rows.hpp"
#include "store/schema.hpp"

namespace en = tw::engine;
namespace db = tw::db;
using Ids = std::vector<std::int64_t>;

namespace {

// Record 10 in company 1 and record 20 in company 2 stand for one person under one EIN. Record 10
// starts with no pay, so the expected sums come from the rows each test writes.
class Ytd : public tw::testing::BalancesDb {
protected:
    void SetUp() override {
        BalancesDb::SetUp();
        one_person_on_two_records();
    }
    en::YtdTotals gross(const std::string& pay_date, std::optional<std::int64_t> exclude = {}) {
        return en::ytd_totals(conn_, 10, pay_date, exclude, {"gross"});
    }
};

} // namespace

TEST_F(Ytd, NothingPaidGivesZeros) {
    const auto all = en::ytd_totals(conn_, 10, "2026-06-30");
    // With no field list, each pay line figure is returned, present as zero even when no row
    // matched.
    EXPECT_EQ(all.sums.size(), db::PAY_LINE_NUM_FIELDS.size());
    EXPECT_EQ(all.get("gross"), 0.0);
    EXPECT_EQ(all.get("pw_cash"), 0.0);
    EXPECT_EQ(all.n, 0);
}

TEST_F(Ytd, OnlyFinishedPayOfTheYearThroughThePayDateCounts) {
    // Each gross doubles the one before, so a wrong total tells which row slipped in or fell out:
    // 9500 instead of 3100 would mean the voided 6400 was counted.
    struct Case {
        const char* pay_date;
        const char* status;
        const char* run_type;
        double gross;
    };
    // clang-format off
    const Case cases[] = {
        {"2026-01-09", "final",      "regular",  100},   // counts, regular
        {"2026-02-06", "final",      "",         200},   // empty run type is regular
        {"2026-02-13", "final",      "bonus",    400},   // sums, not counted in n
        {"2026-02-20", "final",      "imported", 800},   // sums, not counted in n
        {"2026-03-06", "final",      "regular", 1600},   // the pay date itself counts
        {"2026-03-07", "final",      "regular", 3200},   // the day after does not
        {"2026-02-27", "void",       "regular", 6400},
        {"2026-02-27", "draft",      "regular", 12800},
        {"2026-02-27", "finalizing", "regular", 25600},
        {"2025-12-31", "final",      "regular", 51200},  // last year
    };
    // clang-format on
    for (const auto& c : cases)
        line(run(1, c.pay_date, c.status, c.run_type), 10, "gross=" + std::to_string(c.gross));
    const auto ytd = gross("2026-03-06");
    ASSERT_EQ(ytd.sums.size(), 1u);
    EXPECT_EQ(ytd.sums[0].first, "gross");
    EXPECT_EQ(ytd.get("gross"), 100 + 200 + 400 + 800 + 1600);
    EXPECT_EQ(ytd.n, 3);
}

TEST_F(Ytd, PayBeforeThisProgramCountsForItsWholeYear) {
    // The row runs through 2026-12-31 yet counts in full on 2026-01-09: it is matched by year, not
    // by its through date.
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                  "gross, ss_wages) VALUES (1, 10, 2026, 4, '2026-12-31', 1000, 900)");
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                  "gross) VALUES (1, 10, 2025, 4, '2025-12-31', 7000)");
    const auto ytd = en::ytd_totals(conn_, 10, "2026-01-09", {}, {"gross", "ss_wages"});
    EXPECT_EQ(ytd.get("gross"), 1000);
    EXPECT_EQ(ytd.get("ss_wages"), 900);
    EXPECT_EQ(ytd.n, 0); // pay before this program is no paycheck of this program
}

TEST_F(Ytd, PayBeforeThisProgramAddsToThisProgramsPaychecks) {
    line(run(1, "2026-01-09"), 10, "gross=100.10");
    line(run(1, "2026-02-06", "final", "bonus"), 10, "gross=200.20");
    EXPECT_DOUBLE_EQ(gross("2026-03-06").get("gross"), 300.30);
    EXPECT_EQ(gross("2026-03-06").n, 1);
    // entered after: asked again, the sums have it
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                  "gross) VALUES (1, 10, 2026, 1, '2026-03-31', 1000.40)");
    EXPECT_DOUBLE_EQ(gross("2026-03-06").get("gross"), 1300.70);
    EXPECT_EQ(gross("2026-03-06").n, 1);
}

TEST_F(Ytd, TheExcludedPayrollIsLeftOutAndZeroExcludesNothing) {
    const auto a = run(1, "2026-01-09");
    line(a, 10, "gross=100");
    const auto b = run(1, "2026-01-16");
    line(b, 10, "gross=200");
    // Payroll b is paid on the very date asked for and would count; leaving it out keeps a
    // payroll's own saved lines out of its year-to-date figures.
    EXPECT_EQ(gross("2026-01-16", b).get("gross"), 100);
    EXPECT_EQ(gross("2026-01-16", b).n, 1);
    EXPECT_EQ(gross("2026-01-16", 0).get("gross"), 300);
    EXPECT_EQ(gross("2026-01-16").get("gross"), 300);
}

TEST_F(Ytd, OnlyPayLineFiguresReachTheQuery) {
    // A column name can't be bound as an SQL parameter, so a name is accepted only if it is a
    // known figure; this one would otherwise close the expression and comment out the rest.
    EXPECT_THROW(en::ytd_totals(conn_, 10, "2026-01-09", {}, {"gross), 1 AS x --"}),
                 std::invalid_argument);
    // A real pay_lines column, but it holds text and can't be summed.
    EXPECT_THROW(en::ytd_totals(conn_, 10, "2026-01-09", {}, {"detail"}), std::invalid_argument);
    // Dates kept as text sort correctly only when zero-padded: 2026-1-9 would come after
    // 2026-09-30.
    EXPECT_THROW(en::ytd_totals(conn_, 10, "2026-1-9"), std::invalid_argument);
}

TEST_F(Ytd, WageLimitsCountTheSamePersonAcrossTheEinAndNothingElse) {
    line(run(2, "2026-01-09"), 20, "gross=1000, ss_wages=1000.005, ss=62.0, futa_wages=1000");
    // A draft under the other company: were it counted, ss_wages would be 6300.01.
    line(run(2, "2026-01-16", "draft"), 20, "gross=5000, ss_wages=5000");
    const auto mine = run(1, "2026-01-16");
    line(run(1, "2026-01-09"), 10, "gross=300, ss_wages=300.001, ss=18.6");
    line(mine, 10, "gross=9, ss_wages=9");
    auto fields = en::YTD_FIELDS;
    fields.push_back("ss");
    const auto own = en::ytd_totals(conn_, 10, "2026-01-16", mine, fields);
    // own already leaves out the payroll mine, so its 9.00 is in neither total; the call then adds
    // record 20's finished pay to the limited figures, while gross and n stay those of record 10.
    const auto both = en::add_same_person_ytd(conn_, company_row(1), 10, mine, "2026-01-16", own);
    EXPECT_EQ(both.get("gross"), 300);
    EXPECT_EQ(both.n, 1);
    EXPECT_EQ(both.get("ss_wages"), 1300.01); // cents of 300.001 + 1000.005
    EXPECT_EQ(both.get("ss"), 80.6);
    EXPECT_EQ(both.get("futa_wages"), 1000);
}

TEST_F(Ytd, APersonAloneUnderTheEinGetsTheRecordBackUnrounded) {
    // This SSN matches no other record under the EIN, so nothing is added and the rounding to
    // cents is skipped: 300.001 stays, not 300.00.
    employee(11, 1, "987-65-4321");
    line(run(1, "2026-01-09"), 11, "ss_wages=300.001");
    const auto own = en::ytd_totals(conn_, 11, "2026-01-16", {}, {"ss_wages"});
    const auto same = en::add_same_person_ytd(conn_, company_row(1), 11, 0, "2026-01-16", own);
    EXPECT_EQ(same.get("ss_wages"), 300.001);
    EXPECT_EQ(same.sums.size(), 1u);
}

TEST_F(Ytd, OneSickBankPerPersonAcrossTheEin) {
    EXPECT_EQ(en::sick_person_ids(conn_, employee_row(20)), (Ids{20, 10}));
    // A row with only an id gets the full answer, so the rest has to come from the database.
    EXPECT_EQ(en::sick_person_ids(conn_, row(R"({"id": 10})")), (Ids{10, 20}));
    EXPECT_EQ(en::sick_person_ids(conn_, row(R"({"id": 99})")), (Ids{99}));
    // A company_id on the row wins over the stored one: company 77 has no match, so the employee
    // stands alone.
    EXPECT_EQ(en::sick_person_ids(conn_, row(R"({"id": 10, "company_id": 77})")), (Ids{10}));
}

TEST_F(Ytd, AFailedLookupOfTheBankIsAnErrorNotAPersonAlone) {
    // Any statement interrupted: the lookup must fail rather than answer the employee alone.
    const auto emp = employee_row(20);
    // A nonzero return makes SQLite interrupt the running statement. emp is read before this, as
    // its own query would fail too.
    sqlite3_progress_handler(
        conn_.handle(), 1, [](void*) { return 1; }, nullptr);
    EXPECT_THROW(en::sick_person_ids(conn_, emp), db::DatabaseError);
    // Removed again so that later statements on this connection can run.
    sqlite3_progress_handler(conn_.handle(), 0, nullptr, nullptr);
}

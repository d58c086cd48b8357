#include <gtest/gtest.h>

#include "engine/base/next_payroll.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace en = tw::engine;
using tw::dates::iso;
using tw::dates::parse_date;

namespace {

class NextPayroll : public tw::testing::EncryptedDb {
protected:
    std::int64_t co = 0, office = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, pay_frequency, workweek_start_day, payday_day) "
                      "VALUES ('Acme', 'weekly', 6, 4)");
        co = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, "
                      "'Office', 'semimonthly')",
                      {co});
        office = conn_.last_insert_rowid();
        conn_.commit();
    }
    tw::db::Row company() { return *tw::db::get_company(conn_, co); }
    void run(const char* ps, const char* pe, const char* pd, const char* status,
             const char* type = "regular", std::int64_t group = 0) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {co, ps, pe, pd, status, type, group});
        conn_.commit();
    }
    std::string next(std::int64_t group) {
        const auto p = en::next_payroll(conn_, company(), group, parse_date("2026-12-28"));
        return iso(p.period_start) + " " + iso(p.period_end) + " " + iso(p.pay_date);
    }
};

} // namespace

TEST_F(NextPayroll, FollowsTheGroupsLatestRegularPayrollDraftOrFinished) {
    // The first: Friday January 1, 2027 is New Year's Day, so Thursday December 31.
    EXPECT_EQ(next(0), "2026-12-20 2026-12-26 2026-12-31");
    run("2026-12-20", "2026-12-26", "2026-12-31", "final");
    EXPECT_EQ(next(0), "2026-12-27 2027-01-02 2027-01-08");
    // A draft counts as well; bonus, old-program and voided payrolls and other groups' do not.
    run("2026-12-27", "2027-01-02", "2027-01-08", "draft");
    run("2027-01-03", "2027-01-09", "2027-01-15", "void");
    run("2027-01-10", "2027-01-16", "2027-01-22", "final", "bonus");
    run("2027-01-17", "2027-01-23", "2027-01-29", "final", "imported");
    run("2027-02-01", "2027-02-15", "2027-02-19", "final", "regular", office);
    EXPECT_EQ(next(0), "2027-01-03 2027-01-09 2027-01-15");
    // The office group pays twice a month, after its own payroll.
    EXPECT_EQ(next(office), "2027-02-16 2027-02-28 2027-03-04");
}

TEST_F(NextPayroll, SaysWhenThePayDatesYearHasNoTaxTable) {
    // This database holds no tax table at all: every year is without one.
    EXPECT_EQ(en::tax_year_note(conn_, parse_date("2027-01-08")),
              "No 2027 tax table is installed yet, so a payroll paid on January 8, 2027 would be "
              "figured with an older year's rates. Install the 2027 table on the Tax Tables page "
              "(Check for updates now) before you start it, or choose a pay date in a year whose "
              "table is installed.");
    // With the shipped tables installed, their year has nothing to say.
    tw::taxtables::after_schema(conn_);
    EXPECT_EQ(en::tax_year_note(conn_, parse_date("2026-12-31")), "");
    EXPECT_NE(en::tax_year_note(conn_, parse_date("2027-01-08")), "");
}

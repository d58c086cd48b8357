// The year-to-date figures a line reads, and the tax-table checks of the same step.
#include <gtest/gtest.h>

#include "balances_db.hpp"
#include "engine/line/ytd.hpp"
#include "fixture.hpp"
#include "rows.hpp"
#include "support/source_dir.hpp"
#include "taxes/tables/store.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

class LineYtd : public tw::testing::BalancesDb {
protected:
    void SetUp() override {
        BalancesDb::SetUp();
        company(1, "38-1234567");
        company(2, "381234567");
        employee(10, 1, "123-45-6789");
        employee(20, 2, "123456789");
    }
    en::LineState figure(std::int64_t run_id, const std::string& pay_date,
                         const en::RunReads* reads = nullptr) {
        LineInputs in;
        in.company = company_row(1);
        in.emp = employee_row(10);
        in.run = row(("{\"id\": " + std::to_string(run_id) + ", \"pay_date\": \"" + pay_date +
                      "\", \"run_type\": \"regular\"}")
                         .c_str());
        en::LineArgs a{conn_,   in.company,    in.emp,           in.inp,  in.run, in.tt,
                       in.sick, in.deductions, in.bank_accounts, nullptr, false,  reads};
        en::LineState st;
        st.emp = in.emp;
        en::year_to_date(a, en::RoundArgs{}, st);
        return st;
    }
};

const char* const NRA_BLOCK =
    "Ann Lee is marked as a nonresident alien, but the 2026 tax table has no "
    "'federal.nra_addition' amount (IRS Pub 15-T, Withholding Adjustment for Nonresident Alien "
    "Employees). Add it to the tax table (Tax Tables page) or ask your accountant before paying.";
const char* const NRA_CARRIED =
    "The nonresident-alien addition in this tax table was carried forward from last year (the "
    "automatic update doesn't read it). Check it against this year's Pub 15-T.";

} // namespace

TEST_F(LineYtd, AFirstPaycheckOfTheYearHasOnlyZeros) {
    const auto st = figure(0, "2026-01-09");
    for (const auto& f : en::YTD_FIELDS)
        EXPECT_EQ(st.ytd.at(f), 0.0) << f;
    EXPECT_EQ(st.ytd.at("ss"), 0.0);
    EXPECT_EQ(st.ytd.at("n"), 0);
    EXPECT_TRUE(st.warnings.empty());
    EXPECT_TRUE(st.blocks.empty());
}

TEST_F(LineYtd, BonusPayrollsCountInTheSumsButNotInTheChecks) {
    line(run(1, "2026-01-09"), 10, "gross=1000, ss_wages=1000, ss=62");
    line(run(1, "2026-01-12", "final", "bonus"), 10, "gross=500, ss_wages=500, ss=31");
    const auto mine = run(1, "2026-01-23", "draft");
    line(mine, 10, "gross=7, ss_wages=7");
    const auto st = figure(mine, "2026-01-23");
    EXPECT_EQ(st.ytd.at("gross"), 1500.0);
    EXPECT_EQ(st.ytd.at("ss"), 93.0);
    EXPECT_EQ(st.ytd.at("n"), 1);
}

TEST_F(LineYtd, TheSamePersonInAnotherCompanyOfTheEinCountsForTheWageLimitsOnly) {
    line(run(2, "2026-01-09"), 20, "gross=1000, fit_wages=900, ss_wages=1000, ss=62");
    line(run(1, "2026-01-09"), 10, "gross=300, fit_wages=300, ss_wages=300, ss=18.6");
    const auto st = figure(0, "2026-01-16");
    EXPECT_EQ(st.ytd.at("ss_wages"), 1300.0);
    EXPECT_EQ(st.ytd.at("ss"), 80.6);
    EXPECT_EQ(st.ytd.at("gross"), 300.0);
    EXPECT_EQ(st.ytd.at("fit_wages"), 300.0);
}

// Wages repaid outside payroll earlier in the year come off the year-to-date figures a later
// check reads: its wage bases and the Additional Medicare threshold count from the lower wages.
class LineYtdRepaid : public LineYtd {
protected:
    // The check of 2026-03-06 with `figures` overpaid 73.00, repaid in cash on 2026-03-25.
    void overpaid_and_repaid(const std::string& figures) {
        const auto orig = run(1, "2026-03-06");
        const auto l = line(orig, 10, figures);
        conn_.execute("INSERT INTO pay_corrections (company_id, employee_id, line_id, "
                      "orig_run_id, orig_pay_date, kind, amount) VALUES (1, 10, ?, ?, "
                      "'2026-03-06', 'over', -73)",
                      {l, orig});
        conn_.execute("INSERT INTO overpayments (correction_id, company_id, employee_id, amount, "
                      "orig_pay_date, deadline) VALUES (?, 1, 10, 73, '2026-03-06', "
                      "'2026-09-06')",
                      {conn_.last_insert_rowid()});
        conn_.execute("INSERT INTO overpayment_cash (overpayment_id, amount, paid_date, method) "
                      "VALUES (?, 73, '2026-03-25', 'cash')",
                      {conn_.last_insert_rowid()});
    }
};

// 2,000.00 paid, 73.00 repaid: gross, social security and Medicare wages 1,927.00; the tax on
// them 124.00 - 73.00 x 6.2% (4.526 -> 4.53) = 119.47. A check paid before the repayment reads
// the wages as they were.
TEST_F(LineYtdRepaid, ALaterCheckCountsTheRepaymentOff) {
    tw::taxtables::install_bundled(conn_, tw::testing::source_path("/tax_tables"));
    overpaid_and_repaid("gross=2000, fit_wages=2000, ss_wages=2000, med_wages=2000, ss=124, "
                        "futa_subject=2000, futa_wages=2000, suta_subject=2000, suta_wages=2000");
    const auto later = figure(0, "2026-04-03");
    for (const char* f :
         {"gross", "fit_wages", "ss_wages", "med_wages", "futa_wages", "suta_wages"})
        EXPECT_DOUBLE_EQ(later.ytd.at(f).get<double>(), 1927.00) << f;
    EXPECT_DOUBLE_EQ(later.ytd.at("ss").get<double>(), 119.47);
    const auto earlier = figure(0, "2026-03-20");
    EXPECT_DOUBLE_EQ(earlier.ytd.at("ss_wages").get<double>(), 2000.00);
    EXPECT_DOUBLE_EQ(earlier.ytd.at("ss").get<double>(), 124.00);
}

// Near the bases: 190,000.00 of Medicare wages, social security wages at the 184,500.00 base
// (tax 11,439.00), FUTA wages at the 7,000.00 base of 7,050.00 subject pay, UIA wages at the
// 9,000.00 base of 190,000.00. 73.00 repaid:
//   Medicare wages 189,927.00: the Additional Medicare threshold of 200,000.00 is 10,073.00 away
//   social security wages stay 184,500.00 (189,927.00 is above the base), tax 11,439.00
//   FUTA wages min(7,000.00, 7,050.00 - 73.00 = 6,977.00) = 6,977.00: 23.00 more is taxable
//   UIA wages stay 9,000.00
TEST_F(LineYtdRepaid, AtTheBasesOnlyWhatFallsUnderABaseComesOff) {
    tw::taxtables::install_bundled(conn_, tw::testing::source_path("/tax_tables"));
    overpaid_and_repaid("gross=190000, med_wages=190000, ss_wages=184500, ss=11439, "
                        "futa_subject=7050, futa_wages=7000, suta_subject=190000, "
                        "suta_wages=9000");
    const auto later = figure(0, "2026-04-03");
    EXPECT_DOUBLE_EQ(later.ytd.at("med_wages").get<double>(), 189927.00);
    EXPECT_DOUBLE_EQ(later.ytd.at("ss_wages").get<double>(), 184500.00);
    EXPECT_DOUBLE_EQ(later.ytd.at("ss").get<double>(), 11439.00);
    EXPECT_DOUBLE_EQ(later.ytd.at("futa_wages").get<double>(), 6977.00);
    EXPECT_DOUBLE_EQ(later.ytd.at("suta_wages").get<double>(), 9000.00);
}

// A payroll's figuring reads the year's repayments outside payroll once and hands them to every
// line: a line takes what was read for its company and pay date without asking again (the read
// below says 100.00 where the stored repayment is 73.00, so the source shows), and reads its own
// when they were read for another company or pay date, or not at all.
//   2,000.00 paid; read: 2,000.00 - 100.00 = 1,900.00 (the read lowers no tax: 124.00 stays);
//   read and nobody repaid: 2,000.00; its own: 2,000.00 - 73.00 = 1,927.00 and the tax
//   124.00 - 4.53 = 119.47
TEST_F(LineYtdRepaid, ALineOfAPayrollTakesTheRepaymentsThePayrollRead) {
    tw::taxtables::install_bundled(conn_, tw::testing::source_path("/tax_tables"));
    overpaid_and_repaid("gross=2000, fit_wages=2000, ss_wages=2000, med_wages=2000, ss=124");
    tw::corrections::CashWages read;
    read.employee_id = 10;
    read.company_id = 1;
    read.paid_date = "2026-03-25";
    read.amount = 100;
    read.figures = {{"gross", 100.0}, {"med_wages", 100.0}};
    const struct {
        const char* name;
        std::int64_t company;
        const char* pay_date;
        bool read;
        bool repaid;
        double gross, ss;
    } cases[] = {
        {"read for the line", 1, "2026-04-03", true, true, 1900.00, 124.00},
        {"read, nobody repaid", 1, "2026-04-03", true, false, 2000.00, 124.00},
        {"read for another company", 2, "2026-04-03", true, true, 1927.00, 119.47},
        {"read for another pay date", 1, "2026-04-17", true, true, 1927.00, 119.47},
        {"not read", 1, "2026-04-03", false, false, 1927.00, 119.47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        en::RunReads reads;
        reads.pay_date = c.pay_date;
        reads.cash_company_id = c.company;
        if (c.read) {
            reads.repaid_cash.emplace();
            if (c.repaid)
                (*reads.repaid_cash)[10].push_back(read);
        }
        const auto line = figure(0, "2026-04-03", &reads);
        EXPECT_DOUBLE_EQ(line.ytd.at("gross").get<double>(), c.gross);
        EXPECT_DOUBLE_EQ(line.ytd.at("med_wages").get<double>(), c.gross);
        EXPECT_DOUBLE_EQ(line.ytd.at("ss").get<double>(), c.ss);
    }
}

TEST(LineTableChecks, NonresidentAlienAdditionAndCarriedLimits) {
    struct Case {
        const char* name;
        const char* emp;
        const char* table; // merged over the shipped table
        std::vector<std::string> warnings, blocks;
    };
    const std::string carried_2025 = "The 401(k)/HSA limits in the 2026 tax table were carried "
                                     "forward from 2025 - check them against this year's IRS "
                                     "limits.";
    const std::string carried_earlier = "The 401(k)/HSA limits in the 2026 tax table were "
                                        "carried forward from an earlier year - check them "
                                        "against this year's IRS limits.";
    const std::vector<Case> cases = {
        {"not a nonresident alien, whatever the table",
         R"({"nra": 0})",
         R"({"federal": {"nra_addition": {}}, "auto": {"carried_paths": ["federal.nra_addition"]}})",
         {},
         {}},
        {"per-frequency amounts only",
         R"({"nra": 1, "first_name": " Ann", "last_name": "Lee "})",
         R"({"federal": {"nra_addition": {"annual": null, "weekly": 300}}})",
         {},
         {NRA_BLOCK}},
        {"no addition at all",
         R"({"nra": 1, "first_name": "Ann", "last_name": "Lee"})",
         R"({"federal": {"nra_addition": null}})",
         {},
         {NRA_BLOCK}},
        {"carried forward but present",
         R"({"nra": 1, "first_name": "Ann", "last_name": "Lee"})",
         R"({"auto": {"carried_paths": ["federal.nra_addition"]}})",
         {NRA_CARRIED},
         {}},
        {"carried and missing",
         R"({"nra": 1, "first_name": "Ann", "last_name": "Lee"})",
         R"({"auto": {"carried_paths": ["federal.nra_addition"]},
             "federal": {"nra_addition": {"annual": 0}}})",
         {NRA_CARRIED},
         {NRA_BLOCK}},
        {"limits carried from 2025",
         R"({"nra": 0})",
         R"({"_extras_carried": {"from_year": 2025, "sections": ["retirement_limits"]}})",
         {carried_2025},
         {}},
        {"limits carried without a year",
         R"({"nra": 0})",
         R"({"_extras_carried": {"sections": ["garnishment", "hsa_limits"]}})",
         {carried_earlier},
         {}},
        {"other sections carried",
         R"({"nra": 0})",
         R"({"_extras_carried": {"from_year": 2025, "sections": ["garnishment"]}})",
         {},
         {}},
    };
    LineInputs in;
    for (const auto& c : cases) {
        json doc = in.tt.data;
        doc.merge_patch(json::parse(c.table));
        std::vector<std::string> warnings, blocks;
        en::table_checks(doc, 2026, row(c.emp), warnings, blocks);
        EXPECT_EQ(warnings, c.warnings) << c.name;
        EXPECT_EQ(blocks, c.blocks) << c.name;
    }
}

// The account of income tax on tips held back by finished checks: what later checks of the same
// year still owe (oldest first, by pay date and payroll), the balances of the employee page, and
// the tax later checks withheld for a payroll that was voided since.
#include <gtest/gtest.h>

#include <set>

#include "balances_db.hpp"
#include "engine/rules/tip_tax.hpp"

namespace en = tw::engine;

namespace {

// Counts the statements the connection runs while it lives.
class StatementCount {
public:
    explicit StatementCount(tw::db::Connection& conn) : conn_(conn) {
        sqlite3_trace_v2(conn_.handle(), SQLITE_TRACE_STMT, &StatementCount::seen, &count_);
    }
    ~StatementCount() { sqlite3_trace_v2(conn_.handle(), 0, nullptr, nullptr); }
    int count() const { return count_; }

private:
    static int seen(unsigned, void* ctx, void*, void*) {
        ++*static_cast<int*>(ctx);
        return 0;
    }
    tw::db::Connection& conn_;
    int count_ = 0;
};

class TipTaxAccount : public tw::testing::BalancesDb {
protected:
    void SetUp() override {
        BalancesDb::SetUp();
        company(1);
        employee(7, 1);
    }
    // A finished payroll of company 1 with one line of employee 7.
    I paid(const std::string& date, const std::string& figures, const std::string& status = "final",
           I emp = 7) {
        const I id = run(1, date, status);
        line(id, emp, figures);
        return id;
    }
    std::vector<en::TipOwed> owed(const std::string& date, std::optional<I> run_id = std::nullopt,
                                  const std::string& kind = "fit", const std::string& city = "") {
        return en::tip_tax_owed(conn_, 7, date, run_id, kind, city);
    }
};

// (payroll, pay date, left) of each owed entry.
std::vector<std::tuple<std::int64_t, std::string, double>>
lefts(const std::vector<en::TipOwed>& owed) {
    std::vector<std::tuple<std::int64_t, std::string, double>> out;
    for (const auto& o : owed)
        out.emplace_back(o.run_id, o.pay_date, o.left);
    return out;
}

TEST_F(TipTaxAccount, NothingHeldBackAsksOnceAndOwesNothing) {
    paid("2026-03-06", "gross = 500, tip_fit_carried = 12");
    {
        StatementCount statements(conn_);
        EXPECT_TRUE(owed("2026-06-05").empty());
        EXPECT_EQ(statements.count(), 1); // no sum of what was taken without anything held
    }
    EXPECT_TRUE(en::tip_tax_balances(conn_, 7, "2026-06-05").empty());
}

TEST_F(TipTaxAccount, WhatWasTakenGoesAgainstTheOldestHeldCheckFirst) {
    paid("2026-03-13", "tip_fit_held = 30");
    const I april = paid("2026-04-10", "tip_fit_held = 20");
    paid("2026-05-08", "tip_fit_carried = 35");
    paid("2026-05-22", "tip_fit_held = 50", "void"); // a voided payroll holds nothing
    paid("2026-05-29", "tip_fit_held = 60", "draft");
    EXPECT_EQ(
        lefts(owed("2026-06-05")),
        (std::vector<std::tuple<std::int64_t, std::string, double>>{{april, "2026-04-10", 15.00}}));
    // before April's check only March's is earlier, and what was taken covers it
    EXPECT_TRUE(owed("2026-04-03").empty());
    const auto all = owed("2026-06-05");
    EXPECT_EQ(all[0].held, 20.00);
    EXPECT_EQ(en::tip_tax_balance(conn_, 7, "2026-02-01"), 15.00);
}

TEST_F(TipTaxAccount, APayrollDatedEarlierButEnteredLaterCannotTakeTheSameTaxAgain) {
    const I feb = paid("2026-02-06", "tip_fit_held = 30");
    paid("2026-03-20", "tip_fit_carried = 30"); // finished first
    const I late = run(1, "2026-03-10", "draft");
    EXPECT_TRUE(owed("2026-03-10", late).empty());
    // had the March 20 payroll taken only part, the rest would still be owed
    conn_.execute("UPDATE pay_lines SET tip_fit_carried = 10 WHERE tip_fit_carried = 30");
    EXPECT_EQ(
        lefts(owed("2026-03-10", late)),
        (std::vector<std::tuple<std::int64_t, std::string, double>>{{feb, "2026-02-06", 20.00}}));
}

TEST_F(TipTaxAccount, OnOnePayDateTheHigherPayrollIdIsTheLaterCheck) {
    const I lower = paid("2026-03-06", "tip_fit_held = 8");
    const I higher = paid("2026-03-06", "tip_fit_held = 5");
    // each payroll leaves itself out: the higher sees the lower's, the lower not the higher's
    EXPECT_EQ(
        lefts(owed("2026-03-06", higher)),
        (std::vector<std::tuple<std::int64_t, std::string, double>>{{lower, "2026-03-06", 8.00}}));
    EXPECT_TRUE(owed("2026-03-06", lower).empty());
    // without a payroll every check of the date is earlier, by payroll id
    EXPECT_EQ(lefts(owed("2026-03-06")),
              (std::vector<std::tuple<std::int64_t, std::string, double>>{
                  {lower, "2026-03-06", 8.00}, {higher, "2026-03-06", 5.00}}));
    // payroll id 0 (the paycheck calculator) is a payroll id, not "none"
    EXPECT_TRUE(owed("2026-03-06", 0).empty());
}

TEST_F(TipTaxAccount, CityTaxIsOwedOnlyToChecksOfTheSameCity) {
    const I detroit = paid("2026-03-06", "tip_city_held = 5, city_name = 'Detroit'");
    paid("2026-03-13", "tip_city_held = 3, city_name = 'Flint'");
    paid("2026-03-20", "tip_city_carried = 2, city_name = 'Flint'");
    paid("2026-03-27", "tip_city_carried = 4"); // a check without a city takes its own only
    EXPECT_EQ(lefts(owed("2026-06-05", std::nullopt, "city", "Detroit")),
              (std::vector<std::tuple<std::int64_t, std::string, double>>{
                  {detroit, "2026-03-06", 5.00}}));
    EXPECT_EQ(owed("2026-06-05", std::nullopt, "city", "Flint").at(0).left, 1.00);
    EXPECT_TRUE(owed("2026-06-05", std::nullopt, "city", "").empty());
    EXPECT_TRUE(owed("2026-06-05", std::nullopt, "city", "Lansing").empty());
    // federal and Michigan tax know no city
    EXPECT_TRUE(owed("2026-06-05", std::nullopt, "fit", "Detroit").empty());

    const auto cities = en::tip_cities(conn_, 7, "2026");
    EXPECT_EQ(std::set<std::string>(cities.begin(), cities.end()),
              (std::set<std::string>{"Detroit", "Flint"}));
    EXPECT_EQ(en::tip_tax_balance(conn_, 7, "2026-01-01", "city"), 6.00);
}

TEST_F(TipTaxAccount, NothingCarriesIntoTheNextYear) {
    paid("2025-12-19", "tip_fit_held = 40, tip_mi_held = 9");
    EXPECT_TRUE(owed("2026-01-09").empty());
    EXPECT_TRUE(owed("2026-01-09", std::nullopt, "mi").empty());
    EXPECT_TRUE(en::tip_tax_balances(conn_, 7, "2026-01-09").empty());
    // the balance of a year counts every check of it, a December 31 one too
    paid("2026-12-31", "tip_mi_held = 2.5");
    EXPECT_EQ(
        en::tip_tax_balances(conn_, 7, "2025-03-01"),
        (std::vector<std::pair<std::string, double>>{{"federal", 40.00}, {"Michigan", 9.00}}));
    EXPECT_EQ(en::tip_tax_balances(conn_, 7, "2026-01-09"),
              (std::vector<std::pair<std::string, double>>{{"Michigan", 2.50}}));
}

TEST_F(TipTaxAccount, BalancesInTheOrderFederalMichiganCity) {
    paid("2026-03-06", "tip_fit_held = 10, tip_mi_held = 4, tip_city_held = 1.2, "
                       "city_name = 'Detroit'");
    paid("2026-03-13", "tip_city_held = 0.8, city_name = 'Grand Rapids'");
    paid("2026-03-20", "tip_fit_carried = 10, tip_mi_carried = 3.996");
    EXPECT_EQ(en::tip_tax_balances(conn_, 7, "2026-07-01"),
              (std::vector<std::pair<std::string, double>>{{"city", 2.00}})); // Michigan 0.004
    EXPECT_EQ(en::tip_tax_balance(conn_, 7, "2026-07-01", "mi"), 0.0);
    EXPECT_THROW(en::tip_tax_balance(conn_, 7, "2026-07-01", "ss"), std::logic_error);
}

TEST_F(TipTaxAccount, TaxTakenForAVoidedPayrollIsReportedOverWithheld) {
    const I voided = paid("2026-03-06", "tip_fit_held = 40", "void");
    const I later = paid("2026-03-20", "tip_fit_carried = 25");
    const auto rows = en::tip_tax_over_withheld(conn_, voided);
    ASSERT_EQ(rows,
              (std::vector<en::TipOverWithheld>{{"Ann Lee", later, 25.00, "federal income tax"}}));
    EXPECT_EQ(en::tip_over_withheld_warning(rows[0], voided),
              "Payroll #" + std::to_string(later) +
                  " withheld $25.00 of federal income tax on tips that Ann Lee's voided payroll "
                  "#" +
                  std::to_string(voided) +
                  " held back. That tax is no longer owed: use Void & correct on payroll #" +
                  std::to_string(later) +
                  " to give it back (or leave it: it counts as federal income tax withheld on "
                  "the W-2).");
}

TEST_F(TipTaxAccount, OverWithheldIsCountedPerKindAndCityAgainstWhatIsStillHeld) {
    conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                  "VALUES (8, 1, 'Bo', 'Ames')");
    const I voided = run(1, "2026-03-06", "void");
    line(voided, 7,
         "tip_fit_held = 40, tip_mi_held = 10, tip_city_held = 6, "
         "city_name = 'Detroit'");
    line(voided, 8, "tip_fit_held = 15");
    paid("2026-02-06", "tip_fit_held = 30"); // still held: covers 30 of what was taken
    const I took_fit = paid("2026-03-20", "tip_fit_carried = 35, tip_mi_carried = 4, "
                                          "tip_city_carried = 6, city_name = 'Detroit'");
    const I took_more = paid("2026-04-03", "tip_fit_carried = 5, tip_city_carried = 2, "
                                           "city_name = 'Flint'");
    const I ames_later = paid("2026-04-17", "tip_fit_carried = 9", "final", 8);
    const auto rows = en::tip_tax_over_withheld(conn_, voided);
    // federal: Ames took 9 with nothing held; Lee took 40 against 30 held. Michigan 4; Detroit 6;
    // Flint's 2 has nothing to do with the voided payroll's Detroit tax
    EXPECT_EQ(rows,
              (std::vector<en::TipOverWithheld>{{"Bo Ames", ames_later, 9.00, "federal income tax"},
                                                {"Ann Lee", took_more, 10.00, "federal income tax"},
                                                {"Ann Lee", took_fit, 4.00, "Michigan income tax"},
                                                {"Ann Lee", took_fit, 6.00, "city income tax"}}));
    EXPECT_TRUE(en::tip_tax_over_withheld(conn_, 999).empty());
}

TEST(TipOverWithheldWarning, WithoutTheLaterPayrollAndWithThousands) {
    const en::TipOverWithheld row{"Ann Lee", std::nullopt, 1234.5, "Michigan income tax"};
    EXPECT_EQ(en::tip_over_withheld_warning(row, 12),
              "A later payroll withheld $1,234.50 of Michigan income tax on tips that Ann Lee's "
              "voided payroll #12 held back. That tax is no longer owed: use Void & correct on "
              "the later payroll to give it back (or leave it: it counts as Michigan income tax "
              "withheld on the W-2).");
}

TEST(TipTaxDates, MonthAndDay) {
    EXPECT_EQ(en::mmdd("2026-03-06"), "03/06");
    EXPECT_EQ(en::mmdd("2026-12-31"), "12/31");
}

} // namespace

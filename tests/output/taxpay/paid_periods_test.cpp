// A tax payment made counts against whatever period now covers the days it paid for: a setting
// that cuts the year into other periods (the Michigan filing frequency, the deposit schedule)
// never turns a payment made into an amount owed again, and a period whose return was marked
// filed keeps the frequency it was filed on. Every figure is worked by hand.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "output/taxpay/taxpay.hpp"
#include "taxpay_fixture.hpp"

namespace tw::taxpay {
namespace {

using dates::parse_date;

class PaidPeriods : public testing::TaxCompany {
protected:
    void SetUp() override {
        TaxCompany::SetUp();
        set("feature_city_tax", std::int64_t{1});
        // One payroll on Friday 03/13/2026: Form 941 tax 100.00 + 2 x 62.00 + 2 x 14.50 =
        // 253.00, Michigan 140.41, Detroit 20.00.
        testing::TaxLine t;
        t.fit = 100;
        t.ss = t.er_ss = 62;
        t.medicare = t.er_medicare = 14.5;
        t.mi_tax = 140.41;
        t.city_tax = 20;
        t.city_name = "Detroit";
        pay("2026-03-13", t);
    }
    void log(const std::string& kind, const std::string& key, double amount) {
        conn_.execute("INSERT INTO tax_payments (company_id, kind, period_key, amount, paid_date) "
                      "VALUES (?, ?, ?, ?, '2026-04-02')",
                      {cid, kind, key, amount});
        conn_.commit();
    }
    void filed(const std::string& form, const std::string& key) {
        conn_.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES (?, "
                      "?, ?, '2026-04-03')",
                      {cid, form, key});
        conn_.commit();
    }
};

TEST_F(PaidPeriods, APaymentCountsAgainstThePeriodThatNowCoversItsDays) {
    struct Case {
        const char* what;
        std::string kind, logged;
        double amount;
        std::string filed_5080; // a Form 5080 marked filed before the change, or none
        std::string column, value;
        std::string owed;                 // the obligation the payment now counts toward
        double paid, remaining;           // on it
        std::vector<std::string> mi_keys; // the year's Michigan periods after the change
    };
    const std::vector<std::string> monthly_q1 = {"2026-01", "2026-02", "2026-03"};
    const std::vector<std::string> rest_quarterly = {"2026-Q2", "2026-Q3", "2026-Q4"};
    std::vector<std::string> filed_march = monthly_q1;
    filed_march.insert(filed_march.end(), rest_quarterly.begin(), rest_quarterly.end());
    std::vector<std::string> monthly;
    for (int m = 1; m <= 12; ++m)
        monthly.push_back(fmt::format("2026-{:02d}", m));
    const std::vector<Case> cases = {
        {"March's 5080 filed, then quarterly: Q1 stays the months it was filed as", "mi_wh",
         "2026-03", 140.41, "2026-03", "mi_filing_frequency", "quarterly", "2026-03", 140.41, 0.00,
         filed_march},
        {"paid for March, nothing filed, then quarterly",
         "mi_wh",
         "2026-03",
         140.41,
         "",
         "mi_filing_frequency",
         "quarterly",
         "2026-Q1",
         140.41,
         0.00,
         {"2026-Q1", "2026-Q2", "2026-Q3", "2026-Q4"}},
        {"paid for March, then annual",
         "mi_wh",
         "2026-03",
         140.41,
         "",
         "mi_filing_frequency",
         "annual",
         "2026",
         140.41,
         0.00,
         {"2026"}},
        {"paid for Q1 as a quarterly filer, then monthly", "mi_wh", "2026-Q1", 140.41, "",
         "mi_filing_frequency", "monthly", "2026-03", 140.41, 0.00, monthly},
        {"part paid for March, then quarterly",
         "mi_wh",
         "2026-03",
         100.00,
         "",
         "mi_filing_frequency",
         "quarterly",
         "2026-Q1",
         100.00,
         40.41,
         {"2026-Q1", "2026-Q2", "2026-Q3", "2026-Q4"}},
        {"941 paid for March, then semiweekly", "941", "2026-03", 253.00, "", "depositor_schedule",
         "semiweekly", "2026-03-13", 253.00, 0.00, monthly},
        {"a Grand Rapids payment pays nothing of Detroit's March", "city", "2026-03-Grand Rapids",
         20.00, "", "depositor_schedule", "monthly", "2026-03-Detroit", 0.00, 20.00, monthly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        conn_.execute("DELETE FROM tax_payments");
        conn_.execute("DELETE FROM filings");
        conn_.execute("DELETE FROM setting_history");
        conn_.execute("UPDATE companies SET mi_filing_frequency = ?, depositor_schedule = "
                      "'monthly' WHERE id = ?",
                      {c.kind == "mi_wh" && c.value == "monthly" ? "quarterly" : "monthly", cid});
        conn_.commit();
        log(c.kind, c.logged, c.amount);
        if (!c.filed_5080.empty())
            filed("mi5080", c.filed_5080);
        set(c.column, c.value);

        const auto list = obligations(conn_, company(), 2026, parse_date("2026-04-10"));
        std::vector<std::string> mi_keys;
        const Obligation* owed = nullptr;
        for (const Obligation& o : list) {
            if (o.kind == "mi_wh")
                mi_keys.push_back(o.period_key);
            if (o.kind == c.kind && o.period_key == c.owed)
                owed = &o;
        }
        std::sort(mi_keys.begin(), mi_keys.end());
        EXPECT_EQ(mi_keys, c.mi_keys);
        ASSERT_NE(owed, nullptr) << c.owed;
        EXPECT_DOUBLE_EQ(owed->paid_amount, c.paid);
        EXPECT_DOUBLE_EQ(owed->remaining, c.remaining);
        EXPECT_EQ(owed->status, c.remaining > 0 ? "due_soon" : "paid");
        // Nothing else of the kind is owed: the payment made is not asked again elsewhere.
        double owed_else = 0;
        for (const Obligation& o : list)
            if (o.kind == c.kind && &o != owed && o.period_end <= "2026-03-31")
                owed_else += o.remaining;
        EXPECT_DOUBLE_EQ(owed_else, 0.00);
    }
}

// The Michigan frequency a quarter held stays with it once a return of it was marked filed: the
// change holds from the quarter after the last one filed.
TEST_F(PaidPeriods, AFrequencyChangedAfterA5080WasFiledHoldsFromTheNextQuarter) {
    struct Case {
        std::string from, filed, to, held_from;
    };
    for (const Case& c : {Case{"monthly", "2026-03", "quarterly", "2026-04-01"},
                          Case{"monthly", "2026-05", "quarterly", "2026-07-01"},
                          Case{"quarterly", "2026-Q2", "monthly", "2026-07-01"},
                          Case{"quarterly", "2026-Q4", "annual", "2027-01-01"}}) {
        SCOPED_TRACE(c.filed);
        conn_.execute("DELETE FROM filings");
        conn_.execute("DELETE FROM setting_history");
        conn_.execute("UPDATE companies SET mi_filing_frequency = ? WHERE id = ?", {c.from, cid});
        conn_.commit();
        filed("mi5080", c.filed);
        set("mi_filing_frequency", c.to);
        const auto rows = conn_.query("SELECT from_day, value FROM setting_history WHERE "
                                      "company_id = ? AND name = 'mi_filing_frequency' ORDER BY "
                                      "from_day",
                                      {cid});
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].text("from_day"), "0000-01-01");
        EXPECT_EQ(rows[0].text("value"), c.from);
        EXPECT_EQ(rows[1].text("from_day"), c.held_from);
        EXPECT_EQ(rows[1].text("value"), c.to);
    }
    // Nothing filed: the change holds for every period, and no history is kept.
    conn_.execute("DELETE FROM filings");
    conn_.execute("DELETE FROM setting_history");
    conn_.commit();
    set("mi_filing_frequency", "quarterly");
    EXPECT_TRUE(conn_.query("SELECT 1 FROM setting_history").empty());
}

} // namespace
} // namespace tw::taxpay

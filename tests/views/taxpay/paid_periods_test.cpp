// A Michigan payment made and its Form 5080 marked filed, then the filing frequency changed: the
// tax payments page asks nothing more of the period paid, so no second payment of it can go in
// an ACH file.
#include "taxpay_fixture.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

class PaidPeriodPage : public TaxPages {};

// March's Michigan tax, 40.00 + 40.00 = 80.00, paid and logged and its 5080 filed; then the
// company files quarterly.
TEST_F(PaidPeriodPage, APaidMonthIsNotAskedAgainAsItsQuarterAfterTheFrequencyChanges) {
    add_bank();
    insert("INSERT INTO tax_payments (company_id, kind, period_key, amount, paid_date) VALUES (?, "
           "'mi_wh', '2026-03', 80.00, '2026-04-10')",
           {maple});
    struct Case {
        const char* what;
        bool filed;
        std::vector<std::string> not_tickable;
    };
    for (const Case& c :
         {Case{"March's 5080 filed", true, {"pay-mi_wh-2026-Q1", "pay-mi_wh-2026-03"}},
          Case{"nothing filed", false, {"pay-mi_wh-2026-Q1"}}}) {
        SCOPED_TRACE(c.what);
        {
            auto conn = db::connect(real.db_path);
            conn.execute("DELETE FROM filings");
            conn.execute("DELETE FROM setting_history");
            conn.execute("UPDATE companies SET mi_filing_frequency = 'monthly' WHERE id = ?",
                         {maple});
            if (c.filed)
                conn.execute("INSERT INTO filings (company_id, form, period_key, filed_date) "
                             "VALUES (?, 'mi5080', '2026-03', '2026-04-12')",
                             {maple});
            conn.execute("UPDATE companies SET mi_filing_frequency = 'quarterly' WHERE id = ?",
                         {maple});
            conn.commit();
        }
        const auto page = b.get("/tax-payments/?year=2026");
        ASSERT_EQ(page.status, 200);
        for (const auto& id : c.not_tickable)
            EXPECT_FALSE(has(page.body, "id=\"" + id + "\"")) << id;
        // The Form 941 payments of March, not paid, are still offered.
        EXPECT_TRUE(has(page.body, "id=\"pay-941-2026-03\""));
    }
    // Unpaid, the quarter is offered: the page would tick it if anything of it were owed.
    {
        auto conn = db::connect(real.db_path);
        conn.execute("DELETE FROM tax_payments");
        conn.commit();
    }
    EXPECT_TRUE(has(b.get("/tax-payments/?year=2026").body, "id=\"pay-mi_wh-2026-Q1\""));
}

} // namespace

// The slip and the check instructions as the payment page links them: found by the path, shown
// inline under a safe name, 404 for a payment that doesn't exist.
#include <gtest/gtest.h>

#include "support/pdf_text.hpp"
#include "taxpay_fixture.hpp"

namespace tw::testing_views {
namespace {

using TaxPapersPages = TaxPages;

TEST_F(TaxPapersPages, ThePaymentsPapersOpenInlineUnderTheirNames) {
    const auto slip = b.get("/tax-payments/pay/941/2026-03/slip.pdf");
    ASSERT_EQ(slip.status, 200) << slip.body;
    EXPECT_EQ(slip.header("Content-Type"), "application/pdf");
    EXPECT_EQ(slip.header("Content-Disposition"), "inline; filename=payment_slip_941_2026-03.pdf");
    const std::string text = testing::drawn_text(slip.body);
    EXPECT_NE(text.find("Tax payment instructions for my bank"), std::string::npos);
    // Compared as one unbroken run, so a changed amount, date or order of fields fails here. The
    // doubled backslash is C++ escaping: the slip ends this record with a single one.
    EXPECT_NE(text.find("TXP*123456789*94105*260301*1*24800*2*5800*3*20000\\"), std::string::npos)
        << text;

    const auto check = b.get("/tax-payments/pay/mi_wh/2026-03/check.pdf");
    ASSERT_EQ(check.status, 200);
    EXPECT_EQ(check.header("Content-Disposition"),
              "inline; filename=check_instructions_mi_wh_2026-03.pdf");
    EXPECT_NE(testing::drawn_text(check.body).find("Paying by check: Michigan Treasury"),
              std::string::npos);

    // Each path misses in a different part: the kind 999, the month 13, the city Nowhere.
    for (const char* path :
         {"/tax-payments/pay/999/2026-03/slip.pdf", "/tax-payments/pay/941/2026-13/slip.pdf",
          "/tax-payments/pay/city/2026-03-Nowhere/check.pdf"})
        EXPECT_EQ(b.get(path).status, 404) << path;
}

TEST_F(TaxPapersPages, AChangedReceivingNumberIsSaidOnTheListAndThePaymentsPage) {
    // Matched against the raw HTML, so the apostrophe is written in its escaped form.
    const std::string warning = "IRS account number differs from the built-in default 23401009: "
                                "check it against EFTPS&#39;s instructions before you upload.";
    // Looked for before the setting is stored, which shows that the insert below is what brings
    // the warning on.
    EXPECT_EQ(b.get("/tax-payments/pay/941/2026-03").body.find(warning), std::string::npos);
    insert("INSERT INTO app_settings (key, value) VALUES ('taxpay_irs_ach_account', '99999999')");
    EXPECT_NE(b.get("/tax-payments/pay/941/2026-03").body.find(warning), std::string::npos);
    EXPECT_NE(b.get("/tax-payments/?year=2026").body.find(warning), std::string::npos);
    // The setting concerns the IRS account alone, so a Michigan payment stays without the warning
    // even while the changed number is stored.
    EXPECT_EQ(b.get("/tax-payments/pay/mi_wh/2026-03").body.find(warning), std::string::npos);
}

} // namespace
} // namespace tw::testing_views

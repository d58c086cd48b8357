// The agencies' addresses: the IRS's three places for a form, the Michigan pages and files of a
// tax year, and the titled links the updates page shows.
#include "taxes/sources/sources.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tw::official_sources {
namespace {

TEST(OfficialAddresses, IrsKeepsAFormInThreePlaces) {
    // The year goes into the prior address alone. The current and draft addresses are the same for
    // every year, so the address doesn't tell which year's form will be found there.
    const auto u = irs_urls("fw4", 2026);
    EXPECT_EQ(u.current, "https://www.irs.gov/pub/irs-pdf/fw4.pdf");
    EXPECT_EQ(u.prior, "https://www.irs.gov/pub/irs-prior/fw4--2026.pdf");
    EXPECT_EQ(u.draft, "https://www.irs.gov/pub/irs-dft/fw4--dft.pdf");
    EXPECT_EQ(irs_urls("p15t", 2027).prior, "https://www.irs.gov/pub/irs-prior/p15t--2027.pdf");
    EXPECT_EQ(IRS(), "https://www.irs.gov/pub/");
}

TEST(OfficialAddresses, MichiganAndTheOtherSitesAreAtTheirFixedPaths) {
    EXPECT_EQ(MI_FORMS(2026),
              "https://www.michigan.gov/taxes/biz-forms/withholding/2026-withholding-tax-forms");
    // The year stands in this address twice, in the TY2026 folder and in the file name, and both
    // have to follow the argument.
    EXPECT_EQ(MI_446_GUESS(2026), "https://www.michigan.gov/taxes/-/media/Project/Websites/taxes/"
                                  "Forms/SUW/TY2026/446_Withholding-Guide_2026.pdf");
    EXPECT_EQ(MI_CALENDAR(), "https://www.michigan.gov/taxes/business-taxes/withholding/"
                             "calendar-year-tax-information");
    EXPECT_EQ(MI_UIA_INFO(), "https://www.michigan.gov/leo/bureaus-agencies/uia/employers");
    EXPECT_EQ(SSA_CBB(), "https://www.ssa.gov/oact/cola/cbb.html");
    EXPECT_EQ(DOL_FUTA_PAGE(), "https://oui.doleta.gov/unemploy/futa_credit.asp");
    // DOL_DOCS ends in a slash, so a file name is added to it directly. IRS() above keeps the same
    // form.
    EXPECT_EQ(DOL_DOCS() + "potential_credit_states_2026.xlsx",
              "https://oui.doleta.gov/unemploy/docs/potential_credit_states_2026.xlsx");
}

// The whole list is compared, so the order of the links and the wording of the titles count as
// much as the addresses.
TEST(OfficialAddresses, TheUpdatesPageShowsSevenTitledLinks) {
    // The last four addresses come from the functions themselves, so a changed one alters both
    // sides here; their text is pinned in the test before this one. The first three are written
    // out because they lead to pages about a form or publication, not to the files that irs_urls
    // names.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"IRS Publication 15-T (federal income tax withholding)",
         "https://www.irs.gov/publications/p15t"},
        {"IRS Form W-4", "https://www.irs.gov/forms-pubs/about-form-w-4"},
        {"IRS Publication 15 (Circular E)", "https://www.irs.gov/publications/p15"},
        {"SSA contribution and benefit base", SSA_CBB()},
        {"U.S. Department of Labor FUTA credit reductions", DOL_FUTA_PAGE()},
        {"Michigan withholding rate and exemption by year", MI_CALENDAR()},
        {"Michigan UIA employer information", MI_UIA_INFO()},
    };
    EXPECT_EQ(HUMAN_LINKS(), want);
}

} // namespace
} // namespace tw::official_sources

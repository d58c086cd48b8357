/*
 * Supplies a fixed list of titled links to agency publications, built on the first call and shared
 * by later ones.
 */
#include "taxes/official_sources.hpp"

namespace tw::official_sources {

const std::vector<std::pair<std::string, std::string>>& HUMAN_LINKS() {
    // Static, so the returned reference stays valid after the call. Each entry pairs title first,
    // address second, and the vector's order is the display order, so a new link goes where it
    // should appear.
    static const std::vector<std::pair<std::string, std::string>> links = {
        {"IRS Publication 15-T (federal income tax withholding)",
         "https://www.irs.gov/publications/p15t"},
        {"IRS Form W-4", "https://www.irs.gov/forms-pubs/about-form-w-4"},
        {"IRS Publication 15 (Circular E)", "https://www.irs.gov/publications/p15"},
        {"SSA contribution and benefit base", "https://www.ssa.gov/oact/cola/cbb.html"},
        {"U.S. Department of Labor FUTA credit reductions",
         "https://oui.doleta.gov/unemploy/futa_credit.asp"},
        {"Michigan withholding rate and exemption by year",
         "https://www.michigan.gov/taxes/business-taxes/withholding"},
        {"Michigan UIA employer information",
         "https://www.michigan.gov/leo/bureaus-agencies/uia/employers"},
    };
    return links;
}

} // namespace tw::official_sources

#include "taxes/sources/sources.hpp"

#include <fmt/format.h>

namespace tw::official_sources {

namespace {

std::string on(const char* host, const std::string& path) {
    return std::string("https://") + host + path;
}

} // namespace

std::string IRS() {
    return on(IRS_HOST, "/pub/");
}

std::string SSA_CBB() {
    return on(SSA_HOST, "/oact/cola/cbb.html");
}

std::string DOL_FUTA_PAGE() {
    return on(DOL_HOST, "/unemploy/futa_credit.asp");
}

std::string DOL_DOCS() {
    return on(DOL_HOST, "/unemploy/docs/");
}

std::string MI_CALENDAR() {
    return on(MI_HOST, "/taxes/business-taxes/withholding/calendar-year-tax-information");
}

std::string MI_FORMS(int year) {
    return on(MI_HOST, fmt::format("/taxes/biz-forms/withholding/{}-withholding-tax-forms", year));
}

// `{0}` uses the one argument twice: 2026 gives the folder TY2026 and a file name ending in
// "_2026.pdf".
std::string MI_446_GUESS(int year) {
    return on(MI_HOST, fmt::format("/taxes/-/media/Project/Websites/taxes/Forms/SUW/TY{0}/"
                                   "446_Withholding-Guide_{0}.pdf",
                                   year));
}

std::string MI_UIA_INFO() {
    return on(MI_HOST, "/leo/bureaus-agencies/uia/employers");
}

// For "f941" and 2025 the file names are f941.pdf, f941--2025.pdf and f941--dft.pdf, in the order
// the struct declares its members; only the second depends on `year`.
IrsUrls irs_urls(const std::string& form, int year) {
    return {IRS() + "irs-pdf/" + form + ".pdf",
            IRS() + "irs-prior/" + form + "--" + std::to_string(year) + ".pdf",
            IRS() + "irs-dft/" + form + "--dft.pdf"};
}

const std::vector<std::pair<std::string, std::string>>& HUMAN_LINKS() {
    // Built on the first call and shared by later ones, so callers may keep the reference.
    static const std::vector<std::pair<std::string, std::string>> links = {
        {"IRS Publication 15-T (federal income tax withholding)",
         on(IRS_HOST, "/publications/p15t")},
        {"IRS Form W-4", on(IRS_HOST, "/forms-pubs/about-form-w-4")},
        {"IRS Publication 15 (Circular E)", on(IRS_HOST, "/publications/p15")},
        {"SSA contribution and benefit base", SSA_CBB()},
        {"U.S. Department of Labor FUTA credit reductions", DOL_FUTA_PAGE()},
        {"Michigan withholding rate and exemption by year", MI_CALENDAR()},
        {"Michigan UIA employer information", MI_UIA_INFO()},
    };
    return links;
}

} // namespace tw::official_sources

// Where the agencies keep the public documents tax tables and blank forms are taken from: the
// addresses on the IRS, SSA, Department of Labor and State of Michigan websites, the three places
// the IRS keeps a form or publication, and the titled links shown to the user.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tw::official_sources {

// The agencies' web hosts. The addresses below are built on them; tests keep them and point
// the fetcher's connections elsewhere instead (FetchOptions::connect_to).
inline constexpr const char* IRS_HOST = "www.irs.gov";
inline constexpr const char* SSA_HOST = "www.ssa.gov";
inline constexpr const char* DOL_HOST = "oui.doleta.gov";
inline constexpr const char* MI_HOST = "www.michigan.gov";

// The IRS's file area, ending with "/"; irs_urls appends to it.
std::string IRS();
// The "Contribution and Benefit Base" page: the social security wage base of every year.
std::string SSA_CBB();
// The FUTA credit reduction page, linking the workbooks of actual and potential reductions.
std::string DOL_FUTA_PAGE();
// The folder of those workbooks, ending with "/".
std::string DOL_DOCS();
// Treasury's withholding rate and personal exemption by calendar year.
std::string MI_CALENDAR();
// Treasury's withholding tax forms page of one tax year.
std::string MI_FORMS(int year);
// The usual address of the Form 446 withholding guide of a tax year.
std::string MI_446_GUESS(int year);
// The Unemployment Insurance Agency's information for employers.
std::string MI_UIA_INFO();

// The three places the IRS keeps a form or publication whose file name stem is `form` ("f941",
// "p15t"): its current revision, the prior-year archive copy of `year`, and the early-release
// draft. The stem and year are put in as given.
struct IrsUrls {
    std::string current, prior, draft;
};
IrsUrls irs_urls(const std::string& form, int year);

// (title, address) of each official publication, in the order they are shown.
const std::vector<std::pair<std::string, std::string>>& HUMAN_LINKS();

} // namespace tw::official_sources

// The agencies' blank fillable forms: which blank the program carries for each form kind and
// tax year, where downloaded blanks live, and the manifest of blanks the form check installed.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tw::official_forms {

using json = nlohmann::ordered_json;

// One blank form the program ships: file name in FORM_DIR, pinned SHA-256 (empty: not yet
// recorded), tax years, display name, form pages and payment-voucher page.
struct Blank {
    std::string file;
    std::string sha256;
    std::vector<int> years;
    std::string name;
    std::vector<int> pages;
    std::optional<int> voucher;
};

// The registry of shipped blanks by form kind.
const std::map<std::string, Blank>& FORMS();

inline constexpr const char* DOWNLOAD_FOLDER = "forms";
inline constexpr const char* MANIFEST = "forms.json";

// The program's forms folder (payroll_app/forms under the program files).
std::string FORM_DIR();

// The download folder of a data folder (absent or empty: none), or nothing.
std::optional<std::string> downloaded_dir(const std::optional<std::string>& data_dir);

// The downloaded-forms manifest {forms, extend, superseded}, each empty when the file is missing
// or unreadable; entries of unknown kinds or without their required members are left out.
json load_manifest(const std::optional<std::string>& data_dir);

// The tax years, ascending, for which a blank of the kind can be filled: the shipped blank's
// years when its file is in the program folder, with the manifest's further years for it, and
// the years of downloaded blanks of the kind.
std::vector<int> years_available(const std::string& kind,
                                 const std::optional<std::string>& data_dir);

} // namespace tw::official_forms

// The agencies' blank fillable forms: which blank the program carries for each form kind and
// tax year, where downloaded blanks live, and the manifest of blanks the form check installed.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::official_forms {

using json = nlohmann::ordered_json;

// One blank form the program ships: file name in FORM_DIR, pinned SHA-256 (empty: not yet
// recorded), tax years, display name, form pages and payment-voucher page; and the further
// years whose own blank, judged by the builder's boxes, may be added while the shipped one
// never serves them.
struct Blank {
    std::string file;
    std::string sha256;
    std::vector<int> years;
    std::string name;
    std::vector<int> pages;
    std::optional<int> voucher;
    std::vector<int> added_years = {};
};

// The registry of shipped blanks by form kind.
const std::map<std::string, Blank>& FORMS();

inline constexpr const char* DOWNLOAD_FOLDER = "forms";
inline constexpr const char* MANIFEST = "forms.json";

// The program's forms folder (payroll_app/forms under the program files).
std::string FORM_DIR();

// Where shipped blanks are looked for and the registry they are checked against. The program
// uses `shipped()`; a test hands a folder of its own with the pins of the blanks it wrote there.
struct Shelf {
    std::string dir;
    std::map<std::string, Blank> forms;
};
Shelf shipped();

// Form 5081 has no field for lines 17 and 18: the number of W-2s is printed centred on LINE17
// and the Michigan tax withheld per the W-2s ends at LINE18, both on its second page (points
// from the page's lower-left corner).
struct PrintPoint {
    double x, y;
};
inline constexpr PrintPoint FORM_5081_LINE17 = {407.5, 540.0};
inline constexpr PrintPoint FORM_5081_LINE18 = {566.0, 530.5};

// The data folder of the database in use, which holds the downloaded blanks: `db_path` is the
// running program's database path ("" outside a request: PAYROLL_DB when set and not empty, else
// the default database); none for a database held in memory. Creates and checks nothing.
std::optional<std::string> app_data_dir(const std::string& db_path);

// The download folder of a data folder (absent or empty: none), or nothing.
std::optional<std::string> downloaded_dir(const std::optional<std::string>& data_dir);

// A blank the program draws over rather than fills (Form WH-347), by its file name: the file in
// the program's forms folder (`program_dir`) first, else the one a user put in the data
// folder's forms folder; none when neither holds it or the name isn't a plain file name.
std::optional<std::string> blank_file(std::string_view file,
                                      const std::optional<std::string>& data_dir,
                                      const std::string& program_dir = FORM_DIR());

// The downloaded-forms manifest {forms, extend, superseded}, each empty when the file is missing
// or unreadable; entries of unknown kinds or without their required members are left out.
json load_manifest(const std::optional<std::string>& data_dir);

// The tax years, ascending, for which a blank of the kind can be filled: the shipped blank's
// years when its file is in the program folder, with the manifest's further years for it, and
// the years of downloaded blanks of the kind.
std::vector<int> years_available(const std::string& kind,
                                 const std::optional<std::string>& data_dir);
std::vector<int> years_available(const std::string& kind,
                                 const std::optional<std::string>& data_dir, const Shelf& shelf);

} // namespace tw::official_forms

#include <array>
#include <stdexcept>
#include <string_view>

#include "output/pdf/printing.hpp"
#include "store/db.hpp"

namespace tw::official_forms {

// A form that can't be filled; what() is the one sentence the page shows.
class FormError : public std::runtime_error {
public:
    explicit FormError(const std::string& sentence) : std::runtime_error(sentence) {}
};

// The report kinds whose agency form is filled from the worksheet, in order.
inline constexpr std::array<std::string_view, 4> KINDS = {"941", "940", "mi5080", "mi5081"};
bool is_form_kind(std::string_view kind);

// The plain title of a kind ("Form 941"), or "" for a kind without one.
std::string title(std::string_view kind);

// Where a return is mailed without and with a payment.
struct MailTo {
    std::string without, with;
};
const std::map<std::string, MailTo>& MAIL();

// The blank in use for a kind and year: the shipped one when the year is among its years (or the
// manifest's further years for it) and its file is in the program folder, else the last
// downloaded blank whose years hold the year; none for an unknown kind.
struct Entry {
    Blank blank;
    std::string path;
    bool builtin = true;
    std::string source, downloaded; // a downloaded blank's address and time ("" when not known)
};
std::optional<Entry> entry(const std::string& kind, int year,
                           const std::optional<std::string>& data_dir);
std::optional<Entry> entry(const std::string& kind, int year,
                           const std::optional<std::string>& data_dir, const Shelf& shelf);

// The tax years for which a blank of the kind may be added, ascending: the registry's years for
// it and the further years the manifest allows it. A form is never filled on another year's
// blank, so a blank of any other year is refused whoever brings it.
std::vector<int> years_accepted(const std::string& kind, const std::optional<std::string>& data_dir,
                                const Shelf& shelf = shipped());

// The revision the registry names for the kind ("March 2026"), "" when its name holds none.
std::string registry_revision(const std::string& kind, const Shelf& shelf = shipped());

// Whether the owner could add a blank of the kind for the year (Setup > Tax-table updates): the
// year is accepted for a kind the program judges by its builder's boxes.
bool can_add(const std::string& kind, std::optional<int> year,
             const std::optional<std::string>& data_dir);

// Where the owner adds a blank, as a sentence's ending.
inline constexpr const char* HOW_TO_ADD =
    "download the agency's fillable PDF and add it on Setup > Tax-table updates (Add a blank "
    "form "
    "you downloaded from the agency)";

// A blank of the kind can be filled for the year (none: false).
bool available(const std::string& kind, std::optional<int> year,
               const std::optional<std::string>& data_dir);

// The display name of the blank for the year, else the shipped blank's name ("" for no kind).
std::string form_name(const std::string& kind, std::optional<int> year,
                      const std::optional<std::string>& data_dir);

// The tax year of a worksheet's form record, or none.
std::optional<int> year_of(const json& report);

// The bytes of the blank to fill, read afresh and checked against its pinned digest; FormError
// with the sentence saying why not. A blank whose pin is empty is refused like a changed one.
std::string blank(const std::string& kind, int year, const std::optional<std::string>& data_dir);
std::string blank(const std::string& kind, int year, const std::optional<std::string>& data_dir,
                  const Shelf& shelf);

// "" or the warning that the agency posted a newer revision of the blank in use for the year.
std::string superseded_notice(const std::string& kind, std::optional<int> year,
                              const std::optional<std::string>& data_dir,
                              pdf::DateStyle style = {});

// The plain-language notes beside a filled form: what to check, sign and where to mail it.
std::vector<std::string> instructions(const std::string& kind, const json& report,
                                      const std::optional<std::string>& data_dir,
                                      pdf::DateStyle style = {});

} // namespace tw::official_forms

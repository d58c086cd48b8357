// Which documents may go to the accountant: only the downloads of a short list of pages (a
// finalized payroll's register and cash needed, the reports and filled official forms, the W-2
// copies and file, a tax payment's slip and check instructions), never a pay stub or a check.
// For a download link it says whether it may be sent and, in words, what it is; in which form
// the file can travel without a zip; what a Send to my accountant button offers; and whether the
// form the user chose fits the file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::acctsend {

// A link's URL variables or its query parameters, by name; a name not there was not given.
using LinkArgs = std::map<std::string, std::string, std::less<>>;

// A page whose download may be sent, and what of its link is read.
struct AllowedPage {
    std::string_view endpoint;
    std::string_view document;
    std::vector<std::string_view> view_args;
    std::vector<std::string_view> query_args;
};
// In order: runs.register, runs.cash_needed, reports.view, reports.w2_copies, reports.efw2_file,
// taxpay.slip_pdf, taxpay.check_pdf.
extern const std::vector<AllowedPage> ALLOWED;
bool allowed(std::string_view endpoint);

// How a file can travel without a zip: a PDF with its own password, an Excel workbook (a CSV
// file goes as one), or only inside the encrypted zip.
inline constexpr const char* KIND_PDF = "pdf";
inline constexpr const char* KIND_EXCEL = "excel";
inline constexpr const char* KIND_ZIP_ONLY = "zip_only";
// The choice a button posts for the encrypted zip; the other two are the kinds "pdf", "excel".
inline constexpr const char* CHOICE_ZIP = "zip";

// The word for a download's format, in order; also the formats a report may be sent in.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> FORMAT_WORDS = {{
    {"pdf", "PDF"},
    {"xlsx", "Excel"},
    {"csv", "CSV"},
    {"official", "the official form, filled in"},
}};
// The word for a kind or a choice.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> FORM_WORDS = {{
    {"pdf", "PDF"},
    {"excel", "Excel"},
    {"zip", "zip"},
    {"zip_only", "zip only"},
}};
// The FORMAT_WORDS or FORM_WORDS word of a key; "" for one that isn't there.
std::string format_word(std::string_view format);
std::string form_word(std::string_view kind);

// Asked before a zip, %s being the FORM_WORDS word of the file's kind.
inline constexpr const char* CHOICE_TEXT =
    "This can be sent as a password-protected %s file (opens normally with the password) or in "
    "an encrypted zip (needs 7-Zip or WinZip).";
std::string choice_text(std::string_view kind);

// The refusal of a page that is not on the list.
inline constexpr const char* NOT_ALLOWED =
    "That page can't be sent to your accountant. Use the Send to my accountant buttons next to "
    "the downloads of reports, forms and worksheets.";

// A payroll of the company and its words: "payroll #7 paid 2026-03-06 (pay period 2026-02-21 to
// 2026-03-06)"; none for a payroll the company doesn't have.
struct RunWords {
    db::Row run;
    std::string words;
};
std::optional<RunWords> run_words(db::Connection& conn, const db::Row& company,
                                  std::int64_t run_id);

// The period a report link names, in words ("March 2026", "Q1 2026", "the year 2026", "as of
// 2026-06-30"), or "" when it names none.
std::string period_words(const LinkArgs& args);

// The document a download link makes, in words to stand after "Sent" ("the payroll register for
// payroll #7 ... (Excel)"). SendError with the reason when the link may not be sent. Reads the
// database only to find a payroll.
std::string check_and_describe(db::Connection& conn, const db::Row& company,
                               std::string_view endpoint, const LinkArgs& view_args,
                               const LinkArgs& args);

// The form the file of an accepted link can travel in without a zip: "pdf", "excel" or
// "zip_only".
std::string natural_kind(std::string_view endpoint, const LinkArgs& args);

// What a Send to my accountant button offers: the words it sends as, whether it asks first
// ("confirm") or sends at once ("send"), and the choice it posts.
struct Button {
    std::string sends_as;
    std::string action;
    std::string choice;
    bool operator==(const Button&) const = default;
};
Button button(const db::Row& company, std::string_view kind);

// Whether the file goes in the encrypted zip (true) or in its own form (false); SendError when
// the posted choice doesn't fit the file.
bool check_choice(std::string_view kind, std::optional<std::string_view> choice);

} // namespace tw::acctsend

// The electronic W-2 file in SSA's EFW2 layout (layouts.hpp): the submitter (RA) and employer
// (RE) records, one RW per W-2 with its RO when it has optional amounts, the totals (RT, RU) and
// the final record (RF), and the check that holds any such text to SSA's rules. The amounts are
// those of the W-2 box records the copies print, so the file and the copies agree. The file
// holds full SSNs: it is handed to the user as a download and never logged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/w2/copies/forms.hpp"
#include "output/w2/efw2/contact.hpp"
#include "output/w2/efw2/layouts.hpp"
#include "output/w2/efw2/values.hpp"
#include "output/w2/w2.hpp"
#include "store/db.hpp"

namespace tw::w2forms {

// The software vendor code SSA assigned to the maker of this program, or empty for none; only
// its first four digits count. With none the file says it comes from an in-house program (98).
inline constexpr std::string_view EFW2_VENDOR_CODE = "";

// The submitter's choices, as typed.
struct Efw2Choices {
    std::string bso_user_id, contact_name, contact_phone, contact_email;
    std::string vendor_code = std::string(EFW2_VENDOR_CODE);
    std::string contact_ext;  // replaces an extension typed at the end of the phone
    std::string employer_pin; // empty: the company's efw2_employer_pin
    std::string preparer;     // empty: the company's efw2_preparer, else "L"
    // The wage file identifier of SSA's resubmission notice: given, the file is a resubmission.
    std::string wfid;
};

// The values of one record: text fields, and money (whole cents) or count fields.
struct RecordValues {
    std::map<std::string, std::string, std::less<>> text;
    std::map<std::string, long long, std::less<>> amounts;
};

// The values kept of those used in tax year `year` (a field's first and last years).
RecordValues for_year(const RecordValues& v, int year);

// One record of 512 characters (no CR LF) in the layout of `year`: spaces, then zeros over
// every money and count field, then each named field used that year from the values.
std::string record(std::string_view id, const RecordValues& v, int year);

// Appends the warning for a value longer than its field, as the field would hold it.
void fit(std::string_view what, std::string_view value, std::size_t width,
         std::vector<std::string>* warnings, bool name_field = false, std::string_view hint = {});

// A sentence for each name and address too long for its EFW2 field (the company's, the
// contact's, then each W-2's in order), as the file would cut it: the W-2 file page says them
// before the file is asked for, and the file's own warnings are these.
std::vector<std::string> fit_warnings(const db::Row& company, const std::string& contact_name,
                                      const std::vector<W2Box>& boxes);
// The same of the year's W-2s (employee_boxes), kept while the data stands as it was read: the
// W-2 file page says them on every view.
std::vector<std::string> fit_warnings(db::Connection& conn, const db::Row& company,
                                      const std::string& contact_name, int year);

// The EFW2 text of `year` for the employer of `company` (a companies row, values typed on the
// page laid over it). Throws UserError with every problem the user must fix, in one message.
// With `warnings`, one sentence is appended for each value cut to its field's width.
std::string efw2(db::Connection& conn, const db::Row& company, int year, const Efw2Choices& c,
                 std::vector<std::string>* warnings = nullptr);

// The problems of an EFW2 text, as sentences in the order found (empty when it passes); never
// throws. The year is the one passed, else the RE record's; the social security wage base is
// held to only when given and not zero.
std::vector<std::string> validate(std::string_view text, std::optional<int> year = std::nullopt,
                                  std::optional<double> ss_wage_base = std::nullopt);

// "" when every payroll of the year (by pay date) is finalized or voided; else the sentence
// naming them, for the W-2 pages (`refuse`: the W-2s can't go out yet).
std::string open_payrolls_message(db::Connection& conn, std::int64_t company_id, int year,
                                  bool refuse = false);

} // namespace tw::w2forms

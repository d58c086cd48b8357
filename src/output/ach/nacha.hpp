// The NACHA writer: a bank file of one batch (direct deposits, prenotes, or a transfer that
// debits one account and credits another) built from typed records, the field encoders and the
// record writers it is made of, the routing and account number tests every file and page uses,
// and the reader that checks every finished file against itself before it is stored or offered.
// It reads no request, no database and no settings of its own.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::nacha {

// ---- field encoders and tests ----

// An alphanumeric field: upper-cased (the sharp s and the ligatures to their letters), every
// character but A-Z, 0-9, blank and - . , & / dropped (accented letters too), cut to the width
// and blank-filled on the right. Leading blanks stay.
std::string _a(std::string_view value, std::size_t width);
// A numeric field: right-justified and zero-filled; only the last digits when longer. Numeric
// fields carry no sign: a negative value is a caller's fault (std::invalid_argument).
std::string _n(std::int64_t value, std::size_t width);
// The same of a decimal whole number's text ("0042"); anything else (empty, a sign, a decimal
// point) is a caller's fault (std::invalid_argument).
std::string _n(std::string_view digits, std::size_t width);
// Whole cents of dollars: the double product rounded to the nearest, an exact half to even.
std::int64_t _cents(double dollars);

// The one routing number test: nine digits once blanks around them are trimmed, with the ABA
// check digit, and not nine zeros.
bool aba_valid(std::string_view routing);
// The one account number test: letters, digits, blanks and hyphens only (blanks around it
// trimmed), with 1 to 17 letters and digits left for the file.
bool account_valid(std::string_view account);
// The account number as an entry carries it: ASCII letters and digits only, case kept.
std::string dfi_account(std::string_view account);
// A value with every character but the last `keep` shown as "*" ("*****6789"); a value of `keep`
// characters or fewer comes back whole, an empty one empty. Nothing is trimmed.
std::string mask(std::string_view value, std::size_t keep = 4);

// Older names of the tests above, kept for the tax file's writer.
bool routing_ok(std::string_view routing);
// The account number as the file carries it, upper-cased; empty when account_valid refuses it.
std::string account_for_file(std::string_view account);

// The transaction code of an entry: 22/23/27 to checking, 32/33/37 to savings. An empty type is
// checking; any other type is a caller's fault (std::invalid_argument).
enum class EntryKind { credit, prenote, debit };
std::string txn(std::string_view account_type, EntryKind kind);

// The 36 File ID modifiers in the order a day's files take them.
inline constexpr std::string_view FILE_ID_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The file-ID modifier of the n-th file of a day (0 gives 'A'): A to Z, then 0 to 9, then again.
char file_id_modifier(int files_before);

// The on-screen names of the bank-file and funding-account settings, as messages quote them.
struct Label {
    const char* setting;
    const char* label;
};
extern const std::array<Label, 8> FUNDING_LABELS;
// The label of a setting of FUNDING_LABELS (the setting's own name when it has none).
std::string label_of(std::string_view setting);

// ---- the file ----

// One entry: a credit to an account, a zero-dollar prenote, or a debit taking money out.
struct Entry {
    std::string routing;                   // 9 digits with a valid check digit
    std::string account;                   // letters, digits, blanks and hyphens
    std::string account_type = "checking"; // "checking" or "savings" (empty: checking)
    std::int64_t amount_cents = 0;
    std::string name;          // "First Last"
    std::string individual_id; // e.g. "EMP00012"; may be empty
    bool prenote = false;
    bool debit = false;
};

// The company's bank-file settings and the file's one batch.
struct FileSpec {
    std::string immediate_destination; // the receiving bank's routing number, 10 at most
    std::string destination_name;
    std::string immediate_origin; // the company's ID for files, 10 at most
    std::string origin_name;      // the company's name when empty
    std::string company_name;
    std::string company_id;
    std::string odfi_routing;        // the originating bank's routing number
    std::string entry_class = "PPD"; // "PPD" (consumer accounts) or "CCD" (business accounts)
    std::string entry_description = "PAYROLL";
    std::string effective_date; // YYYY-MM-DD: the day the money settles
    std::string created;        // "YYYY-MM-DD HH:MM": when the file was made (local)
    char file_id_modifier = 'A';
    std::vector<Entry> entries;
    // A balanced file debits the employer's own account the credits' total in one more entry.
    bool balanced = false;
    std::string offset_routing;
    std::string offset_account;
    std::string offset_type = "checking";
};

// A finished file and its summary.
struct Built {
    std::string text; // 94-character records, each ended by a line feed, blocked to 10
    int entries = 0;  // entry detail records, the offset entry included
    std::int64_t total_credit_cents = 0;
    std::int64_t total_debit_cents = 0;
    std::int64_t entry_hash = 0; // as written, already cut to ten digits
    int blocks = 0;
    int records = 0;            // filler included: ten times blocks
    std::string effective_date; // YYYY-MM-DD
    char file_id_modifier = 'A';

    double total_credit() const { return static_cast<double>(total_credit_cents) / 100.0; }
    double total_debit() const { return static_cast<double>(total_debit_cents) / 100.0; }
};

// The record writers, each answering one record (94 characters when its inputs fit).
std::string file_header(const FileSpec& spec);
std::string batch_header(const FileSpec& spec, std::string_view service_class,
                         std::string_view odfi8, int batch_no = 1);
std::string entry_record(std::string_view code, std::string_view routing, std::string_view account,
                         std::int64_t cents, std::string_view ind_id, std::string_view name,
                         std::string_view odfi8, std::int64_t seq);

// Closes a one-batch file whose header, batch header and entries are `lines`: adds the batch
// and file controls and the filler, makes sure every record is 94 characters (std::logic_error
// naming the length, never the record's numbers), reads the text back (self_check) and answers
// the file with its summary.
Built finish(std::vector<std::string> lines, std::string_view service_class, int entries,
             std::int64_t hash_sum, std::int64_t total_credit, std::int64_t total_debit,
             std::string_view company_id, std::string_view odfi8, const std::string& effective_date,
             char file_id_modifier, int batch_no = 1);

// Builds the file: refuses (one UserError, its sentences joined by "; ") missing or invalid
// settings and every entry's bad routing or account number; then the offset settings of a
// balanced file with credits to offset. Service class 200 for a balanced file or one with a
// debit, else 220.
Built build_file(const FileSpec& spec);

// ---- reading a file back ----

// What reading a one-batch file back finds; the flags in the order a refusal names them.
struct CheckRecord {
    std::int64_t entries = 0;
    std::int64_t hash = 0;   // the entries' receiving DFI identifications, last ten digits
    std::int64_t credit = 0; // cents
    std::int64_t debit = 0;  // cents
    bool batch_ok = false;
    bool file_ok = false;
    bool routing_ok = false;
    bool record_length_ok = false;

    std::vector<std::pair<const char*, bool>> flags() const {
        return {{"batch_ok", batch_ok},
                {"file_ok", file_ok},
                {"routing_ok", routing_ok},
                {"record_length_ok", record_length_ok}};
    }
};

// The text can't be read at all: no batch or file control, or a number field that holds none.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a one-batch file. Records of the wrong length or a count that is not a multiple of ten
// give every flag false and zeros; ReadError when it can't be read.
CheckRecord parse_file(std::string_view text);

// Reads a file just built and refuses it (UserError "The ACH file failed its self-check (%s).
// Nothing was saved. Please report this.") when a flag failed, it can't be read, or its credits
// differ from the builder's total (dollars); otherwise answers what was read.
CheckRecord self_check(std::string_view text, double total_credit);
// The refusal of a file that failed its read-back, naming the checks that failed: "The ACH file
// failed its self-check (routing_ok, credit total). Nothing was saved. Please report this."
[[noreturn]] void refuse_self_check(const std::vector<std::string>& failed);

} // namespace tw::nacha

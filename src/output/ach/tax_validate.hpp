// The read-back of a tax payment ACH file (CCD+ with one TXP addenda per payment, one batch per
// agency and effective date): the totals its records add up to and a pass/fail flag per rule a
// bank or agency applies. The builder calls it on every file it makes, before anything is saved;
// it reads only the text it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tw::taxpay {

// What the read-back found. The flags keep the order in which a refusal names them.
struct AchReadBack {
    bool record_length_ok = true;   // every record is 94 characters
    bool blocking_ok = true;        // the records fill whole blocks of ten
    std::int64_t batches = 0;       // batch control records met
    bool batch_ok = true;           // every batch control agrees with its batch
    bool routing_ok = true;         // every receiving routing number has its check digit
    std::vector<std::string> txp;   // payment related information of each addenda, in file order
    std::int64_t credit = 0;        // cents paid to the agencies
    std::int64_t entries = 0;       // entry and addenda records of the counted batches
    std::optional<bool> addenda_ok; // each payment has its TXP addenda; unset without batches
    std::int64_t debit = 0;         // cents of the balancing offsets
    bool file_ok = true;            // the file control agrees with the batches
};

// The file could not be read at all: no file control, a record before the first batch header,
// or a number that is not one where one is read. Not the user's to fix, so not a UserError.
class AchUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the file back. Line ends may be LF or CR LF; empty lines are ignored. Throws
// AchUnreadable when the file cannot be read; wrong lengths, counts, totals and codes only clear
// their flags.
AchReadBack parse_ach(std::string_view text);

// The names of what failed, in the order a refusal gives them: each false flag, then
// "credit total" when the file's credits differ from `expected_credit_cents`.
std::vector<std::string> failed_checks(const AchReadBack& read, std::int64_t expected_credit_cents);

// The builder's last step: reads the file back and refuses it (UserError, "The ACH file failed
// its self-check (...). Nothing was saved. Please report this.") when anything failed; an
// unreadable file is named as "readable_ok, credit total".
AchReadBack check_ach(std::string_view text, std::int64_t expected_credit_cents);

} // namespace tw::taxpay

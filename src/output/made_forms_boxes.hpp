// The Forms 1099-NEC and W-2s kept as filed, read back box by box: the text each is kept as (one
// line a recipient or person, written here for the 1099-NEC) taken apart again, so a form filed
// is drawn as it was and compared with today's by its boxes, each named with whom it concerns,
// never as a text that "reads otherwise". TINs and SSNs are only ever said masked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output/contractors/contractors.hpp"
#include "output/contractors/nec.hpp"

namespace tw::madeforms {

// One recipient of a year's Forms 1099-NEC as kept: the contractor's boxes as the form showed
// them, the amounts as their cents were kept ("2500.00").
struct NecRecipient {
    std::string name, business_name, tin_type, tin, address, city, state, zip;
    std::string nec, fw;
};
// The payer's TIN (its nine digits) and state number, then each recipient.
struct NecForms {
    std::string payer_tin, state_no;
    std::vector<NecRecipient> recipients;
};

// The kept text of one payer's forms: the payer's line, then one line a recipient.
std::string nec_payer_line(const std::string& payer_tin, const std::string& state_no);
std::string nec_line(const NecRecipient& r);
// The recipient of a contractor's year entry (its amounts) and record (the TIN opened).
NecRecipient nec_recipient(const contractors::Contractor& c, const contractors::YearEntry& item);
// The forms of a kept text (a return's worksheet part: what follows its line on the Returns
// page); none when it isn't one.
std::optional<NecForms> read_nec(const std::string& sheet);

// Whether a recipient is the contractor: by TIN when both have one, else by name.
bool same_recipient(const NecRecipient& r, const contractors::Contractor& c);

// A contractor's year entry as a recipient kept reads, for the worksheet and the copies drawn as
// filed: the TIN masked in the view, the full TIN in `record` for the state's copy.
struct NecDrawn {
    contractors::Contractor record;
    contractors::YearEntry entry;
};
NecDrawn drawn(const NecRecipient& r);

// Each box of the kept forms `filed` that `now` says otherwise, in words: "Pat Plumber, box 1
// (nonemployee compensation): 2,500.00 filed, 2,800.00 now"; a recipient's address, name and
// TIN (masked) too; a form filed for someone who now gets none, and one due now and not filed.
// Of a 1099-NEC's ("1099") or a W-2 return's ("w2", "miw2", "city5321", "city_annual") kept
// worksheet part; empty for another form, or when every box reads alike.
std::vector<std::string> box_differences(const std::string& form, const std::string& filed,
                                         const std::string& now);
// The same of two year's forms already read.
std::vector<std::string> nec_differences(const NecForms& filed, const NecForms& now);

// Whether the form is one box_differences reads.
bool read_by_box(const std::string& form);

} // namespace tw::madeforms

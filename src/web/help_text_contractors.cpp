/*
 * Builds the help for the fields of the contractor payments page as one list of pairs: a field
 * key, then a label, an explanation and a short slug. The list is made anew on each call from
 * literals and one local string, so no settings or stored records are read and nothing is kept
 * between calls. Limits, dates and amounts inside the texts are plain words that enforce nothing.
 * When such a rule changes, its sentence here has to be changed by hand too.
 */
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

// The entries run from the year picker through the fields of one payment to the contractor's own
// details, mostly in the order of the W-9. All keys carry the "contractors." prefix, which keeps
// common field names apart in the help as a whole: "contractors.city" and "employee.city" are
// different entries with different texts. Within this list no key occurs twice; a new field needs
// its own key under the same prefix.
Entries contractors() {
    // Every entry below ends with this one string, so changing it here moves the whole page's help
    // to another slug at once. Leaving it out of a new entry would give that entry no slug.
    const std::string a = "contractors-1099";
    // The texts are built from adjacent string literals that the compiler joins with nothing
    // between them, so each piece must carry its own space at the break: "Pick last " and "year in
    // January" would otherwise run together. The amount and date texts have to agree with each
    // other. By their rules a single $1,000 payment by check dated 12/31/2025 counts in 2025 and
    // passes the $600 limit, while the same payment dated 01/02/2026 counts in 2026 and stays
    // under $2,000.
    return {
        {"contractors.year",
         {"Year",
          "The calendar year whose payments and Form 1099-NEC list the page shows. Pick last "
          "year in January to see who needs a 1099-NEC.",
          a}},
        {"contractors.contractor_id",
         {"Paid to", "The contractor this payment went to. Add a new contractor below first.", a}},
        {"contractors.pay_date",
         {"Date paid",
          "The day the money left your account, MM/DD/YYYY. It decides the year the payment "
          "counts in on the 1099-NEC.",
          a}},
        {"contractors.amount",
         {"Amount ($)",
          "What you paid for the work, in dollars and cents (at most two places after the point), "
          "more than $0.00. Example: 1250.00. "
          "Payments of $2,000 or more in a year ($600 before 2026) need a 1099-NEC.",
          a}},
        {"contractors.method",
         {"How it was paid",
          "Check, bank transfer, cash or card. Card and payment-app payments are reported by "
          "the card company on a 1099-K, so they stay off your 1099-NEC.",
          a}},
        {"contractors.check_number",
         {"Check number",
          "The number of the check you wrote, to find the payment later. Blank = none.", a}},
        {"contractors.memo",
         {"What it was for",
          "A few words on the work paid for. Example: March window cleaning. Blank = none.", a}},
        {"contractors.name",
         {"Name (W-9 line 1)",
          "The name exactly as line 1 of the contractor's Form W-9 shows it; it goes on the "
          "1099-NEC. Example: Dana Kowalski.",
          a}},
        {"contractors.business_name",
         {"Business name (W-9 line 2)",
          "The business or trade name from line 2 of the W-9, if there is one. Blank = none.", a}},
        {"contractors.kind",
         {"Tax classification (W-9 line 3)",
          "The box ticked on line 3 of the W-9. A corporation gets no 1099-NEC, except an "
          "attorney or law firm, which always does.",
          a}},
        {"contractors.tin_type",
         {"Their tax number is a",
          "Social Security number for a person or single-member LLC that gave one, else an "
          "Employer ID number (EIN), as on part I of the W-9.",
          a}},
        {"contractors.tin",
         {"SSN or EIN",
          "The 9-digit number from the W-9, dashes allowed. It is kept sealed and shown masked; "
          "the 1099-NEC needs it in full.",
          a}},
        {"contractors.address",
         {"Street address",
          "The mailing address from the W-9; the contractor's copy of the 1099-NEC goes there.",
          a}},
        {"contractors.city",
         {"City", "The city of the contractor's mailing address, as on the W-9.", a}},
        {"contractors.state", {"State", "The two-letter state of that address. Example: MI.", a}},
        {"contractors.zip", {"ZIP", "The 5-digit ZIP code, or ZIP+4. Example: 49503.", a}},
        {"contractors.email",
         {"Email",
          "An address to reach the contractor; Tallyworth sends nothing to it by itself. Blank "
          "= none.",
          a}},
        {"contractors.w9_date",
         {"Date you got their W-9",
          "When the signed Form W-9 came in, MM/DD/YYYY. Without a W-9 you may have to withhold "
          "backup withholding: ask your accountant.",
          a}},
        {"contractors.note",
         {"Note", "Anything to remember about this contractor; it prints nowhere.", a}},
    };
}

} // namespace tw::help_text::entries

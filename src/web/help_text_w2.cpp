// The help of the W-2 file page: the electronic file for SSA and the printed copies.
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

// Builds the entries on each call from fixed words, with nothing read from settings or the form.
// The limits, formats and defaults in the texts are therefore prose: the 40 characters of the
// e-mail address, the 10 digits of the phone number, the range of -1 to 1 inch and each "Default:"
// hold only as long as the code that handles those fields agrees, so a change there needs the same
// change here. The rule for no copy ticked stands in three entries, copy_B, copy_C and copy_state,
// and has to be changed in all three.
Entries w2_filing() {
    // The same third value closes each entry, so it is written once; a change here reaches the
    // whole group and no entry is left with another spelling.
    const std::string a = "w2-filing";
    // Each row is a key, then a title, a text and the shared value. Neighbouring string pieces are
    // joined as they stand, so a piece that runs on needs its space before the closing quote, and
    // a comma lost after a title would glue the title to the text. Key and title can differ:
    // copy_state is the row for Copy 2.
    return {
        {"bso_user_id",
         {"BSO User ID",
          "The 8 letters and digits SSA gave you for Business Services Online, where you upload "
          "the file. Required to make the EFW2 file.",
          a}},
        {"efw2_contact_name",
         {"Contact name",
          "The person SSA may call about the file. Required. Example: Dana Kowalski.", a}},
        {"efw2_contact_phone",
         {"Contact phone",
          "The number SSA may call, 10 digits with the area code; dashes, spaces and brackets "
          "are allowed. Example: 616-555-0142. Required.",
          a}},
        {"efw2_contact_email",
         {"Contact e-mail",
          "The address SSA may write to about the file, one address of at most 40 characters "
          "with no spaces. Required. Example: office@example.com.",
          a}},
        {"efw2_signature_pin",
         {"SSA Employer Signature PIN (optional)",
          "Only if SSA gave you one: exactly S-XXXXXX-Y, a capital S, six digits and a check "
          "digit, hyphens included. It is stored sealed; type it again each time to keep it, a "
          "blank box removes it.",
          a}},
        {"efw2_preparer",
         {"Who prepared the file",
          "A accounting firm, L self-prepared, S service bureau, P parent company, O other. "
          "Default: L.",
          a}},
        {"accept_cut",
         {"Make the file anyway",
          "Shown when some names or addresses are longer than SSA's fields: tick it to make the "
          "file with them shortened, after checking the warnings above. Better: shorten them "
          "where they are kept.",
          a}},
        {"copy_B",
         {"Copy B (federal return)",
          "Tick to print Copy B, the one the employee files with their federal return. None "
          "ticked prints Copies B, C and 2.",
          a}},
        {"copy_C",
         {"Copy C (employee's records)",
          "Tick to print Copy C, which the employee keeps. None ticked prints Copies B, C and 2.",
          a}},
        {"copy_state",
         {"Copy 2 (state, city or local return)",
          "Tick to print Copy 2, which goes with the employee's Michigan or city return. None "
          "ticked prints Copies B, C and 2.",
          a}},
        {"w2_paper",
         {"Paper",
          "Plain paper draws the whole form and each employee's notice page; pre-printed W-2 "
          "forms get only the entries. Default: Plain paper.",
          a}},
        {"w2_employee",
         {"Employee",
          "One employee's copies, for a reprint, or everyone's. Default: All employees.", a}},
        {"w2_offset_x",
         {"Move right (inches)",
          "Moves the print right to line it up with pre-printed forms, from -1 to 1 inch; a "
          "negative number moves left. Example: 0.05. The last value used is kept. Default: 0.",
          a}},
        {"w2_offset_y",
         {"Move down (inches)",
          "Moves the print down to line it up with pre-printed forms, from -1 to 1 inch; a "
          "negative number moves up. Example: -0.1. The last value used is kept. Default: 0.",
          a}},
        {"full_ssn",
         {"Print full SSNs (otherwise only the last four digits)",
          "Tick only for copies that must show the whole number; each such print is written in "
          "the change history. Default: off, only the last four digits print.",
          a}},
    };
}

} // namespace tw::help_text::entries

// The boxes each form builder writes, read off the builders themselves: they are run on
// worksheet figures that reach every box they have (each quarter, every day of Schedule B, a
// balance due and an overpayment, each line 16 choice) and what they hand the filler is
// collected. A blank the program has no copy of is judged against this map.
#pragma once

#include <string>
#include <vector>

namespace tw::official_forms {

// One box a builder writes.
struct WrittenField {
    std::string name;                // the field's own partial name ("f1_12[0]")
    int page = 0;                    // the blank's page, from 0
    bool button = false;             // a check box or radio button; else a text box
    std::vector<std::string> states; // a button's on-states, with their slash ("/3"), sorted
};

// Every box the builder of the kind writes for the year, by page, then name. The kinds are
// "941" (with its voucher page), "941sb", "940", "mi5080" and "mi5081"; std::invalid_argument
// for another.
std::vector<WrittenField> written_fields(const std::string& kind, int year);

} // namespace tw::official_forms

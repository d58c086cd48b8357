// The employee page's time bank: its card (the bank and its history), its fields (mode, amount
// each paycheck, the date the consent form was signed) and the consent form itself.
#pragma once

#include <string>

#include "views/employees/save.hpp"

namespace tw::views::employees {

// Save step: only when the form carries the card's marker `tb_shown`.
void timebank_fields(Save& s);

// The card's choices with the one selected, whether the card is shown, and the form's address
// (Edit page only): key `tb_form`.
json timebank_context(web::Request& rq, const json& rec);

// The time bank card of the Edit page (key `tbank`), or null when the company keeps no bank and
// the employee never saved: whether the bank is on, what is in it, the rate hours are figured
// at, whether pay goes in as of `today`, and the last 12 paychecks that moved money.
json time_bank_card(db::Connection& conn, const db::Row& company, const db::Row& emp,
                    const std::string& today);

} // namespace tw::views::employees

// The record of an employee's consent to an electronic W-2: whether it is in force, its words for
// the employee page, recording and withdrawing it with a change-history row, and the consent form
// the employee reads before agreeing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::w2mail {

// The ways a consent may be given, as (key, words), in the order the employee page offers them.
const std::vector<std::pair<std::string, std::string>>& HOW();
const std::map<std::string, std::string>& HOW_NAMES();

// A consent date is stored and no withdrawal (blanks count as empty). Employment is not looked at.
bool has_consent(const db::Row& emp);
// The termination date (trimmed) when it is on or before `today` (YYYY-MM-DD) and on or after the
// consent date: employment ended after the consent, so the W-2 goes on paper. Else empty.
std::string employment_ended(const db::Row& emp, const std::string& today);
// One line on the consent for the employee page ("No consent: paper W-2", ...).
std::string consent_text(const db::Row& emp, const std::string& today);

// Puts a consent given on `date` (YYYY-MM-DD) in the way `how` in force, recorded by the signed-in
// user, with its history row, in one committed transaction. The caller checks the date, the way
// and the e-mail address first.
void record_consent(db::Connection& conn, std::int64_t company_id, const db::Row& emp,
                    const std::string& date, const std::string& how);
// Withdraws the consent in force as of `date`, with its history row, in one committed
// transaction. Answers false, writing nothing, when no consent is in force.
bool withdraw_consent(db::Connection& conn, std::int64_t company_id, const db::Row& emp,
                      const std::string& date);

// The one-page consent form with the required disclosures, naming the company (`name`) and the
// employee; `app_name` is the document's author.
std::string consent_form_pdf(const db::Row& company, const db::Row& emp,
                             const std::string& app_name);

} // namespace tw::w2mail

// The words that go on paper for a tax payment: the memo and identifier lines made from the
// agency details' templates, the words for a payment's period, the Michigan taxpayer id and the
// 10-digit UIA account number, and how to pay each kind by check. Nothing here reads or writes
// the database.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "output/taxpay/banks.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/db.hpp"

namespace tw::taxpay {

// The decimal digits of the text, in order.
std::string digits(std::string_view text);

// The company's UIA employer account number as ten digits: a 7-digit number gets "000" after
// it; any other count of digits comes back as it is.
std::string ean10(const db::Row& company);

// The Michigan taxpayer id for payments: the one typed on the setup page (trimmed), else the
// EIN's digits.
std::string mi_taxpayer_id(const db::Row& company);

// "1st Quarter 2026" for Form 941, "Q1 2026" for UIA and a quarterly Michigan period,
// "03-2026" for a Michigan month, else the year.
std::string period_words(const Obligation& o);

// The template with each of its placeholders ({ein}, {ein9}, {mi_acct}, {uia_acct}, {ean10},
// {period}, {year}, {bank_company_id}) replaced; any other braced name stays as written.
std::string fill(std::string_view tmpl, const db::Row& company, const Obligation* o = nullptr,
                 const TaxBank* bank = nullptr);

// How to pay an obligation by paper check.
struct CheckInstructions {
    std::string payee, memo, voucher, address;
    std::optional<std::string> address_alt; // Michigan's other address (with the Form 5080)
    bool has_address_alt = false;           // the Michigan record carries the field
    std::string deadline;
    bool allowed = true; // whether a paper check is acceptable for it at all
    std::optional<std::string> warning;
};
CheckInstructions check_instructions(const db::Row& company, const Obligation& o,
                                     const std::map<std::string, std::string>& f);

} // namespace tw::taxpay

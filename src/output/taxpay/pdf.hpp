// The two one-page papers of a tax payment: the payment slip the employer signs and hands to the
// bank (an ACH credit with its TXP addenda for the IRS, Michigan Treasury and the UIA; a bill
// payment or official check for a city), and the check instructions (what to write on a paper
// check, what to enclose, where to mail it and by when). Nothing is stored or sent.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "output/pdf/printing.hpp"
#include "output/taxpay/banks.hpp"
#include "output/taxpay/obligation.hpp"
#include "store/db.hpp"

namespace tw::taxpay {

// The text as lines of at most `width` characters, each "\n" starting a new paragraph: greedy
// word wrap at runs of blanks (dropped at the ends of a line, kept at the very start of a
// paragraph), tabs to the next multiple of 8 columns, a break also after a hyphen between
// letters ("well-" "known", never inside "48909-7906"), a word longer than the width cut. An
// empty or blank paragraph is one empty line.
std::vector<std::string> wrap_chars(std::string_view text, std::size_t width);

// A download name "<prefix>_<kind>_<key>.pdf" whose kind and key keep only letters, digits,
// "-" and "_" (anything else, a city name's blank among them, becomes "_").
std::string paper_name(std::string_view prefix, std::string_view kind, std::string_view key);

// What both papers are drawn from.
struct Paper {
    const db::Row& company;
    const Obligation& o;
    const std::map<std::string, std::string>& f; // the agency details
    std::optional<TaxBank> bank;                 // the chosen tax bank account (slip only)
    dates::Date today;
    pdf::DateStyle dates = pdf::DateStyle::us;
};

// The amount both papers ask for: what is still owed, or the whole amount once it is paid.
double paper_amount(const Obligation& o);

// The payment slip, headed "Tax payment instructions for my bank".
std::string slip_pdf(const Paper& p);
// The check instructions, headed "Paying by check: <agency>".
std::string check_pdf(const Paper& p);

} // namespace tw::taxpay

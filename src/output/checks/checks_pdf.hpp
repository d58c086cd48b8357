// Paychecks as a PDF on voucher check stock (one sheet a check: the check in the section the
// company's check style names, the stub in the other two), the non-negotiable direct-deposit
// advices, the alignment test page for the stock, and the check-writing slip for checks written
// by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/pdf/printing.hpp"
#include "output/stubs/pay_stub.hpp"
#include "store/db.hpp"

namespace tw::checks {

// The company's check paper: where the check sits on the sheet and what the program prints.
struct Stock {
    std::string name; // the account holder printed on each check
    // Printed under the name on blank stock: the street and "City, ST 12345" (empty when the
    // company has no city, state or ZIP).
    std::string street, city_line;
    // The bank's name, its address and the fractional routing number, printed on blank stock.
    std::string bank, bank_address, fraction;
    std::string signature = "AUTHORIZED SIGNATURE"; // the caption under the signature line
    std::string style = "top";                      // a check_styles key
    double offset_x = 0.0, offset_y = 0.0; // inches; a positive X moves right, a positive Y up
    bool preprinted = false; // the paper already carries the name, bank and check number
    bool demo = false;       // the demo company: its checks never carry a MICR line
    // The MICR line of blank stock: the TrueType MICR font file (empty when the company doesn't
    // print the line) and the account's numbers it carries.
    std::string micr_font, routing, account;
};

// The company's paper as its settings describe it (an empty offset counts as 0). UserError when
// an offset isn't a number.
Stock stock_of(const db::Row& company);

// Where the payee lives, printed under the name: the street and "City ST 12345".
struct Address {
    std::string street, city, state, zip;
};

struct Check {
    std::int64_t number = 0;
    std::string date, payee, memo;
    double amount = 0.0;
    std::optional<stubs::StubData> stub; // none: the sheet's stub sections stay blank
    Address address;
};

// A direct deposit shown like a check, marked as not one.
struct Advice {
    std::string date, payee;
    double amount = 0.0;
    stubs::StubData stub;
    Address address;
};

// What to write on one hand-written check: the paycheck's stub (its check amount and payee),
// and the check's number, date and memo once it is recorded (the pay date and the payroll's
// period until then).
struct SlipEntry {
    stubs::StubData stub;
    bool recorded = false;
    std::int64_t check_number = 0; // read only when recorded
    std::string issue_date, memo;
};

// The payroll the slip is for.
struct SlipRun {
    std::int64_t id = 0;
    std::string period_start, period_end, pay_date, status;
};

// An account number as MICR characters: digits and spaces kept, "-" as the dash symbol "D",
// anything else dropped.
std::string micr_account(const std::string& account);

// "One Thousand and 25/100 Dollars": the amount line of a check, in the words of the amount in
// cents as its figure shows it. UserError beyond money::LARGEST_CHECK (or for an amount that
// is not finite): no check carries it.
std::string amount_words(double amount);

// How many characters a check's words line holds.
inline constexpr std::size_t WORDS_LINE = 95;

// The words line of a check: `amount_words` and one blank, padded with "*" to WORDS_LINE
// characters so nothing can be written after it; words that long or longer are kept whole.
std::string words_line(double amount);

// The characters of the MICR line: the digits, the transit symbol "A", the on-us symbol "C" and
// the dash "D" (the GnuMICR character layout MICR fonts follow).
inline constexpr const char* MICR_CHARS = "0123456789ACD";

// Where a MICR font comes from, said wherever one is asked for.
inline constexpr const char* MICR_FONT_SOURCES =
    "MICR (E-13B) fonts come from check-printing and MICR toner suppliers, and the free GnuMICR "
    "font serves too.";

// Why the TrueType file at `path` can't print the MICR line, as the sentence Company Setup shows
// beside the font's box; "" when it can: the file is there, loads as a font and maps every
// character of MICR_CHARS to a glyph.
std::string micr_font_problem(const std::string& path);

// Why checks on this stock can't be printed at all: the MICR line would carry a routing number
// whose ABA check digit is wrong, so the bank would reject every check. "" when they can.
std::string print_refusal(const Stock& stock);

// Why the checks of this stock print without their MICR line, as a sentence the payroll page
// shows; empty when the line prints or the stock never carries one (pre-printed paper, the demo
// company). It tries the font file.
std::string micr_problem(const Stock& stock);

// One sheet per check, then per advice, each under the demo company's mark when `demo`;
// `empty_text` alone on a page without marks when there is neither. Dates print in `dates`.
// UserError with `print_refusal` when there are checks and it isn't "".
std::string checks_pdf(const Stock& stock, const std::vector<Check>& checks,
                       const std::vector<Advice>& advices, const std::string& empty_text, bool demo,
                       pdf::DateStyle dates);

// Which check paper the stock names, as one sentence ("Check paper: pre-printed checks ..."),
// the alignment page and the check register say it.
std::string paper_sentence(const Stock& stock);

// The page printed on plain paper and laid over a check sheet to see where the check prints: a
// sample check marked void at the stock's offsets, the perforations, a ruler and the offsets in
// use, and which check paper Company Setup names. It carries no page mark.
std::string alignment_pdf(const Stock& stock);

// The slip: one box per check telling what to write on it, eight to a page, and the total,
// under the demo company's mark when `demo`; then the stubs of those checks, which carry the
// draft mark too while the payroll isn't final.
std::string slip_pdf(const std::string& company, const SlipRun& run,
                     const std::vector<SlipEntry>& entries, bool demo, pdf::DateStyle dates);

} // namespace tw::checks

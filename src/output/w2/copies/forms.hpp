// What the W-2 copies print of one person: the W-2 box record (every box's figure, read from
// the W-2 worksheet the W-2 file also reads, so the copies and the file agree), the printed
// Forms W-2 it spreads over (four box 12 items and two localities to a form), and the small
// helpers of printing: the name, money and the employer's state ID.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/reports/w2.hpp"
#include "store/db.hpp"

namespace tw::w2forms {

// The first tax year of the form with box 12 codes TP and TT and box 14b; a year before it
// prints the old form (one box 14, cash tips and qualified overtime there).
inline constexpr int NEW_W2_YEAR = 2026;
// The print order of box 12 codes; any other code comes after these.
inline constexpr std::array<std::string_view, 10> BOX12_ORDER = {"D", "E", "S", "AA", "BB",
                                                                 "W", "A", "B", "TP", "TT"};

using Amounts = std::vector<std::pair<std::string, double>>; // (code or label, dollars)

struct LocalityBox {
    double wages = 0, tax = 0;
    std::string name; // upper case, "" for a blank city
};

// One person's W-2 for the year. It holds the full SSN: drawn masked unless asked otherwise,
// never shown on a page.
struct W2Box {
    std::int64_t employee_id = 0;
    std::vector<std::int64_t> employee_ids; // every record it covers, ascending
    std::string ssn;                        // ASCII digits
    std::string first, middle, last, suffix;
    std::string address, city, state, zip;
    std::array<double, 12> box{}; // boxes 1 to 11 by number (0 unused; 8, 9, 10, 11 stay 0)
    Amounts box12;                // in the worksheet's order, D last; never TT
    double tt = 0;                // qualified overtime
    bool retirement = false;      // box 13
    Amounts box14;                // ("Sec125", amount) when there is one
    std::string state_code = "MI", state_id;
    double box16 = 0, box17 = 0;
    std::string ttoc1, ttoc2; // tipped occupation codes, upper case
    std::vector<LocalityBox> localities;
};

// One printed Form W-2 of a person.
struct W2Form {
    bool first_form = false;             // only the first shows boxes 1 to 11, 13, 14, 16 and 17
    Amounts codes;                       // 0 to 4 box 12 items, 12a to 12d
    Amounts box14;                       // the person's box 14 lines, the same on every form
    std::vector<std::string> ttoc;       // box 14b: on the form holding code TP, from 2026
    std::vector<LocalityBox> localities; // 0 to 2 for boxes 18 to 20
};

// The W-2 box records of the employer of `company` (a companies row) for `year`, in the
// worksheet's order (last name, then first name).
std::vector<W2Box> employee_boxes(db::Connection& conn, const db::Row& company, int year);
// The same records of a W-2 worksheet already read (inside the caller's read state).
std::vector<W2Box> employee_boxes(db::Connection& conn, const db::Row& company,
                                  const reports::W2Worksheet& ws);

// The person's Forms W-2, at least one: the box 12 items in print order four to a form and the
// localities two to a form, as many forms as the longer of the two needs. Before 2026 codes TP
// and TT leave box 12 for box 14 ("Cash tips", "Qual OT"); from 2026 TT is the last item.
std::vector<W2Form> forms(const W2Box& b, std::optional<int> year);

// First, middle and last name and the suffix ("JR" as "Jr", "SR" as "Sr"), the empty ones
// left out, joined by single blanks.
std::string print_name(const W2Box& b);

// An amount as a box prints it: empty for zero, else thousands commas and two decimals.
std::string fmt_money(double v);

// The last name and the generational suffix (JR, SR, II, III or IV, upper case) it ends with,
// after a blank or comma, an optional period after it; ("Smith Jr", "SR") of "Smith Jr Sr".
std::pair<std::string, std::string> split_suffix(std::string_view last_name);

// The ASCII digits of a text, in order.
std::string digits(std::string_view s);

// The employer's state ID for box 15: the Michigan withholding account as typed, else the EIN
// written NN-NNNNNNN, else "".
std::string mi_account(const db::Row& company);

// The sentences refusing a W-2 that would show a negative amount, one per box below zero in
// whole cents, each naming the person and the box; none when every amount is 0 or more.
std::vector<std::string> negative_amounts(const W2Box& b);

// The first of those sentences, or "".
std::string negative_amount(const W2Box& b);

} // namespace tw::w2forms

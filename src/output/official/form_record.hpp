// Reading a worksheet's form record for the form maps: every figure the form prints is read as
// what it must be, and a record that lacks one or holds something else is refused, never read
// as zero.
#pragma once

#include <string>
#include <vector>

#include "output/official/forms.hpp"
#include "store/db.hpp"

namespace tw::official_forms::record {

// A required amount in dollars: a finite number.
double amount(const json& f, const char* key);
// An amount that the worksheet may leave out (missing or null: 0).
double amount_or_zero(const json& f, const char* key);
// A required whole number.
long long whole_number(const json& f, const char* key);
// A whole number the worksheet may leave out or set to null (none: 0).
long long whole_or_zero(const json& f, const char* key);
// A yes-or-no member; missing or null reads as no.
bool flag(const json& f, const char* key);
// A text member; missing or null reads as "".
std::string text(const json& f, const char* key);
// A list of exactly `n` amounts.
std::vector<double> amounts(const json& f, const char* key, std::size_t n);
// The pair (dollars, count) of a "paid" member; missing or null: (0, 0).
struct Paid {
    double dollars = 0.0;
    long long count = 0;
};
Paid paid(const json& f);

// A company column as text, "" when missing or null.
std::string column(const db::Row& company, const char* name);

} // namespace tw::official_forms::record

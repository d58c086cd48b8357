// The one printer of each kind of stored figure drawn into a box: the text reads back as the very
// figure stored, every place kept, so a form sent back unchanged changes nothing. A figure a
// person reads in a sentence has its own printers (core/money, core/text); a box never takes
// theirs, which cut places, group thousands or name units.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tw::box_text {

// Every place the figure holds, in plain decimals ("2.675", "1234.125", "0.00001"); never an
// exponent or a comma; "-0" is "0". Hours, days, weeks, miles, counts and percents stored as
// typed are drawn so.
std::string figure(double x);

// The same for a figure that may be absent: "" for none.
std::string figure(std::optional<double> x);

// A record's value as a box or a page draws it: text as it stands, a figure through figure()
// (never the record's own "1e-07" or "40.0"), a whole number in its digits, "" for none.
std::string text(const nlohmann::ordered_json& v);

// Dollars: at least two places ("12.50", "0.00"), every further place stored kept ("2.675"),
// no "$" or commas.
std::string dollars(double x);

// A stored fraction drawn as a percent, the point moved two places on the fraction's own decimal
// text: 0.031255 is "3.1255", never "3.126".
std::string percent(double fraction);

// The fraction a typed percent stands for, the point moved back two places on the percent's own
// decimal text: percent(x) typed again gives x itself.
double fraction_of_percent(double percent);

} // namespace tw::box_text

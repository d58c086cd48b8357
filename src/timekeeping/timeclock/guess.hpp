// The columns page's first layout for a file no saved layout fits: which column holds the
// employee, the date, the punches, the hours and the overtime, guessed from the headings and the
// rows under them; the choices of its column selects; and the one question it asks of a file
// with an Hours and an overtime column but no Total column. Reads the rows only, writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/grid.hpp"
#include "timekeeping/base/timeclock_terms.hpp"

namespace tw::timeclock {

using FileRows = std::vector<std::vector<std::string>>;

// The rows the guess reads under the heading row, and the rows the selects measure.
inline constexpr std::size_t GUESS_SAMPLE_ROWS = 50;
// The widest file the selects offer: no time clock writes more columns, and nine selects of
// thousands of choices would make the page unusable.
inline constexpr std::size_t MAX_SELECT_COLUMNS = 200;

// A heading as the guess compares it: lower case, every character but a-z, 0-9, '#', '.' and
// the blank made a blank, runs of blanks one blank, none at the ends ("Clock-In" is "clock in").
std::string normalise(std::string_view cell);

// A layout guessed from the file: MAPPING_DEFAULTS with the recognised columns picked, `header`
// false when the first row reads as data, and `layout` "hours" when the hours column is found
// without punches. An ID column that holds only numbers is taken as the ID whether it is headed
// "Employee", "Name" or "Emp".
Mapping guess_mapping(const Grid& rows);

// One choice of a column select: the column's position in digits and its label ("B: Date", or
// "Column B" without a heading).
struct ColumnChoice {
    std::string value;
    std::string label;
};
// The choices, as wide as the widest of the first 50 rows after the skipped ones (at most
// MAX_SELECT_COLUMNS), labelled from the first of them when `header`.
std::vector<ColumnChoice> columns(const Grid& rows, bool header = true, std::int64_t skip_rows = 0);

// An Hours column beside an overtime column: is the Hours the whole day or only the regular
// hours? Positions are zero-based; the labels are the headings as the file has them, trimmed.
struct HoursOtQuestion {
    std::int64_t hours = 0;
    std::int64_t ot = 0;
    std::string hours_label;
    std::string ot_label;
};
// The question, when the layout has a header row, no hours or overtime column picked yet, and
// the header row has an Hours and an overtime heading but no Total one.
std::optional<HoursOtQuestion> hours_ot_question(const Grid& rows, const Mapping& m);

// The layout with the answer put in: "total" picks the Hours column alone, "regular" picks it
// and the overtime column to add to it, and either makes a layout without both punches "hours".
// Any other answer, no question, or a layout whose hours or overtime column was picked by hand
// gives the layout back as it was.
Mapping apply_hours_ot_answer(const Mapping& m, const std::optional<HoursOtQuestion>& q,
                              std::string_view answer);

} // namespace tw::timeclock

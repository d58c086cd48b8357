// SSA's EFW2 record layouts: every record 512 characters and CR LF, in the order RA, RE, (RW,
// optional RO) per W-2, RT, optional RU, RF. Positions are SSA's, counted from 1, both ends
// included. The tables are constants; the writer builds records from them and the file check
// holds a file to them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tw::w2forms {

inline constexpr std::size_t REC_LEN = 512;
// The latest tax year whose layout the program knows; a later year is refused.
inline constexpr int LATEST_LAYOUT_YEAR = 2026;

// Who prepared the file (submitter record): accounting firm, self-prepared, service bureau,
// parent company, other.
inline constexpr std::array<std::string_view, 5> PREPARER_CODES = {"A", "L", "S", "P", "O"};

// The seven record identifiers, in file order.
inline constexpr std::array<std::string_view, 7> RECORD_IDS = {"RA", "RE", "RW", "RO",
                                                               "RT", "RU", "RF"};

// A named field of a record: the key the writer fills it by and the checks find it by.
struct LayoutField {
    std::string_view name;
    int first, last;
    int width() const { return last - first + 1; }
};
using Layout = std::vector<LayoutField>; // in position order

enum class FieldKind { money, count, blank };

// A blank, money or count field of a year's layout; money and count fields carry the label the
// checks name them by.
struct SpecField {
    int first, last;
    FieldKind kind;
    std::string_view label;
};
using Spec = std::vector<SpecField>; // in position order

// The named fields of a record ("id" first); empty for an unknown identifier.
const Layout& layout(std::string_view id);
// The blank, money and count fields of a record in the layout of tax year `year`. Years before
// 2026 keep as blanks the positions SSA reserved then (RO 155-253, RU 205-339, RE 319-328),
// so a file for such a year never writes into them.
const Spec& spec(std::string_view id, int year);
// The names of a record's named fields that are money, in layout order.
const std::vector<std::string_view>& money_fields(std::string_view id);
// The RT (RU) totals: each sums the same-named field of the RW (RO) records.
const std::vector<std::string_view>& rt_from_rw();
const std::vector<std::string_view>& ru_from_ro();

// The first and last tax year a field is used in (0 and 9999 when it has no limit).
int first_year(std::string_view name);
int last_year(std::string_view name);
inline bool used_in(std::string_view name, int year) {
    return first_year(name) <= year && year <= last_year(name);
}

// A field position as read back: the characters of positions a to b (shorter, or empty, when
// the record ends first).
std::string_view field_of(std::string_view rec, int a, int b);
// The number such a field holds when it is one or more digits 0-9 and nothing else.
std::optional<long long> num_of(std::string_view rec, int a, int b);

} // namespace tw::w2forms

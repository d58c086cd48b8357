// Saved column layouts: which column of a time clock's file holds what, saved once per company
// and source (the clock's brand) and used again for the next file from it. Rows of
// time_mappings hold the layout as JSON; every read overlays it on MAPPING_DEFAULTS, so a layout
// saved before a key existed still reads with every key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/stored_json.hpp"
#include "store/db.hpp"
#include "timekeeping/base/timeclock_terms.hpp"

namespace tw::timeclock {

// A layout as it is saved: the columns and choices, the file's header row as it was when the
// layout was saved (none: not recorded), and keys this version doesn't know, kept as they were.
struct Layout {
    Mapping cfg = MAPPING_DEFAULTS;
    std::optional<std::vector<std::string>> header_row;
    stored_json::json extra = stored_json::json::object();
};

// One saved row of time_mappings with its layout read.
struct SavedLayout {
    std::int64_t id = 0;
    std::int64_t company_id = 0;
    std::string name;
    std::string settings;                  // the JSON text as stored
    std::string created_at;                // the database's time stamp (UTC)
    std::optional<std::string> updated_at; // none until the first update
    Layout layout;
};

// The stored JSON of a layout (empty text reads as "{}"), overlaid on the defaults; JSON that is
// not an object fails with std::invalid_argument.
Layout read_layout(std::string_view settings);
// The stored form: every key in sorted order, header as true/false, skip_rows a number, each
// column its position in digits or empty text, header_row only when recorded.
std::string layout_json(const Layout& layout);

// The company's saved layouts, by name in byte order.
std::vector<SavedLayout> mappings(db::Connection& conn, std::int64_t company_id);
// The saved layout of that id when it belongs to the company.
std::optional<SavedLayout> get_mapping(db::Connection& conn, std::int64_t company_id,
                                       std::int64_t mid);

// Deletes the company's saved layout `mid` and writes its change-history row; answers whether
// one was deleted (another company's id, or one already gone, deletes nothing). Imports made
// with it keep its id and name: looking it up later finds nothing, so their columns are
// guessed again. Committed unless the caller's transaction is open.
bool delete_mapping(db::Connection& conn, std::int64_t company_id, std::int64_t mid);

// The columns page's form read into a layout, or the sentence of every field that can't be
// read, keyed by the field's name. A missing field takes its default; an empty column field is
// a column not picked and an empty skip_rows is 0.
struct LayoutForm {
    Mapping cfg = MAPPING_DEFAULTS;
    std::vector<std::pair<std::string, std::string>> errors; // field name, sentence
    bool ok() const { return errors.empty(); }
};
using FormFields = std::unordered_map<std::string, std::string>;
LayoutForm mapping_from_form(const FormFields& form);

// The most rows the form lets the file skip above its header, and the last column a workbook has
// (XFD).
inline constexpr std::int64_t MAX_SKIP_ROWS = 50;
inline constexpr std::int64_t MAX_COLUMN = 16383;

// What keeps the layout from being used, in this order: no employee column; the punches' or
// the hours' columns missing; an overtime column without the hours column; one column picked
// twice. Empty when it may be used.
std::vector<std::string> validate_mapping(const Mapping& m);

// The file's header row under the layout (each cell's white space made single blanks, trimmed),
// or none when the layout has no header row or the file is shorter.
std::optional<std::vector<std::string>> header_row(const Grid& rows, const Mapping& m);

// A warning when the file's header row is not the one the layout was saved with (titles compared
// without empty ones and letter case), naming the source when `name` isn't empty; else empty
// text.
std::string header_warning(const Layout& layout, const std::vector<std::vector<std::string>>& rows,
                           std::string_view name = "");

// The spreadsheet letters of a zero-based column position, for the columns page's labels: "A"
// for 0, "Z" for 25, "AA" for 26, "XFD" for 16383; empty text below 0.
std::string col_letter(std::int64_t position);

// The longest name of a source.
inline constexpr std::size_t MAX_SOURCE_NAME = 60;

// Saves the layout under the source's name (trimmed; 1 to 60 characters, else a UserError) and
// answers its id. With `mid` of one of the company's layouts that row is updated; otherwise the
// company's layout of the same name, letter case aside, is updated (its name kept), or a new one
// is added. The look-up and the write are one write transaction, committed unless the caller's
// transaction is open.
std::int64_t save_mapping(db::Connection& conn, std::int64_t company_id, std::string_view name,
                          const Layout& layout, std::optional<std::int64_t> mid = std::nullopt);

} // namespace tw::timeclock

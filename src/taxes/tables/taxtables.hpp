// Tax-table documents as plain JSON: the checks every document passes before it is installed
// or compared, the defaults filled in before use, dotted-path reading, value-by-value
// differences, version ordering and the reading of a publisher's file. Database work on stored
// tables lives with the tax-table store.
#pragma once

#include <nlohmann/json.hpp>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::taxtables {

using json = nlohmann::ordered_json;

// Layout version of the documents this program reads.
inline constexpr int SCHEMA_VERSION = 1;

// Deepest nesting a tax-table file may have; deeper files are refused before they are walked.
inline constexpr int MAX_DOCUMENT_DEPTH = 32;

// The largest tax-table file a user may import: a year's table is about 12 KB, so this holds
// a file of dozens of them, and a file far larger is refused before it is read or parsed.
inline constexpr std::size_t MAX_IMPORT_BYTES = 1048576;
inline constexpr const char* IMPORT_TOO_LARGE =
    "it is larger than 1 MB, and a tax table file is a few KB. Choose the tax table JSON file.";

// The required top-level keys with their type words, in order.
extern const std::vector<std::pair<std::string, std::string>> REQUIRED;
// The dotted paths that must hold non-negative numbers, in order.
extern const std::vector<std::string> REQUIRED_NUMBERS;
// The dotted paths that hold decimal rates (at most 0.5), in order.
extern const std::vector<std::string> RATE_PATHS;
// The origins whose stored documents the program wrote itself.
extern const std::vector<std::string> PROGRAM_ORIGINS;

// Form W-4 Step 3 amounts per dependent filled in where absent.
const json& DEPENDENT_CREDIT_DEFAULTS();
// Keys of `federal` filled in by tax year ({"2026": {...}}).
const json& YEAR_FEDERAL_DEFAULTS();

// Fills defaults and the program-owned sections into a document in place; returns it.
json& normalize(json& t);

// The value at a dotted path; throws std::out_of_range carrying the whole path when absent.
const json& get_path(const json& d, std::string_view path);

// The error texts of a document, in order; empty when it may be installed. Fills the
// document's defaults in place once its required keys are there.
std::vector<std::string> validate(json& t);
// What keeps a document from being a tax table at all, before its figures are judged: not an
// object, a schema newer than this program's, a required key missing or of the wrong kind.
// Empty when it is a table (whose figures validate may still refuse).
std::vector<std::string> shape_errors(const json& t);

// A document as a flat map from dotted path to leaf value, in document order.
json flat(const json& d, const std::string& prefix = "");

// One value that differs between two documents; an absent side is the text "—".
struct DiffRow {
    std::string path;
    json old_value;
    json new_value;
    bool operator==(const DiffRow&) const = default;
};

// The values that differ from `old_doc` to `new_doc`, by path in character order.
std::vector<DiffRow> diff(const json& old_doc, const json& new_doc);

// The runs of digits of a version text as whole numbers; compares element by element.
struct VersionKey {
    std::vector<std::string> parts; // digit runs without leading zeros ("0" for zero)
    std::strong_ordering operator<=>(const VersionKey& other) const;
    bool operator==(const VersionKey& other) const = default;
};

// The version key of any value (its text form; no digits gives the key (0)).
VersionKey version_key(const json& v);

// The candidate documents of a publisher file: the list under "tables" of a manifest, else the
// one value. Text is parsed strictly (no byte-order mark, finite numbers, limited depth) and a
// parse failure is a UserError.
json parse_payload(std::string_view raw);
// A stored document (the `data` text of a tax_tables row) as payroll uses it: defaults and the
// program's sections filled in, Michigan's support cap applied. Throws on text that is not JSON.
json loaded(std::string_view data);

// The download file name "tax_table_<year>_v<version>.json", every character outside letters,
// digits, ".", "-" and "_" replaced by "_" so that it is safe in a Content-Disposition header.
std::string download_name(const json& year, const json& version);

// JSON text of a tax-table file parsed strictly: a byte-order mark, non-finite numbers and
// nesting deeper than MAX_DOCUMENT_DEPTH (checked before parsing) are refused with UserError.
json parse_text(std::string_view raw);
json parse_payload(const json& value);

} // namespace tw::taxtables

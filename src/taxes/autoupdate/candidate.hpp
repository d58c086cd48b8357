// A candidate tax table built from the agencies' publications on top of an installed table, and
// the checks it must pass before it is installed: bracket structure and arithmetic, fixed ranges
// for the statutory figures, and limits on how far each figure may move from last year's. Also
// the small helpers every part of the update reads documents and finds installed tables with.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "taxes/sources/gather.hpp"

namespace tw::autoupdate {

using json = nlohmann::ordered_json;

// The order in which the six bracket lists are checked.
inline const std::vector<std::string> STATUSES = {"standard", "step2"};
inline const std::vector<std::string> FILING = {"married_jointly", "single", "head_of_household"};

// How far a figure may move from the reference table.
inline constexpr double THRESHOLD_CHANGE = 0.15;    // bracket thresholds, Step 2 adjustments
inline constexpr double BRACKET_RATE_CHANGE = 0.03; // a bracket's rate, absolute
inline constexpr double CREDIT_CHANGE = 0.25;       // W-4 dependent amounts
inline constexpr double WAGE_BASE_CHANGE = 0.15;    // wage bases and the Michigan exemption
inline constexpr std::pair<double, double> MI_RATE_RANGE = {0.03, 0.06};
inline constexpr double MI_RATE_CHANGE = 0.005;

// The record keys of a dotted path, in order ("fica.ss_rate" gives "fica", "ss_rate").
std::vector<std::string> path_parts(const std::string& path);

// The twelve dotted paths of the values the update manages, in order.
const std::vector<std::string>& AUTO_PATHS();

// The value at a dotted path, or null when a step is missing or not a record.
json value_at_path(const json& d, const std::string& path);

// Writes `value` at a dotted path, making the records on the way; a step that holds something
// other than a record is std::invalid_argument.
void set_path(json& d, const std::string& path, json value);

// The year's active row (latest effective date), or nothing.
std::optional<db::Row> table_row(db::Connection& conn, int year);

// The latest active row of an earlier year (highest year, then effective date, then id).
std::optional<db::Row> prior_table(db::Connection& conn, int year);

// A row's document, parsed and normalised afresh on every call; nothing for no row.
std::optional<json> table_data(const std::optional<db::Row>& row);

// A fraction as a percentage with at most two decimals and no trailing zeros ("0.9%"); an
// absent value is "0%".
std::string pct(const json& v);

// An amount in whole dollars, halves to even, with commas ("$200,000"); absent is "$0".
std::string dollars(const json& v);

// Whether `a` lies within `frac` of `b` relative to `b`; never when `b` is zero or absent.
bool near(const json& a, const json& b, double frac);

// The problems of one bracket list, each a sentence starting with `label`.
std::vector<std::string> check_brackets(const json& rows, const std::string& label);

// The problems of a candidate against a reference document (null or empty: none), in a fixed
// order; empty when plausible. A value a check needs that is missing is std::invalid_argument.
std::vector<std::string> plausibility(const json& cand, const json& prior);

// What the build of one year's candidate gives.
struct Candidate {
    int year = 0;
    std::optional<json> table; // none: nothing to start from, or a publication not out yet
    std::vector<std::string> errors, flags, waiting;
    json used = json::object(); // path -> address of the publication, in the order taken
};

// Builds the candidate of `year` from the gathered sources on top of the year's active table
// (else the latest earlier one), then validates it and checks its plausibility. Reads only.
Candidate build_candidate(db::Connection& conn, int year, const official_sources::Sources& sources);

} // namespace tw::autoupdate

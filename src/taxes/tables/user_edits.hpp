// The user's own changes to tax-table figures, recorded item by item on each stored table and
// carried onto every newer table that is installed, except where the agency changed the same
// item; what was kept or replaced goes to the histories and to a notice the user dismisses.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::taxtables {

using json = nlohmann::ordered_json;

// The keys of a document from the top down to one item (never into a list).
using Path = std::vector<std::string>;
// An edit record: path to edit entry {path, value?, was?}, in path order.
using EditRecord = std::map<Path, json>;
// Items (leaves) of a document: path to value.
using Leaves = std::map<Path, json>;

// Top-level keys that are never items, so never recorded or carried.
const std::set<std::string>& NO_CARRY();

// Every leaf of `d` outside NO_CARRY (a leaf: anything but a non-empty record).
Leaves leaves(const json& d, const Path& prefix = {});

// The value at `path`, or nullptr when the path leads nowhere (absent).
const json* get_p(const json& d, const Path& path);

// Puts the entry's value at `path` (making records on the way), or removes the item when the
// entry has no value.
void put_p(json& d, const Path& path, const json& entry);

// The record of a hand-edited copy: `prev` (the record of the table it came from) updated with
// what differs between that table `old_doc` and the edited `new_doc`.
EditRecord merge_edits(const EditRecord& prev, const json& old_doc, const json& new_doc);

// The edit record of a stored tax_tables row; a hand edit stored without one is worked out
// against the table it was made from (at most 20 tables back).
EditRecord user_edits(db::Connection& conn, const db::Row& row, int depth = 0);
// The same for a record as get_table gives it (`data` already the loaded document).
EditRecord user_edits(db::Connection& conn, const json& record, int depth = 0);

// The words for one item or one city's rates and how the user changed it.
std::string edit_label(const Path& path, const std::vector<json>& entries);

// One label per item or city, in key order.
std::vector<std::string> labels(const std::vector<json>& entries);

// Entries the carry-over kept on the newer table, and those the agency's figure replaced (each
// with `official`), both in path order.
struct Carried {
    std::vector<json> kept;
    std::vector<json> replaced;
};

// Puts the user's edits recorded on the table in use onto the newer document `t` (in place).
Carried carry_user_edits(db::Connection& conn, json& t);

// Writes the change-history rows, the "kept" history row and the kept-changes notice of a
// carry-over onto the new table `table_id`, inside the install's own write: nothing commits.
void record_carry(db::Connection& conn, std::int64_t table_id, const json& t,
                  const Carried& carried);

// The live kept-changes notice {table_id, year, version, kept, replaced, dismissed}, or nothing.
std::optional<json> kept_notice(db::Connection& conn);

// The sentence shown for a kept-changes notice.
std::string kept_notice_text(const json& n);

// Marks the kept-changes notice dismissed (nothing when there is none) and commits.
void dismiss_kept_notice(db::Connection& conn);

// A version without its trailing "-local" and digits, so an edit of a local version is a sibling.
std::string root_version(const std::string& version);

} // namespace tw::taxtables

namespace tw::autoupdate {
// The words shown for a tax-table item, by its dotted path.
const std::map<std::string, std::string>& LABELS();
} // namespace tw::autoupdate

// The Tax Tables pages: the installed tables with their history and notices, one table and its
// download, rollback, the hand editor, and bringing in new tables from a file or the publisher.
#pragma once

#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "web/request.hpp"
#include "web/routing.hpp"

namespace tw::views::taxtable_views {

using json = nlohmann::ordered_json;

// Top-level keys that describe a document rather than carry its figures.
const std::set<std::string> &META();

// Adds the pages of the "taxtables" group.
void register_routes(web::Blueprint &bp);

// The editable figures of a document: flat paths outside META, `city` and `federal.brackets`.
json scalars(const json &doc);

// Sets the value at a dotted path whose sections all exist.
void set_path(json &doc, const std::string &path, const json &value);

// Where a small action returns: the Referer when it is a path of this program, else `fallback`.
std::string back_or(web::Request &rq, const std::string &fallback);

} // namespace tw::views::taxtable_views

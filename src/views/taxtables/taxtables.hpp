// The Tax Tables pages: the installed tables with their history and notices, one table and its
// download, rollback, the hand editor, and bringing in new tables from a file or the publisher.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "web/request.hpp"
#include "web/routing.hpp"

namespace tw::views::taxtable_views {

using json = nlohmann::ordered_json;

// Top-level keys that describe a document rather than carry its figures.
const std::set<std::string>& META();

// Adds the pages of the "taxtables" group.
void register_routes(web::Blueprint& bp);

// The editable figures of a document: flat paths outside META, `city` and `federal.brackets`.
json scalars(const json& doc);

// Sets the value at a dotted path whose sections all exist.
void set_path(json& doc, const std::string& path, const json& value);

// Where a small action returns: the Referer when it is a path of this program, else `fallback`.
std::string back_or(web::Request& rq, const std::string& fallback);

// A stored ISO time as shown: "T" as a blank, cut to YYYY-MM-DD HH:MM.
std::string time_as_shown(const std::string& stamp);

// The (message, category) pairs an update-check result is reported with, in order.
std::vector<std::pair<std::string, std::string>> result_messages(const json& result);

// Flashes the messages of an update-check result.
void flash_result(web::Request& rq, const json& result);

// The data folder: the folder of the database file, nothing for a database held in memory.
std::optional<std::string> request_data_dir(web::Request& rq);

// The official-forms record of the updates page.
json forms_context(web::Request& rq);

} // namespace tw::views::taxtable_views

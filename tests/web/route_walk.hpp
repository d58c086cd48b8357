// What the tests that walk every address of the real program share: an address built for a
// route with every part given a plain value, and a count of the data's commits as another
// connection sees them.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::testing_web {

// The address of `endpoint` with every part of its address given a plain value, without query.
inline std::optional<std::string> address_of(const web::Application& app,
                                             const std::string& endpoint) {
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (const char* id :
         {"adj_id",     "bank_id", "check_id", "cid",    "ded_id", "eid",      "emp_id", "file_id",
          "funding_id", "gid",     "idx",      "iid",    "lid",    "line_id",  "mid",    "oid",
          "pid",        "q",       "rid",      "row_id", "run_id", "table_id", "id"})
        values[id] = 1;
    values["year"] = 2026;
    for (const char* word : {"action", "agency", "file", "kind", "key", "name", "username"})
        values[word] = "x";
    try {
        const std::string built = app.router.build(endpoint, values);
        return built.substr(0, built.find('?'));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// How many commits the data saw, as another connection counts them.
struct Commits {
    db::Connection watcher;
    explicit Commits(const std::string& path) : watcher(db::connect(path)) {}
    std::int64_t now() {
        return std::get<std::int64_t>(watcher.query("PRAGMA data_version")[0][0]);
    }
};

} // namespace tw::testing_web

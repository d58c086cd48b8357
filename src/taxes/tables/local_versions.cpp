/*
 * Turns an edited document into a new table row that takes its year and effective date from the
 * base row. The base's change record is merged with the new changes before apply_table, the last
 * step, stores the result.
 */
#include "taxes/tables/local_versions.hpp"

#include "core/errors.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/tables/user_edits.hpp"

namespace tw::taxtables {

std::int64_t manual_edit(db::Connection& conn, std::int64_t base_id, nlohmann::ordered_json& edited,
                         const std::string& note, const Asked& asked) {
    auto base = get_table(conn, base_id);
    if (!base)
        throw UserError("That tax table is not installed.");
    if (!edited.is_object())
        edited = nlohmann::ordered_json::object();
    edited["year"] = (*base)["year"];
    edited["effective_date"] = (*base)["effective_date"];
    const std::string effective_date = (*base)["effective_date"].get<std::string>();
    // The count covers manual rows of this date whatever their base, so with two of them stored
    // the next suffix is "-local3".
    auto count = conn.query_one(
        "SELECT COUNT(*) AS n FROM tax_tables WHERE origin='manual' AND effective_date=?",
        {effective_date});
    std::int64_t number = (count ? count->integer("n") : 0) + 1;
    edited["version"] =
        root_version((*base)["version"].get<std::string>()) + "-local" + std::to_string(number);
    EditRecord record = merge_edits(user_edits(conn, *base), (*base)["data"], edited);
    // A list that came in with the document is dropped, so the one stored is the merged record, or
    // none when it is empty.
    edited.erase("user_edits");
    if (!record.empty()) {
        auto list = nlohmann::ordered_json::array();
        for (const auto& [path, entry] : record)
            list.push_back(entry);
        edited["user_edits"] = list;
    }
    return apply_table(conn, edited, "manual", note, asked);
}

} // namespace tw::taxtables

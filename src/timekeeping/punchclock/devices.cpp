/*
 * Keeps the clock-device registry as one JSON record in a single app setting. Adding and removing
 * each hand a callback to a shared helper, which opens the transaction, reads the record, lets the
 * callback edit it and write its history row, then stores the whole record again. A device change
 * and its history row are therefore committed together or not at all.
 */
#include "timekeeping/punchclock/devices.hpp"

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"
#include "timekeeping/punchclock/tags.hpp"

namespace tw::punchclock {

namespace {

using json = nlohmann::ordered_json;

// Reads, changes and writes the registry under the write lock, so no other change is lost
// between the read and the write. `change` may write history rows on the same transaction.
template <class Change> void change_registry(db::Connection& conn, Change&& change) {
    db::Transaction tx(conn);
    json reg = devices(conn);
    if (testing::after_registry_read)
        testing::after_registry_read();
    // False ends the helper before the write and the commit, so the stored registry stays as it
    // was.
    if (!change(reg))
        return;
    tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
               {std::string(DEVICES_KEY), reg.dump()});
    tx.commit();
}

} // namespace

json devices(db::Connection& conn) {
    const std::string text = db::get_setting(conn, DEVICES_KEY);
    // With exceptions turned off, text that doesn't parse gives a discarded value; that is not an
    // object, so the next line answers an empty record.
    json reg = text.empty() ? json::object() : json::parse(text, nullptr, false);
    return reg.is_object() ? reg : json::object();
}

void add_device(db::Connection& conn, std::int64_t company_id, const std::string& token,
                const std::string& name, const std::string& added, const std::string& by) {
    change_registry(conn, [&](json& reg) {
        // The digest is the key, so registering the same token again replaces its entry instead of
        // adding a second one.
        reg[digest::sha256_hex(token)] = {{"name", name}, {"added", added}, {"by", by}};
        audit::log_or_throw(conn, "settings",
                            {.company_id = company_id,
                             .entity = "clock_device",
                             .field = "added",
                             .new_value = db::Value(name)});
        return true;
    });
}

bool remove_device(db::Connection& conn, std::int64_t company_id, const std::string& key) {
    bool removed = false;
    change_registry(conn, [&](json& reg) {
        if (!reg.contains(key))
            return false;
        // Copied before the erase, because the history row below still needs the name; an entry
        // without a text name is removed all the same and logged with an empty one.
        const json entry = reg[key];
        reg.erase(key);
        const std::string name =
            entry.is_object() && entry.contains("name") && entry["name"].is_string()
                ? entry["name"].get<std::string>()
                : std::string();
        audit::log_or_throw(conn, "settings",
                            {.company_id = company_id,
                             .entity = "clock_device",
                             .field = "removed",
                             .old_value = db::Value(name)});
        removed = true;
        return true;
    });
    return removed;
}

} // namespace tw::punchclock

#include "backup/restored.hpp"

#include "core/local_time.hpp"
#include "core/text.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"

#include <utility>

namespace tw::backup {

namespace {

std::string setting(const std::map<std::string, std::string>& s, const std::string& key) {
    const auto it = s.find(key);
    return it == s.end() ? std::string() : it->second;
}

void put(db::Transaction& tx, const std::string& key, const std::string& value) {
    tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)", {key, value});
}

// Whether the settings send backups anywhere but this computer's default folder.
bool names_places(const std::map<std::string, std::string>& s) {
    return !text::strip(setting(s, "backup_local_dir")).empty() ||
           !text::strip(setting(s, "backup_remote_url")).empty();
}

} // namespace

Places places_of(const std::map<std::string, std::string>& s) {
    return {text::strip(setting(s, "backup_local_dir")),
            text::strip(setting(s, "backup_remote_url")),
            text::strip(setting(s, "backup_remote_user"))};
}

void note_restored(db::Connection& conn, const nlohmann::ordered_json& manifest,
                   const std::optional<Places>& before) {
    std::string made;
    if (manifest.is_object() && manifest.contains("created_at") &&
        manifest["created_at"].is_string())
        made = manifest["created_at"].get<std::string>();
    // The backup runs write "YYYY-MM-DD HH:MM:SS"; a manifest has a "T" between.
    if (made.size() == 19 && made[10] == 'T')
        made[10] = ' ';
    const bool readable = made.size() == 19 && local_time::wall_time(made).has_value();
    const auto restored = db::all_settings(conn);
    // A backup of this computer's own data names the places it has already: nothing to ask.
    const bool ask = names_places(restored) && (!before || *before != places_of(restored));
    db::in_write_transaction(conn, [&](db::Transaction& tx) {
        if (readable) {
            put(tx, "backup_last_at", made);
            put(tx, "backup_last_status", "ok");
            put(tx, "backup_last_message", "");
            put(tx, "backup_last_success_at", made);
        }
        put(tx, setting_keys::BACKUP_PLACES_TO_CONFIRM, ask ? "1" : "");
    });
}

bool places_to_confirm(const std::map<std::string, std::string>& settings) {
    return setting(settings, setting_keys::BACKUP_PLACES_TO_CONFIRM) == "1" &&
           names_places(settings);
}

bool answer_places(db::Connection& conn, bool keep) {
    return db::in_write_transaction(conn, [&](db::Transaction& tx) {
        // Taken under the write lock: only the first answer acts, so a second window's never
        // clears the places set since.
        if (tx.execute("UPDATE app_settings SET value='' WHERE key=? AND value='1'",
                       {std::string(setting_keys::BACKUP_PLACES_TO_CONFIRM)}) != 1)
            return false;
        if (!keep) {
            const std::pair<const char*, const char*> cleared[] = {
                {"backup_local_dir", ""},
                {"backup_remote_enabled", "0"},
                {"backup_remote_url", ""},
                {"backup_remote_user", ""},
                {"backup_remote_password_enc", ""}};
            for (const auto& [key, value] : cleared)
                put(tx, key, value);
        }
        return true;
    });
}

} // namespace tw::backup

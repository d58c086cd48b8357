// What the frame needs of the store and of the modules above it, gathered as replaceable functions:
// create_app binds them to the real modules; tests give fakes. A missing optional service
// (a module this program doesn't have yet) simply leaves its step out.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::web {

struct Application;

using Settings = std::map<std::string, std::string>;
using Notices = std::vector<nlohmann::ordered_json>;

struct Services {
    // db: a connection keyed from the key store (closing it rolls back what is uncommitted).
    std::function<std::shared_ptr<db::Connection>(const std::string& path)> connect;
    std::function<Settings()> default_settings;              // db.DEFAULT_SETTINGS
    std::function<Settings(db::Connection&)> all_settings;   // db.page_settings
    std::function<db::Rows(db::Connection&)> list_companies; // db.list_companies
    std::function<std::optional<db::Row>(db::Connection&, std::int64_t)> get_company;
    std::function<std::string(db::Connection&, const std::string&)> get_setting;
    std::function<void(db::Connection&, const std::string&, const std::string&)> set_setting;
    std::function<std::optional<std::string>(db::Connection&, const std::string&)>
        backup_before_upgrade; // path of the copy made, if any
    std::function<void(db::Connection&)> init_db;

    // vault: the key store and the pending Recovery Key.
    std::function<std::optional<std::string>(const std::string& path)> get_key;
    std::function<void(const std::string& path)> forget;
    std::function<std::optional<std::string>(const std::string& path, const std::string& key)>
        pending_recovery_key;

    // protect: first-run set-up and an interrupted encryption of old plain data.
    std::function<bool(const std::string& path)> needs_setup;
    std::function<void(const std::string& path)> resume;
    std::function<std::vector<std::string>(const std::string& path, const std::string& key)>
        finish_after_unlock;

    // users: the role of an active user, nothing when the user was removed or switched off.
    std::function<std::optional<std::string>(db::Connection&, const std::string& user)> user_role;
    // users: the company a sign-in belongs to whatever the office chose (an employee's own).
    std::function<std::optional<std::int64_t>(db::Connection&, const std::string& user)>
        own_company;

    // Modules above the store; each may stay empty until it exists.
    std::function<void(db::Connection&)> ensure_owner; // users
    // users: takes out key-file slots whose user has no row (a stop while adding or removing).
    std::function<void(db::Connection&, const std::string& path)> remove_orphan_slots;
    std::function<std::int64_t(db::Connection&)> create_demo_company;      // seed
    std::function<void(db::Connection&)> remove_partial_demo;              // seed
    std::function<void(db::Connection&, const std::string& key)> seal_all; // fieldcrypt
    // The Dashboard: what its reads need written first, at each unlock; answers what to tell.
    std::function<std::vector<std::string>(db::Connection&)> ready_pages;
    std::function<void(db::Connection&, const std::string& path)> punch_take_in;
    std::function<void(db::Connection&, const std::string& path)> punch_publish;
    // timeclock: counts the files waiting for their columns among what is kept between pages
    // (the count lives in memory; the files outlive a restart).
    std::function<void(db::Connection&)> count_waiting_files;
    std::function<Notices(db::Connection&, const std::string& today, bool ignore_snooze)>
        taxtable_notices;
    std::function<Notices(db::Connection&, const std::string& today)> autoupdate_notices;
    std::function<Notices(db::Connection&)> form_notices;
    std::function<Notices(db::Connection&)> newversion_notices;
    std::function<std::optional<nlohmann::ordered_json>(const Application&, const std::string& path,
                                                        db::Connection&)>
        folder_notice;                                            // data_location
    std::function<std::optional<std::string>()> location_warning; // paths
    // data_location: saves the Dashboard's data folder choice for the next start (an empty
    // action clears it); throws std::system_error or std::filesystem::filesystem_error.
    std::function<void(const std::string& action, const std::string& literal,
                       const std::string& real)>
        save_location_choice;
    // data_location: at sign-in, keeps the named other folder's figures read with the password.
    std::function<void(Application&, const std::string& path, const std::string& password)>
        remember_other;
    std::function<void()> close_windows; // app_window: closes the browsers the program started
    std::function<std::vector<std::int64_t>(db::Connection&, std::int64_t)> ids_with_photo;
    std::function<void()> clear_staged_imports; // emp_import
    std::function<void()> close_phone_photos;   // phone_photo
    std::function<void()> autoupdate_start;     // autoupdate
    // backup: deletes the backups a stop left half-written in the local backup folder.
    std::function<void(db::Connection&)> remove_unfinished_backups;
    // backup.maybe_daily: the destinations' messages when a backup was made, else nothing.
    std::function<std::optional<std::vector<std::string>>(const std::string& path)> maybe_daily;
};

} // namespace tw::web

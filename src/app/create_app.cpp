// create_app: the factory bound to the real store, key vault and users table.
#include "app/app_factory.hpp"

#include "app/app_window.hpp"
#include "app/background_pass.hpp"
#include "app/data_location.hpp"
#include "app/test_seams.hpp"
#include "backup/backup.hpp"
#include "backup/daily.hpp"
#include "backup/run_backup.hpp"
#include "backup/safety.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/printed.hpp"
#include "files/emp_import.hpp"
#include "office/phone_photo.hpp"
#include "office/photo.hpp"
#include "output/demo_company.hpp"
#include "output/made_forms_tables.hpp"
#include "output/made_forms_watch.hpp"
#include "output/mail/mailer.hpp"
#include "output/official/form_updates.hpp"
#include "output/payroll/services.hpp"
#include "platform/build_info.hpp"
#include "platform/folder_rights.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/db_pool.hpp"
#include "store/fieldcrypt.hpp"
#include "store/protect.hpp"
#include "store/rekey.hpp"
#include "store/transaction.hpp"
#include "store/vault.hpp"
#include "taxes/autoupdate/autoupdate.hpp"
#include "taxes/autoupdate/newversion.hpp"
#include "taxes/tables/notices.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/punchclock/folder.hpp"
#include "timekeeping/punchclock/takein.hpp"
#include "timekeeping/timeclock/waiting.hpp"
#include "tw/version.hpp"
#include "views/main/main.hpp"
#include "web/security.hpp"

namespace tw::app_factory {

using namespace web;
namespace {

// The date of this version of the program.
constexpr const char* VERSION_DATE = "2026-11-10";

// The page's date, or the computer's own when the request has none.
std::optional<std::chrono::sys_days> day_of(const std::string& iso) {
    if (iso.empty())
        return std::nullopt;
    return engine::parse_date(iso);
}

Notices as_notices(const nlohmann::ordered_json& list) {
    Notices out;
    for (const auto& n : list)
        out.push_back(n);
    return out;
}

} // namespace

std::string build_date() {
    return build_info::label(VERSION_DATE).first;
}

std::shared_ptr<Application> create_app() {
    AppOptions options;
    options.default_db = db::default_db();
    options.program_dir = db::base_dir();
    options.make_folder = [](const std::string& folder) {
        folder_rights::make_private_dirs(folder);
    };
    Services& sv = options.services;
    sv.connect = db_pool::take;
    sv.ensure_owner = users::ensure_owner;
    sv.remove_orphan_slots = [](db::Connection& c, const std::string& p) {
        users::remove_orphan_slots(c, p);
    };
    sv.user_role = users::active_role;
    sv.own_company = users::own_company;
    sv.default_settings = [] {
        Settings s;
        for (const auto& [k, v] : db::default_settings())
            s[k] = v;
        return s;
    };
    sv.all_settings = [](db::Connection& c) { return Settings(db::page_settings(c)); };
    sv.list_companies = [](db::Connection& c) { return db::list_companies(c); };
    // A first sign-in finds a practice company to try the pages on.
    // Built step by step (each payroll is finished on its own), so never inside a transaction.
    sv.create_demo_company = [](db::Connection& c) { return seed::create_demo_company(c); };
    sv.remove_partial_demo = [](db::Connection& c) { seed::remove_partial_demo(c); };
    sv.get_company = [](db::Connection& c, std::int64_t id) { return db::get_company(c, id); };
    sv.get_setting = [](db::Connection& c, const std::string& k) { return db::get_setting(c, k); };
    sv.set_setting = [](db::Connection& c, const std::string& k, const std::string& v) {
        db::set_setting(c, k, db::Value(v));
    };
    sv.backup_before_upgrade = [](db::Connection& c, const std::string& p) {
        return db::backup_before_upgrade(c, p);
    };
    // Every write of the tax tables asks first when a form made or filed would read otherwise.
    taxtables::set_write_guard(madeforms::table_write_guard());
    // The schema first, then the tax tables' own step (clean-up due, shipped documents), then
    // the pay lines' records. The returns filed and forms made before they were kept as filed
    // are kept once, as they read now; later ones are kept as they are filed or made.
    sv.init_db = [](db::Connection& c) {
        db::init_db(c);
        taxtables::after_schema(c);
        // Lines paid before they kept what their stub prints keep what it prints now.
        if (const int n = engine::fill_printed_once(c))
            tw::log_line(" Kept what the stubs of " +
                         text::counted(static_cast<long long>(n), "earlier pay line") + " print.");
        madeforms::keep_all(c, dates::local_today());
    };
    sv.get_key = [](const std::string& p) { return vault::get_key(p); };
    sv.forget = [](const std::string& p) { vault::forget(p); };
    sv.pending_recovery_key = [](const std::string& p, const std::string& key) {
        return vault::pending_recovery_key(p, std::string_view(key));
    };
    sv.needs_setup = [](const std::string& p) { return protect::needs_setup(p); };
    sv.resume = [](const std::string& p) {
        protect::resume(p);
        if (const int n = backup::open_scratch(p))
            tw::log_line(" Removed " + text::counted(n, "scratch file") + " a stop left behind.");
    };
    sv.finish_after_unlock = [](const std::string& p, const std::string& key) {
        return protect::finish_after_unlock(p, key);
    };
    sv.folder_notice = [](const Application& app, const std::string& path, db::Connection& c) {
        json cache = data_location::other_cache(app);
        return data_location::folder_notice(path, c, &cache);
    };
    sv.seal_all = [](db::Connection& c, const std::string& key) { fieldcrypt::seal_all(c, key); };
    sv.ready_pages = [](db::Connection& c) { return views::main::ready_dashboard(c); };
    sv.taxtable_notices = [](db::Connection& c, const std::string& today, bool ignore_snooze) {
        return as_notices(taxtables::notices(c, day_of(today), ignore_snooze));
    };
    sv.autoupdate_notices = [](db::Connection& c, const std::string& today) {
        return as_notices(autoupdate::notices(c, day_of(today)));
    };
    sv.form_notices = [](db::Connection& c) { return as_notices(form_updates::notices(c)); };
    sv.location_warning = [] { return paths::location_warning(); };
    sv.save_location_choice = [](const std::string& action, const std::string& literal,
                                 const std::string& real) {
        data_location::save_choice(
            action.empty() ? std::nullopt : std::optional<std::string>(action), literal, real);
    };
    sv.remember_other = [](Application& app, const std::string& path, const std::string& pw) {
        data_location::remember_other(app, path, pw);
    };
    sv.close_windows = [] { app_window::close_all(); };
    sv.clear_staged_imports = [] { emp_import::clear_all(); };
    sv.ids_with_photo = [](db::Connection& c, std::int64_t company_id) {
        const auto ids = photo::ids_with_photo(c, company_id);
        return std::vector<std::int64_t>(ids.begin(), ids.end());
    };
    sv.close_phone_photos = [] { phone_photo::close_all(); };
    sv.remove_unfinished_backups = [](db::Connection& c) {
        if (const int n = backup::remove_unfinished(c))
            tw::log_line(" Removed " + text::counted(n, "half-written backup file") +
                         " a stop left behind.");
    };
    // The daily backup at the first unlock: the messages of the run, when one was needed.
    sv.maybe_daily = [](const std::string& path) -> std::optional<std::vector<std::string>> {
        const auto made = backup::maybe_daily(path);
        if (!made)
            return std::nullopt;
        std::vector<std::string> messages;
        for (const auto& d : made->results)
            messages.push_back(d.message);
        return messages;
    };
    sv.punch_take_in = [](db::Connection& c, const std::string& p) { punchclock::take_in(c, p); };
    sv.punch_publish = [](db::Connection& c, const std::string& p) { punchclock::publish(c, p); };
    sv.count_waiting_files = [](db::Connection& c) { timeclock::waiting::settle(c); };
    // A new data key never strands a waiting punch: the punches are taken in with the old key
    // (which is also kept in memory for lines sealed to it meanwhile), and the clock file is
    // published with the new one at once.
    rekey::set_key_change_hooks(
        {[](const std::string& p, const std::string& old_dk) {
             punchclock::remember_old_key(p, old_dk);
             try {
                 auto c = db::connect(p, old_dk);
                 punchclock::take_in(c, p, old_dk);
             } catch (const std::exception& e) {
                 security::log_line(std::string(" Time clock punches not taken in before the new "
                                                "key: ") +
                                    e.what());
             }
         },
         [](const std::string& p, const std::string& new_dk) {
             try {
                 auto c = db::connect(p, new_dk);
                 punchclock::publish(c, p, new_dk);
             } catch (const std::exception& e) {
                 security::log_line(std::string(" The time clock file wasn't published with the "
                                                "new key: ") +
                                    e.what());
             }
         }});
    test_seams::apply();
    auto app = build_app(std::move(options));
    // Made once at start: a copy run from its project folder walks its files for the date.
    app->config.build = build_info::built(VERSION_DATE);
    app->config.build_date = app->config.build.date;
    app->config.build_label = build_info::label(app->config.build);
    app->config.build_kind = build_info::BUILD_KIND();
    // The build time the banner compares is the build record's own "YYYY-MM-DD HH:MM" (or
    // none), never the date the pages show: that one is shorter and would always look older.
    app->services.newversion_notices = [](db::Connection& c) {
        return newversion::notices(c, std::string(tw::kVersion), build_info::BUILT_AT());
    };
    // Asked at each unlock (not in tests): the first starts the background update loop, which
    // checks the tax tables and forms, takes punches in and looks for a newer program. A test
    // that set its own hook keeps it.
    if (!app->services.autoupdate_start) {
        std::weak_ptr<Application> weak = app;
        app->services.autoupdate_start = [weak] {
            background_pass::start([weak] {
                auto held = weak.lock();
                return held ? held->db_path() : std::string();
            });
        };
    }
    // The stubs of a payroll go out by e-mail after finalizing when the company asks for it.
    services::hooks().send_run = [](db::Connection& c, const db::Row& company, std::int64_t id) {
        return mailer::send_run(c, company, id);
    };
    // And a backup follows every finalized payroll while backup_auto_finalize says so.
    services::hooks().run_backup = [](db::Connection& c, const std::string& path,
                                      const std::string& reason) {
        const backup::RunResult made = backup::run_backup(c, path, reason);
        services::BackupResult out;
        out.ok = made.ok;
        for (const auto& d : made.results)
            out.messages.push_back(d.message);
        return out;
    };
    return app;
}

} // namespace tw::app_factory

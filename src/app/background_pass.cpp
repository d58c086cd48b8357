#include "app/background_pass.hpp"

#include "output/official/form_updates.hpp"
#include "output/official/forms.hpp"
#include "store/db.hpp"
#include "store/vault.hpp"
#include "timekeeping/punchclock_takein.hpp"
#include "web/security.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace tw::background_pass {

void run_once(const std::string& db_path) {
    auto dk = vault::get_key(db_path);
    if (!dk)
        return; // locked: the punches wait for the next unlock
    try {
        auto conn = db::connect(db_path, *dk);
        punchclock::take_in(conn, db_path, *dk);
    } catch (const std::exception& e) {
        security::log_line(
            std::string(" Time clock punches not taken in by the background pass: ") + e.what());
    }
}

void check_forms(const std::string& db_path) {
    auto dk = vault::get_key(db_path);
    if (!dk)
        return; // locked: the forms wait too
    const auto data_dir = official_forms::app_data_dir(db_path);
    if (!data_dir)
        return; // a database in memory keeps no downloaded forms
    try {
        auto conn = db::connect(db_path, *dk);
        form_updates::maybe_run(conn, *data_dir);
    } catch (const std::exception& e) {
        security::log_line(std::string(" Official form check stopped: ") + e.what());
    }
}

void start(std::function<std::string()> db_path) {
    const char* off = std::getenv("PAYROLL_NO_AUTO_UPDATE");
    if (off && *off)
        return;
    static std::atomic<bool> started{false};
    if (started.exchange(true))
        return;
    std::thread([db_path = std::move(db_path)] {
        std::this_thread::sleep_for(std::chrono::seconds(15));
        for (;;) {
            const std::string path = db_path();
            run_once(path);
            check_forms(path);
            std::this_thread::sleep_for(std::chrono::seconds(600));
        }
    }).detach();
}

} // namespace tw::background_pass

#include "app/background_pass.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/event.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/run/timesheet.hpp"
#include "output/official/form_updates.hpp"
#include "output/official/forms.hpp"
#include "output/timeoff/whosoff.hpp"
#include "store/row_numbers.hpp"
#include "store/setting_keys.hpp"
#include "store/vault.hpp"
#include "taxes/autoupdate/autoupdate.hpp"
#include "taxes/autoupdate/newversion.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/punchclock/takein.hpp"
#include "web/restore_gate.hpp"

namespace tw::background_pass {

namespace {

// The thread's name as the system keeps it: "tax-table-autoupdate" cut to its 15 characters.
constexpr const char* THREAD_NAME = "tax-table-autou";

std::string text_entry(const json& r, const char* key) {
    if (!r.is_object())
        return "";
    const auto it = r.find(key);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The words of a check's result for the log: its message, or its status when it has none.
std::string said(const json& r) {
    return text_entry(r, r.is_object() && r.contains("message") ? "message" : "status");
}

// Whether the pass should give up: the loop was told to stop, or the data was locked. The
// vault is asked at most every 200 ms, since a download asks this many times a second.
class Over {
public:
    Over(const Stopped& stop, const Steps& steps, const std::string& db_path)
        : stop_(stop), steps_(steps), db_path_(db_path) {}
    bool operator()() {
        if (stop_ && stop_())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (!asked_ || now - *asked_ >= std::chrono::milliseconds(200)) {
            asked_ = now;
            locked_ = !steps_.unlocked(db_path_);
        }
        return locked_;
    }
    // Between steps the vault is asked afresh.
    bool now() {
        asked_.reset();
        return (*this)();
    }

private:
    const Stopped& stop_;
    const Steps& steps_;
    const std::string& db_path_;
    std::optional<std::chrono::steady_clock::time_point> asked_;
    bool locked_ = false;
};

// The loop's shared record: its thread, its stop event and the last failure. The thread holds
// it too, so a thread left running past stop() still has everything it touches of its own.
struct Loop {
    Event stop;
    Event ended;
    std::thread thread;
    std::mutex mutex; // guards last_error
    std::string last_error;
};

std::atomic<bool>& started() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::mutex& current_mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<Loop>& current() {
    static std::shared_ptr<Loop> loop;
    return loop;
}

void body(const std::shared_ptr<Loop>& loop, const std::function<std::string()>& db_path,
          std::chrono::milliseconds every, std::chrono::milliseconds first_wait,
          const Steps& steps) {
    const Stopped stop = [loop] { return loop->stop.is_set(); };
    if (loop->stop.wait_for(first_wait))
        return;
    for (;;) {
        try {
            const std::string path = db_path ? db_path() : std::string();
            if (!path.empty()) {
                std::string failed;
                {
                    std::lock_guard guard(loop->mutex);
                    failed = loop->last_error;
                }
                run_pass(path, steps, stop, failed);
                std::lock_guard guard(loop->mutex);
                loop->last_error = std::move(failed);
            }
        } catch (...) {
            // run_pass lets nothing out; asking for the path or copying a text is all that's
            // left, and the loop goes on whatever it was
        }
        if (loop->stop.wait_for(every))
            return;
    }
}

// The time zone of the company the pages last showed, so the times the pass writes are on the
// pages' clock; empty (the computer's) when none can be read.
std::string chosen_company_zone(db::Connection& conn) {
    try {
        const auto id = numbers::read_int(db::get_setting(conn, setting_keys::CURRENT_COMPANY_ID));
        const auto company = id ? db::get_company(conn, *id) : std::nullopt;
        if (!company || !company->has("tz_name"))
            return "";
        const std::string zone = text::strip(company->text("tz_name"));
        return zone.empty() ? std::string("America/Detroit") : zone;
    } catch (const std::exception&) {
        return "";
    }
}

} // namespace

void send_weekly_whosoff(db::Connection& conn, const mailer::Connect& connect) {
    for (const auto& company :
         conn.query("SELECT id, tz_name FROM companies WHERE COALESCE(is_demo, 0) = 0 AND "
                    "COALESCE(whosoff_weekly, 0) <> 0 AND EXISTS (SELECT 1 FROM employees e "
                    "WHERE e.company_id = companies.id) ORDER BY id")) {
        const std::int64_t id = company.integer("id");
        try {
            const std::string named = text::strip(db::column_text(company, "tz_name"));
            const local_time::ZoneScope clock(named.empty() ? std::string(timeclock::DEFAULT_TZ)
                                                            : named);
            const std::string reason =
                whosoff::send_weekly(conn, id, dates::local_today(), connect);
            if (!reason.empty())
                log_line("The weekly Who's off email didn't go out: " + reason);
        } catch (...) {
            log_ignored("Sending the weekly Who's off email");
        }
    }
}

Steps real_steps() {
    Steps s;
    s.unlocked = [](const std::string& p) { return vault::is_unlocked(p); };
    s.connect = [](const std::string& p) { return db::connect(p); };
    // Each step that reads or writes the data holds the restore gate's shared side, so no step
    // commits between a restore's safety backup and its copy.
    s.tax_due = [](db::Connection& c) {
        const web::restore_gate::Shared held;
        return autoupdate::is_due(c);
    };
    s.tax_check = [](db::Connection& c, const Stopped& stopped) {
        const web::restore_gate::Shared held;
        autoupdate::RunOptions options;
        options.stopped = stopped;
        return autoupdate::run_check(c, options);
    };
    s.forms = [](db::Connection& c, const std::string& data_dir, const Stopped& stopped) {
        const web::restore_gate::Shared held;
        form_updates::maybe_run(c, data_dir, stopped);
    };
    s.punches = [](db::Connection& c, const std::string& p) {
        const web::restore_gate::Shared held;
        punchclock::take_in(c, p);
        // Punches taken in may change what a draft takes from the Timesheet; no page view
        // brings it in.
        engine::timesheet_into_drafts(c);
    };
    s.weekly = [](db::Connection& c) {
        const web::restore_gate::Shared held;
        send_weekly_whosoff(c);
    };
    s.version = [](db::Connection& c, const Stopped& stopped) {
        const web::restore_gate::Shared held;
        newversion::maybe_run(c, std::nullopt, stopped);
    };
    s.log = [](const std::string& line) { log_line(line); };
    return s;
}

void run_pass(const std::string& db_path, const Steps& steps, const Stopped& stop,
              std::string& last_error) {
    const auto log = [&](const std::string& line) noexcept {
        try {
            steps.log(line);
        } catch (...) {
            // a log that can't be written has nowhere left to report to
        }
    };
    const auto why = [](const std::exception_ptr& e) -> std::string {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& err) {
            return err.what();
        } catch (...) {
            return "an unknown error";
        }
    };
    if (stop && stop())
        return;
    try {
        // Asked once: a pass while locked is no pass at all, without a connection or a line.
        if (!steps.unlocked(db_path))
            return;
        // Locking the data mid-pass gives up what is downloading and starts no further step;
        // the connection, opened while unlocked, stays keyed until the pass closes it.
        Over state(stop, steps, db_path);
        const Stopped over = [&state] { return state(); };
        db::Connection conn = steps.connect(db_path);
        const local_time::ZoneScope clock(chosen_company_zone(conn));
        if (steps.tax_due(conn))
            log(" Tax table check: " + said(steps.tax_check(conn, over)));
        if (state.now())
            return;
        try {
            // A database held in memory keeps no downloaded forms.
            if (const auto data_dir = official_forms::app_data_dir(db_path))
                steps.forms(conn, *data_dir, over);
        } catch (...) {
            last_error = why(std::current_exception());
            log(" Official form check failed: " + last_error);
        }
        if (state.now())
            return;
        try {
            steps.punches(conn, db_path);
        } catch (...) {
            log(" Time clock punches not taken in: " + why(std::current_exception()));
        }
        if (state.now())
            return;
        try {
            if (steps.weekly)
                steps.weekly(conn);
        } catch (...) {
            log(" Weekly Who's off email not sent: " + why(std::current_exception()));
        }
        if (state.now())
            return;
        try {
            steps.version(conn, over);
        } catch (...) {
            log(" Version check failed: " + why(std::current_exception()));
        }
    } catch (...) {
        last_error = why(std::current_exception());
        log(" Tax table check failed: " + last_error);
    }
}

bool start(std::function<std::string()> db_path, std::chrono::milliseconds every,
           std::chrono::milliseconds first_wait, Steps steps) {
    if (started().load())
        return false;
    const char* off = std::getenv("PAYROLL_NO_AUTO_UPDATE");
    if (off && *off)
        return false;
    if (started().exchange(true))
        return false;
    auto loop = std::make_shared<Loop>();
    std::lock_guard guard(current_mutex());
    try {
        loop->thread = std::thread(
            [loop, db_path = std::move(db_path), every, first_wait, steps = std::move(steps)] {
                ::pthread_setname_np(::pthread_self(), THREAD_NAME);
                body(loop, db_path, every, first_wait, steps);
                loop->ended.set();
            });
    } catch (...) {
        started().store(false); // no thread: the next unlock tries again
        throw;
    }
    current() = loop;
    return true;
}

bool stop(std::chrono::milliseconds bound) {
    std::shared_ptr<Loop> loop;
    {
        std::lock_guard guard(current_mutex());
        loop = current();
    }
    if (!loop)
        return true;
    loop->stop.set();
    const bool ended = loop->ended.wait_for(bound);
    std::lock_guard guard(current_mutex());
    if (!loop->thread.joinable())
        return ended; // an earlier stop() dealt with the thread
    if (ended) {
        loop->thread.join();
        return true;
    }
    // A step that can't be interrupted still runs: it ends with the process.
    loop->thread.detach();
    log_line(" The background updates were still busy when they were asked to stop.");
    return false;
}

std::string last_error() {
    std::shared_ptr<Loop> loop;
    {
        std::lock_guard guard(current_mutex());
        loop = current();
    }
    if (!loop)
        return "";
    std::lock_guard guard(loop->mutex);
    return loop->last_error;
}

namespace testing {

void reset() {
    stop();
    {
        std::lock_guard guard(current_mutex());
        current().reset();
    }
    started().store(false);
}

} // namespace testing

} // namespace tw::background_pass

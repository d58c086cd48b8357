// The background update loop: one thread per process, started at the first unlock, that waits a
// quarter of a minute and then, ten minutes after each pass ended, while the data is unlocked,
// opens a connection of its own and checks the tax tables when due, checks the agencies' forms,
// takes the time clock's waiting punches in, sends the weekly Who's off e-mails that are due and
// looks for a newer program. A failure is logged
// and the loop goes on. The launcher stops it before the program ends, so it never runs while
// the program's statics are torn down; locking the data starts no new step and gives a download
// in flight up.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>

#include "output/mail/mailer.hpp"
#include "store/db.hpp"

namespace tw::background_pass {

using json = nlohmann::ordered_json;
// Asked between steps and while documents download: true gives the rest of the pass up.
using Stopped = std::function<bool()>;

// What one pass runs, each bound to the real module by real_steps(); tests give their own.
struct Steps {
    std::function<bool(const std::string& db_path)> unlocked;          // the data key is in memory
    std::function<db::Connection(const std::string& db_path)> connect; // with the key in memory
    std::function<bool(db::Connection&)> tax_due;
    // The tax-table check; the line logged is its `message`, else its `status`.
    std::function<json(db::Connection&, const Stopped&)> tax_check;
    std::function<void(db::Connection&, const std::string& data_dir, const Stopped&)> forms;
    std::function<void(db::Connection&, const std::string& db_path)> punches;
    std::function<void(db::Connection&)> weekly; // the weekly Who's off e-mails
    std::function<void(db::Connection&, const Stopped&)> version;
    std::function<void(const std::string& line)> log; // one line of the program's log
};

// The steps of the program: the vault, the database, the tax-table update, the form check, the
// time clock, the weekly Who's off e-mails, the version check and standard output.
Steps real_steps();

// One pass over the database at `db_path`: nothing while it is locked; otherwise the five steps
// in order on one connection, closed at the end. A failure of the tax-table step (or of opening
// the connection) ends the pass; the other four have their own guards. No new step starts once
// `stop` says so or the data is locked. `last_error` takes the text of a failure of the form
// step or of the whole pass.
void run_pass(const std::string& db_path, const Steps& steps, const Stopped& stop,
              std::string& last_error);

inline constexpr std::chrono::milliseconds EVERY = std::chrono::seconds(600);
inline constexpr std::chrono::milliseconds FIRST_WAIT = std::chrono::seconds(15);

// Starts the loop's thread ("tax-table-autou", the system's 15 characters of its name) once per
// process: a pass `first_wait` after the start, then one `every` after each pass ended.
// `db_path` is asked at each pass (empty: no pass). Answers false, doing nothing, when the loop
// was started before or PAYROLL_NO_AUTO_UPDATE holds any text. Never blocks.
bool start(std::function<std::string()> db_path, std::chrono::milliseconds every = EVERY,
           std::chrono::milliseconds first_wait = FIRST_WAIT, Steps steps = real_steps());

// Tells the loop to end and waits up to `bound` for its thread; the loop itself ends within
// about a second (it checks between steps and gives a download up). Answers whether the thread
// ended (also when none ran); one that did not is left to the process's end and logged. Later
// calls of start() still do nothing.
bool stop(std::chrono::milliseconds bound = std::chrono::seconds(3));

// Sends the weekly Who's off e-mail of each company that asks for one and has employees, when it
// is due on the company's own clock: once a week, one sender alone (whosoff::send_weekly claims
// the week). Never for the demo company. A company whose e-mail didn't go is logged and the
// others still get theirs. `connect` stands in for the companies' mail servers when given.
void send_weekly_whosoff(db::Connection& conn, const mailer::Connect& connect = nullptr);

// The text of the latest failure of a whole pass or of the form step; empty when none.
std::string last_error();

namespace testing {
// Stops the loop (as stop()) and forgets it was started, so a test may start another.
void reset();
} // namespace testing

} // namespace tw::background_pass

// The background update loop: one pass runs the tax-table check when due, the form check, the
// punch take-in and the version check in that order on a connection of its own, each failure
// logged as its own line; a locked database gets no pass at all, and locking it mid-pass starts
// no further step. The loop starts once per process (never with PAYROLL_NO_AUTO_UPDATE set),
// names its thread, and stops within a second, also from inside a download.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/background_pass.hpp"
#include "core/dates.hpp"
#include "core/local_time.hpp"
#include "output/official/form_updates.hpp"
#include "store/vault.hpp"
#include "support/smtp_server.hpp"
#include "support/test_db.hpp"
#include "timekeeping/punchclock/folder.hpp"
#include "timekeeping/punchclock/seal.hpp"

namespace pc = tw::punchclock;
namespace bp = tw::background_pass;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

namespace {

// What the fake steps saw, shared with the loop's thread.
struct Record {
    // Mutable, so that the const readers below can lock it too.
    mutable std::mutex mutex;
    std::condition_variable changed;
    Strings steps;
    Strings lines;

    void step(const std::string& s) {
        std::lock_guard l(mutex);
        steps.push_back(s);
        changed.notify_all();
    }
    void line(const std::string& s) {
        std::lock_guard l(mutex);
        lines.push_back(s);
        changed.notify_all();
    }
    Strings seen_steps() const {
        // Answers a copy made under the lock. A reference would let the test read the vector while
        // the loop's thread is adding to it.
        std::lock_guard l(mutex);
        return steps;
    }
    Strings seen_lines() const {
        std::lock_guard l(mutex);
        return lines;
    }
    int count(const std::string& s) const {
        std::lock_guard l(mutex);
        return int(std::count(steps.begin(), steps.end(), s));
    }
    // Waits (generously: the machine may be busy) until `s` was seen `n` times.
    bool wait_for_step(const std::string& s, int n = 1, std::chrono::milliseconds within = 20s) {
        std::unique_lock l(mutex);
        // The condition is tested before the first wait, so a step recorded earlier counts too and
        // no wake-up can be missed. The count runs from the start of the Record, not from this
        // call.
        return changed.wait_for(l, within,
                                [&] { return std::count(steps.begin(), steps.end(), s) >= n; });
    }
};

// Steps that only say they ran; each test makes the ones it needs fail or wait.
bp::Steps fake_steps(Record& r, std::string db_key = tw::testing::TEST_DB_KEY) {
    // The fakes hold the Record by reference, so it has to outlive every pass that uses them. For
    // the loop tests that is the fixture's r_, which is still there when TearDown ends the loop.
    bp::Steps s;
    // The real vault is asked, so lock() and unlock() of the fixture steer the fake steps just as
    // they steer the real ones.
    s.unlocked = [](const std::string& p) { return tw::vault::is_unlocked(p); };
    s.connect = [&r, db_key](const std::string& p) {
        r.step("connect");
        return tw::db::connect(p, db_key);
    };
    s.tax_due = [&r](tw::db::Connection&) {
        r.step("tax_due");
        // Due by default, so that a pass with unchanged fakes runs through every step.
        return true;
    };
    s.tax_check = [&r](tw::db::Connection&, const bp::Stopped&) {
        r.step("tax_check");
        return bp::json{{"status", "up_to_date"},
                        {"message", "Your 2026 tax table matches the official publications."}};
    };
    s.forms = [&r](tw::db::Connection&, const std::string&, const bp::Stopped&) {
        r.step("forms");
    };
    s.punches = [&r](tw::db::Connection&, const std::string&) { r.step("punches"); };
    s.weekly = [&r](tw::db::Connection&) { r.step("weekly"); };
    s.version = [&r](tw::db::Connection&, const tw::background_pass::Stopped&) {
        r.step("version");
    };
    s.log = [&r](const std::string& line) { r.line(line); };
    return s;
}

// Waits in a step as a download does: until the pass is told to give up, at most `limit`.
void wait_until_stopped(const bp::Stopped& stopped, std::chrono::milliseconds limit = 30s) {
    // The limit keeps a stop that never arrives from hanging the test run. The caller's own check
    // then fails instead.
    const auto until = Clock::now() + limit;
    while (!stopped() && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
}

// The database is encrypted and its key isn't in the vault at the start: a test is locked until it
// calls unlock(). Only the vault changes, so conn_ of the base class can still read and prepare
// data while the program counts as locked.
class BackgroundPass : public tw::testing::EncryptedDb {
protected:
    void unlock() { tw::vault::set_key(db_path_, tw::testing::TEST_DB_KEY); }
    void lock() { tw::vault::forget(db_path_); }
    Strings pass(const bp::Steps& s, std::string& last_error, const bp::Stopped& stop = {}) {
        // last_error is passed by reference and outlives the pass. run_pass writes to it on some
        // failures and otherwise leaves it as it was.
        bp::run_pass(db_path_, s, stop, last_error);
        // These are all the steps r_ has seen so far, not only those of this pass. Tests that run
        // several passes and compare steps use a Record for each.
        return r_.seen_steps();
    }
    Record r_;
    std::string last_error_;
};

// The full order of a pass, with the weekly e-mail between the punches and the version check.
// Tests compare against the whole list, so a step added to run_pass or moved within it has to be
// changed here too.
const Strings ALL_STEPS = {"connect", "tax_due", "tax_check", "forms",
                           "punches", "weekly",  "version"};

TEST_F(BackgroundPass, WhileLockedAPassOpensNoConnectionRunsNoStepAndWritesNoLine) {
    auto s = fake_steps(r_);
    EXPECT_EQ(pass(s, last_error_), Strings{});
    // The silence matters because the loop goes on while the program is locked: a line for each
    // idle pass would fill the log.
    EXPECT_EQ(r_.seen_lines(), Strings{});
    EXPECT_EQ(last_error_, "");
}

TEST_F(BackgroundPass, RunsTheStepsInOrderAndLogsTheCheckResult) {
    unlock();
    auto s = fake_steps(r_);
    EXPECT_EQ(pass(s, last_error_), ALL_STEPS);
    EXPECT_EQ(r_.seen_lines(),
              Strings{" Tax table check: Your 2026 tax table matches the official publications."});
    EXPECT_EQ(last_error_, "");
}

TEST_F(BackgroundPass, TheCheckLineCarriesTheMessageElseTheStatus) {
    struct Case {
        bp::json result;
        std::string line;
    };
    // A message wins whenever it is present, even an empty one, which leaves the line ending after
    // the colon. The status is used only when there is no message at all.
    const std::vector<Case> cases = {
        {{{"status", "busy"}, {"message", "An update check is already running."}},
         " Tax table check: An update check is already running."},
        {{{"status", "offline"}}, " Tax table check: offline"},
        {{{"status", "installed"}, {"message", ""}}, " Tax table check: "},
    };
    unlock();
    for (const auto& c : cases) {
        // A fresh Record for each case, since lines from the case before would otherwise be
        // counted again.
        Record r;
        auto s = fake_steps(r);
        s.tax_check = [&](tw::db::Connection&, const bp::Stopped&) { return c.result; };
        std::string last;
        bp::run_pass(db_path_, s, {}, last);
        EXPECT_EQ(r.seen_lines(), Strings{c.line}) << c.result.dump();
    }
}

TEST_F(BackgroundPass, NotDueMeansNoCheckAndNoLineButTheOtherStepsRun) {
    unlock();
    auto s = fake_steps(r_);
    s.tax_due = [&](tw::db::Connection&) {
        r_.step("tax_due");
        return false;
    };
    // Only tax_check is missing. A check that isn't due is no failure and doesn't hold back the
    // steps after it.
    EXPECT_EQ(pass(s, last_error_),
              (Strings{"connect", "tax_due", "forms", "punches", "weekly", "version"}));
    EXPECT_EQ(r_.seen_lines(), Strings{});
}

TEST_F(BackgroundPass, AFailingTaxStepEndsThePassAndIsTheLastError) {
    // The schedule, the check itself and the connection fail alike: the pass ends there.
    struct Case {
        std::string where;
        Strings steps;
    };
    // Each list ends with the step that fails, because the fake records its name before it throws.
    const std::vector<Case> cases = {
        {"tax_check", {"connect", "tax_due", "tax_check"}},
        {"tax_due", {"connect", "tax_due"}},
        {"connect", {"connect"}},
    };
    unlock();
    for (const auto& c : cases) {
        Record r;
        auto s = fake_steps(r);
        // This always throws. The return and throw statements after the calls to it only satisfy
        // the return types of the lambdas.
        auto failing = [&r](const std::string& name) {
            r.step(name);
            throw std::runtime_error("database disk image is malformed");
        };
        if (c.where == "tax_check")
            s.tax_check = [&](tw::db::Connection&, const bp::Stopped&) -> bp::json {
                failing("tax_check");
                return {};
            };
        if (c.where == "tax_due")
            s.tax_due = [&](tw::db::Connection&) -> bool {
                failing("tax_due");
                return true;
            };
        if (c.where == "connect")
            s.connect = [&](const std::string&) -> tw::db::Connection {
                failing("connect");
                throw std::logic_error("unreached");
            };
        std::string last;
        bp::run_pass(db_path_, s, {}, last);
        EXPECT_EQ(r.seen_steps(), c.steps) << c.where;
        // The line is the same in all three cases: a connection that can't be opened is also
        // reported as a failed tax table check.
        EXPECT_EQ(r.seen_lines(),
                  Strings{" Tax table check failed: database disk image is malformed"})
            << c.where;
        EXPECT_EQ(last, "database disk image is malformed") << c.where;
    }
}

TEST_F(BackgroundPass, LockedBetweenTheTestAndTheConnectionTheLineCarriesTheLockedMessage) {
    write_file(tw::vault::vault_path_for_db(db_path_), "{}"); // the data has a key file
    unlock();
    auto s = fake_steps(r_);
    // The pass has already found the data unlocked when it gets here, so locking now falls exactly
    // between that test and the opening. connect is given no key and throws the locked message,
    // which the pass treats like any other failure of the connection.
    s.connect = [&](const std::string& p) {
        r_.step("connect");
        lock(); // the person locked the program just now
        return tw::db::connect(p);
    };
    EXPECT_EQ(pass(s, last_error_), Strings{"connect"});
    EXPECT_EQ(r_.seen_lines(),
              Strings{" Tax table check failed: Tallyworth is locked. Sign in to open your data."});
    EXPECT_EQ(last_error_, "Tallyworth is locked. Sign in to open your data.");
}

TEST_F(BackgroundPass, EachOfTheOtherStepsFailsAloneAndThePassGoesOn) {
    struct Case {
        std::string where;
        std::string line;
        bool last_error; // only the form check's failure is remembered
    };
    // The same exception is thrown in each step, so the cases differ only in the wording of the
    // line and in whether the error is remembered.
    const std::vector<Case> cases = {
        {"forms", " Official form check failed: the forms page could not be read", true},
        {"punches", " Time clock punches not taken in: the forms page could not be read", false},
        {"weekly", " Weekly Who's off email not sent: the forms page could not be read", false},
        {"version", " Version check failed: the forms page could not be read", false},
    };
    unlock();
    for (const auto& c : cases) {
        Record r;
        auto s = fake_steps(r);
        const auto fail = [&r, &c] {
            r.step(c.where);
            throw std::runtime_error("the forms page could not be read");
        };
        if (c.where == "forms")
            s.forms = [&](tw::db::Connection&, const std::string&, const bp::Stopped&) { fail(); };
        if (c.where == "punches")
            s.punches = [&](tw::db::Connection&, const std::string&) { fail(); };
        if (c.where == "weekly")
            s.weekly = [&](tw::db::Connection&) { fail(); };
        if (c.where == "version")
            s.version = [&](tw::db::Connection&, const tw::background_pass::Stopped&) { fail(); };
        // Starting with a text tells "left alone" apart from "cleared". The tax check succeeds in
        // every case and still doesn't empty it; only a failure of the form check replaces it.
        std::string last = "an earlier failure";
        bp::run_pass(db_path_, s, {}, last);
        // All seven steps are seen, the failing one included, so the failure was caught around
        // that one step and not around the rest of the pass.
        EXPECT_EQ(r.seen_steps(), ALL_STEPS) << c.where;
        EXPECT_EQ(r.seen_lines(),
                  (Strings{" Tax table check: Your 2026 tax table matches the official "
                           "publications.",
                           c.line}))
            << c.where;
        EXPECT_EQ(last, c.last_error ? "the forms page could not be read" : "an earlier failure")
            << c.where;
    }
}

TEST_F(BackgroundPass, AFailureThatIsNoStandardExceptionIsStillOnlyALine) {
    unlock();
    auto s = fake_steps(r_);
    s.punches = [&](tw::db::Connection&, const std::string&) {
        r_.step("punches");
        // An int has no what(), so the log falls back to fixed words. The catch has to take
        // everything: an exception that leaves a thread's function ends the whole process.
        throw 42;
    };
    EXPECT_EQ(pass(s, last_error_), ALL_STEPS);
    EXPECT_EQ(r_.seen_lines().back(), " Time clock punches not taken in: an unknown error");
}

TEST_F(BackgroundPass, LockingMidPassStartsNoFurtherStepAndTellsTheRunningOne) {
    unlock();
    auto s = fake_steps(r_);
    bool told = false;
    // The pass got no stop function of its own here, so what turns stopped() true is the vault
    // alone. The function a step is handed therefore covers locking as well as the caller's stop.
    s.tax_check = [&](tw::db::Connection&, const bp::Stopped& stopped) {
        r_.step("tax_check");
        EXPECT_FALSE(stopped());
        lock();
        wait_until_stopped(stopped, 5s); // the vault is asked again within 200 ms
        told = stopped();
        return bp::json{{"status", "error"}, {"message", "The check was stopped."}};
    };
    // The check that was running may finish and its result is still logged. The lock is looked at
    // again before the next step, so forms isn't started.
    EXPECT_EQ(pass(s, last_error_), (Strings{"connect", "tax_due", "tax_check"}));
    EXPECT_TRUE(told);
    EXPECT_EQ(r_.seen_lines(), Strings{" Tax table check: The check was stopped."});

    // Locked after the form check: no punches, no version check.
    Record r;
    auto t = fake_steps(r);
    unlock();
    // This step returns normally and never asks stopped(), so it is the pass itself that has to
    // notice the lock before it goes on to the punches.
    t.forms = [&](tw::db::Connection&, const std::string&, const bp::Stopped&) {
        r.step("forms");
        lock();
    };
    std::string last;
    bp::run_pass(db_path_, t, {}, last);
    EXPECT_EQ(r.seen_steps(), (Strings{"connect", "tax_due", "tax_check", "forms"}));
}

TEST_F(BackgroundPass, AStopSaidDuringAStepEndsThePassBeforeTheNext) {
    unlock();
    auto s = fake_steps(r_);
    std::atomic<bool> quit{false};
    s.forms = [&](tw::db::Connection&, const std::string&, const bp::Stopped& stopped) {
        r_.step("forms");
        quit = true;
        // The caller's stop shows at the very next question. Only the answer about the vault may
        // lag behind, by up to 200 ms.
        EXPECT_TRUE(stopped());
    };
    EXPECT_EQ(pass(s, last_error_, [&] { return quit.load(); }),
              (Strings{"connect", "tax_due", "tax_check", "forms"}));
    // Told before the pass began: nothing at all.
    Record r;
    std::string last;
    // The data is unlocked, so it is the stop alone that keeps even the connection from being
    // opened.
    bp::run_pass(
        db_path_, fake_steps(r), [] { return true; }, last);
    EXPECT_EQ(r.seen_steps(), Strings{});
}

TEST_F(BackgroundPass, TheFormsAreCheckedInTheFolderThatHoldsTheDatabase) {
    unlock();
    auto s = fake_steps(r_);
    std::string folder;
    s.forms = [&](tw::db::Connection&, const std::string& data_dir, const bp::Stopped&) {
        folder = data_dir;
    };
    pass(s, last_error_);
    // Only the expected side is normalised, so run_pass has to hand over an absolute path that is
    // already free of "." and ".." parts.
    EXPECT_EQ(std::filesystem::path(folder), std::filesystem::absolute(dir_).lexically_normal());
}

// The real steps: the clock's waiting punches come in only while unlocked, and the forms are
// checked when their check is due and not again within the day.
bp::Steps only(bp::Steps real, const std::string& keep) {
    // Steps other than the one kept become empty functions, while the real connection, lock test
    // and log stay. The tax check and the version check are off whatever `keep` says, so neither
    // can run in these tests.
    if (keep != "punches")
        real.punches = [](tw::db::Connection&, const std::string&) {};
    if (keep != "forms")
        real.forms = [](tw::db::Connection&, const std::string&, const bp::Stopped&) {};
    if (keep != "weekly")
        real.weekly = [](tw::db::Connection&) {};
    real.tax_due = [](tw::db::Connection&) { return false; };
    real.version = [](tw::db::Connection&, const tw::background_pass::Stopped&) {};
    return real;
}

TEST_F(BackgroundPass, TakesWaitingPunchesInOnlyWhileUnlocked) {
    conn_.execute("INSERT INTO companies (name, clock_on) VALUES ('Acme', 1)");
    const auto co = conn_.last_insert_rowid();
    conn_.execute(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', 'Baker')",
        {co});
    const auto ann = conn_.last_insert_rowid();
    // The pass opens a connection of its own, which sees only committed rows.
    conn_.commit();
    const pc::json r = {{"e", ann},  {"c", co}, {"k", "in"}, {"at", "2026-11-24T08:05:13-05:00"},
                        {"dev", ""}, {"ip", ""}};
    const auto log = pc::folder(db_path_) / "punches.log";
    // The record is sealed with a public key worked out from the database key and stored as one
    // line of the log, so a punch can be left waiting while the data is locked.
    write_file(log.string(), pc::seal(pc::public_b64(tw::testing::TEST_DB_KEY), r) + "\n");
    const auto steps = only(bp::real_steps(), "punches");
    bp::run_pass(db_path_, steps, {}, last_error_); // locked
    // The locked pass must leave the file alone, or the waiting punch would be lost.
    EXPECT_TRUE(exists(log.string()));
    unlock();
    bp::run_pass(db_path_, steps, {}, last_error_);
    // The file is gone and the table has exactly one row. Either alone would prove too little: a
    // file could be removed without its punch being stored, or stored and then taken in again by
    // the next pass.
    EXPECT_FALSE(exists(log.string()));
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM clock_punches")->integer("n"), 1);
    EXPECT_EQ(last_error_, "");
}

// The weekly Who's off e-mail goes from the pass, with no page seen: once a week for each company
// that asks for one and has employees, never for the demo company.
TEST_F(BackgroundPass, SendsTheWeeklyWhosOffEmailOnceAWeekWithoutAPageVisit) {
    const auto company = [&](const std::string& name, int weekly, int demo, bool staff) {
        conn_.execute("INSERT INTO companies (name, whosoff_weekly, whosoff_email, is_demo, "
                      "email_smtp_host, email_from_address) VALUES (?, ?, 'boss@example.com', ?, "
                      "'mail.example.com', 'pay@example.com')",
                      {name, std::int64_t(weekly), std::int64_t(demo)});
        const auto id = conn_.last_insert_rowid();
        if (staff)
            conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "'Ada', 'Lee')",
                          {id});
        return id;
    };
    // Acme meets every condition. Each of the other three fails exactly one: Birch doesn't ask for
    // the e-mail, Demo is the demo company and Cedar has no employees.
    const auto asks = company("Acme", 1, 0, true);
    const auto off = company("Birch", 0, 0, true);
    const auto demo = company("Demo", 1, 1, true);
    const auto nobody = company("Cedar", 1, 0, false);
    conn_.commit();

    // Stands in for the mail connection and notes the company and the subject instead of sending.
    // It keeps a bare pointer to the list, so `sent` has to outlive every session.
    struct Kept : tw::mailer::Session {
        std::vector<std::string>* to;
        std::string company;
        void send(const tw::mailer::Message& m) override {
            to->push_back(company + ": " + m.header("Subject"));
        }
        void close() override {}
    };
    std::vector<std::string> sent;
    const tw::mailer::Connect fake = [&](tw::db::Connection&, const tw::db::Row& co) {
        auto s = std::make_unique<Kept>();
        s->to = &sent;
        s->company = co.text("name");
        return tw::mailer::SessionPtr(std::move(s));
    };
    // The day on the companies' clock (none is set: Detroit's).
    const auto today = [] {
        // The date is read on Detroit's clock because around midnight the machine's own zone may
        // already be on another day. The scope object has to stay alive while local_today() runs.
        const tw::local_time::ZoneScope clock("America/Detroit");
        return tw::dates::iso(tw::dates::local_today());
    };
    auto steps = only(bp::real_steps(), "weekly");
    // Only the mail connection is replaced. Which companies are due and what is stored afterwards
    // is still decided by the real send_weekly_whosoff.
    steps.weekly = [&](tw::db::Connection& c) { bp::send_weekly_whosoff(c, fake); };
    bp::run_pass(db_path_, steps, {}, last_error_); // locked: nothing
    EXPECT_EQ(sent, Strings{});
    unlock();
    for (int pass = 0; pass < 3; ++pass)
        bp::run_pass(db_path_, steps, {}, last_error_);
    // Three passes give one e-mail: the first stores the day in whosoff_sent, and the next two
    // find it there.
    EXPECT_EQ(sent, Strings{"Acme: Who's off: the next two weeks"});
    // COALESCE makes a column that was never filled read as empty text, so "never sent" compares
    // equal to "" below.
    const auto sent_on = [&](std::int64_t id) {
        return conn_
            .query_one("SELECT COALESCE(whosoff_sent, '') AS d FROM companies WHERE id = ?", {id})
            ->text("d");
    };
    EXPECT_EQ(sent_on(asks), today());
    // Companies passed over get no date, so they aren't taken for served and can be due as soon as
    // they meet the conditions.
    for (auto id : {off, demo, nobody})
        EXPECT_EQ(sent_on(id), "") << id;

    // Last week's e-mail makes this week's due again.
    conn_.execute("UPDATE companies SET whosoff_sent = ? WHERE id = ?",
                  {tw::dates::iso(*tw::dates::read_date(today()) - std::chrono::days(7)), asks});
    conn_.commit();
    // A stored date exactly seven days back is enough to be due again, so this pass adds the
    // second e-mail.
    bp::run_pass(db_path_, steps, {}, last_error_);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(last_error_, "");
}

// The agencies' sites, sent to a loopback port of the test's.
tw::official_sources::FetchOptions sites_at(int port) {
    tw::official_sources::FetchOptions o;
    for (const char* host : {"www.irs.gov", "irs.gov", "www.michigan.gov", "michigan.gov"})
        o.connect_to.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(port));
    return o;
}

TEST_F(BackgroundPass, ChecksTheFormsWhenDueAndNotAgainUntilTheNextDay) {
    // The agencies' sites are a closed port here: the check is offline at once.
    tw::form_updates::testing::fetch_options() = sites_at(tw::testing::closed_port());
    const auto steps = only(bp::real_steps(), "forms");
    bp::run_pass(db_path_, steps, {}, last_error_); // locked: nothing
    // The locked pass doesn't store a time, so the check is still due once the data is unlocked.
    EXPECT_EQ(tw::db::get_setting(conn_, "forms_auto_last_run"), "");
    unlock();
    bp::run_pass(db_path_, steps, {}, last_error_);
    const std::string ran = tw::db::get_setting(conn_, "forms_auto_last_run");
    EXPECT_NE(ran, "");
    // An offline result counts as a run and its time is stored, so a computer without a network
    // doesn't repeat the check at every pass.
    EXPECT_EQ(tw::form_updates::load_result(conn_)->at("status"), "offline");
    bp::run_pass(db_path_, steps, {}, last_error_); // not due again within the day
    EXPECT_EQ(tw::db::get_setting(conn_, "forms_auto_last_run"), ran);
    // The options belong to the whole process. Left in place, they would send the form checks of
    // later tests to the closed port too.
    tw::form_updates::testing::fetch_options().reset();
}

// A site that takes connections and never says a word: a download there waits until it is
// given up.
class SilentSite {
public:
    SilentSite() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed port lets the system pick a free one, which getsockname reads back below.
        // Test runs side by side therefore don't fight over a fixed number.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // There is a listen but no accept: the system completes the connection by itself and keeps
        // it in the queue. The download therefore connects at once and then waits for an answer
        // that never comes.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, 16) != 0)
            throw std::runtime_error("no loopback socket");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentSite() { ::close(fd_); }
    // A copy would close the same descriptor a second time, by when the number may belong to
    // another file.
    SilentSite(const SilentSite&) = delete;
    SilentSite& operator=(const SilentSite&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The loop itself: started once, in its own named thread, every `every` after a pass.
class BackgroundLoop : public BackgroundPass {
protected:
    void SetUp() override {
        BackgroundPass::SetUp();
        bp::testing::reset(); // a loop another test of this process may have started
        // Kept as an optional, so that TearDown can tell a variable that was unset from one that
        // was set to empty text.
        if (const char* v = std::getenv(VAR))
            saved_ = v;
        ::unsetenv(VAR); // the test runner sets it for every other test
    }
    void TearDown() override {
        // The loop has to end first. Its steps use r_, the fetch options and the database, all of
        // which are still in place at this point.
        bp::testing::reset();
        tw::form_updates::testing::fetch_options().reset();
        if (saved_)
            ::setenv(VAR, saved_->c_str(), 1);
        else
            ::unsetenv(VAR);
        BackgroundPass::TearDown();
    }
    bool start(bp::Steps s, std::chrono::milliseconds every = 200ms) {
        // The path is given as a function holding its own copy, so the loop's thread doesn't read
        // the fixture for it.
        return bp::start([p = db_path_] { return p; }, every, 50ms, std::move(s));
    }
    // Asks the loop to stop and answers how long it took.
    std::chrono::milliseconds timed_stop() {
        const auto began = Clock::now();
        EXPECT_TRUE(bp::stop());
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
        // Goes into the test report, so the time taken can be seen even when the limit was kept.
        RecordProperty("stop_ms", int(took.count()));
        return took;
    }
    static constexpr const char* VAR = "PAYROLL_NO_AUTO_UPDATE";
    std::optional<std::string> saved_;
};

// The names of this process's threads.
Strings thread_names() {
    Strings out;
    // Linux shows one folder per thread here, with the thread's name in "comm".
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(t.path() / "comm");
        std::string name;
        std::getline(in, name);
        out.push_back(name);
    }
    return out;
}

TEST_F(BackgroundLoop, StartsOnceRunsPassAfterPassInItsNamedThreadAndStopsWithinASecond) {
    unlock();
    EXPECT_TRUE(start(fake_steps(r_)));
    EXPECT_FALSE(start(fake_steps(r_))); // a second unlock starts nothing
    // version is the last step, so seeing it three times means three whole passes.
    ASSERT_TRUE(r_.wait_for_step("version", 3));
    const Strings names = thread_names();
    // Linux keeps 15 bytes of a thread's name, and this text is exactly 15 long.
    EXPECT_NE(std::find(names.begin(), names.end(), "tax-table-autou"), names.end());
    const Strings seen = r_.seen_steps();
    // Only the first seven steps are compared, as later passes add theirs to the same list.
    EXPECT_EQ(Strings(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(ALL_STEPS.size())),
              ALL_STEPS);
    EXPECT_LT(timed_stop(), 1500ms);
    const int passes = r_.count("connect");
    // 500 ms is more than two intervals of 200 ms, so a loop still running would have connected
    // again.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(r_.count("connect"), passes); // no pass after the stop
    EXPECT_FALSE(start(fake_steps(r_)));    // nor a new loop: one per process
    const Strings after = thread_names();
    // The thread itself is gone, not merely idle: stop() waits for its end.
    EXPECT_EQ(std::find(after.begin(), after.end(), "tax-table-autou"), after.end());
}

TEST_F(BackgroundLoop, AnyTextInTheVariableKeepsTheLoopFromStarting) {
    for (const char* v : {"1", "0", "no", " "}) {
        ::setenv(VAR, v, 1);
        EXPECT_FALSE(start(fake_steps(r_))) << '"' << v << '"';
    }
    ::setenv(VAR, "", 1);
    // Empty text counts as not set. This also shows that the refused starts above didn't use up
    // the one start a process has.
    EXPECT_TRUE(start(fake_steps(r_)));
}

TEST_F(BackgroundLoop, PassesWhileLockedAreIdleAndTheLoopGoesOnAfterAFailure) {
    auto s = fake_steps(r_);
    s.tax_check = [&](tw::db::Connection&, const bp::Stopped&) -> bp::json {
        r_.step("tax_check");
        throw std::runtime_error("no such table: tax_tables");
    };
    // Locked: a few passes' time goes by without a step.
    ASSERT_TRUE(start(s));
    // Three intervals of 200 ms, enough for several passes that find the data locked.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(r_.seen_steps(), Strings{});
    unlock();
    ASSERT_TRUE(r_.wait_for_step("tax_check", 2)); // failed once, tried again at the next pass
    EXPECT_LT(timed_stop(), 1500ms);
    // The failing tax check ends each pass, so forms is never reached however many passes ran.
    EXPECT_EQ(r_.count("forms"), 0);
    EXPECT_EQ(bp::last_error(), "no such table: tax_tables");
    // How many passes fit in depends on the machine, so each line is checked and their number
    // isn't.
    for (const auto& line : r_.seen_lines())
        EXPECT_EQ(line, " Tax table check failed: no such table: tax_tables");
}

TEST_F(BackgroundLoop, StopEndsTheLoopWithinASecondWhileAStepWaits) {
    unlock();
    auto s = fake_steps(r_);
    s.tax_check = [&](tw::db::Connection&, const bp::Stopped& stopped) {
        r_.step("tax_check");
        // If the stop didn't reach the step, it would wait here for the default 30 seconds and the
        // time limit below would fail.
        wait_until_stopped(stopped);
        return bp::json{{"status", "error"}, {"message", "Stopped."}};
    };
    ASSERT_TRUE(start(s));
    ASSERT_TRUE(r_.wait_for_step("tax_check"));
    // Gives the step time to get from its record into the wait, so the stop arrives while it is
    // waiting.
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(timed_stop(), 1500ms);
    EXPECT_EQ(r_.count("forms"), 0);
}

TEST_F(BackgroundLoop, StopGivesUpADownloadOfTheFormCheckWithinASecond) {
    SilentSite site;
    tw::form_updates::testing::fetch_options() = sites_at(site.port());
    unlock();
    auto s = fake_steps(r_);
    const auto real = bp::real_steps();
    s.tax_due = [](tw::db::Connection&) { return false; };
    s.forms = [&](tw::db::Connection& c, const std::string& dir, const bp::Stopped& stopped) {
        // Recorded before the download begins, so the test can carry on while the real check is
        // still hanging on the silent site.
        r_.step("forms");
        real.forms(c, dir, stopped);
    };
    ASSERT_TRUE(start(s));
    ASSERT_TRUE(r_.wait_for_step("forms"));
    std::this_thread::sleep_for(300ms); // the download is under way, the site silent
    EXPECT_LT(timed_stop(), 1500ms);
    // A download given up ends in an exception, so it is logged like any failed form check. The
    // stop then keeps the punches from being started.
    EXPECT_EQ(r_.seen_lines(), Strings{" Official form check failed: The download was stopped "
                                       "before it finished."});
    EXPECT_EQ(r_.count("punches"), 0);
}

TEST_F(BackgroundLoop, LockingGivesUpADownloadInFlightWithinASecondAndStartsNoFurtherStep) {
    SilentSite site;
    tw::form_updates::testing::fetch_options() = sites_at(site.port());
    unlock();
    auto s = fake_steps(r_);
    const auto real = bp::real_steps();
    s.tax_due = [](tw::db::Connection&) { return false; };
    // Written by the loop's thread and read by the test without a lock of its own. That works
    // because the log line is recorded afterwards under the Record's mutex, and the test reads
    // this only once it has seen that line.
    Clock::time_point returned;
    s.forms = [&](tw::db::Connection& c, const std::string& dir, const bp::Stopped& stopped) {
        r_.step("forms");
        try {
            real.forms(c, dir, stopped);
        } catch (...) {
            returned = Clock::now();
            // Thrown on, so that the pass still logs the failure and remembers it as the last
            // error.
            throw;
        }
    };
    // With 60 seconds between passes only one falls within the test, so exactly one line can be
    // expected.
    ASSERT_TRUE(start(s, 60s));
    ASSERT_TRUE(r_.wait_for_step("forms"));
    std::this_thread::sleep_for(300ms);
    // Taken before lock(), so the measured time includes the delay until the pass asks the vault
    // again.
    const auto locked = Clock::now();
    lock();
    {
        std::unique_lock l(r_.mutex);
        ASSERT_TRUE(r_.changed.wait_for(l, 20s, [&] { return !r_.lines.empty(); }));
    }
    // Nobody calls stop() here: the lock alone has to end the download, within a second plus half
    // a second of slack.
    EXPECT_LT(returned - locked, 1500ms);
    EXPECT_EQ(r_.seen_lines(), Strings{" Official form check failed: The download was stopped "
                                       "before it finished."});
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(r_.count("punches"), 0);
    EXPECT_EQ(r_.count("version"), 0);
    // The error can be read while the loop is still running, between two passes.
    EXPECT_EQ(bp::last_error(), "The download was stopped before it finished.");
}

} // namespace

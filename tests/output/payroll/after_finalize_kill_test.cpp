// The program killed (kill -9) during the automatic steps after a payroll is finalized: while it
// waits on a mail server that never answers, or at any moment of its backup. After a restart the
// payroll is final with every pay line, deposit and check it was finished with, the database
// opens and passes its integrity check, and every file named as a backup is a whole backup; a
// file the kill cut short keeps its temporary name and is never taken for one.
#include "support/real_app.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "backup/backup.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "output/payroll/services.hpp"
#include "store/fieldcrypt.hpp"
#include "support/temp_folder.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

namespace fs = std::filesystem;

// A mail server on loopback that takes the connection and never says a word: the mailer waits
// for its greeting until it is killed.
class SilentMailServer {
public:
    // Any step that fails throws, so the fixture isn't built and no test waits on a server that
    // isn't there.
    SilentMailServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port, so tests running side by side don't fight
        // over a fixed one. The number is read back after the bind, and SetUp writes it into the
        // company row.
        a.sin_port = 0;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, 16) != 0)
            throw std::runtime_error("the silent mail server did not start");
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~SilentMailServer() {
        for (int c : taken_)
            ::close(c);
        ::close(fd_);
    }
    int port() const { return port_; }
    // Waits up to `wait` for a connection and keeps it open; answers whether one came.
    bool connected(std::chrono::milliseconds wait) {
        // A listening socket turns readable once a connection waits in its queue. A timeout gives
        // 0 and an error -1, so both answer false.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) != 1)
            return false;
        const int c = ::accept(fd_, nullptr, nullptr);
        // Closing the connection here would hand the mailer an end of stream, and it could give up
        // and finish the steps before the kill.
        if (c >= 0)
            taken_.push_back(c);
        return c >= 0;
    }

private:
    int fd_ = -1, port_ = 0;
    std::vector<int> taken_;
};

// What a finished line paid, to compare after the restart.
struct Paid {
    std::string who;
    double gross, net, dd, check;
    // Exact equality of doubles holds because both sides are read from the same stored columns
    // with no arithmetic between.
    bool operator==(const Paid&) const = default;
};

// Each test repeats one path: draft() makes a figured payroll, paid() notes its lines,
// finalize_and_kill() finishes it in a child process that is killed, and expect_whole() opens the
// database again and compares. The database lasts across the rounds of a test, so a later round
// also works on what earlier kills left.
class KilledAfterFinalize : public ::testing::Test {
protected:
    testing_frame::TempDir folder{"tw-killed-"};
    std::string backups;
    std::unique_ptr<RealApp> real;
    SilentMailServer mail;
    std::int64_t acme = 0;
    std::vector<std::int64_t> people;

    void SetUp() override {
        backups = (folder.path() / "backups").string();
        ::setenv("PAYROLL_BACKUP_DIR", backups.c_str(), 1);
        real = std::make_unique<RealApp>();
        // The mail settings lead to the silent server without encryption, so the mailer gets as
        // far as waiting for a greeting. email_auto_send isn't set here; the mail server test
        // turns it on for itself.
        acme = real->insert(
            "INSERT INTO companies (name, pay_frequency, feature_checks, feature_direct_deposit, "
            "email_pin_kind, email_smtp_host, email_smtp_port, email_security, "
            "email_from_address, zip) VALUES ('Acme Tool', 'biweekly', 1, 1, 'ssn_zip', "
            "'127.0.0.1', ?, 'none', 'payroll@acme.example', '48933')",
            {std::int64_t{mail.port()}});
        const char* names[][2] = {{"Ann", "Lee"}, {"Bo", "Ray"}, {"Cy", "Abbot"}};
        for (const auto& n : names)
            people.push_back(real->insert(
                "INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                "hourly_rate, w4_version, filing_status, mi_exemptions, city_exemptions, "
                "min_wage_class, email, email_stubs, ssn, zip) VALUES (?, ?, ?, 'hourly', 20, "
                "'2020', 'single', 1, 1, 'regular', ?, 1, '123-45-6789', '48933')",
                {acme, std::string(n[0]), std::string(n[1]), std::string(n[0]) + "@example.com"}));
        // Bo is paid by direct deposit.
        auto c = db::connect(real->db_path);
        // One 'remainder' account takes Bo's whole net pay, while Ann and Cy have no account and
        // get checks. The one deposit and two checks in expect_whole() come from this.
        c.execute("INSERT INTO bank_accounts (employee_id, routing, account, split_type, "
                  "priority, prenote_status) VALUES (?, ?, ?, 'remainder', 1, 'none')",
                  {people[1], fieldcrypt::seal(c, std::string("072000326")),
                   fieldcrypt::seal(c, std::string("987654321"))});
        c.commit();
    }
    void TearDown() override {
        real.reset();
        // The hooks are shared state that outlives the fixture, so they're emptied before the next
        // test.
        services::hooks() = {};
        ::unsetenv("PAYROLL_BACKUP_DIR");
    }

    // A draft of the fortnight `round` (from Sunday, February 15, 2026), figured.
    std::int64_t draft(int round) {
        // Round 0 covers February 15 to 28 with pay date March 6, round 1 March 1 to 14 with pay
        // date March 20, so the periods follow on without overlap.
        const auto start = dates::parse_date("2026-02-15") + std::chrono::days(14 * round);
        const auto id = real->insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
            "pay_group_id) VALUES (?, ?, ?, ?, 0)",
            {acme, dates::iso(start), dates::iso(start + std::chrono::days(13)),
             dates::iso(start + std::chrono::days(19))});
        for (auto p : people)
            real->insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) "
                         "VALUES (?, ?, 40, 40)",
                         {id, p});
        auto c = db::connect(real->db_path);
        engine::compute_run(c, id);
        c.commit();
        return id;
    }
    std::vector<Paid> paid(db::Connection& c, std::int64_t run) {
        std::vector<Paid> out;
        for (const auto& l : c.query("SELECT employee_id, gross, net, dd_amount, check_amount "
                                     "FROM pay_lines WHERE run_id=? ORDER BY employee_id",
                                     {run}))
            out.push_back({l.text("employee_id"), l.real("gross"), l.real("net"),
                           l.real("dd_amount"), l.real("check_amount")});
        return out;
    }

    // Finalizes `run` and its automatic steps in a process of its own, killed with SIGKILL once
    // `kill_when` says so after the payroll is final; answers whether the kill landed before the
    // steps were done.
    bool finalize_and_kill(std::int64_t run, const std::function<void()>& kill_when) {
        // The pipe carries two bytes at most: 'F' once finalize_run has returned, then 'D' if the
        // steps returned or 'E' if something threw. A failure in finalize_run itself sends 'E'
        // first and fails the check on the first byte.
        int pipe_fds[2];
        EXPECT_EQ(::pipe(pipe_fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe_fds[0]);
            char done = 'E';
            try {
                // The child opens its own connection, since an SQLite connection must not be used
                // across a fork. It leaves through _exit, so nothing inherited from the test
                // process is cleaned up twice.
                auto c = db::connect(real->db_path);
                engine::finalize_run(c, run);
                char f = 'F';
                (void)!::write(pipe_fds[1], &f, 1);
                const auto company = db::get_company(c, acme);
                services::after_finalize(c, *company, run, real->db_path);
                done = 'D';
            } catch (...) {
                done = 'E';
            }
            (void)!::write(pipe_fds[1], &done, 1);
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        char first = 0;
        pollfd p{pipe_fds[0], POLLIN, 0};
        // If the child ends without writing, poll returns for the hang-up and the read below gives
        // 0, which fails there.
        EXPECT_EQ(::poll(&p, 1, 180'000), 1) << "the payroll was not finalized in time";
        EXPECT_EQ(::read(pipe_fds[0], &first, 1), 1);
        EXPECT_EQ(first, 'F');
        kill_when();
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        char last = 0;
        // With the child gone and the parent's write end closed, this returns at once: 1 if the
        // last byte was written before the kill, 0 if the kill came first.
        const bool finished = ::read(pipe_fds[0], &last, 1) == 1;
        ::close(pipe_fds[0]);
        EXPECT_TRUE(!finished || last == 'D') << "the steps failed instead of being killed";
        return !finished;
    }

    // What a restart finds.
    void expect_whole(std::int64_t run, const std::vector<Paid>& before) {
        auto c = db::connect(real->db_path);
        db::init_db(c); // the schema step of every unlock
        c.commit();
        EXPECT_EQ(c.query_one("PRAGMA integrity_check")->text("integrity_check"), "ok");
        const auto r = c.query_one("SELECT status FROM payroll_runs WHERE id=?", {run});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->text("status"), "final");
        EXPECT_EQ(paid(c, run), before);
        EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM pay_deposits WHERE run_id=?", {run})
                      ->integer("n"),
                  1);
        EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM checks WHERE run_id=? AND "
                              "status='issued'",
                              {run})
                      ->integer("n"),
                  2);
        const auto key = vault::get_key(real->db_path);
        ASSERT_TRUE(key);
        // No folder means the kill came before there was a place for backups, which is a valid
        // outcome.
        if (!fs::exists(backups))
            return;
        for (const auto& e : fs::directory_iterator(backups)) {
            const std::string name = e.path().filename().string();
            // The length is checked first because size() - 4 would wrap round for a shorter name,
            // and substr would throw on the huge start.
            if (name.size() < 4 || name.substr(name.size() - 4) != ".zip") {
                EXPECT_NE(name.find(".part"), std::string::npos) << name;
                continue;
            }
            std::ifstream in(e.path(), std::ios::binary);
            // The extra parentheses around the first iterator keep this from being read as a
            // function declaration.
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            // A backup that doesn't open or fails its check is recorded by name, and the loop goes
            // on to the remaining files.
            try {
                const auto opened =
                    backup::open_backup(bytes, std::nullopt, std::nullopt, std::nullopt, *key);
                backup::integrity(*opened.db_file, *key);
            } catch (const std::exception& x) {
                ADD_FAILURE() << name << " is named as a backup but isn't one: " << x.what();
            }
        }
    }
};

TEST_F(KilledAfterFinalize, WhileTheMailServerNeverAnswers) {
    real->insert("UPDATE companies SET email_auto_send=1 WHERE id=?", {acme});
    // The second round shows that a payroll can still be finished on the database the first kill
    // left.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto run = draft(round);
        auto c = db::connect(real->db_path);
        const auto before = paid(c, run);
        ASSERT_EQ(before.size(), 3u);
        ASSERT_DOUBLE_EQ(before[0].gross, 1600.00) << "80 hours at 20.00";
        // connected() accepts the connection, so the first round's leaves the queue and the second
        // round waits for a new one.
        const bool killed = finalize_and_kill(run, [&] {
            EXPECT_TRUE(mail.connected(std::chrono::seconds(60))) << "no stub e-mail was started";
        });
        EXPECT_TRUE(killed) << "the mail server never answered, yet the steps were done";
        expect_whole(run, before);
    }
}

TEST_F(KilledAfterFinalize, AtAnyMomentOfTheBackup) {
    // A fresh seed spreads the kills over different moments from one run to the next; round 0 uses
    // no delay, to reach the earliest steps.
    std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> delay_ms(0, 120);
    int cut = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const auto run = draft(round);
        auto c = db::connect(real->db_path);
        const auto before = paid(c, run);
        const int delay = round == 0 ? 0 : delay_ms(pick);
        // The bool adds 1 when the kill came in time. The count is printed, not checked: the
        // backup may be done first, and expect_whole() must hold either way.
        cut += finalize_and_kill(
            run, [&] { std::this_thread::sleep_for(std::chrono::milliseconds(delay)); });
        expect_whole(run, before);
    }
    std::cout << "[ kills    ] " << cut << " of 4 landed before the backup was done\n";
}

} // namespace

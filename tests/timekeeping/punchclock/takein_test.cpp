// Taking punches in: the four states of the clock folder, each punch once, lines that don't
// open or aren't the clock's set aside, punches of a replaced key, and a stop (kill -9) at every
// step of a pass, which must lose no punch and double none.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <date/date.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "core/text.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"
#include "timekeeping/punchclock/folder.hpp"
#include "timekeeping/punchclock/record.hpp"
#include "timekeeping/punchclock/seal.hpp"
#include "timekeeping/punchclock/takein.hpp"

namespace pc = tw::punchclock;
namespace db = tw::db;
namespace fs = std::filesystem;
using pc::json;

namespace {

const std::string& DK = tw::testing::TEST_DB_KEY;

class TakeIn : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, clock_on) VALUES ('Acme', 1)");
        co_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, clock_pin) "
                      "VALUES (?, 'Ann', 'Baker', '0412')",
                      {co_});
        ann_ = conn_.last_insert_rowid();
        conn_.commit();
        dir = pc::folder(db_path_);
    }
    void TearDown() override {
        pc::testing::set_take_in_step(nullptr);
        EncryptedDb::TearDown();
    }
    // A sealed line of Ann's punch at a minute of the morning.
    std::string line(int minute, const std::string& dk = DK, std::int64_t emp = 0,
                     const std::string& kind = "in") {
        json r = {{"e", emp ? emp : ann_},
                  {"c", co_},
                  {"k", kind},
                  {"at", "2026-11-24T08:" + std::string(minute < 10 ? "0" : "") +
                             std::to_string(minute) + ":00-05:00"},
                  {"dev", ""},
                  {"ip", "10.0.0.5"}};
        return pc::seal(pc::public_b64(dk), r);
    }
    void write(const std::string& name, const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        write_file((dir / name).string(), text);
    }
    std::int64_t rows() {
        return conn_.query_one("SELECT COUNT(*) AS n FROM clock_punches")->integer("n");
    }
    std::vector<std::string> unreadable() {
        std::ifstream in(dir / "punches.unreadable");
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    bool has(const char* name) { return fs::exists(dir / name); }
    fs::path dir;
    std::int64_t co_ = 0, ann_ = 0;
};

TEST_F(TakeIn, NoKeyLeavesTheLogAlone) {
    write("punches.log", {line(1)});
    EXPECT_EQ(pc::take_in(conn_, db_path_).added, 0);
    EXPECT_TRUE(has("punches.log"));
    EXPECT_FALSE(has("punches.importing"));
}

TEST_F(TakeIn, KeyHeldAndNoFolderYet) {
    fs::remove_all(dir);
    tw::vault::set_key(db_path_, DK);
    EXPECT_EQ(pc::take_in(conn_, db_path_).added, 0);
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(TakeIn, FourStatesOfTheFolder) {
    struct Case {
        const char* name;
        std::vector<int> log, work; // minutes of the punches in each file; -1: no file
        int added;
    };
    const Case cases[] = {
        {"neither", {-1}, {-1}, 0},        {"empty log", {}, {-1}, 0},
        {"only the log", {1, 2}, {-1}, 2}, {"only the work file", {-1}, {3, 4}, 2},
        {"both", {5}, {6, 7}, 3},
    };
    for (const auto& c : cases) {
        for (const char* f : {"punches.log", "punches.importing"})
            fs::remove(dir / f);
        conn_.execute("DELETE FROM clock_punches");
        conn_.commit();
        auto put = [&](const char* file, const std::vector<int>& minutes) {
            if (minutes == std::vector<int>{-1})
                return;
            std::vector<std::string> lines;
            for (int m : minutes)
                lines.push_back(line(m));
            write(file, lines);
        };
        put("punches.log", c.log);
        put("punches.importing", c.work);
        auto taken = pc::take_in(conn_, db_path_, DK);
        EXPECT_EQ(taken.added, c.added) << c.name;
        EXPECT_EQ(rows(), c.added) << c.name;
        EXPECT_FALSE(has("punches.log")) << c.name;
        EXPECT_FALSE(has("punches.importing")) << c.name;
    }
}

TEST_F(TakeIn, RowsHoldTheRecordAndTheLineHash) {
    const std::string l = line(5);
    write("punches.log", {"   ", l, "", "\t"});
    EXPECT_EQ(pc::take_in(conn_, db_path_, DK).added, 1);
    auto r = conn_.query_one("SELECT * FROM clock_punches");
    EXPECT_EQ(r->integer("company_id"), co_);
    EXPECT_EQ(r->integer("employee_id"), ann_);
    EXPECT_EQ(r->text("punch_at"), "2026-11-24T08:05:00-05:00");
    EXPECT_EQ(r->text("kind"), "in");
    EXPECT_EQ(r->text("ip"), "10.0.0.5");
    EXPECT_EQ(r->text("source"), "clock");
    EXPECT_EQ(r->text("line_hash").size(), 64u);
    EXPECT_TRUE(unreadable().empty()); // blank lines are not set aside
}

TEST_F(TakeIn, EachLineOnceAlsoWhenMetAgain) {
    const std::string l = line(1);
    write("punches.log", {l, l + "\r"});
    EXPECT_EQ(pc::take_in(conn_, db_path_, DK).added, 1);
    write("punches.log", {l});
    EXPECT_EQ(pc::take_in(conn_, db_path_, DK).added, 0);
    EXPECT_EQ(rows(), 1);
}

TEST_F(TakeIn, LinesThatDontOpenOrArentTheClocksAreSetAside) {
    const std::string good = line(1);
    std::string damaged = line(2);
    damaged[60] = damaged[60] == 'A' ? 'B' : 'A';
    const std::string other_key = line(3, std::string(32, '\x01'));
    // Sealed to the right key but not what the clock writes: forged lines.
    json bad = {{"e", ann_}, {"c", co_}, {"k", "garbage"}, {"at", "2026-11-24T08:04:00-05:00"}};
    json no_offset = {{"e", ann_}, {"c", co_}, {"k", "in"}, {"at", "2026-11-24 08:04"}};
    json text_id = {{"e", "1"}, {"c", co_}, {"k", "in"}, {"at", "2026-11-24T08:04:00-05:00"}};
    const std::string pub = pc::public_b64(DK);
    const std::vector<std::string> aside = {damaged,
                                            other_key,
                                            pc::seal(pub, bad),
                                            pc::seal(pub, no_offset),
                                            pc::seal(pub, text_id),
                                            "not a line"};
    std::vector<std::string> all = {good};
    all.insert(all.end(), aside.begin(), aside.end());
    write("punches.log", all);
    auto taken = pc::take_in(conn_, db_path_, DK);
    EXPECT_EQ(taken.added, 1);
    EXPECT_EQ(taken.unreadable, int(aside.size()));
    EXPECT_EQ(unreadable(), aside);
    EXPECT_EQ(pc::unreadable_count(db_path_), int(aside.size()));
    EXPECT_FALSE(has("punches.importing"));
}

TEST_F(TakeIn, PunchOfAnEmployeeNoLongerThereIsDropped) {
    write("punches.log", {line(1, DK, ann_ + 100), line(2)});
    EXPECT_EQ(pc::take_in(conn_, db_path_, DK).added, 1);
    EXPECT_TRUE(unreadable().empty());
}

TEST_F(TakeIn, PunchSealedToAReplacedKeyStillOpensOnce) {
    const std::string old_dk(32, '\x33');
    write("punches.log", {line(1, old_dk)});
    pc::remember_old_key(db_path_, old_dk);
    EXPECT_EQ(pc::take_in(conn_, db_path_, DK).added, 1);
    EXPECT_TRUE(unreadable().empty());
}

TEST_F(TakeIn, PunchRecordedDuringThePassWaitsForTheNext) {
    write("punches.log", {line(1)});
    pc::testing::set_take_in_step([&](const std::string& step) {
        if (step == "moved")
            write("punches.log", {line(2)}); // the clock page punching meanwhile
    });
    EXPECT_EQ(pc::take_in(conn_, db_path_, DK).added, 1);
    EXPECT_TRUE(has("punches.log"));
    pc::testing::set_take_in_step(nullptr);
    EXPECT_EQ(pc::take_in(conn_, db_path_, DK).added, 1);
    EXPECT_EQ(rows(), 2);
}

TEST_F(TakeIn, DatabaseErrorKeepsTheWorkFileForTheNextPass) {
    write("punches.log", {line(1), line(2)});
    pc::testing::set_take_in_step([](const std::string& step) {
        if (step == "inserted")
            throw std::runtime_error("stopped");
    });
    EXPECT_THROW(pc::take_in(conn_, db_path_, DK), std::runtime_error);
    EXPECT_TRUE(has("punches.importing"));
    EXPECT_EQ(rows(), 0);
    pc::testing::set_take_in_step(nullptr);
    EXPECT_EQ(pc::take_in(conn_, db_path_, DK).added, 2);
}

// A pass stopped dead (kill -9) after each of its steps, in a child process; the next pass in
// this process then brings every punch in exactly once.
TEST_F(TakeIn, StopAtEveryStepLosesNoPunchAndDoublesNone) {
    struct Case {
        const char* step;
        bool both; // a work file left by an earlier pass beside the log
    };
    const Case cases[] = {{"moved", false},      {"inserted", false}, {"committed", false},
                          {"set-aside", false},  {"done", false},     {"appended", true},
                          {"deleted-log", true}, {"inserted", true},  {"committed", true},
                          {"set-aside", true}};
    for (const auto& c : cases) {
        const std::string what = std::string(c.step) + (c.both ? " (both files)" : "");
        for (const char* f : {"punches.log", "punches.importing", "punches.unreadable"})
            fs::remove(dir / f);
        conn_.execute("DELETE FROM clock_punches");
        conn_.commit();
        const std::string damaged = "damaged-line";
        if (c.both) {
            write("punches.importing", {line(1), damaged});
            write("punches.log", {line(2), line(3)});
        } else {
            write("punches.log", {line(1), damaged, line(2), line(3)});
        }
        fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            pc::testing::set_take_in_step([&](const std::string& step) {
                if (step == c.step)
                    ::raise(SIGKILL);
            });
            try {
                auto own = db::connect(db_path_, DK);
                pc::take_in(own, db_path_, DK);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what;
        pc::take_in(conn_, db_path_, DK);
        EXPECT_EQ(rows(), 3) << what;
        EXPECT_EQ(conn_.query_one("SELECT COUNT(DISTINCT punch_at) AS n FROM clock_punches")
                      ->integer("n"),
                  3)
            << what;
        EXPECT_FALSE(has("punches.log")) << what;
        EXPECT_FALSE(has("punches.importing")) << what;
        // The damaged line is kept (twice at most, when the stop came after the set-aside).
        auto kept = unreadable();
        EXPECT_GE(kept.size(), 1u) << what;
        EXPECT_LE(kept.size(), 2u) << what;
        for (const auto& k : kept)
            EXPECT_EQ(k, damaged) << what;
    }
}

// A power cut tore the log's last line: the next punch, confirmed to the employee, must still be
// taken in, and the torn part set aside as one line of its own. Cut at every byte of that line:
// no cut, every torn length, and the whole line without its line end (which still opens).
TEST_F(TakeIn, APunchAfterATornLastLineIsTakenInAndOnlyTheTornLineIsSetAside) {
    pc::publish(conn_, db_path_, DK);
    const std::string first = line(1), last = line(2);
    using namespace std::chrono;
    const auto six_fifty_nine =
        date::sys_days(date::year(2026) / 11 / 24) + hours(11) + minutes(59);
    for (std::size_t cut = 0; cut <= last.size(); ++cut) {
        SCOPED_TRACE("last line cut after " + std::to_string(cut) + " of " +
                     std::to_string(last.size()) + " characters");
        for (const char* f : {"punches.log", "punches.importing", "punches.unreadable"})
            fs::remove(dir / f);
        conn_.execute("DELETE FROM clock_punches");
        conn_.commit();
        write_file((dir / "punches.log").string(), first + "\n" + last.substr(0, cut));
        const auto said = pc::punch(db_path_, "0412", "out", "10.0.0.5", "", six_fifty_nine);
        EXPECT_EQ(said.message.rfind("Ann B. clocked out at 6:59 AM.", 0), 0u) << said.message;
        const bool torn = cut > 0 && cut < last.size();
        const auto taken = pc::take_in(conn_, db_path_, DK);
        EXPECT_EQ(taken.added, cut == last.size() ? 3 : 2);
        EXPECT_EQ(conn_
                      .query_one("SELECT COUNT(*) AS n FROM clock_punches WHERE kind = 'out' AND "
                                 "punch_at = '2026-11-24T06:59:00-05:00' AND employee_id = ?",
                                 {ann_})
                      ->integer("n"),
                  1);
        EXPECT_EQ(taken.unreadable, torn ? 1 : 0);
        EXPECT_EQ(unreadable(), torn ? std::vector<std::string>{last.substr(0, cut)}
                                     : std::vector<std::string>{});
        EXPECT_EQ(pc::unreadable_count(db_path_), torn ? 1 : 0); // what the office page counts
    }
}

// The other clock files that are appended to: a work file left by a stopped pass whose last line
// is torn, and a torn set-aside file. The lines appended after them are read whole.
TEST_F(TakeIn, LinesAppendedAfterATornWorkOrSetAsideFileStayWhole) {
    const std::string torn = line(1).substr(0, 50);
    write_file((dir / "punches.importing").string(), line(2) + "\n" + torn);
    write("punches.log", {line(3), "damaged-line"});
    write_file((dir / "punches.unreadable").string(), "torn-before");
    const auto taken = pc::take_in(conn_, db_path_, DK);
    EXPECT_EQ(taken.added, 2);
    EXPECT_EQ(taken.unreadable, 2);
    EXPECT_EQ(unreadable(), (std::vector<std::string>{"torn-before", torn, "damaged-line"}));
    EXPECT_EQ(pc::unreadable_count(db_path_), 3);
}

TEST(PunchRecordCheck, ValidRecords) {
    const json good = {{"e", 1}, {"c", 2}, {"k", "out"}, {"at", "2026-11-24T08:05:13-05:00"}};
    EXPECT_TRUE(pc::valid_record(good));
    json with = good;
    with["dev"] = "Front desk";
    with["ip"] = "";
    EXPECT_TRUE(pc::valid_record(with));
    for (const char* key : {"e", "c", "k", "at"}) {
        json missing = good;
        missing.erase(key);
        EXPECT_FALSE(pc::valid_record(missing)) << key;
    }
    json dev_number = good;
    dev_number["dev"] = 5;
    EXPECT_FALSE(pc::valid_record(dev_number));
    EXPECT_FALSE(pc::valid_record(json::array()));
    json real_id = good;
    real_id["e"] = 1.5;
    EXPECT_FALSE(pc::valid_record(real_id));
}

} // namespace

// Recording a punch: the refusals in their order, the wrong-PIN throttle's timeline and its
// ceiling, attempts at once, the moment in the company's zone and the sentences.
#include <gtest/gtest.h>

#include <atomic>
#include <date/date.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "core/digest.hpp"
#include "core/stored_json.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/punchclock/folder.hpp"
#include "timekeeping/punchclock/record.hpp"
#include "timekeeping/punchclock/seal.hpp"
#include "timekeeping/punchclock/tags.hpp"

namespace pc = tw::punchclock;
namespace db = tw::db;
namespace fs = std::filesystem;
using pc::json;
using namespace std::chrono;

namespace {

// Drives pc::punch from the published clock.json to the sealed line in punches.log, and checks the
// answers given on the way. Two clocks run side by side: the moment passed to punch is what gets
// recorded, while the fixture's clock_ feeds only the wrong-PIN throttle, so waits are tested
// without waiting. The table of wrong PINs and the test hooks live outside the fixture and are
// reset around each test. Hooks at named steps slow a punch down or make it fail part way, which
// is how the tests force overlaps and half-finished punches.
const std::string WRONG = "That PIN isn't anyone's. Try again.";

// A UTC moment.
system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    // The date becomes midnight UTC and the rest is added as durations, so the result doesn't
    // depend on the zone of the machine running the tests.
    return date::sys_days(date::year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s) +
           milliseconds(ms);
}

// Gives the sentence of a ClockError, or empty text when nothing was thrown. Errors of other kinds
// are not caught here.
std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const pc::ClockError& e) {
        return e.what();
    }
    return "";
}

class RecordPunch : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        tw::vault::set_key(db_path_, tw::testing::TEST_DB_KEY);
        // The table is shared by the whole process: wrong PINs left by an earlier test would
        // otherwise count against the same address here.
        pc::fail_table().clear();
        // The hook holds a pointer to this fixture, so TearDown has to unset it before the object
        // goes away.
        pc::testing::set_throttle_clock([this] { return clock_; });
        conn_.execute("INSERT INTO companies (name, clock_on, tz_name) VALUES ('Acme', 1, '')");
        co_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO companies (name, clock_on, tz_name) VALUES ('West', 1, "
                      "'America/Los_Angeles')");
        west_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, active, "
                      "clock_pin) VALUES (?, 'Ann', 'Baker', 1, '0412')",
                      {co_});
        ann_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, active, "
                      "clock_pin) VALUES (?, 'Wes', 'Tern', 1, '5823')",
                      {west_});
        conn_.commit();
        // Must follow the commit and the setting of the key: punch is given only the path and
        // works from the published file, so employees added later would be unknown until the next
        // publish.
        pc::publish(conn_, db_path_);
    }
    void TearDown() override {
        pc::testing::set_throttle_clock(nullptr);
        pc::testing::set_record_step(nullptr);
        pc::fail_table().clear();
        EncryptedDb::TearDown();
    }
    pc::PunchResult at(const std::string& pin, const std::string& kind, system_clock::time_point t,
                       const std::string& addr = "10.0.0.5") {
        return pc::punch(db_path_, pin, kind, addr, "", t);
    }
    // Moves the throttle clock, then tries 9999, which no employee here has. The clock stays at
    // that value for the calls that follow, while the moment of the punch is the same each time.
    std::string wrong_at(double when, const std::string& addr = "10.0.0.5") {
        clock_ = when;
        return refusal([&] { at("9999", "in", utc(2026, 11, 24, 13, 0), addr); });
    }
    // Edits the published file directly and leaves the database alone. Changes add up within a
    // test, since each call starts from the file as the last one left it.
    void set_config(const std::function<void(json&)>& change) {
        json cfg = pc::config(db_path_);
        change(cfg);
        pc::write_json(pc::folder(db_path_) / "clock.json", cfg);
    }
    // A log that doesn't exist yet reads as no lines, which is what the tests of refusals rely on.
    std::vector<std::string> log_lines() {
        std::ifstream in(pc::folder(db_path_) / "punches.log");
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    int mode_of_log() {
        // Zeroed first, so a failed stat yields mode 0 and the comparison with 0600 fails instead
        // of reading garbage.
        struct stat st {};
        ::stat((pc::folder(db_path_) / "punches.log").c_str(), &st);
        return int(st.st_mode & 0777);
    }
    // Throttle time in seconds. Only differences matter, so the starting value is arbitrary.
    double clock_ = 1000;
    std::int64_t co_ = 0, west_ = 0, ann_ = 0;
};

// The order is shown by breaking several rules at once: the kind is checked first, then whether
// the clock is on, then the device, and the PIN last. Someone at an unregistered device therefore
// never learns whether a PIN is right.
TEST_F(RecordPunch, RefusalsComeInTheirOrder) {
    EXPECT_EQ(refusal([&] { at("0412", "In", utc(2026, 11, 24, 13, 0)); }),
              "Choose Clock in or Clock out.");
    EXPECT_EQ(refusal([&] { at("0412", "", utc(2026, 11, 24, 13, 0)); }),
              "Choose Clock in or Clock out.");
    set_config([](json& c) { c["devices_only"] = true; });
    EXPECT_EQ(refusal([&] { at("0412", "in", utc(2026, 11, 24, 13, 0)); }),
              "This device isn't set up as a time clock. Ask the office.");
    // Device refusals are not counted as wrong PINs.
    for (int i = 0; i < 6; ++i)
        refusal([&] { at("9999", "in", utc(2026, 11, 24, 13, 0)); });
    EXPECT_EQ(pc::fail_table().throttled("10.0.0.5", clock_), 0);
    // devices_only is still set from above, so this also shows that "off" is answered before the
    // device is looked at.
    set_config([](json& c) { c["on"] = false; });
    EXPECT_EQ(refusal([&] { at("0412", "in", utc(2026, 11, 24, 13, 0)); }),
              "The time clock is off. Ask the office to turn it on (Time clock).");
    EXPECT_EQ(refusal([&] { at("0412", "bogus", utc(2026, 11, 24, 13, 0)); }),
              "Choose Clock in or Clock out.");
    // A missing file is treated as a clock that is off, not as an error.
    fs::remove(pc::folder(db_path_) / "clock.json");
    EXPECT_EQ(refusal([&] { at("0412", "in", utc(2026, 11, 24, 13, 0)); }),
              "The time clock is off. Ask the office to turn it on (Time clock).");
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(RecordPunch, RegisteredDeviceMayPunchAndIsNamed) {
    const std::string token = "a-device-token";
    set_config([&](json& c) {
        c["devices_only"] = true;
        // Devices are listed by the SHA-256 of their token with the name as the value, so the file
        // doesn't hold the token itself.
        c["devices"] = {{tw::digest::sha256_hex(token), "Front desk"}};
    });
    auto r = pc::punch(db_path_, "0412", "in", "10.0.0.9", token, utc(2026, 11, 24, 13, 5));
    EXPECT_EQ(r.message, "Ann B. clocked in at 8:05 AM.");
    // Lines are sealed when written and open only with the private key, which is derived here from
    // the database key.
    auto opened = pc::unseal(pc::private_key(tw::testing::TEST_DB_KEY), log_lines().at(0));
    EXPECT_EQ(opened["dev"], "Front desk");
    EXPECT_EQ(opened["ip"], "10.0.0.9");
    EXPECT_TRUE(pc::device_ok(pc::config(db_path_), token));
    EXPECT_FALSE(pc::device_ok(pc::config(db_path_), ""));
    EXPECT_EQ(pc::device_name(pc::config(db_path_), "other"), "");
}

TEST_F(RecordPunch, ThrottleTimeline) {
    for (double t : {0.0, 1.0, 2.0, 3.0, 4.0})
        EXPECT_EQ(wrong_at(1000 + t), WRONG);
    // The wait runs from the first wrong PIN, not the last: 1000 + 60 - 1010.5 leaves 49.5
    // seconds, shown as 50. Even the right PIN is refused during it.
    clock_ = 1010.5;
    EXPECT_EQ(refusal([&] { at("0412", "in", utc(2026, 11, 24, 13, 0)); }),
              "Too many wrong PINs. Wait 50 seconds and try again.");
    EXPECT_EQ(pc::fail_table().throttled("10.0.0.5", 1059.9), 1);
    // Exactly 60 seconds after the first wrong PIN the address is free again.
    clock_ = 1060;
    EXPECT_EQ(at("0412", "in", utc(2026, 11, 24, 13, 0)).name, "Ann B.");
    EXPECT_EQ(pc::fail_table().wrong_pins(),
              5); // the refused right PIN and the accepted one aren't
    // The count is gone: five more wrong PINs before the wait.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(wrong_at(1061 + i), WRONG);
    EXPECT_NE(wrong_at(1066).find("Too many wrong PINs"), std::string::npos);
}

TEST_F(RecordPunch, RightPinClearsTheCount) {
    for (int i = 0; i < 4; ++i)
        wrong_at(1000 + i);
    clock_ = 1005;
    at("0412", "in", utc(2026, 11, 24, 13, 0));
    // Without the clearing, the try at 1006 would be the fifth wrong PIN and the one at 1007 would
    // be told to wait.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(wrong_at(1006 + i), WRONG);
}

TEST_F(RecordPunch, QuietMinuteStartsANewWindow) {
    for (int i = 0; i < 3; ++i)
        wrong_at(1000 + i);
    wrong_at(1063); // more than 60 seconds after the first: a new window of one
    // Together with the one at 1063 these make five. Had the three early ones still counted, the
    // limit would be reached at 1064 and the try at 1065 refused.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(wrong_at(1064 + i), WRONG);
    EXPECT_NE(wrong_at(1070).find("Too many"), std::string::npos);
}

TEST_F(RecordPunch, AddressesCountApartAndNoAddressSharesOneCount) {
    for (int i = 0; i < 5; ++i)
        wrong_at(1000 + i, "");
    EXPECT_NE(wrong_at(1006, "").find("Too many"), std::string::npos);
    // At the very second when the other count is full, this address still gets the plain wrong-PIN
    // answer.
    EXPECT_EQ(wrong_at(1006, "10.0.0.7"), WRONG);
}

TEST_F(RecordPunch, CeilingForAllAddressesTogetherSlowsGuessesButNeverRefusesARightPin) {
    // Six addresses, five wrong PINs each: the thirtieth locks the clock.
    double t = 1000;
    for (int a = 0; a < 6; ++a)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(wrong_at(t++, "10.0.1." + std::to_string(a)), WRONG);
    clock_ = t;
    // The lock ends at 1000 + 600 = 1600 and the clock stands at 1030. The 570 seconds left are
    // reported as 571, because the figure is the whole seconds plus one.
    EXPECT_EQ(pc::fail_status().locked_for, 571); // ten minutes after the first
    // A new address punches with a right PIN; a wrong one gets only two tries a minute.
    EXPECT_EQ(at("0412", "in", utc(2026, 11, 24, 13, 0), "10.0.2.1").name, "Ann B.");
    EXPECT_EQ(wrong_at(t, "10.0.2.2"), WRONG);
    EXPECT_EQ(wrong_at(t + 1, "10.0.2.2"), WRONG);
    // The same rounding: this address's minute began at 1030, so at 1032 there are 58 seconds
    // left, reported as 59.
    EXPECT_EQ(wrong_at(t + 2, "10.0.2.2"), "Too many wrong PINs. Wait 59 seconds and try again.");
    EXPECT_EQ(at("5823", "in", utc(2026, 11, 24, 16, 7), "10.0.2.3").name, "Wes T.");
    // Ten minutes after the first wrong PIN the lock is gone and five tries come back.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(wrong_at(1600 + i, "10.0.2.4"), WRONG);
    EXPECT_EQ(pc::fail_status().locked_for, 0);
}

// Wrong PINs from many addresses at once lock the clock, and a right PIN still punches.
TEST_F(RecordPunch, ARaceOfManyAddressesLeavesTheRightPinPunching) {
    // The pause after the look-up widens the gap between checking and counting, so the threads
    // really do overlap there.
    pc::testing::set_record_step([](const std::string& step) {
        if (step == "looked-up")
            std::this_thread::sleep_for(milliseconds(2));
    });
    constexpr int ADDRESSES = 48;
    std::atomic<int> go{0}, wrong{0};
    std::vector<tw::testing::TestThread> threads;
    for (int a = 0; a < ADDRESSES; ++a)
        threads.emplace_back([&, a] {
            ++go;
            while (go < ADDRESSES) {
            }
            for (int i = 0; i < pc::MAX_FAILS; ++i)
                if (refusal([&] {
                        at("9999", "in", utc(2026, 11, 24, 13, 0), "10.0.3." + std::to_string(a));
                    }) == WRONG)
                    ++wrong;
        });
    for (auto& th : threads)
        th.join();
    const auto status = pc::fail_status();
    EXPECT_GT(status.locked_for, 0);
    // No wrong PIN is lost or counted twice under contention: the table's total equals the number
    // of wrong-PIN answers handed out.
    EXPECT_EQ(status.wrong, wrong.load());
    // Once locked each address got at most two: far fewer than five from every address.
    EXPECT_LT(wrong.load(), ADDRESSES * pc::MAX_FAILS);
    // The lower bound holds because even a locked clock grants every new address LOCKED_FAILS
    // tries.
    EXPECT_GE(wrong.load(), ADDRESSES * pc::LOCKED_FAILS);
    EXPECT_EQ(at("0412", "in", utc(2026, 11, 24, 13, 0), "10.0.4.1").name, "Ann B.");
    // Wrong PINs leave nothing in the log; the one line is Ann's.
    EXPECT_EQ(log_lines().size(), 1u);
}

// Twenty wrong PINs at once from one address: the check and the count are one step, so only
// five reach the PIN look-up.
TEST_F(RecordPunch, AttemptsAtOnceNeverPassTheLimit) {
    // Each look-up takes a while, as on a busy tablet: attempts overlap between check and count.
    pc::testing::set_record_step([](const std::string& step) {
        if (step == "looked-up")
            std::this_thread::sleep_for(milliseconds(20));
    });
    std::atomic<int> go{0}, wrong{0}, waits{0};
    std::vector<tw::testing::TestThread> threads;
    for (int i = 0; i < 20; ++i)
        threads.emplace_back([&] {
            ++go;
            // Spins until all twenty threads are running, so they start their attempts together.
            while (go < 20) {
            }
            const std::string r = refusal([&] { at("9999", "in", utc(2026, 11, 24, 13, 0)); });
            (r == WRONG ? wrong : waits)++;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), pc::MAX_FAILS);
    // The remaining fifteen must be turned away before the look-up. If the check and the count
    // were separate steps, several threads could pass the check on the same old count.
    EXPECT_EQ(waits.load(), 20 - pc::MAX_FAILS);
}

TEST_F(RecordPunch, ClockFileWithoutSecretCountsEveryAttemptAsWrong) {
    set_config([](json& c) { c.erase("secret"); });
    // Ann's PIN is right, but without the secret it can't be matched to her, so she gets the
    // ordinary wrong-PIN answer instead of a failure.
    EXPECT_EQ(refusal([&] { at("0412", "in", utc(2026, 11, 24, 13, 0)); }), WRONG);
    EXPECT_EQ(pc::fail_table().throttled("10.0.0.5", clock_), 0);
}

TEST_F(RecordPunch, MomentIsTruncatedToTheSecondInTheCompanysZone) {
    // The blanks around the PIN are ignored, and 13.999 seconds is cut to 13, not rounded up to
    // 14.
    at(" 0412 ", "in", utc(2026, 11, 24, 13, 5, 13, 999));
    // Earlier in the year than the punch before it: lines are kept in the order of the calls, not
    // of their moments. Daylight time gives -04:00 here against -05:00 in November.
    at("0412", "out", utc(2026, 7, 14, 13, 5, 13));
    at("5823", "in", utc(2026, 11, 24, 16, 7));
    const std::string priv = pc::private_key(tw::testing::TEST_DB_KEY);
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    // The whole object is compared, so a field added to the sealed line needs adding here too.
    EXPECT_EQ(pc::unseal(priv, lines[0]), json({{"e", ann_},
                                                {"c", co_},
                                                {"k", "in"},
                                                {"at", "2026-11-24T08:05:13-05:00"},
                                                {"dev", ""},
                                                {"ip", "10.0.0.5"}}));
    EXPECT_EQ(pc::unseal(priv, lines[1])["at"], "2026-07-14T09:05:13-04:00");
    EXPECT_EQ(pc::unseal(priv, lines[2])["at"], "2026-11-24T08:07:00-08:00");
    // Only the owner may read or write the log.
    EXPECT_EQ(mode_of_log(), 0600);
}

// The steps form one chain: each sentence depends on the state left by the step before it, so
// inserting or moving a step changes what the next one should say. The hours are elapsed time in
// hundredths: 8:06 AM to 5:07 PM is 9 hours 1 minute, or 9.02.
TEST_F(RecordPunch, Sentences) {
    struct Step {
        const char* kind;
        system_clock::time_point t;
        const char* message;
    };
    // America/Detroit; 2026-11-24 is a Tuesday.
    const Step steps[] = {
        {"out", utc(2026, 11, 23, 13, 0),
         "Ann B. clocked out at 8:00 AM. There was no clock-in before it: tell the office the "
         "time you started."},
        {"in", utc(2026, 11, 24, 13, 5), "Ann B. clocked in at 8:05 AM."},
        {"in", utc(2026, 11, 24, 13, 6),
         "Ann B. clocked in at 8:06 AM. You were already clocked in (since Tue 8:05 AM): tell "
         "the office if you forgot to clock out."},
        {"out", utc(2026, 11, 24, 22, 7),
         "Ann B. clocked out at 5:07 PM. In since 8:06 AM (9.02 hours)."},
        {"out", utc(2026, 11, 24, 22, 8),
         "Ann B. clocked out at 5:08 PM. There was no clock-in before it: tell the office the "
         "time you started."},
        {"in", utc(2026, 11, 25, 5, 7), "Ann B. clocked in at 12:07 AM."},
        // 25 hours later: nothing appended.
        {"out", utc(2026, 11, 26, 6, 7), "Ann B. clocked out at 1:07 AM."},
        // Across the autumn change: 00:30 EDT to 02:30 EST is three hours.
        {"in", utc(2026, 11, 1, 4, 30), "Ann B. clocked in at 12:30 AM."},
        {"out", utc(2026, 11, 1, 7, 30),
         "Ann B. clocked out at 2:30 AM. In since 12:30 AM (3.00 hours)."},
        {"in", utc(2026, 11, 1, 15, 5), "Ann B. clocked in at 10:05 AM."},
    };
    for (const auto& s : steps)
        EXPECT_EQ(at("0412", s.kind, s.t).message, s.message);
    // The state keeps one entry per employee, overwritten by each punch, so only the last step is
    // left.
    const json st = pc::state(db_path_);
    EXPECT_EQ(
        st[std::to_string(ann_)],
        json({{"n", "Ann B."}, {"k", "in"}, {"at", "2026-11-01T10:05:00-05:00"}, {"c", co_}}));
}

TEST_F(RecordPunch, ClockInAt801AndOutAt502) {
    at("0412", "in", utc(2026, 11, 24, 13, 1));
    auto r = at("0412", "out", utc(2026, 11, 24, 22, 2));
    // 541 minutes divided by 60 is 9.0167, shown as 9.02.
    EXPECT_EQ(r.message, "Ann B. clocked out at 5:02 PM. In since 8:01 AM (9.02 hours).");
    EXPECT_EQ(r.at, "5:02 PM");
    EXPECT_EQ(r.kind, "out");
}

TEST_F(RecordPunch, FailureAfterTheLineIsOnDiskSaysThePunchWasRecorded) {
    // The "state" step comes after the line has been appended, so the punch counts although the
    // call fails. The error carries the flag and the time so that a caller can tell the employee
    // not to punch again.
    pc::testing::set_record_step([](const std::string& step) {
        if (step == "state")
            throw std::runtime_error("disk full");
    });
    try {
        at("0412", "in", utc(2026, 11, 24, 13, 5));
        ADD_FAILURE();
    } catch (const pc::ClockFailure& e) {
        EXPECT_TRUE(e.recorded);
        EXPECT_EQ(e.at, "8:05 AM");
    }
    EXPECT_EQ(log_lines().size(), 1u);
    // Replaces the first hook. "sealed" comes before the line is written, so this failure must
    // report the punch as not recorded, and the log stays at one line.
    pc::testing::set_record_step([](const std::string& step) {
        if (step == "sealed")
            throw std::runtime_error("no");
    });
    try {
        at("0412", "in", utc(2026, 11, 24, 13, 6));
        ADD_FAILURE();
    } catch (const pc::ClockFailure& e) {
        EXPECT_FALSE(e.recorded);
    }
    EXPECT_EQ(log_lines().size(), 1u);
}

// The texts show the wall time as written and leave the offset aside. Hour 0 becomes 12 AM and
// hour 12 is 12 PM. Text that isn't in the full stored form gives an empty result, and a day that
// doesn't exist, such as February 30, gives no moment.
TEST(PunchTimeTexts, TwelveHourClock) {
    EXPECT_EQ(pc::time_text("2026-11-24T08:05:00-05:00"), "8:05 AM");
    EXPECT_EQ(pc::time_text("2026-11-24T00:07:00-05:00"), "12:07 AM");
    EXPECT_EQ(pc::time_text("2026-11-24T12:00:00-05:00"), "12:00 PM");
    EXPECT_EQ(pc::time_text("2026-11-24T22:05:00-05:00"), "10:05 PM");
    EXPECT_EQ(pc::day_time_text("2026-11-24T08:05:00-05:00"), "Tue 8:05 AM");
    EXPECT_EQ(pc::time_text("2026-11-24 08:05"), "");
    EXPECT_FALSE(pc::punch_moment("2026-02-30T08:05:00-05:00"));
}

} // namespace

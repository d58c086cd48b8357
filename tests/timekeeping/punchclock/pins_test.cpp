// Clock PINs: the rules a PIN must meet, a random free PIN, and saving one, also by two people
// at once.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "store/transaction.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/punchclock/folder.hpp"
#include "timekeeping/punchclock/pins.hpp"

namespace pc = tw::punchclock;
namespace db = tw::db;

namespace {

// Exercises check_pin, new_pin and set_pin against an encrypted test database whose fixture holds
// two companies and three employees. The constants are refusal sentences compared word for word,
// so a change of wording in the tested code has to be made here too. check_pin returns its verdict
// as text, empty for an accepted PIN, while set_pin throws a ClockError carrying the sentence.
// Tests that expect a save to succeed put the database key in the vault first, then look at the
// employees table, change_log or the published clock.json.
const std::string LENGTH = "A time clock PIN is 4 to 8 digits.";
const std::string RUN = "Choose a PIN that isn't all one digit or digits in a row (like 1234).";
const std::string TAKEN = "That PIN is already someone else's. Choose another (or click New PIN).";

class ClockPins : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        co_ = add_company("Acme", 1);
        other_co_ = add_company("Other", 0);
        ann_ = add_employee(co_, "Ann", "Baker", 1, "");
        bob_ = add_employee(co_, "Bob", "Ray", 1, "");
        // The one PIN present before each test. Its holder is inactive and in a company with
        // clock_on 0, so 4826 must stay blocked for everyone else and yet be left out of the
        // published people.
        gone_ = add_employee(other_co_, "Cy", "Old", 0, "4826");
    }
    std::int64_t add_company(const char* name, int clock_on) {
        conn_.execute("INSERT INTO companies (name, clock_on) VALUES (?, ?)",
                      {std::string(name), std::int64_t(clock_on)});
        // Committed at once, so the row is visible to other connections and no transaction is left
        // open on conn_ when a test calls set_pin.
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    std::int64_t add_employee(std::int64_t co, const char* first, const char* last, int active,
                              const char* pin) {
        conn_.execute(
            "INSERT INTO employees (company_id, first_name, last_name, active, "
            "clock_pin) VALUES (?, ?, ?, ?, ?)",
            {co, std::string(first), std::string(last), std::int64_t(active), std::string(pin)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    // The id must be that of an existing employee: the row is used without checking that one was
    // found.
    std::string pin_of(std::int64_t id) {
        return conn_.query_one("SELECT clock_pin FROM employees WHERE id = ?", {id})
            ->text("clock_pin");
    }
    std::int64_t co_ = 0, other_co_ = 0, ann_ = 0, bob_ = 0, gone_ = 0;
};

TEST_F(ClockPins, CheckPinTable) {
    struct Case {
        const char* pin;
        const std::string* problem; // nullptr: accepted
    };
    // Runs count upward and downward and may pass between 9 and 0: 9012 and 1098 are refused. At
    // eight digits the table draws the line at where the passage falls: 89012345 is refused, while
    // 90123456 and 09876543, which pass it right after their first digit, are accepted. A rewrite
    // that simply compares neighbouring digits modulo 10 would fail on those two.
    const Case cases[] = {
        {"1234", &RUN},
        {"0123", &RUN},
        {"9012", &RUN},
        {"3210", &RUN},
        {"1098", &RUN},
        {"0000", &RUN},
        {"12345678", &RUN},
        {"89012345", &RUN},
        {"7777777", &RUN},
        {"1357", nullptr},
        {"2468", nullptr},
        {" 0412 ", nullptr},
        {"90123456", nullptr},
        {"09876543", nullptr},
        {"123", &LENGTH},
        {"123456789", &LENGTH},
        {"12 34", &LENGTH},
        {"12a4", &LENGTH},
        {"", &LENGTH},
        {"   ", &LENGTH},
        // Digits of other scripts are refused: fullwidth 1357 and Arabic-Indic 3456.
        {"\xef\xbc\x91\xef\xbc\x93\xef\xbc\x95\xef\xbc\x97", &LENGTH},
        {"\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6", &LENGTH},
        // Another employee's PIN, though inactive and of another company.
        {"4826", &TAKEN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc::check_pin(conn_, ann_, c.pin), c.problem ? *c.problem : "")
            << "'" << c.pin << "'";
}

// PINs are compared as text, not as numbers: 0412 and 00412 can belong to two people, and 412 is
// simply too short. The employee's own PIN is left out of the check for duplicates, so saving it
// again isn't refused.
TEST_F(ClockPins, OwnPinPassesAndLeadingZerosMakeAnotherPin) {
    conn_.execute("UPDATE employees SET clock_pin = '0412' WHERE id = ?", {ann_});
    conn_.commit();
    EXPECT_EQ(pc::check_pin(conn_, ann_, "0412"), "");
    EXPECT_EQ(pc::check_pin(conn_, bob_, "0412"), TAKEN);
    EXPECT_EQ(pc::check_pin(conn_, bob_, "412"), LENGTH);
    EXPECT_EQ(pc::check_pin(conn_, bob_, "00412"), "");
}

TEST_F(ClockPins, CountsTheAllowedFourAndFiveDigitPins) {
    // Runs and repeated digits only (no PIN is held by another employee but 4826).
    int four = 0, five = 0;
    // Asks on behalf of the holder of 4826, whose own PIN doesn't count as taken. Asked for Ann,
    // the four-digit total would be one lower.
    auto allowed = [&](const std::string& pin) { return pc::check_pin(conn_, gone_, pin).empty(); };
    for (int i = 0; i < 10000; ++i) {
        char buf[8];
        // The padding matters: without it 412 would be tested as three digits instead of 0412.
        std::snprintf(buf, sizeof buf, "%04d", i);
        four += allowed(buf);
    }
    for (int i = 0; i < 100000; i += 1) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%05d", i);
        five += allowed(buf);
    }
    // Each length loses 30 PINs: 10 of one repeated digit, 10 upward runs and 10 downward runs,
    // one for each starting digit. So 10000 - 30 = 9970 and 100000 - 30 = 99970.
    EXPECT_EQ(four, 9970);
    EXPECT_EQ(five, 99970);
}

TEST_F(ClockPins, NewPinIsFreeAndFiveDigitsLong) {
    // The PIN is random, so one draw would prove little; each of the twenty must also pass
    // check_pin.
    for (int i = 0; i < 20; ++i) {
        const std::string pin = pc::new_pin(conn_, ann_);
        EXPECT_EQ(pin.size(), 5u);
        EXPECT_EQ(pc::check_pin(conn_, ann_, pin), "");
    }
    EXPECT_EQ(pc::new_pin(conn_, ann_, 8).size(), 8u);
}

TEST_F(ClockPins, NewPinOfAnImpossibleLengthGivesUp) {
    // The lengths just outside 4 to 8: no candidate can satisfy the rules, so the search has to
    // end in an error instead of going on for ever.
    for (int length : {3, 9}) {
        try {
            pc::new_pin(conn_, ann_, length);
            ADD_FAILURE() << length;
        } catch (const pc::ClockError& e) {
            EXPECT_STREQ(e.what(), "Couldn't find a free PIN; try a longer one.");
        }
    }
}

TEST_F(ClockPins, SetPinSavesTrimmedRecordsWithoutThePinAndPublishes) {
    tw::vault::set_key(db_path_, tw::testing::TEST_DB_KEY);
    // The blanks around the PIN are dropped before it is stored, and the last argument ends up in
    // the history note.
    pc::set_pin(conn_, db_path_, ann_, "  0412 ", "owner");
    EXPECT_EQ(pin_of(ann_), "0412");
    auto row = conn_.query_one(
        "SELECT kind, entity, entity_id, employee_id, field, old_value, new_value, note "
        "FROM change_log ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("kind"), "time");
    EXPECT_EQ(row->text("entity"), "employee");
    EXPECT_EQ(row->integer("entity_id"), ann_);
    EXPECT_EQ(row->integer("employee_id"), ann_);
    EXPECT_EQ(row->text("field"), "clock_pin");
    EXPECT_EQ(row->text("note"), "Time clock PIN set by owner");
    EXPECT_EQ(row->text("old_value"), "");
    // The history never holds the PIN.
    for (const auto& r : conn_.query("SELECT * FROM change_log"))
        for (std::size_t i = 0; i < r.size(); ++i)
            EXPECT_EQ(db::value_text(r[i]).find("0412"), std::string::npos);
    const auto cfg = pc::config(db_path_);
    // Ann alone is published: Cy has a PIN too, but he is inactive and his company's clock is off.
    EXPECT_EQ(cfg["people"].size(), 1u);

    // Blanks alone mean removal here, although check_pin refuses the same text as too short.
    // Without a name the note has no "by" part.
    pc::set_pin(conn_, db_path_, ann_, "   ");
    EXPECT_EQ(pin_of(ann_), "");
    EXPECT_EQ(conn_.query_one("SELECT note FROM change_log ORDER BY id DESC LIMIT 1")->text("note"),
              "Time clock PIN removed");
    EXPECT_TRUE(pc::config(db_path_)["people"].empty());
}

// A refusal has to leave no trace in any of four places: the employee's row, the history, an open
// transaction and the published file.
TEST_F(ClockPins, RefusedPinChangesNothing) {
    const auto before = conn_.query_one("SELECT COUNT(*) AS n FROM change_log")->integer("n");
    try {
        pc::set_pin(conn_, db_path_, ann_, "4826");
        ADD_FAILURE();
    } catch (const pc::ClockError& e) {
        EXPECT_EQ(e.what(), TAKEN);
    }
    EXPECT_EQ(pin_of(ann_), "");
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM change_log")->integer("n"), before);
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_FALSE(std::filesystem::exists(pc::folder(db_path_) / "clock.json"));
}

// Two people saving one PIN at once, each on a connection of its own: exactly one gets it.
TEST_F(ClockPins, TwoSavesAtOnceNeverGiveOnePinToTwoPeople) {
    tw::vault::set_key(db_path_, tw::testing::TEST_DB_KEY);
    for (int round = 0; round < 10; ++round) {
        // A different five-digit PIN each round, from 52817 to 52880 in steps of 7; none is a run
        // or a repeated digit, so a refusal can only come from the other save.
        const std::string pin = std::to_string(52817 + round * 7);
        std::atomic<int> ready{0}, saved{0}, refused{0};
        auto save = [&](std::int64_t emp) {
            auto c = db::connect(db_path_, tw::testing::TEST_DB_KEY);
            ++ready;
            // Holds each thread until both have connected, so that connecting doesn't keep the two
            // saves apart.
            while (ready < 2) {
            }
            try {
                pc::set_pin(c, db_path_, emp, pin);
                ++saved;
            } catch (const pc::ClockError&) {
                // Only a ClockError counts as a refusal. An error of another kind, such as a
                // locked database, raises neither counter and the totals below would not add up.
                ++refused;
            }
        };
        tw::testing::TestThread a(save, ann_), b(save, bob_);
        a.join();
        b.join();
        EXPECT_EQ(saved.load(), 1) << pin;
        EXPECT_EQ(refused.load(), 1) << pin;
        EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM employees WHERE clock_pin = ?", {pin})
                      ->integer("n"),
                  1);
        // Takes the PIN back from whichever of the two won, so both start the next round equal.
        conn_.execute("UPDATE employees SET clock_pin = '' WHERE id IN (?, ?)", {ann_, bob_});
        conn_.commit();
    }
}

TEST_F(ClockPins, PinForNoEmployeeStillRecordsAndPublishes) {
    tw::vault::set_key(db_path_, tw::testing::TEST_DB_KEY);
    // No employee has the id 9999, yet the call must not throw: the history row carries the id as
    // given.
    pc::set_pin(conn_, db_path_, 9999, "5823");
    EXPECT_EQ(conn_.query_one("SELECT employee_id FROM change_log ORDER BY id DESC LIMIT 1")
                  ->integer("employee_id"),
              9999);
    EXPECT_TRUE(std::filesystem::exists(pc::folder(db_path_) / "clock.json"));
}

} // namespace

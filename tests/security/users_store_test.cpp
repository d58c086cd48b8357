// The people who sign in, on a real encrypted database with its key file: adding, changing,
// passwords, removal, the change history, a supervisor's scope and the two-person rule.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/vault.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"

namespace tw {
namespace {

// PW is the owner's password from the creation of the key file; PW2 is the one the fixture's add()
// gives to everybody else.
const std::string PW = "maple river copper lantern";
const std::string PW2 = "quiet harbor violet engine";

// Each test gets its own folder, key file and database, with the owner as the one user already
// there. Password slots live in the key file and user rows in the database, so the tests check
// both sides after a change.
class UsersStore : public ::testing::Test {
protected:
    // The order matters: the key file is created first, its key is registered for the path, and
    // only then is the database opened, since connect is given nothing but the path. The owner's
    // row needs the tables from init_db.
    void SetUp() override {
        dir_ = folder_.path();
        path_ = (dir_ / "payroll.db").string();
        dk_ = vault::create(path_, PW, true, false).dk;
        vault::set_key(path_, dk_);
        conn_ = db::connect(path_);
        db::init_db(conn_);
        users::ensure_owner(conn_);
    }
    // The connection is closed before the key is forgotten, and both happen before folder_ is
    // destroyed with the fixture.
    void TearDown() override {
        conn_.close();
        vault::forget(path_);
    }
    // Reuses a company that already has this name and returns the new employee's id, not the
    // company's.
    std::int64_t employee(const std::string& company, const std::string& first,
                          const std::string& last, const std::string& location = "") {
        auto c = conn_.query_one("SELECT id FROM companies WHERE name = ?", {company});
        std::int64_t cid;
        if (c) {
            cid = c->integer("id");
        } else {
            conn_.execute("INSERT INTO companies (name) VALUES (?)", {company});
            cid = conn_.last_insert_rowid();
        }
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, location) "
                      "VALUES (?, ?, ?, ?)",
                      {cid, first, last, location});
        // Read straight after its own insert, because the company's insert above went through the
        // same connection and set the same value.
        auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    // Adds on behalf of "owner" with PW2; a test that needs another password, key or actor calls
    // users::add itself.
    void add(const std::string& name, const std::string& display = "",
             const std::string& role = "payroll", const std::string& locations = "",
             std::optional<std::string> emp = std::nullopt) {
        users::add(conn_, path_, dk_, name, display, role, locations, PW2, "owner", emp);
    }
    // Gives the message of a refused call and an empty string for an accepted one, so comparing
    // with "" means "went through". Exceptions other than InputError are not caught and fail the
    // test.
    std::string refusal(const std::function<void()>& f) {
        try {
            f();
        } catch (const users::InputError& e) {
            return e.what();
        }
        return "";
    }
    // The argument is a LIKE pattern; ordering by id returns the rows as they were written, which
    // the tests rely on when they index them.
    db::Rows history(const std::string& field_like = "user_%") {
        return conn_.query("SELECT * FROM change_log WHERE field LIKE ? ORDER BY id", {field_like});
    }

    // Declared first and so destroyed last, after the connection to the database inside it.
    tw::testing::TempDir folder_{"tw-users-"};
    std::filesystem::path dir_;
    std::string path_, dk_;
    db::Connection conn_;
};

const char* NAME_MSG = "A user name is 2 to 30 lower-case letters, numbers, dots, dashes or "
                       "underscores, starting with a letter or number (for example ann or "
                       "j.smith).";

TEST_F(UsersStore, AddGivesASlotARowAndAHistoryRow) {
    // several() is given only the path, so it goes by the password slots in the key file and not
    // by the user rows.
    EXPECT_FALSE(users::several(path_));
    add(" Ann.Lee ", "  Ann   Lee ");
    // The lookup normalizes its argument as add does, so capitals find the stored lower-case name.
    auto ann = users::get(conn_, std::string("ANN.LEE"));
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->text("username"), "ann.lee");
    EXPECT_EQ(ann->text("display_name"), "Ann Lee");
    // The owner typed this password, so the person is held until they choose their own;
    // change_own_password clears the flag.
    EXPECT_EQ(ann->integer("needs_password"), 1);
    EXPECT_EQ(ann->integer("active"), 1);
    EXPECT_EQ(ann->text("created_by"), "owner");
    EXPECT_TRUE(ann->is_null("employee_id"));
    EXPECT_TRUE(users::several(path_));
    EXPECT_TRUE(vault::verify_password(path_, PW2, "ann.lee"));
    auto rows = history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("kind"), "settings");
    EXPECT_EQ(rows[0].text("entity"), "user");
    EXPECT_EQ(rows[0].text("field"), "user_added");
    EXPECT_EQ(rows[0].text("new_value"), "ann.lee");
    EXPECT_EQ(rows[0].text("note"), "Ann Lee (Payroll) added by owner");
    // A user belongs to no single company, so the history row names none.
    EXPECT_TRUE(rows[0].is_null("company_id"));

    // Without a display name the user name is stored in its place, so the column is not left
    // blank.
    add("bob");
    EXPECT_EQ(users::get(conn_, std::string("bob"))->text("display_name"), "bob");
}

// The program stops between an add's row and its password (a crash, a power cut): the person
// is listed without a password and the change history has the add; the same name added again
// takes the row over, and the password typed then signs in.
TEST_F(UsersStore, AnAddStoppedBeforeItsPasswordIsListedRecordedAndAddedAgain) {
    // Not derived from std::exception, so a handler for ordinary errors doesn't catch it and tidy
    // up as it would after a failed write.
    struct Stop {};
    users::testing::after_user_row = [] { throw Stop{}; };
    EXPECT_THROW(
        users::add(conn_, path_, dk_, std::string("ann"), "Ann Lee", "payroll", "", PW2, "owner"),
        Stop);
    // The hook is shared by the whole program, so it must be cleared before the next add, which
    // would throw as well.
    users::testing::after_user_row = nullptr;
    ASSERT_TRUE(users::get(conn_, std::string("ann")));
    EXPECT_FALSE(vault::verify_password(path_, PW2, "ann"));
    // Found by comparing the two stores: ann has a row but no slot.
    EXPECT_EQ(users::without_password(conn_, path_), (std::set<std::string>{"ann"}));
    auto rows = history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("field"), "user_added");
    EXPECT_EQ(rows[0].text("note"), "Ann Lee (Payroll) added by owner");

    // The second attempt uses another password, role and location, to show that the new values
    // replace those of the stopped one.
    const std::string again = "copper window silent meadow";
    EXPECT_EQ(refusal([&] {
                  users::add(conn_, path_, dk_, std::string("ann"), "Ann Lee", "supervisor",
                             "North", again, "owner");
              }),
              "");
    EXPECT_TRUE(vault::verify_password(path_, again, "ann"));
    EXPECT_TRUE(users::without_password(conn_, path_).empty());
    EXPECT_EQ(users::get(conn_, std::string("ann"))->text("role"), "supervisor");
    // The owner and ann: the row was taken over, not doubled. The history, by contrast, keeps one
    // row for each of the two attempts.
    EXPECT_EQ(users::all_users(conn_).size(), 2u);
    EXPECT_EQ(history().size(), 2u);
    // Now whole, the name is taken.
    EXPECT_EQ(refusal([&] {
                  // The same call as the one accepted above, now refused because ann has a slot; a
                  // row alone doesn't make a name taken.
                  users::add(conn_, path_, dk_, std::string("ann"), "", "payroll", "", PW2,
                             "owner");
              }),
              "There is already a user called ann.");

    // A stopped add mended by the owner's setting a password instead.
    users::testing::after_user_row = [] { throw Stop{}; };
    EXPECT_THROW(users::add(conn_, path_, dk_, std::string("bob"), "", "payroll", "", PW2, "owner"),
                 Stop);
    users::testing::after_user_row = nullptr;
    // set_password also works where there is no slot yet, writing the first one instead of
    // replacing it.
    users::set_password(conn_, path_, dk_, std::string("bob"), again, "owner");
    EXPECT_TRUE(vault::verify_password(path_, again, "bob"));
    EXPECT_TRUE(users::without_password(conn_, path_).empty());
}

TEST_F(UsersStore, AddRefusalsWriteNothing) {
    add("ann");
    // 62 characters as typed, 30 + 3 + 29, but 60 once the three blanks shrink to one. It is
    // accepted below, so the limit applies to the cleaned name.
    const std::string sixty = std::string(30, 'x') + "   " + std::string(29, 'y');
    // " ANN " shows that the name is normalized before the search for a duplicate, and ".x" with a
    // name that is too long shows that the messages are joined instead of stopping at the first.
    struct Case {
        std::string name, display, role, locations, password;
        std::string message;
    } cases[] = {
        {"a", "", "payroll", "", PW2, NAME_MSG},
        {std::string(31, 'a'), "", "payroll", "", PW2, NAME_MSG},
        {"owner", "", "payroll", "", PW2, "There is already a user called owner."},
        {" ANN ", "", "payroll", "", PW2, "There is already a user called ann."},
        {"carl", "", "owner", "", PW2,
         "Choose Payroll, Supervisor or Employee (there is one owner)."},
        {"carl", "", "boss", "", PW2,
         "Choose Payroll, Supervisor or Employee (there is one owner)."},
        {"carl", std::string(61, 'x'), "payroll", "", PW2, "Keep the name to 60 characters."},
        {"carl", "", "supervisor", std::string(301, 'n'), PW2, "Too many locations."},
        {".x", std::string(61, 'x'), "payroll", "", PW2,
         std::string(NAME_MSG) + " Keep the name to 60 characters."},
        {"carl", "", "payroll", "", "short",
         "Use at least 10 characters. A few random words, like the suggested password, are easy "
         "to type."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] {
                      users::add(conn_, path_, dk_, c.name, c.display, c.role, c.locations,
                                 c.password, "owner");
                  }),
                  c.message)
            << c.name;
    // Only the owner and the ann added at the start remain in the rows, the history and the key
    // file, so the checks must come before the first write to any of the three.
    EXPECT_EQ(users::all_users(conn_).size(), 2u);
    EXPECT_EQ(history().size(), 1u);
    EXPECT_EQ(vault::password_users(path_), (std::vector<std::string>{"owner", "ann"}));
    // The longest accepted values.
    add(std::string(30, 'z'), sixty, "supervisor", std::string(300, 'n'));
    EXPECT_EQ(users::get(conn_, std::string(30, 'z'))->text("display_name"),
              std::string(30, 'x') + " " + std::string(29, 'y'));
}

TEST_F(UsersStore, LocationsAreStoredOnlyForSupervisors) {
    add("sam", "", "supervisor", " North ,, South ,");
    // Locations given for another role are dropped without a refusal.
    add("pat", "", "payroll", "North");
    EXPECT_EQ(users::get(conn_, std::string("sam"))->text("locations"), "North, South");
    EXPECT_EQ(users::get(conn_, std::string("pat"))->text("locations"), "");
}

TEST_F(UsersStore, EmployeeLink) {
    auto dana = employee("North Shop", "Dana", "Reyes");
    const std::string choose = "Choose the employee this sign-in is for.";
    // No choice, an empty one, something that isn't a number and a number no employee has all get
    // the same message.
    for (std::optional<std::string> id :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("abc"), std::optional<std::string>("999")})
        EXPECT_EQ(refusal([&] { add("eve", "", "employee", "", id); }), choose);
    add("eve", "", "employee", "", std::to_string(dana));
    EXPECT_EQ(users::get(conn_, std::string("eve"))->integer("employee_id"), dana);
    // The leading blank is ignored when the id is read, so it can't get round the rule of one
    // sign-in per employee.
    EXPECT_EQ(refusal([&] { add("eve2", "", "employee", "", " " + std::to_string(dana)); }),
              "That employee already signs in as eve.");
    // Editing eve herself while keeping her employee, and with an empty choice, is accepted.
    users::update(conn_, std::string("eve"), "Eve", "employee", "", true, std::to_string(dana));
    // An empty choice keeps the link of someone who already has one, while add refuses it because
    // there is nothing to keep.
    users::update(conn_, std::string("eve"), "Eve", "employee", "", true, std::string(""));
    EXPECT_EQ(users::get(conn_, std::string("eve"))->integer("employee_id"), dana);
    // Another role clears the link.
    users::update(conn_, std::string("eve"), "Eve", "payroll", "", true, std::nullopt);
    EXPECT_TRUE(users::get(conn_, std::string("eve"))->is_null("employee_id"));
}

TEST_F(UsersStore, UpdateWritesOneHistoryRowPerChangedField) {
    add("sam", "Sam", "supervisor", "North");
    // The add has written a history row of its own, so the counts below are measured from here.
    const auto before = history().size();
    // A blank display name keeps the stored one, so nothing differs and nothing is recorded.
    users::update(conn_, std::string("sam"), "", "supervisor", "North", true);
    EXPECT_EQ(history().size(), before);
    users::update(conn_, std::string("SAM"), "  ", "supervisor", "North, South", true);
    auto rows = history();
    ASSERT_EQ(rows.size(), before + 1);
    EXPECT_EQ(rows.back().text("field"), "user_locations");
    EXPECT_EQ(rows.back().text("old_value"), "North");
    EXPECT_EQ(rows.back().text("new_value"), "North, South");
    EXPECT_EQ(rows.back().text("note"), "User sam");
    EXPECT_EQ(users::get(conn_, std::string("sam"))->text("display_name"), "Sam");

    users::update(conn_, std::string("sam"), "Sam Hill", "payroll", "", false);
    rows = history();
    // One row from the update before plus four from this one, in a fixed order: display name,
    // role, locations, active.
    ASSERT_EQ(rows.size(), before + 5);
    EXPECT_EQ(rows[before + 1].text("field"), "user_display_name");
    EXPECT_EQ(rows[before + 2].text("field"), "user_role");
    EXPECT_EQ(rows[before + 3].text("field"), "user_locations");
    EXPECT_EQ(rows[before + 3].text("new_value"), "");
    EXPECT_EQ(rows[before + 4].text("field"), "user_active");
    EXPECT_EQ(rows[before + 4].text("old_value"), "1");
    EXPECT_EQ(rows[before + 4].text("new_value"), "0");

    EXPECT_EQ(
        refusal([&] { users::update(conn_, std::string("nobody"), "", "payroll", "", true); }),
        "No such user.");
}

TEST_F(UsersStore, TheOwnerStaysOwnerAndActive) {
    // An empty name stands for the owner. The role and the switch-off are ignored without a
    // refusal, and only the display name is taken over.
    users::update(conn_, std::string(""), "Boss", "payroll", "", false);
    auto owner = users::get(conn_, std::nullopt);
    EXPECT_EQ(owner->text("role"), "owner");
    EXPECT_EQ(owner->integer("active"), 1);
    EXPECT_EQ(owner->text("display_name"), "Boss");
    EXPECT_EQ(
        conn_.query("SELECT * FROM change_log WHERE field IN ('user_role', 'user_active')").size(),
        0u);
    EXPECT_EQ(refusal([&] { users::remove(conn_, path_, std::string("owner"), "owner"); }),
              "The owner can't be removed.");
    // A name that doesn't exist gets the same refusal as the owner.
    EXPECT_EQ(refusal([&] { users::remove(conn_, path_, std::string("ghost"), "owner"); }),
              "The owner can't be removed.");
    // set_password asks for no current password; the owner's change has to go through
    // change_own_password, which does.
    EXPECT_EQ(
        refusal([&] { users::set_password(conn_, path_, dk_, std::string(""), PW2, "owner"); }),
        "Change the owner's password under Password & security.");
}

TEST_F(UsersStore, PasswordsAndRemoval) {
    add("ann");
    users::change_own_password(conn_, path_, std::string(" Ann "), PW2, std::string(PW + "!"));
    EXPECT_EQ(users::get(conn_, std::string("ann"))->integer("needs_password"), 0);
    EXPECT_TRUE(vault::verify_password(path_, PW + "!", "ann"));
    // This arrives as vault::WrongPassword and not as InputError, so the refusal helper would let
    // it through.
    EXPECT_THROW(users::change_own_password(conn_, path_, std::string("ann"), "wrong one here",
                                            std::string(PW2)),
                 vault::WrongPassword);

    users::set_password(conn_, path_, dk_, std::string("ann"), PW2, "owner");
    // The password again comes from someone else, so the hold returns.
    EXPECT_EQ(users::get(conn_, std::string("ann"))->integer("needs_password"), 1);
    EXPECT_TRUE(vault::verify_password(path_, PW2, "ann"));
    // Only the first 12 characters, "Use at least", are compared; the whole message is checked
    // with the refusals of add.
    EXPECT_EQ(refusal([&] {
                  users::set_password(conn_, path_, dk_, std::string("ann"), std::string("x"),
                                      "owner");
              }).substr(0, 12),
              "Use at least");

    // Removal has to clear both stores: the row, and the slot that would otherwise still open with
    // PW2.
    users::remove(conn_, path_, std::string("ann"), "owner");
    EXPECT_FALSE(users::get(conn_, std::string("ann")));
    EXPECT_FALSE(vault::verify_password(path_, PW2, "ann"));
    EXPECT_FALSE(users::several(path_));
    auto rows = history();
    std::vector<std::string> fields;
    for (auto& r : rows)
        fields.push_back(r.text("field"));
    // Four rows for four successful steps; the wrong current password and the one that was too
    // short left no trace.
    EXPECT_EQ(fields, (std::vector<std::string>{"user_added", "user_password_changed",
                                                "user_password_set", "user_removed"}));
    EXPECT_EQ(rows[1].text("note"), "ann changed their own password");
    EXPECT_EQ(rows[2].text("note"), "New password set for ann by owner");
    EXPECT_EQ(rows[3].text("old_value"), "ann");
    EXPECT_EQ(rows[3].text("note"), "ann can no longer sign in (removed by owner)");
}

TEST_F(UsersStore, OrderSignInStampAndAfterNewRecovery) {
    // This deletes the owner's row as well, yet the list below begins with owner, so the users
    // functions have to put it back.
    conn_.execute("DELETE FROM app_users");
    conn_.commit();
    add("zoe");
    add("amy");
    add("bob", "Bob Lee");
    users::update(conn_, std::string("amy"), "", "payroll", "", false);
    std::vector<std::string> names;
    for (auto& u : users::all_users(conn_))
        names.push_back(u.text("username"));
    // The owner comes first and switched-off people last: by name amy would stand before bob.
    EXPECT_EQ(names, (std::vector<std::string>{"owner", "bob", "zoe", "amy"}));

    {
        // Signed in on a computer set to UTC, read on the company's clock: the same moment.
        const tw::clock::testing::Scope at{"2027-01-02T09:05:00Z"};
        const local_time::ZoneScope computer("Etc/UTC");
        users::signed_in(conn_, std::string(""));
        const std::string stamp = users::get(conn_, std::string("owner"))->text("last_sign_in");
        EXPECT_EQ(stamp, "2027-01-02T09:05:00+00:00");
        // The stamp is stored in UTC with its offset, so it doesn't depend on the computer's zone:
        // 09:05 UTC less five hours reads 4:05 AM in Detroit.
        const local_time::ZoneScope company("America/Detroit");
        EXPECT_EQ(local_time::shown_local_stamp(stamp), "01/02/2027 4:05 AM EST");
    }
    EXPECT_EQ(users::active_role(conn_, ""), "owner");
    // No value instead of the stored "payroll", so a switched-off person has no role to act with.
    EXPECT_FALSE(users::active_role(conn_, "amy"));

    // A switched-off person with a slot still counts as "several".
    EXPECT_TRUE(users::several(path_));
    // Slots of zoe and bob gone (as after a new data key); amy keeps hers.
    vault::remove_user_password(path_, "zoe");
    vault::remove_user_password(path_, "bob");
    // Clears every flag first, so one that is set afterwards can only come from
    // after_new_recovery.
    conn_.execute("UPDATE app_users SET needs_password = 0");
    conn_.commit();
    // Returns the labels of those who have a row but no slot and puts them on hold. Amy is left
    // alone, because her slot is still there although she is switched off.
    EXPECT_EQ(users::after_new_recovery(conn_, path_),
              (std::vector<std::string>{"Bob Lee", "zoe"}));
    EXPECT_EQ(users::get(conn_, std::string("bob"))->integer("needs_password"), 1);
    EXPECT_EQ(users::get(conn_, std::string("amy"))->integer("needs_password"), 0);
    EXPECT_EQ(users::get(conn_, std::string("owner"))->integer("needs_password"), 0);
}

// While a new person's slot is being written (the moment a stop would freeze), their row is
// already in: a stop leaves someone who can't sign in, never a password for nobody.
TEST_F(UsersStore, AddWritesTheSlotLast) {
    // Declared outside the block so that the join comes after the lock is released; joining inside
    // would wait for a thread that is itself waiting for the lock.
    tw::testing::TestThread adding;
    bool row_before_slot = false;
    {
        std::lock_guard hold(vault::keyfile_lock()); // the slot write waits here
        adding = tw::testing::TestThread([&] { add("ann"); });
        // A connection of its own, because the other thread is using conn_. It sees only committed
        // data, so finding the row here proves that it was committed before the slot.
        auto other = db::connect(path_);
        // Looks every 10 ms for up to 200 rounds, about two seconds, and stops as soon as the row
        // appears.
        for (int i = 0; i < 200 && !row_before_slot; ++i) {
            row_before_slot = users::get(other, std::string("ann")).has_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Asked while the lock is still held; once it is released the slot may be written at any
        // moment.
        EXPECT_FALSE(vault::verify_password(path_, PW2, "ann"));
    }
    adding.join();
    EXPECT_TRUE(row_before_slot);
    EXPECT_TRUE(vault::verify_password(path_, PW2, "ann"));
    ASSERT_EQ(history().size(), 1u);

    // A slot that can't be written takes the row out again, and the history, written with the
    // row, says so.
    EXPECT_EQ(refusal([&] {
                  // This key is not the one the file was made with, so the slot write fails after
                  // the row has gone in.
                  users::add(conn_, path_, std::string(32, 'x'), "bob", "", "payroll", "", PW2,
                             "owner");
              }),
              "The key file doesn't match the data that is open; sign out and in again first.");
    EXPECT_FALSE(users::get(conn_, std::string("bob")));
    const auto rows = history();
    // One row for ann and two for bob: taking him off again adds an entry and leaves the earlier
    // one standing.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].text("note"), "bob (Payroll) added by owner");
    EXPECT_EQ(rows[2].text("field"), "user_removed");
    EXPECT_EQ(rows[2].text("note"), "bob was taken off again: their password couldn't be saved");
}

// The states a stop while adding or removing leaves: a slot without a row is taken out (and
// recorded), a row without a slot stays for the owner to give a password.
TEST_F(UsersStore, SlotsWithoutAUserAreTakenOut) {
    add("ann");
    // Writes the slot directly, past users::add, to reach a state that a finished add doesn't
    // leave.
    vault::set_user_password(path_, dk_, "ghost", PW2); // added: slot written, row never
    conn_.execute("INSERT INTO app_users (username, role, needs_password) VALUES "
                  "('carl', 'payroll', 1)"); // added under the old order: row, slot never
    conn_.commit();
    vault::set_user_password(path_, dk_, "dora", PW2); // removed: row deleted, slot left
    // The names come back sorted, dora before ghost, although ghost's slot was written first; the
    // history rows below follow the same order.
    EXPECT_EQ(users::remove_orphan_slots(conn_, path_),
              (std::vector<std::string>{"dora", "ghost"}));
    EXPECT_EQ(vault::password_users(path_), (std::vector<std::string>{"owner", "ann"}));
    EXPECT_FALSE(vault::verify_password(path_, PW2, "ghost"));
    EXPECT_TRUE(vault::verify_password(path_, PW2, "ann"));
    // The cleaning works in one direction only: carl, a row without a slot, is kept.
    EXPECT_TRUE(users::get(conn_, std::string("carl")));
    auto rows = history("user_slot_removed");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text("old_value"), "dora");
    EXPECT_EQ(rows[1].text("old_value"), "ghost");
    EXPECT_EQ(rows[1].text("note"), "The key file still held a password for ghost, who is not a "
                                    "user any more; it was taken out");
    // A second run finds nothing and records nothing, so repeating it adds no noise to the
    // history.
    EXPECT_TRUE(users::remove_orphan_slots(conn_, path_).empty());
    EXPECT_EQ(history("user_slot_removed").size(), 2u);
}

TEST_F(UsersStore, TwoPersonRule) {
    // Set directly in the table so that the message has a known label for the owner.
    conn_.execute("UPDATE app_users SET display_name = 'Owner' WHERE username = 'owner'");
    conn_.commit();
    add("ann");
    add("bob", "Bob Lee");
    // Sue is missing from the message below: a supervisor can't finalize, so she is no help as the
    // second person.
    add("sue", "", "supervisor");
    const std::string refused = "Two-person rule: you calculated this payroll, so someone else "
                                "(Owner, Bob Lee) checks it and finalizes it.";
    // Only the exact text "1" turns the rule on; "yes" and "1 " leave it off, and then the
    // preparer may finalize too.
    for (const char* setting : {"0", "", "yes", "1 "}) {
        db::set_setting(conn_, "two_person_finalize", std::string(setting));
        EXPECT_FALSE(users::two_person(conn_)) << setting;
        EXPECT_EQ(users::finalize_refusal(conn_, "ann", std::string("ann")), "");
    }
    db::set_setting(conn_, "two_person_finalize", std::string("1"));
    EXPECT_TRUE(users::two_person(conn_));
    EXPECT_EQ(users::finalize_refusal(conn_, "ann", std::string("ann")), refused);
    // The two names are compared after normalizing, so capitals and blanks don't make the preparer
    // someone else.
    EXPECT_EQ(users::finalize_refusal(conn_, "ann", std::string(" ANN ")), refused);
    EXPECT_EQ(users::finalize_refusal(conn_, "ann", std::string("bob")), "");
    EXPECT_EQ(users::finalize_refusal(conn_, "ann", std::string("owner")), "");
    // The second argument is who prepared the payroll and the third who wants to finalize it; with
    // no preparer on record there is nobody to compare with.
    EXPECT_EQ(users::finalize_refusal(conn_, "", std::string("ann")), "");
    // A preparer of blanks only names nobody, not the owner.
    EXPECT_EQ(users::finalize_refusal(conn_, "owner", std::string("")),
              "Two-person rule: you calculated this payroll, so someone else (ann, Bob Lee) "
              "checks it and finalizes it.");
    for (const char* blank : {" ", "  \t "})
        for (const char* me : {"", "owner", "ann"})
            EXPECT_EQ(users::finalize_refusal(conn_, blank, std::string(me)), "")
                << '"' << blank << "\" " << me;
    // Nobody else who may finalize: the owner alone is never blocked.
    users::update(conn_, std::string("ann"), "", "supervisor", "", true);
    // Now ann has a role that can't finalize and bob is switched off, which leaves the owner as
    // the only one who can.
    users::update(conn_, std::string("bob"), "", "payroll", "", false);
    EXPECT_EQ(users::finalize_refusal(conn_, "owner", std::string("")), "");
}

TEST_F(UsersStore, ScopeWithNobodySignedInIsClosed) {
    auto id = employee("North Shop", "Dana", "Reyes", "East");
    // An empty list means no location at all, whereas the missing value the owner gets below means
    // no limit. Mixing the two up would open everything to nobody in particular.
    EXPECT_EQ(users::scope_locations(conn_, std::nullopt), std::vector<std::string>{});
    EXPECT_FALSE(users::in_scope(conn_, std::nullopt, db::Row{}));
    EXPECT_THROW(users::check_scope(conn_, std::nullopt, 1, id), users::InputError);
    // The owner (no name, no role) is not limited.
    const users::SignedIn owner;
    EXPECT_FALSE(users::scope_locations(conn_, owner));
    EXPECT_NO_THROW(users::check_scope(conn_, owner, 1, id));
    // No such company or employee was created here: for the owner the check passes without the
    // record having to exist.
    EXPECT_NO_THROW(users::check_scope(conn_, owner, 99, 12345));
}

} // namespace
} // namespace tw

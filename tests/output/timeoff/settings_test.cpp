// The company's time-off settings: what a posted form stores, and the three refusals that store
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "output/timeoff/settings.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"

namespace tw::timeoff {
namespace {

const std::string REFUSED_ADDRESS =
    "The email address for Who's off doesn't look right (it should be like office@example.com).";
const std::string NO_DAY = "Tick at least one day that counts for time off.";
const std::string NO_ADDRESS = "Type the email address for Who's off, or untick its emails.";

// The seven columns the settings write, as text.
struct Stored {
    // Day numbers joined with commas, counted from 0 for Monday to 6 for Sunday, so "5,6" is the
    // weekend.
    std::string weekdays;
    int over_balance, auto_apply, email_employee;
    std::string address;
    int weekly, on_request;
    // Compares all seven members, so one EXPECT_EQ also catches a column that a save changed by
    // mistake.
    bool operator==(const Stored&) const = default;
};

// GoogleTest uses this to print both sides when a comparison fails. The flags are written next to
// each other, so 1, 0, 1 shows as "101".
std::ostream& operator<<(std::ostream& os, const Stored& s) {
    return os << "{" << s.weekdays << ", " << s.over_balance << s.auto_apply << s.email_employee
              << ", '" << s.address << "', " << s.weekly << s.on_request << "}";
}

class TimeOffSettings : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // The values are matched to the members by position, so the order here must follow the order
    // in Stored. Two swapped flags would still compile.
    Stored stored() {
        const auto r = *conn_.query_one("SELECT * FROM companies WHERE id=?", {company_});
        return {r.text("tor_weekdays"),
                int(r.integer("tor_allow_over_balance")),
                int(r.integer("tor_auto_apply")),
                int(r.integer("tor_email_employee")),
                r.text("whosoff_email"),
                int(r.integer("whosoff_weekly")),
                int(r.integer("whosoff_on_request"))};
    }
};

// Monday to Friday with every flag ticked and a Who's off address.
Form usual(const std::string& address = "office@acme.example") {
    // A ticked box is a field with a value and an unticked one is no field at all, as browsers
    // post forms. Days 0 to 4 are Monday to Friday.
    Form f;
    for (int d = 0; d < 5; ++d)
        f.emplace_back("tor_day_" + std::to_string(d), "1");
    for (const char* name : {"tor_allow_over_balance", "tor_auto_apply", "tor_email_employee",
                             "whosoff_weekly", "whosoff_on_request"})
        f.emplace_back(name, "1");
    f.emplace_back("whosoff_email", address);
    return f;
}

// Works on its own copy of the form and removes every field with one of the names. A name the form
// doesn't have is ignored.
Form without(Form f, const std::vector<std::string>& names) {
    std::erase_if(f, [&](const auto& field) {
        return std::find(names.begin(), names.end(), field.first) != names.end();
    });
    return f;
}

// Adds fields at the end and replaces none. To change a value, take the old field out with
// without() first, or the form holds the name twice.
Form with(Form f, const Form& more) {
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

const std::vector<std::string> WEEKDAY_FIELDS = {"tor_day_0", "tor_day_1", "tor_day_2", "tor_day_3",
                                                 "tor_day_4"};
const std::vector<std::string> WHOSOFF_FLAGS = {"whosoff_weekly", "whosoff_on_request"};

TEST_F(TimeOffSettings, WhatAPostedFormStores) {
    // "ann@example." has 12 characters, and 188 more make 200. The case with five further letters
    // expects exactly this text back, so the cut falls at 200.
    const std::string domain_200 = "ann@example." + std::string(188, 'c'); // 200 characters
    struct Case {
        const char* what;
        Form form;
        Stored want;
    };
    // Saturday and Sunday are posted as 6 before 5 but stored as "5,6": the stored order follows
    // the week, not the form.
    const std::vector<Case> cases = {
        {"the usual week, every flag",
         usual(),
         {"0,1,2,3,4", 1, 1, 1, "office@acme.example", 1, 1}},
        {"Saturday and Sunday only",
         with(without(usual(), WEEKDAY_FIELDS), {{"tor_day_6", "on"}, {"tor_day_5", "on"}}),
         {"5,6", 1, 1, 1, "office@acme.example", 1, 1}},
        {"every day",
         with(usual(), {{"tor_day_6", "1"}, {"tor_day_5", "1"}}),
         {"0,1,2,3,4,5,6", 1, 1, 1, "office@acme.example", 1, 1}},
        {"an empty value is not ticked",
         with(without(usual(), {"tor_auto_apply"}), {{"tor_auto_apply", ""}, {"tor_day_6", ""}}),
         {"0,1,2,3,4", 1, 0, 1, "office@acme.example", 1, 1}},
        {"the address less its blanks",
         usual(" \t office@acme.example \n"),
         {"0,1,2,3,4", 1, 1, 1, "office@acme.example", 1, 1}},
        {"too long, cut to one that still reads",
         usual(domain_200 + "ccccc"),
         {"0,1,2,3,4", 1, 1, 1, domain_200, 1, 1}},
        {"no address and no Who's off e-mail",
         without(usual(""), WHOSOFF_FLAGS),
         {"0,1,2,3,4", 1, 1, 1, "", 0, 0}},
        {"no address field at all",
         without(usual(), {"whosoff_email", "whosoff_weekly", "whosoff_on_request"}),
         {"0,1,2,3,4", 1, 1, 1, "", 0, 0}},
        {"every flag unticked",
         without(usual(), {"tor_allow_over_balance", "tor_auto_apply", "tor_email_employee",
                           "whosoff_weekly", "whosoff_on_request"}),
         {"0,1,2,3,4", 0, 0, 0, "office@acme.example", 0, 0}},
    };
    // All cases save to the same company, so each one also has to overwrite what the case before
    // it left, including flags that go from 1 back to 0.
    for (const auto& c : cases) {
        EXPECT_EQ(save_settings(conn_, company_, c.form), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(stored(), c.want) << c.what;
        EXPECT_FALSE(conn_.in_transaction()) << c.what << ": committed";
    }
}

TEST_F(TimeOffSettings, RefusalsInTheirOrderStoreNothing) {
    // Stored first: values that none of the refused forms below would write.
    ASSERT_TRUE(
        save_settings(conn_, company_, {{"tor_day_5", "1"}, {"whosoff_email", "old@acme.example"}})
            .empty());
    // Every flag is 0 here, while the refused forms tick several, so even a partial write would
    // show as a difference.
    const Stored before = stored();
    ASSERT_EQ(before, (Stored{"5", 0, 0, 0, "old@acme.example", 0, 0}));
    struct Case {
        const char* what;
        Form form;
        std::string message;
    };
    // The first form has no day and a bad address, yet expects only the message about days, which
    // fixes the order. In the overlong case "ann@" with 250 letters is cut to 200 characters,
    // which drops the ".com" and leaves no dot after the at sign.
    const std::vector<Case> cases = {
        {"no day ticked", without(usual("not an address"), WEEKDAY_FIELDS), NO_DAY},
        {"no day, only empty values",
         with(without(usual(), WEEKDAY_FIELDS), {{"tor_day_0", ""}, {"tor_day_3", ""}}), NO_DAY},
        {"a blank inside the address", usual("office @acme.example"), REFUSED_ADDRESS},
        {"no dot after the at sign", usual("office@acme"), REFUSED_ADDRESS},
        {"two at signs", usual("office@acme@example.com"), REFUSED_ADDRESS},
        {"a bad address with neither e-mail ticked",
         without(usual("office.acme.example"), WHOSOFF_FLAGS), REFUSED_ADDRESS},
        {"too long, cut where no dot is left", usual("ann@" + std::string(250, 'x') + ".com"),
         REFUSED_ADDRESS},
        {"weekly without an address", without(usual("   "), {"whosoff_on_request"}), NO_ADDRESS},
        {"each request without an address", without(usual(""), {"whosoff_weekly"}), NO_ADDRESS},
    };
    for (const auto& c : cases) {
        // The list holds exactly one message, so the checks end at the first refusal instead of
        // collecting all of them.
        EXPECT_EQ(save_settings(conn_, company_, c.form), std::vector<std::string>{c.message})
            << c.what;
        EXPECT_EQ(stored(), before) << c.what;
        EXPECT_FALSE(conn_.in_transaction()) << c.what;
    }
}

// Two saves of one company at once: each history row's old address is the one the save
// replaced, so the rows read one after another from the first address to the last.
TEST_F(TimeOffSettings, TwoSavesAtOnceRecordTheValuesEachReplaced) {
    // Each round uses an address of its own, such as a0 or b29, so every save is a real change and
    // must leave one history row: 2 x 30 = 60.
    constexpr int ROUNDS = 30;
    auto saver = [&](const std::string& who) {
        // Each thread opens its own connection, so the two savers meet in the database as separate
        // visits would.
        auto c = db::connect(db_path_, testing::TEST_DB_KEY);
        for (int i = 0; i < ROUNDS; ++i)
            save_settings(c, company_, usual(who + std::to_string(i) + "@acme.example"));
    };
    tw::testing::TestThread a(saver, "a"), b(saver, "b");
    a.join();
    b.join();
    // A new company has no address, so the first row's old value must be empty.
    std::string last;
    int rows = 0;
    for (const auto& r : conn_.query("SELECT old_value, new_value FROM change_log WHERE kind = "
                                     "'settings' AND field = 'whosoff_email' ORDER BY id")) {
        // If a save read the old address before the other one committed and wrote after it, its
        // row would name an address that was already replaced, and the chain would break here.
        EXPECT_EQ(r.text("old_value"), last);
        last = r.text("new_value");
        ++rows;
    }
    EXPECT_EQ(rows, 2 * ROUNDS);
    EXPECT_EQ(last, stored().address);
}

TEST_F(TimeOffSettings, ASaveRecordsEachChangedColumnAndAFailingHistoryNeverStopsIt) {
    ASSERT_TRUE(save_settings(conn_, company_, usual()).empty());
    std::vector<std::string> fields;
    for (const auto& r : conn_.query("SELECT field FROM change_log WHERE kind = 'settings' AND "
                                     "entity = 'company' AND entity_id = ? ORDER BY id",
                                     {company_}))
        fields.push_back(r.text("field"));
    // A new company has Monday to Friday, time off added and decisions e-mailed already.
    EXPECT_EQ(fields, (std::vector<std::string>{"tor_allow_over_balance", "whosoff_email",
                                                "whosoff_weekly", "whosoff_on_request"}));
    // The temporary trigger makes every insert into the history fail on this connection.
    // RAISE(ABORT) undoes only the failing statement, so the rest of the save can still be
    // committed.
    conn_.execute("CREATE TEMP TRIGGER no_history BEFORE INSERT ON change_log "
                  "BEGIN SELECT RAISE(ABORT, 'the history is full'); END");
    // The address differs from the stored one, so there is a change to record and the trigger does
    // fire.
    ASSERT_TRUE(save_settings(conn_, company_, usual("front@acme.example")).empty());
    EXPECT_EQ(stored().address, "front@acme.example");
}

} // namespace
} // namespace tw::timeoff

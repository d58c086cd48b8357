/*
 * Drives the matching of time-clock rows to employees against an encrypted test database. The
 * fixture inserts a company and its employees and stores an alias setting as JSON, employee_index
 * turns those into lookup tables, and match_employee is then asked about single rows. The rows pin
 * down the order of the search: exact ID key, loose ID key, remembered alias, then name, with no
 * match wherever two employees fit equally well. The later tests write aliases through
 * remember_alias and rebuild the index after each change, since an index already built does not
 * follow the database. The last two cover the caller's transaction and two connections writing at
 * once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "store/db.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/timeclock/match.hpp"

namespace tc = tw::timeclock;

namespace {

struct Emp {
    std::int64_t id;
    const char* first;
    const char* last;
    const char* clock;
    const char* number;
    // Inactive employees stay matchable: in the worked company number 13 has 0 here and is still
    // found by clock ID 77.
    int active = 1;
};

class Matching : public tw::testing::EncryptedDb {
protected:
    std::int64_t company() {
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        conn_.commit();
        // Rows inserted with this ID depend on no other insert running on the connection between
        // the INSERT above and this call.
        return conn_.last_insert_rowid();
    }
    // Takes the employee's ID from the caller rather than from the database, so the expected
    // matches can be written as plain numbers. A missing clock ID or number is stored as an empty
    // string, not as NULL.
    void add(std::int64_t co, const Emp& e) {
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name, timeclock_id, "
                      "employee_number, active) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {e.id, co, e.first, e.last, e.clock, e.number, std::int64_t(e.active)});
        conn_.commit();
    }
    // Replaces the whole alias setting with raw text, going round remember_alias, so tests can
    // plant malformed JSON or IDs of employees who don't exist.
    void aliases(std::int64_t co, const std::string& json) {
        tw::db::set_setting(conn_, tc::alias_setting(co), json);
    }
    // The worked company: two Ben Harpers, IDs with and without zeros, a two-word first name.
    std::int64_t worked() {
        auto co = company();
        for (const Emp& e :
             {Emp{11, "Nora", "Quill", "0042", "E-7"}, Emp{12, "Ben", "Harper", "", "0015"},
              Emp{13, "Ben", "Harper", "77", "", 0}, Emp{14, "Ann Marie", "Novak", "", ""},
              Emp{15, "Lee", "Okafor", "", ""}, Emp{16, "Pat", "Dunn", "A-12", ""}})
            add(co, e);
        aliases(co, R"({"bharper515": 12})");
        return co;
    }
};

struct Row {
    const char* id;
    const char* name;
    const char* first;
    const char* last;
    const char* format;
    // An empty optional means the row must stay unmatched, which is a result in its own right and
    // not an error.
    std::optional<std::int64_t> want;
};

void check_rows(const tc::EmployeeIndex& idx, const std::vector<Row>& rows) {
    // The failure text spells out the row's cells, because the line number of the expectation is
    // the same for each of them.
    for (const Row& r : rows)
        EXPECT_EQ(tc::match_employee(idx, r.id, r.name, r.first, r.last, r.format), r.want)
            << "id '" << r.id << "' name '" << r.name << "' first '" << r.first << "' last '"
            << r.last << "' " << r.format;
}

} // namespace

TEST(MatchingKeys, NormalisedTextKeepsAsciiLettersAndDigitsAfterUnicodeLowerCase) {
    // Punctuation and spaces vanish altogether, so A-12 and "a 12" meet in the same key a12, while
    // leading zeros stay and keep 0042 apart from 42.
    for (auto [in, want] : {std::pair{"Ann-Marie O'Neil", "annmarieoneil"},
                            {"A-12", "a12"},
                            {"a 12", "a12"},
                            {"0042", "0042"},
                            {"Jos\xC3\xA9", "jos"},    // é drops out
                            {"\xC4\xB0lker", "ilker"}, // dotted capital I lower-cases to i
                            {"\xE2\x84\xAAim", "kim"}, // the Kelvin sign lower-cases to k
                            {"\xE2\x84\xAB", ""},      // the Angstrom sign gives å: nothing
                            {"", ""}})
        EXPECT_EQ(tc::norm(in), want) << in;
    // The loose key does the opposite of norm: it trims the ends and strips leading zeros but
    // keeps inner spaces, punctuation and non-ASCII letters. An ID of zeros alone keeps one zero.
    // The ~ in front stops a loose key from being taken for an exact one in the same map. The last
    // literals are split because a hex escape would otherwise swallow the digit 7.
    for (auto [in, want] : {std::pair{"0042", "~42"},
                            {"000", "~0"},
                            {"A-12", "~a-12"},
                            {" 00a 1 ", "~a 1"},
                            {"\xC3\x89"
                             "7",
                             "~\xC3\xA9"
                             "7"}})
        EXPECT_EQ(tc::loose_key(in), want) << in;
}

TEST_F(Matching, TheWorkedCompanysRowsGoToTheirEmployees) {
    auto idx = tc::employee_index(conn_, worked());
    for (const char* key :
         {"0042", "~42", "77", "~77", "a12", "~a-12", "e7", "~e-7", "0015", "~15"})
        EXPECT_TRUE(idx.by_id.count(key)) << key;
    // Five IDs (0042, E-7, 77, 0015 and A-12) give an exact and a loose key each, which makes ten.
    // Blank IDs add no key; otherwise the employees without one would share it.
    EXPECT_EQ(idx.by_id.size(), 10u);
    EXPECT_TRUE(idx.shared_ids.empty());
    // 42 has no exact key but its loose key ~42 leads to 11. "42." fails both ways, as its loose
    // key keeps the full stop, and e-007 fails because only zeros at the very front are stripped.
    // 77 goes to 13 although the row names Nora Quill: a found ID outranks the name. For 515 with
    // B. Harper, name and ID join into bharper515, the alias for 12. Ben Harper alone fits both 12
    // and 13, so it matches neither.
    check_rows(idx, {
                        {"0042", "", "", "", "auto", 11},
                        {"42", "", "", "", "auto", 11},
                        {"00042", "", "", "", "auto", 11},
                        {"42.", "", "", "", "auto", std::nullopt},
                        {"A 12", "", "", "", "auto", 16},
                        {"15", "", "", "", "auto", 12},
                        {"E7", "", "", "", "auto", 11},
                        {"e-007", "", "", "", "auto", std::nullopt},
                        {"77", "Nora Quill", "", "", "auto", 13},
                        {"999", "Lee Okafor", "", "", "auto", 15},
                        {"515", "B. Harper", "", "", "auto", 12},
                        {"", "Quill, Nora", "", "", "auto", 11},
                        {"", "Quill, Nora", "", "", "first_last", 11},
                        {"", "Novak, Ann Marie", "", "", "auto", 14},
                        {"", "Novak Ann Marie", "", "", "last_first", 14},
                        {"", "Ann M. Novak", "", "", "auto", std::nullopt},
                        {"", "Ben Harper", "", "", "auto", std::nullopt},
                        {"", "", "Okafor", "Lee", "auto", 15},
                        // A name in white space of other kinds, and a format outside the list
                        // keeps only the cells' key and the whole name.
                        {"", "\xC2\xA0Lee\xE2\x80\xAFOkafor ", "", "", "auto", 15},
                        {"", "Okafor Lee", "", "", "other", 15},
                        {"", "Pat Q. Dunn", "", "", "other", std::nullopt},
                    });
}

TEST_F(Matching, RowLabelsShowTheEmployeeAsTheFileWroteIt) {
    // The name cell wins over the separate first and last cells and is trimmed. The ID goes in
    // brackets after a name and stands bare when there is none.
    for (auto [id, name, first, last, want] :
         {std::tuple{"0042", "Nora Quill", "", "", "Nora Quill (0042)"},
          {"", "", "Lee", "Okafor", "Lee Okafor"},
          {"", "", "Lee", "", "Lee"},
          {"7", "", "", "", "7"},
          {"", "  Pat Dunn ", "Ignored", "", "Pat Dunn"},
          {"", "", "", "", ""}})
        EXPECT_EQ(tc::raw_employee_label(id, name, first, last), want);
}

TEST_F(Matching, AnExactKeyTwoEmployeesShareMatchesNeither) {
    auto co = company();
    add(co, {1, "Pat", "Dunn", "12-3", ""});
    add(co, {2, "Lee", "Okafor", "123", ""});
    add(co, {3, "Nora", "Quill", "0042", ""});
    add(co, {4, "Ben", "Harper", "", "E-7"});
    add(co, {5, "Ann", "Novak", "", "E7"});
    add(co, {6, "Kim", "Reyes", "88", ""});
    add(co, {7, "Sam", "Reyes", "88", ""});
    auto idx = tc::employee_index(conn_, co);
    // 12-3 and 123 both normalise to 123, so the key leaves by_id instead of going to whichever
    // employee was read first.
    EXPECT_FALSE(idx.by_id.count("123"));
    EXPECT_FALSE(idx.by_id.count("e7"));
    EXPECT_FALSE(idx.by_id.count("88"));
    // 12-3 has a loose key of its own, ~12-3, that fits employee 1 alone, yet the search must stop
    // at the shared exact key. With 123, the name may only choose between 1 and 2, which is why
    // Nora Quill gets nothing there but is found under 555.
    check_rows(idx, {
                        // Neither reading order decides a shared key, nor does the loose key
                        // behind it.
                        {"123", "", "", "", "auto", std::nullopt},
                        {"12-3", "", "", "", "auto", std::nullopt},
                        {"E7", "", "", "", "auto", std::nullopt},
                        {"e-7", "", "", "", "auto", std::nullopt},
                        {"88", "", "", "", "auto", std::nullopt},
                        // A name tells the sharers apart, but never names someone else.
                        {"123", "Pat Dunn", "", "", "auto", 1},
                        {"123", "Okafor, Lee", "", "", "auto", 2},
                        {"123", "Nora Quill", "", "", "auto", std::nullopt},
                        {"88", "Sam Reyes", "", "", "auto", 7},
                        // An ID that nobody holds still lets the name decide.
                        {"555", "Nora Quill", "", "", "auto", 3},
                    });
    // The row can say whom the ID names together.
    EXPECT_EQ(tc::id_sharers(idx, " 12-3 "), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(tc::id_sharers(idx, "e-7"), (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(tc::id_sharers(idx, "0042"), std::vector<std::int64_t>{});
    EXPECT_EQ(tc::id_sharers(idx, "555"), std::vector<std::int64_t>{});
}

// Clock IDs claim their keys first, exact and loose, and an employee number gets only what they
// leave free. Without that order, a payroll number could take over punches recorded under someone
// else's clock ID.
TEST_F(Matching, TimeClockIdsWinOverEmployeeNumbers) {
    auto co = company();
    add(co, {1, "Pat", "Dunn", "007", ""});
    add(co, {2, "Lee", "Okafor", "7", ""});
    add(co, {3, "Nora", "Quill", "123", ""});
    add(co, {4, "Ben", "Harper", "", "0123"}); // loose key of a clock ID: no key at all
    add(co, {5, "Ann", "Novak", "", "123"});   // exact key of a clock ID: the clock keeps it
    add(co, {6, "Kim", "Reyes", "", "0456"});
    auto idx = tc::employee_index(conn_, co);
    EXPECT_FALSE(idx.by_id.count("0123"));
    // 0123 has no exact key, so it falls back to ~123 and reaches 3, not employee 4 whose number
    // it is. 0456 clashes with no clock ID and therefore works in both forms.
    check_rows(idx, {
                        {"07", "", "", "", "auto", std::nullopt}, // ~7 is shared
                        {"7", "", "", "", "auto", 2},
                        {"007", "", "", "", "auto", 1},
                        {"0123", "", "", "", "auto", 3},
                        {"123", "", "", "", "auto", 3},
                        {"456", "", "", "", "auto", 6},
                        {"0456", "", "", "", "auto", 6},
                    });
}

TEST_F(Matching, AliasesAreFoundAfterTheIdAndDroppedForDeletedEmployees) {
    auto co = worked();
    // 99 was deleted; "ghost" must not hand its rows a dangling employee.
    aliases(co, R"({"bharper515": 12, "leeokafor": 99, "patdunn": "16", "noraquill": 13})");
    auto idx = tc::employee_index(conn_, co);
    // Only bharper515 and noraquill survive: 99 is no employee, and "16" is a string where a
    // number is needed.
    EXPECT_EQ(idx.aliases.size(), 2u);
    check_rows(idx, {
                        {"", "Lee Okafor", "", "", "auto", 15}, // by name, not to 99
                        {"", "Pat Dunn", "", "", "auto", 16},
                        {"", "Nora Quill", "", "", "auto", 13},     // an alias beats the name
                        {"0042", "Nora Quill", "", "", "auto", 11}, // a found ID beats an alias
                        {"515", "b harper", "", "", "auto", 12},
                    });
    // A blank setting counts as no aliases, so a company that never remembered one can still build
    // its index.
    for (const char* empty : {"", "{}", "  "}) {
        aliases(co, empty);
        EXPECT_TRUE(tc::employee_index(conn_, co).aliases.empty()) << empty;
    }
    // Broken text must throw rather than pass for an empty list, which the next remembered label
    // could then write over.
    aliases(co, "{not json");
    EXPECT_ANY_THROW(tc::employee_index(conn_, co));
    // Well-formed JSON that isn't an object is refused too, with a definite exception type.
    aliases(co, "[1]");
    EXPECT_THROW(tc::employee_index(conn_, co), std::invalid_argument);
}

TEST_F(Matching, RememberingALabelKeepsTheOtherMembersInOrderAndCommits) {
    auto co = worked();
    aliases(co, R"({"bharper515": 12, "zed": 15})");
    // Checks the starting point: the name is ambiguous between 12 and 13, so the match further
    // down can come only from the alias.
    EXPECT_EQ(tc::match_employee(tc::employee_index(conn_, co), "", "Ben Harper", "", "", "auto"),
              std::nullopt);
    tc::remember_alias(conn_, co, "Ben Harper", 12);
    tc::remember_alias(conn_, co, "B. Harper (515)", 13); // the same label as bharper515
    tc::remember_alias(conn_, co, "---", 11);             // nothing to remember
    EXPECT_FALSE(conn_.in_transaction());
    // An existing label keeps its place and takes the new employee, and a new label goes to the
    // end. "---" normalises to nothing and adds no member.
    EXPECT_EQ(tw::db::get_setting(conn_, tc::alias_setting(co)),
              R"({"bharper515": 13, "zed": 15, "benharper": 12})");

    auto idx = tc::employee_index(conn_, co);
    EXPECT_EQ(tc::match_employee(idx, "", "Ben Harper", "", "", "auto"), 12);
    // The ID 77 is looked up before the alias benharper, so this row goes to 13 although the alias
    // says 12.
    EXPECT_EQ(tc::match_employee(idx, "77", "Ben Harper", "", "", "auto"), 13);
    EXPECT_EQ(tc::match_employee(idx, "515", "b harper", "", "", "auto"), 13);

    // Another connection sees it: the alias was committed.
    auto other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    EXPECT_EQ(tc::employee_index(other, co).aliases.at("benharper"), 12);
}

TEST_F(Matching, InsideTheCallersTransactionTheAliasGoesWithItsWork) {
    auto co = worked();
    {
        // Leaving the block without commit rolls back, and the alias has to disappear with it.
        tw::db::Transaction tx(conn_);
        tc::remember_alias(conn_, co, "Lee O.", 15);
        EXPECT_TRUE(conn_.in_transaction()); // not committed on the caller's behalf
    }                                        // rolled back
    EXPECT_FALSE(tc::employee_index(conn_, co).aliases.count("leeo"));
    {
        tw::db::Transaction tx(conn_);
        tc::remember_alias(conn_, co, "Lee O.", 15);
        tx.commit();
    }
    EXPECT_EQ(tc::employee_index(conn_, co).aliases.at("leeo"), 15);
}

TEST_F(Matching, TwoLabelsRememberedAtOnceBothStay) {
    auto co = worked();
    constexpr int each = 25;
    // Each thread opens its own connection, so the two compete through the database and not
    // through a shared object.
    auto remember = [&](const char* prefix) {
        auto c = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        for (int i = 0; i < each; ++i)
            tc::remember_alias(c, co, std::string(prefix) + std::to_string(i), 11);
    };
    tw::testing::TestThread a(remember, "alpha"), b(remember, "beta");
    a.join();
    b.join();
    auto idx = tc::employee_index(conn_, co);
    // All labels live in one JSON setting, so remembering one means reading, changing and writing
    // the whole text. If two writers overlapped, one would erase the other's label; the expected
    // total is the worked alias plus 2 × 25, or 51.
    EXPECT_EQ(idx.aliases.size(), std::size_t(1 + 2 * each));
}

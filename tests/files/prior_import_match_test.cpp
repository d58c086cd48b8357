// Who an earlier-pay row is about and which employee it is: identity records, group keys,
// number keys, the match index over the company's employees and the match steps.
#include "files/prior_import.hpp"

#include <gtest/gtest.h>

#include "store/fieldcrypt.hpp"
#include "support/test_db.hpp"

namespace tw::prior_import {
namespace {

using Raw = std::map<std::string, std::string>;

// ---- identity records and group keys ----

TEST(PriorImportPerson, Names) {
    struct Case {
        Raw raw;
        std::string first, last;
    };
    // A full name splits at its first comma, last name first, so "Smith, John, Jr." gives "John,
    // Jr." and "Smith". Without a comma the last word is the last name, and a lone word is a first
    // name. Filled first and last columns win over the full name; a blank last name lets the full
    // name supply it.
    const std::vector<Case> cases{
        {{{"full_name", "Smith, John"}}, "John", "Smith"},
        {{{"full_name", "Smith, John, Jr."}}, "John, Jr.", "Smith"},
        {{{"full_name", "Mary Ann  Smith"}}, "Mary Ann", "Smith"},
        {{{"full_name", "Mary\u00a0Smith"}}, "Mary", "Smith"}, // a no-break space splits
        {{{"full_name", "Cher"}}, "Cher", ""},
        {{{"first_name", "John"}, {"last_name", "Smith"}, {"full_name", "Doe, Jane"}},
         "John",
         "Smith"},
        {{{"first_name", "John"}, {"last_name", ""}, {"full_name", "John Smith"}}, "John", "Smith"},
        {{{"first_name", " John "}, {"last_name", " Smith "}}, "John", "Smith"},
    };
    for (const Case& c : cases) {
        const Person p = person(c.raw);
        EXPECT_EQ(p.ident.first, c.first) << c.raw.begin()->second;
        // The label is the value of the alphabetically first key, since Raw is a sorted map. It
        // needs at least one entry in each case: begin() of an empty map can't be dereferenced.
        EXPECT_EQ(p.ident.last, c.last) << c.raw.begin()->second;
    }
}

// A cell of 7 or 8 bare digits is taken as a number that lost its leading zeros and is filled to
// nine, also with a ".0" tail. Any other cell keeps just the digits it has: "12-345-678" stays at
// eight because of its dashes, and six digits are too few to fill.
TEST(PriorImportPerson, SsnDigits) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"123-45-6789", "123456789"},
        {"12345678", "012345678"},
        {"1234567", "001234567"},
        {"12345678.0", "012345678"},
        {"123456", "123456"},
        {"12-345-678", "12345678"},
        {"6789", "6789"},
        {"", ""},
        {"XXX-XX-6789", "6789"},
    };
    for (const auto& [cell, want] : cases)
        EXPECT_EQ(person({{"ssn", cell}}).ident.ssn, want) << cell;
}

// The key is the employee number if there is one, else a nine-digit SSN, else the name with up to
// four SSN digits. The first part says which kind it is, so a number can't collide with an SSN of
// the same digits. A partial SSN without a name gives no key, and a number of blanks counts as
// none.
TEST(PriorImportPerson, GroupKeys) {
    struct Case {
        Raw raw;
        std::optional<GroupKey> key;
    };
    const std::vector<Case> cases{
        {{{"emp_number", "0042"}, {"ssn", "123-45-6789"}}, GroupKey{"num", "42"}},
        {{{"emp_number", ""}, {"ssn", "123-45-6789"}}, GroupKey{"ssn", "123456789"}},
        {{{"first_name", "John"}, {"last_name", "Smith"}, {"ssn", "1111"}},
         GroupKey{"name", "john", "smith", "1111"}},
        {{{"first_name", "John"}, {"last_name", "Smith"}, {"ssn", "xx2222"}},
         GroupKey{"name", "john", "smith", "2222"}},
        {{{"first_name", "JOHN"}, {"last_name", "Smith"}}, GroupKey{"name", "john", "smith", ""}},
        {{{"last_name", "\u00c9LISE"}}, GroupKey{"name", "", "\u00e9lise", ""}},
        {{{"full_name", "Smith, John"}, {"ssn", "12"}}, GroupKey{"name", "john", "smith", "12"}},
        {{{"ssn", "123456"}}, std::nullopt},
        {{}, std::nullopt},
        {{{"emp_number", "  "}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(person(c.raw).key, c.key);
}

// An identity record fed back under the field keys gives the same key, except that 7 or 8 SSN
// digits without a number are zero-filled into an SSN key.
TEST(PriorImportPerson, IdentityRecordReadsBackToItsKey) {
    // One record for each kind of key: number, SSN and name with the last four.
    for (const Raw& raw : std::vector<Raw>{{{"emp_number", "E7"}, {"ssn", "1234"}},
                                           {{"ssn", "123-45-6789"}},
                                           {{"full_name", "Smith, John"}, {"ssn", "6789"}}}) {
        const Person p = person(raw);
        // Fields the record lacks come back as empty strings instead of absent keys, so the round
        // trip holds only while person() treats the two alike.
        const Person back = person({{"emp_number", p.ident.num},
                                    {"ssn", p.ident.ssn},
                                    {"first_name", p.ident.first},
                                    {"last_name", p.ident.last}});
        EXPECT_EQ(back.key, p.key);
    }
    // The dashes keep this SSN at eight digits, so the key falls to the name with 5678. The
    // identity record holds the bare digits 12345678, which a second reading fills to 012345678
    // and takes as a whole SSN. The two keys differ, so groups can't be compared across that round
    // trip.
    const Person short_ssn = person({{"ssn", "12-345-678"}, {"last_name", "Smith"}});
    EXPECT_EQ(short_ssn.key, (GroupKey{"name", "", "smith", "5678"}));
    EXPECT_EQ(person({{"ssn", short_ssn.ident.ssn}}).key, (GroupKey{"ssn", "012345678"}));
}

// The key is trimmed and lower-cased, loses a tail of a point and zeros, and drops leading zeros
// only when the rest is all digits: "E042" keeps its zero and so differs from "E42". "000" keeps
// one zero so that it isn't taken for a blank. The last case is above the signed 64-bit maximum,
// so the number has to be handled as text.
TEST(PriorImportPerson, NumberKeys) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"0042", "42"},
        {"42.0", "42"},
        {"42.000", "42"},
        {"000", "0"},
        {" E042 ", "e042"},
        {"E42", "e42"},
        {"42.", "42."},
        {"4 2", "4 2"},
        {"A-7", "a-7"},
        {"", ""},
        {"00012345678901234567890", "12345678901234567890"},
    };
    for (const auto& [v, want] : cases)
        EXPECT_EQ(num_key(v), want) << v;
}

// The braces fill Ident in the order number, SSN, first name, last name. A name is preferred, then
// the employee number, then the SSN's last four.
TEST(PriorImportPerson, Who) {
    EXPECT_EQ(who({"7", "123456789", "John", "Smith"}), "John Smith");
    EXPECT_EQ(who({"7", "", "John", ""}), "John");
    EXPECT_EQ(who({"7", "123456789", "", ""}), "employee number 7");
    EXPECT_EQ(who({"", "123456789", "", ""}), "XXX-XX-6789");
    // Three digits don't make a last four, so the SSN isn't shown at all.
    EXPECT_EQ(who({"", "123", "", ""}), "no name");
    // The SSN column matched to a name: the name is named by its last four too.
    EXPECT_EQ(who({"", "", "123-45-6789", ""}), "XXX-XX-6789");
    // Each part of the name is masked by itself, so the real first name stays readable beside the
    // masked one.
    EXPECT_EQ(who({"", "", "John", "123456789"}), "John XXX-XX-6789");
}

// The SSN column matched to the employee number: the number is named by its last four only,
// while a shorter number (even 7 or 8 digits) is named as typed.
TEST(PriorImportPerson, AnSsnAsEmployeeNumberIsShownByItsLastFour) {
    // The test is exactly nine digits once blanks, dashes and a ".0" tail are gone. Ten digits, or
    // nine behind a letter, are shown as typed.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"123-45-6789", "XXX-XX-6789"},
        {"123456789", "XXX-XX-6789"},
        {"123456789.0", "XXX-XX-6789"},
        {" 123-45-6789 ", "XXX-XX-6789"},
        {"12345678", "12345678"},
        {"1234567", "1234567"},
        {"1234567890", "1234567890"},
        {"E-123456789", "E-123456789"},
        {"42", "42"},
        {"", ""},
    };
    for (const auto& [num, shown] : cases) {
        EXPECT_EQ(shown_number(num), shown) << num;
        // With an empty number who() has nothing to name and would not answer "employee number ",
        // so that case is checked through shown_number alone.
        if (!shown.empty()) {
            EXPECT_EQ(who({num, "", "", ""}), "employee number " + shown) << num;
        }
    }
}

// Names lower-case by the Unicode mapping in every script, the same on both sides.
TEST(PriorImportPerson, NamesLowerCaseInAnyScript) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"\u00c9LISE", "\u00e9lise"},                                         // Latin-1
        {"\u0141UKASZ", "\u0142ukasz"},                                       // Latin Extended-A
        {"GRO\u1e9e", "gro\u00df"},                                           // capital sharp s
        {"\u03a3\u039f\u03a6\u0399\u0391", "\u03c3\u03bf\u03c6\u03b9\u03b1"}, // Greek
        {"\u0418\u0412\u0410\u041d", "\u0438\u0432\u0430\u043d"},             // Cyrillic
        {"\u0531\u0550\u0531\u0544", "\u0561\u0580\u0561\u0574"},             // Armenian
        {"\uff2a\uff2f\uff28\uff2e", "\uff4a\uff4f\uff48\uff4e"},             // full-width Latin
        {"O'NEIL-SMITH", "o'neil-smith"},
    };
    for (const auto& [name, lower] : cases)
        EXPECT_EQ(person({{"last_name", name}}).key, (GroupKey{"name", "", lower, ""})) << name;
}

// ---- matching against the company's employees ----

class PriorImportMatch : public tw::testing::EncryptedDb {
protected:
    // The employees are chosen for their clashes: the two Anns share a whole name, Pat and Sam
    // share a last name and last four, Tom has stray blanks and an SSN of five digits, and Zed
    // belongs to the other company. Changing one of them changes the counts and outcomes in the
    // tests below.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Main Street Bakery')");
        conn_.execute("INSERT INTO companies (id, name) VALUES (2, 'Other Shop')");
        john = add(1, "John", "Smith", "42", "111-22-3333");
        mary = add(1, "Mary", "Jones", "e042", "444-55-6666");
        ann1 = add(1, "Ann", "Lee", "", "");
        ann2 = add(1, "Ann", "Lee", "", "");
        pat = add(1, "Pat", "Kim", "", "777-88-1234");
        sam = add(1, "Sam", "Kim", "", "999-00-1234");
        tom = add(1, " Tom ", " O'Neil ", "", "12345");
        other = add(2, "Zed", "Ward", "9", "222-33-4444");
        conn_.commit();
        // Built after all the inserts. Tests that add employees of their own build a fresh index
        // afterwards instead of using this one.
        idx = match_index(conn_, 1);
    }
    // An employee with the SSN sealed as the store keeps it; not committed.
    std::int64_t add(std::int64_t company, const char* first, const char* last, const char* num,
                     const char* ssn) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, "
                      "employee_number, ssn) VALUES (?, ?, ?, ?, ?)",
                      {company, first, last, num,
                       fieldcrypt::seal_value(db::Value(ssn), tw::testing::TEST_DB_KEY)});
        // Read straight after the insert on the same connection; another insert in between would
        // give that row's id instead.
        return conn_.last_insert_rowid();
    }
    std::int64_t john = 0, mary = 0, ann1 = 0, ann2 = 0, pat = 0, sam = 0, tom = 0, other = 0;
    MatchIndex idx;
};

TEST_F(PriorImportMatch, IndexHoldsOnlyTheCompanysEmployees) {
    EXPECT_EQ(idx.emps.size(), 7u);
    EXPECT_FALSE(idx.emps.count(other));
    // Only "42" and "e042". The five blank numbers are left out, as otherwise they would all share
    // one empty key.
    EXPECT_EQ(idx.num.size(), 2u);
    EXPECT_EQ(idx.ssn.size(), 4u); // sealed SSNs opened; "12345" and blanks left out
    // The map can't be searched by plain digits; a lookup has to go through ssn_key with the same
    // index.
    EXPECT_EQ(idx.ssn.count(ssn_key(idx, "111223333")), 1u);
    // No whole SSN is held: the keys are digests under this index's own key.
    for (const auto& [key, ids] : idx.ssn)
        for (const char* whole : {"111223333", "444556666", "777881234", "999001234"})
            EXPECT_EQ(key.find(whole), std::string::npos);
    // Two indexes over the same employees give different keys for one SSN, so a key must not be
    // kept or used with another index.
    EXPECT_NE(ssn_key(idx, "111223333"), ssn_key(match_index(conn_, 1), "111223333"));
    EXPECT_EQ(idx.emps.at(john).ssn_last4, "3333");
    // Tom's five digits give no last four, which leaves nothing to compare with the file's SSN
    // later.
    EXPECT_EQ(idx.emps.at(tom).ssn_last4, "");
    // A name leads to a list of ids, not to one, which is how a shared name can be noticed instead
    // of one Ann hiding the other. Stored names are trimmed and lower-cased for the key.
    EXPECT_EQ(idx.name.at({"ann", "lee"}).size(), 2u);
    EXPECT_EQ(idx.name.at({"tom", "o'neil"}), (std::vector<std::int64_t>{tom}));
}

// The steps run from the employee number to the whole SSN, then the last four with the last name,
// then the full name. A step that finds nobody passes the row on, and "how" names the step that
// settled it.
TEST_F(PriorImportMatch, Steps) {
    struct Case {
        const char* what;
        Ident ident;
        // Empty braces in the table mean that the row is matched to nobody.
        std::optional<std::int64_t> id;
        std::string how;
        std::optional<std::string> warning;
    };
    // The SSN warning needs four digits on both sides: 6666 against 3333 warns, while "333" is too
    // short to compare. Last four 1234 with Kim fits both Pat and Sam, so that step decides
    // nothing; the full name then finds Sam, but without a first name nobody is matched.
    const std::vector<Case> cases{
        {"number with leading zeros", {"0042", "", "", ""}, john, "employee number", {}},
        {"number with a zero tail", {"42.0", "", "", ""}, john, "employee number", {}},
        {"text number in other case", {"E042", "", "", ""}, mary, "employee number", {}},
        {"text number differs", {"E42", "", "Nobody", "Here"}, {}, "", {}},
        {"number beats a different SSN and name",
         {"42", "444556666", "Mary", "Jones"},
         john,
         "employee number",
         "Employee number 42 is John Smith in Tallyworth, but the file's SSN ends in 6666 "
         "(Tallyworth: 3333). Check that it is the same person."},
        {"number with the same last four", {"42", "3333", "", ""}, john, "employee number", {}},
        {"number with a short SSN", {"42", "333", "", ""}, john, "employee number", {}},
        {"number not found, SSN found", {"77", "444556666", "", ""}, mary, "SSN", {}},
        {"SSN", {"", "111223333", "X", "Y"}, john, "SSN", {}},
        {"last four and last name",
         {"", "6666", "", "JONES"},
         mary,
         "last 4 of SSN and last name",
         {}},
        {"shared last four go to the name", {"", "1234", "Sam", "Kim"}, sam, "name", {}},
        {"shared last four without a first name", {"", "1234", "", "Kim"}, {}, "", {}},
        {"unique name despite another SSN", {"", "999999999", "John", "Smith"}, john, "name", {}},
        {"name in other case", {"", "", "MARY", "jones"}, mary, "name", {}},
        {"trimmed stored names", {"", "", "Tom", "O'Neil"}, tom, "name", {}},
        {"two employees of one name",
         {"", "", "Ann", "Lee"},
         {},
         "",
         "More than one employee is named Ann Lee; add an employee number or SSN column."},
        {"another company's employee", {"9", "222334444", "Zed", "Ward"}, {}, "", {}},
        {"nothing", {"", "", "", ""}, {}, "", {}},
    };
    for (const Case& c : cases) {
        const MatchResult r = match(idx, c.ident);
        EXPECT_EQ(r.employee_id, c.id) << c.what;
        EXPECT_EQ(r.how, c.how) << c.what;
        // Compared in every case, so a warning that appears where none is expected fails too.
        EXPECT_EQ(r.warning, c.warning) << c.what;
    }
}

// A number found with a stored SSN that isn't nine digits gives no last-4 warning, and an SSN
// used as the employee number is named in the warning by its last four only.
TEST_F(PriorImportMatch, NumberWarningEdges) {
    // Were the last digits of the stored "12345" taken as a last four, 2345 against the file's
    // 7777 would wrongly warn.
    const std::int64_t short_ssn = add(1, "Lu", "Park", "77", "12345");
    // The number and the SSN have the same digits here, so the masked number and the stored last
    // four in the warning both end in 6789.
    const std::int64_t by_ssn = add(1, "Rae", "Ortiz", "123456789", "123-45-6789");
    conn_.commit();
    const MatchIndex more = match_index(conn_, 1);
    const MatchResult a = match(more, {"77", "999887777", "", ""});
    EXPECT_EQ(a.employee_id, short_ssn);
    EXPECT_EQ(a.how, "employee number");
    EXPECT_EQ(a.warning, std::nullopt);
    const MatchResult b = match(more, {"123456789", "5555", "", ""});
    EXPECT_EQ(b.employee_id, by_ssn);
    EXPECT_EQ(b.warning, "Employee number XXX-XX-6789 is Rae Ortiz in Tallyworth, but the file's "
                         "SSN ends in 5555 (Tallyworth: 6789). Check that it is the same person.");
}

// Two employees who share a number or an SSN: the file's name picks one out, or the row is
// matched to nobody with a sentence saying why (never to whichever was read last).
TEST_F(PriorImportMatch, EmployeesWhoShareANumberOrAnSsn) {
    // "500" and "0500" have the same number key, so Kai, Lea and Kim all share one number though
    // the stored texts differ. Likewise Max's dashed SSN and Nia's plain one are the same nine
    // digits.
    const std::int64_t kai = add(1, "Kai", "Wu", "500", "");
    const std::int64_t lea = add(1, "Lea", "Wu", "0500", "");
    const std::int64_t kim = add(1, "Kim", "Wu", "500", "135-79-2468");
    const std::int64_t max = add(1, "Max", "Roe", "", "321-54-9876");
    const std::int64_t nia = add(1, "Nia", "Roe", "", "321549876");
    conn_.commit();
    const MatchIndex more = match_index(conn_, 1);
    const std::string num_two =
        "More than one employee has the employee number 500 in Tallyworth and the file's SSN and "
        "name don't tell which; give them their own numbers or add an SSN column.";
    const std::string ssn_two =
        "More than one employee has the SSN ending in 9876 in Tallyworth and the file's name "
        "doesn't tell which; correct the SSNs on the employee pages or add an employee number "
        "column.";
    struct Case {
        const char* what;
        Ident ident;
        std::optional<std::int64_t> id;
        std::string how;
        std::optional<std::string> warning;
    };
    // Among employees who share a number the SSN is asked before the name: 135792468 picks Kim
    // although the row says Kai Wu. An SSN that none of them has leaves the choice to the name,
    // and first and last name must both fit. Number 77 finds nobody, so the row goes on to the SSN
    // step and gets that step's sentence.
    const std::vector<Case> cases{
        {"number picked by name", {"500", "", "LEA", "wu"}, lea, "employee number", {}},
        {"number picked by name again", {"500", "", "Kai", "Wu"}, kai, "employee number", {}},
        {"number without a name", {"500", "", "", ""}, {}, "", num_two},
        {"number with another name", {"500", "", "Ann", "Wu"}, {}, "", num_two},
        {"number picked by SSN", {"500", "135792468", "Kai", "Wu"}, kim, "employee number", {}},
        {"number, SSN of nobody, name",
         {"500", "999999999", "Kai", "Wu"},
         kai,
         "employee number",
         {}},
        {"SSN picked by name", {"", "321549876", "Nia", "Roe"}, nia, "SSN", {}},
        {"SSN picked by name again", {"", "321549876", "Max", "Roe"}, max, "SSN", {}},
        {"SSN without a first name", {"", "321549876", "", "Roe"}, {}, "", ssn_two},
        {"number not found, shared SSN", {"77", "321549876", "", ""}, {}, "", ssn_two},
    };
    for (const Case& c : cases) {
        const MatchResult r = match(more, c.ident);
        EXPECT_EQ(r.employee_id, c.id) << c.what;
        EXPECT_EQ(r.how, c.how) << c.what;
        EXPECT_EQ(r.warning, c.warning) << c.what;
    }
    // A shared number that is an SSN is named by its last four only.
    add(1, "Oli", "Fox", "123456789", "");
    // Ten digits as typed, but without the leading zero the key is the same as Oli's.
    add(1, "Pia", "Fox", "0123456789", "");
    conn_.commit();
    // A new index is needed, as the one above was built before Oli and Pia were added.
    EXPECT_EQ(match(match_index(conn_, 1), {"123456789", "", "", ""}).warning,
              "More than one employee has the employee number XXX-XX-6789 in Tallyworth and the "
              "file's SSN and name don't tell which; give them their own numbers or add an SSN "
              "column.");
}

// Names typed in capitals of another script still find the stored employee.
TEST_F(PriorImportMatch, NamesMatchCaseBlindInAnyScript) {
    // Stored in mixed case and looked up in capitals. SQLite's own lower() folds only ASCII by
    // default, so the match can't rest on it.
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name, employee_number) "
                  "VALUES (1, '\u0141ukasz', '\u017b\u00f3\u0142w', '')");
    const std::int64_t lukasz = conn_.last_insert_rowid();
    conn_.commit();
    const MatchResult r =
        match(match_index(conn_, 1), {"", "", "\u0141UKASZ", "\u017b\u00d3\u0141W"});
    EXPECT_EQ(r.employee_id, lukasz);
    EXPECT_EQ(r.how, "name");
}

// No text made by matching holds more than the last four digits of an SSN.
TEST_F(PriorImportMatch, WarningsShowAtMostTheLastFour) {
    // John's number with Mary's SSN, so the warning has two SSNs it could reveal: the file's and
    // the stored one.
    const MatchResult r = match(idx, {"42", "444556666", "", ""});
    // Stops the test here when there is no warning, because the lines below dereference it.
    ASSERT_TRUE(r.warning);
    // The first five digits of each SSN are searched for, which finds a whole SSN as well as a
    // partly shown one.
    EXPECT_EQ(r.warning->find("44455"), std::string::npos);
    EXPECT_EQ(r.warning->find("11122"), std::string::npos);
}

} // namespace
} // namespace tw::prior_import

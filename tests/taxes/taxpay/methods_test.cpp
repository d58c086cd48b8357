// The payment methods offered per agency and their words, city keys and agencies, the methods
// saved per city and the cities a company withholds for.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "store/db.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "taxes/taxpay/methods.hpp"

namespace tw {
namespace {

using Choices = std::vector<taxpay::MethodChoice>;
using Strings = std::vector<std::string>;

// The texts are spelled out here rather than taken from the code under test, so a changed word
// fails. This one is the IRS's alone; the other agencies have shorter words for a check.
const std::string IRS_CHECK =
    "Paper check by mail (only for a quarter under $2,500, sent with Form 941)";
const std::string FILE_WORDS = "A payment file I upload to my bank (ACH credit file)";
const std::string SCREEN_WORDS = "My bank's own tax payment screen (online banking)";
const std::string SLIP_WORDS = "Printed payment slip: my bank or credit union sends it for me";
// Used when the agency key is a city's own. Where the city tax goes to Michigan Treasury,
// SLIP_WORDS is expected instead.
const std::string CITY_SLIP =
    "Printed payment slip: my bank or credit union sends the city a payment for me";

TEST(PaymentMethods, EachAgencyIsOfferedItsMethodsInOrderWithItsOwnWords) {
    struct Case {
        const char* agency;
        const char* kind;
        Choices expected;
    };
    // Two inputs decide. The kind city, or an agency key that begins with city_, cuts the list to
    // four methods, and the agency picks the words. So mi with the kind city gives four methods in
    // Michigan's words, mi with an empty kind gives all six, and city_lansing gives the same four
    // with or without the kind.
    const Case cases[] = {
        {"irs",
         "941",
         {{"electronic", "Pay online myself (EFTPS)"},
          {"ach_file", FILE_WORDS},
          {"bank_screen", SCREEN_WORDS},
          {"bank_slip", SLIP_WORDS},
          {"check", IRS_CHECK},
          {"accountant", "My accountant pays it"}}},
        {"mi",
         "",
         {{"electronic", "Pay online myself (Michigan Treasury Online (MTO))"},
          {"ach_file", FILE_WORDS},
          {"bank_screen", SCREEN_WORDS},
          {"bank_slip", SLIP_WORDS},
          {"check", "Paper check by mail"},
          {"accountant", "My accountant pays it"}}},
        {"uia",
         "uia",
         {{"electronic", "Pay online myself (MiUI)"},
          {"ach_file", FILE_WORDS},
          {"bank_screen", SCREEN_WORDS},
          {"bank_slip", SLIP_WORDS},
          {"check", "Paper check by mail"},
          {"accountant", "My accountant pays it"}}},
        // A city of its own: no file and no bank screen, and the city's own words.
        {"city_lansing",
         "",
         {{"electronic", "Pay online myself (the city's own website)"},
          {"bank_slip", CITY_SLIP},
          {"check", "Paper check by mail"},
          {"accountant", "My accountant pays it"}}},
        {"city_lansing",
         "city",
         {{"electronic", "Pay online myself (the city's own website)"},
          {"bank_slip", CITY_SLIP},
          {"check", "Paper check by mail"},
          {"accountant", "My accountant pays it"}}},
        // Detroit's city tax goes to Michigan Treasury: its online system, a city's four methods.
        {"mi",
         "city",
         {{"electronic", "Pay online myself (Michigan Treasury Online (MTO))"},
          {"bank_slip", SLIP_WORDS},
          {"check", "Paper check by mail"},
          {"accountant", "My accountant pays it"}}},
        {"",
         "city",
         {{"electronic", "Pay online myself at the agency's website"},
          {"bank_slip", SLIP_WORDS},
          {"check", "Paper check by mail"},
          {"accountant", "My accountant pays it"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(taxpay::methods_for(c.agency, c.kind), c.expected) << c.agency << " / " << c.kind;
}

TEST(PaymentMethods, NamesThatDifferInCaseBlanksOrPunctuationShareOneCityKey) {
    struct Case {
        const char* name;
        const char* key;
        const char* agency;
    };
    // Letters are made lower case, digits kept, and each run of other characters becomes one
    // underscore, dropped at the ends. In St.-Clair Shores the dot and dash together give one
    // underscore. The accented letter is two bytes, which form a single run with the blank after
    // them. The agency is chosen from the key and not from the typed name, so Detroit with a dot
    // is still mi. A name without letters or digits leaves an empty key.
    const Case cases[] = {
        {"Grand Rapids", "grand_rapids", "city_grand_rapids"},
        {"GRAND RAPIDS", "grand_rapids", "city_grand_rapids"},
        {"  Grand   Rapids \t", "grand_rapids", "city_grand_rapids"},
        {"Grand-Rapids", "grand_rapids", "city_grand_rapids"},
        {"St. Clair Shores", "st_clair_shores", "city_st_clair_shores"},
        {"ST CLAIR SHORES", "st_clair_shores", "city_st_clair_shores"},
        {"St.-Clair Shores", "st_clair_shores", "city_st_clair_shores"},
        {"__Lansing__", "lansing", "city_lansing"},
        {"Lansing", "lansing", "city_lansing"},
        {"Detroit", "detroit", "mi"},
        {" DETROIT ", "detroit", "mi"},
        {"Detroit.", "detroit", "mi"},
        // A letter outside a-z ends a word like punctuation does.
        {"Caf\xc3\xa9 Royal", "caf_royal", "city_caf_royal"},
        {"Highland Park 2", "highland_park_2", "city_highland_park_2"},
        {"", "", "city_"},
        {"  ", "", "city_"},
        {"...", "", "city_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(taxpay::city_key(c.name), c.key) << c.name;
        EXPECT_EQ(taxpay::city_agency(c.name), c.agency) << c.name;
    }
}

// Fixture for the methods saved per city. A company has one app_settings row, keyed
// taxpay_city_methods_ and its id, holding a JSON object from city key to method. The helpers
// reach that row by SQL, so the tests see the stored text itself.
class CityMethods : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        cid = add_company("Maple Ridge Bakery LLC");
    }
    std::int64_t add_company(const std::string& name) {
        conn_.execute("INSERT INTO companies (name) VALUES (?)", {name});
        // Read straight after the insert, since another insert on this connection would change it.
        const std::int64_t id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    // 0 stands for cid, because a default argument can't name a non-static member. It is free for
    // that use, as the ids SQLite gives out by itself start at 1.
    std::optional<std::string> stored(std::int64_t company = 0) {
        const auto row =
            conn_.query_one("SELECT value FROM app_settings WHERE key=?",
                            {"taxpay_city_methods_" + std::to_string(company ? company : cid)});
        if (!row)
            return std::nullopt;
        return row->text("value");
    }
    void put(const std::string& value) {
        conn_.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
                      {"taxpay_city_methods_" + std::to_string(cid), value});
        conn_.commit();
    }
};

TEST_F(CityMethods, SavedMethodsAreStoredInKeyOrderAndFoundUnderEveryFormOfTheName) {
    EXPECT_EQ(taxpay::save_city_methods(conn_, cid,
                                        {{"Lansing", "electronic"}, {"Grand Rapids", "check"}}),
              Strings{});
    // Compared as text, so the key order and the blanks after commas and colons are checked too.
    // Lansing was sent first but sorts after grand_rapids.
    EXPECT_EQ(stored(), R"({"grand_rapids": "check", "lansing": "electronic"})");
    for (const char* name :
         {"Grand Rapids", "GRAND RAPIDS", " grand  rapids ", "Grand-Rapids", "grand_rapids"})
        EXPECT_EQ(taxpay::city_method(conn_, cid, name), "check") << name;
    EXPECT_EQ(taxpay::city_method(conn_, cid, "Lansing"), "electronic");
    // A city without a saved method is paid online; another company has none of these.
    EXPECT_EQ(taxpay::city_method(conn_, cid, "Flint"), "electronic");
    const std::int64_t other = add_company("Other");
    EXPECT_TRUE(taxpay::city_methods(conn_, other).empty());
    EXPECT_EQ(taxpay::city_method(conn_, other, "Grand Rapids"), "electronic");
}

TEST_F(CityMethods, AMethodNoCityTakesIsRefusedWithItsSentenceAndNothingIsWritten) {
    // ach_file is a method for an agency but not for a city. The good entry for Grand Rapids is
    // dropped with it: a save is stored whole or not at all.
    EXPECT_EQ(
        taxpay::save_city_methods(conn_, cid, {{"Grand Rapids", "check"}, {"Lansing", "ach_file"}}),
        Strings{"Pick a payment method for Lansing city tax."});
    EXPECT_EQ(stored(), std::nullopt);

    // A saved method stands first so that the end of the test can show it untouched: check for
    // Flint is valid in the next save, yet bank_slip stays.
    ASSERT_EQ(taxpay::save_city_methods(conn_, cid, {{"Flint", "bank_slip"}}), Strings{});
    // Every refused entry has its sentence, in order, with the name exactly as sent.
    EXPECT_EQ(taxpay::save_city_methods(conn_, cid,
                                        {{" grand rapids ", ""},
                                         {"Flint", "check"},
                                         {"St. Clair Shores", "bank_screen"},
                                         {"Pontiac", "wire"}}),
              (Strings{"Pick a payment method for  grand rapids  city tax.",
                       "Pick a payment method for St. Clair Shores city tax.",
                       "Pick a payment method for Pontiac city tax."}));
    EXPECT_EQ(stored(), R"({"flint": "bank_slip"})");
}

TEST_F(CityMethods, TheLaterOfTwoFormsOfOneCityWinsAndCitiesNotSentKeepTheirMethods) {
    ASSERT_EQ(
        taxpay::save_city_methods(conn_, cid, {{"Grand Rapids", "check"}, {"Flint", "accountant"}}),
        Strings{});
    ASSERT_EQ(taxpay::save_city_methods(conn_, cid, {{"grand rapids", "electronic"}}), Strings{});
    EXPECT_EQ(stored(), R"({"flint": "accountant", "grand_rapids": "electronic"})");
    // Sorted by name, GRAND-RAPIDS would come before Grand Rapids and check would win. The result
    // bank_slip shows that the entries are applied in the order sent.
    ASSERT_EQ(taxpay::save_city_methods(conn_, cid,
                                        {{"Grand Rapids", "check"}, {"GRAND-RAPIDS", "bank_slip"}}),
              Strings{});
    EXPECT_EQ(stored(), R"({"flint": "accountant", "grand_rapids": "bank_slip"})");
}

TEST_F(CityMethods, MembersThatHoldNoCityMethodReadAsNoneAndFallAwayOnTheNextSave) {
    // Three members hold nothing a city can use: ach_file, a number and empty text. Reading skips
    // them and still gives Flint's method, rather than giving up the whole setting.
    put(R"({"lansing": "ach_file", "flint": "check", "pontiac": 3, "novi": ""})");
    EXPECT_EQ(taxpay::city_methods(conn_, cid),
              (std::map<std::string, std::string>{{"flint", "check"}}));
    EXPECT_EQ(taxpay::city_method(conn_, cid, "Lansing"), "electronic");
    // A save with no entries still writes the setting, keeping what is valid.
    EXPECT_EQ(taxpay::save_city_methods(conn_, cid, {}), Strings{});
    EXPECT_EQ(stored(), R"({"flint": "check"})");
}

TEST_F(CityMethods, ASettingThatIsNotAJsonObjectReadsAsNoneAndIsReplacedOnSave) {
    // Plain words, empty text, an array, a string and an object cut short: each must read as an
    // empty map, without throwing.
    for (const char* text : {"not json", "", "[\"check\"]", "\"check\"", "{\"flint\": "}) {
        put(text);
        EXPECT_TRUE(taxpay::city_methods(conn_, cid).empty()) << text;
        EXPECT_EQ(taxpay::city_method(conn_, cid, "Flint"), "electronic") << text;
    }
    // The cut-short text of the last round is still stored here, and a save without entries
    // replaces it with an empty object.
    EXPECT_EQ(taxpay::save_city_methods(conn_, cid, {}), Strings{});
    EXPECT_EQ(stored(), "{}");
    put("garbage");
    EXPECT_EQ(taxpay::save_city_methods(conn_, cid, {{"Flint", "check"}}), Strings{});
    EXPECT_EQ(stored(), R"({"flint": "check"})");
}

TEST_F(CityMethods, InsideTheCallersTransactionTheSaveCommitsNothingOfItsOwn) {
    {
        // The save runs inside the caller's open transaction and must join it. Had it committed by
        // itself, the rollback couldn't take its row back and stored() would find it afterwards.
        db::Transaction tx(conn_);
        tx.execute("UPDATE companies SET taxpay_method_irs='check' WHERE id=?", {cid});
        ASSERT_EQ(taxpay::save_city_methods(conn_, cid, {{"Flint", "check"}}), Strings{});
        tx.rollback();
    }
    EXPECT_EQ(stored(), std::nullopt);
    {
        db::Transaction tx(conn_);
        tx.execute("UPDATE companies SET taxpay_method_irs='check' WHERE id=?", {cid});
        ASSERT_EQ(taxpay::save_city_methods(conn_, cid, {{"Flint", "check"}}), Strings{});
        tx.commit(); // would refuse had the save committed on its own
    }
    EXPECT_EQ(stored(), R"({"flint": "check"})");
    EXPECT_EQ(db::get_company(conn_, cid)->text("taxpay_method_irs"), "check");
}

// Two saves at once for different cities: each re-reads the saved methods under the write
// lock, so neither save's cities are lost to the other's.
TEST_F(CityMethods, SavesAtOnceForDifferentCitiesKeepEveryCity) {
    constexpr int ROUNDS = 15;
    // Each thread opens its own connection to the same database, so the two compete for the write
    // lock. The sentences returned aren't looked at; a save that didn't go through shows in the
    // count below.
    auto saver = [&](const std::string& prefix) {
        auto c = db::connect(db_path_, testing::TEST_DB_KEY);
        for (int i = 0; i < ROUNDS; ++i)
            taxpay::save_city_methods(c, cid, {{prefix + std::to_string(i), "check"}});
    };
    tw::testing::TestThread a(saver, "Alma "), b(saver, "Bay City ");
    a.join();
    b.join();
    const auto saved = taxpay::city_methods(conn_, cid);
    // 15 cities from each thread make 30. If a save wrote back a list read before the other
    // thread's save, that thread's city would be gone and the count would fall short.
    EXPECT_EQ(saved.size(), 2u * ROUNDS);
    EXPECT_EQ(saved.count("alma_0") + saved.count("bay_city_14"), 2u);
}

// Adds employees and payrolls, the two places from which cities are gathered: the employee's
// record and the pay lines.
class CitiesWithheld : public CityMethods {
protected:
    std::int64_t hire(const std::string& city, std::int64_t company = 0) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, city_name) "
                      "VALUES (?, 'Ann', 'Novak', '123-45-6701', ?)",
                      {company ? company : cid, city});
        return conn_.last_insert_rowid();
    }
    // Adds a new run with one line. The line's city is given apart from the employee's, so a test
    // can pay someone in a city their record doesn't name.
    void pay(std::int64_t employee, const std::string& city, const std::string& status = "final",
             std::int64_t company = 0) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, '2026-03-01', '2026-03-14', '2026-03-20', ?, "
                      "'regular')",
                      {company ? company : cid, status});
        // The argument last_insert_rowid is worked out before this insert runs, so it is the id of
        // the run added just above. Another insert between the two would tie the line to the wrong
        // id.
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, city_name) VALUES (?, "
                      "?, 1000, ?)",
                      {conn_.last_insert_rowid(), employee, city});
    }
};

TEST_F(CitiesWithheld, EachCityIsListedOnceUnderTheFormMetFirstSortedRegardlessOfCase) {
    const std::int64_t ann = hire("Grand Rapids");
    pay(ann, "GRAND RAPIDS ");
    pay(ann, "lansing");
    // The record says Grand Rapids and the pay line GRAND RAPIDS with a blank: one key, so one
    // entry, in the record's form. lansing stands only on a pay line and is listed all the same.
    EXPECT_EQ(taxpay::cities_withheld(conn_, cid), (Strings{"Grand Rapids", "lansing"}));

    // Blank cities, draft payrolls and other companies add nothing; a former city stays.
    hire("");
    // No pay line names Flint, so the employee's record alone is enough. It is listed without its
    // blanks.
    hire("  Flint ");
    pay(ann, "Pontiac", "draft");
    pay(ann, "");
    const std::int64_t other = add_company("Other");
    // Both calls need the other company's id; left out, it would mean cid, and Novi would turn up
    // in the first company's list.
    pay(hire("Novi", other), "Novi", "final", other);
    pay(ann, "Detroit");
    EXPECT_EQ(taxpay::cities_withheld(conn_, cid),
              (Strings{"Detroit", "Flint", "Grand Rapids", "lansing"}));
    EXPECT_EQ(taxpay::cities_withheld(conn_, other), Strings{"Novi"});
    const std::int64_t none = add_company("None");
    EXPECT_EQ(taxpay::cities_withheld(conn_, none), Strings{});
}

} // namespace
} // namespace tw

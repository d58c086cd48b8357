// The agency details: defaults, reading, saving with its checks and sentences, reset; the
// payment method words.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/routing_number.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"
#include "taxes/taxpay/facts.hpp"

namespace tw {
namespace {

using Strings = std::vector<std::string>;

// Fixture for the tests that need a database. Each changed detail is a row of app_settings, keyed
// by the detail's key with taxpay_ in front, and the helpers reach those rows by SQL. That keeps
// the checks apart from taxpay::facts, which gives the default where no row stands and so can't
// show whether a row exists.
class AgencyFacts : public testing::EncryptedDb {
protected:
    // Takes the bare detail key and adds the prefix itself, unlike put, which wants the whole key.
    // An empty optional means no row, which the tests must tell apart from a row holding empty
    // text.
    std::optional<std::string> stored(const std::string& key) {
        const auto row =
            conn_.query_one("SELECT value FROM app_settings WHERE key=?", {"taxpay_" + key});
        if (!row)
            return std::nullopt;
        return row->text("value");
    }
    // Counts by walking FACTS rather than by matching the prefix, so other settings that start
    // with taxpay_, such as taxpay_checklist_3, don't add to the number.
    int detail_rows() {
        int n = 0;
        for (const auto& f : taxpay::FACTS)
            n += stored(f.key).has_value() ? 1 : 0;
        return n;
    }
    // Writes a row past save_facts and its checks, so a test can set up text that a save would
    // refuse or would turn into a removed row. A second call with the same key replaces the value.
    void put(const std::string& key, const std::string& value) {
        conn_.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
                      {key, value});
        conn_.commit();
    }
};

TEST(AgencyTables, FactsHoldFortyEightDetailsInOrderWithTheirOfficialDefaults) {
    // ASSERT stops the test if the size is off, because the positions used below would then read
    // the wrong detail or run past the end. Adding a detail means changing the 48s, the position
    // 33 if the new one comes before city_due_day, and the 47 in the grouping test if it has a
    // group.
    ASSERT_EQ(taxpay::FACTS.size(), 48u);
    EXPECT_EQ(taxpay::FACTS.front().key, "irs_eftps_url");
    EXPECT_EQ(taxpay::FACTS[33].key, "city_due_day");
    EXPECT_EQ(taxpay::FACTS.back().key, "extra_holidays");
    std::set<std::string> keys;
    for (const auto& f : taxpay::FACTS) {
        keys.insert(f.key);
        EXPECT_FALSE(f.label.empty()) << f.key;
        EXPECT_FALSE(f.source.empty()) << f.key;
    }
    // A set drops duplicates, so 48 keys left from 48 entries show that no two details share a
    // key. The tables looked up by key depend on that.
    EXPECT_EQ(keys.size(), 48u);
    // The city due day serves every city: Detroit's guide is named as Detroit's, and the rule
    // the other cities' ordinance sets is named beside it.
    const std::string city = taxpay::FACTS[33].source;
    // With a start position of 0, rfind can only match at the very beginning, so this asks whether
    // the text starts with these words.
    EXPECT_EQ(city.rfind("Detroit: Form 5469", 0), 0u) << city;
    EXPECT_NE(city.find("Other cities"), std::string::npos) << city;
    EXPECT_NE(city.find("MCL 141.660"), std::string::npos) << city;
    EXPECT_EQ(taxpay::FACT_DEFAULTS.size(), 48u);
    struct Case {
        const char* key;
        const char* value;
    };
    // Names in braces are places to be filled in later, and the defaults are compared with them
    // still unfilled. The doubled backslash in the layout is a single character in the text.
    const Case cases[] = {
        {"irs_eftps_url", "https://www.eftps.gov/eftps/"},
        {"irs_directpay_url", "https://www.irs.gov/payments/direct-pay-with-bank-account"},
        {"irs_ach_routing", "061036000"},
        {"irs_ach_account", "23401009"},
        {"irs_941_code", "94105"},
        {"irs_940_code", "09405"},
        {"irs_company_id", "{bank_company_id}"},
        {"irs_941_memo", "{ein}, Form 941, {period}"},
        {"irs_941_address", "Internal Revenue Service\nP.O. Box 932100\nLouisville, KY 40293-2100"},
        {"mi_ach_routing", "072000326"},
        {"mi_ach_account", "754037133"},
        {"mi_tax_type", "01100"},
        {"mi_memo", "{mi_acct} SUW Monthly/Quarterly {period}"},
        {"mi_due_day", "20"},
        {"city_due_day", "15"},
        {"uia_ach_routing", "021409169"},
        {"uia_ach_account", "270766842"},
        {"uia_tax_type", "13000"},
        {"uia_txp_layout", "TXP*{ean10}*{tax_type}*{date}*{amount}\\"},
        {"irs_single_amount_type", "{tax_type}"},
        {"uia_company_id", "{ean10}"},
        {"uia_entry_desc", "UIA TAX"},
        {"uia_address", "Unemployment Insurance Agency\nP.O. Box 33598\nDetroit, MI 48232-5598"},
        {"uia_due_day", "25"},
        {"extra_holidays", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(taxpay::FACT_DEFAULTS.at(c.key), c.value) << c.key;
    EXPECT_EQ(taxpay::FACT_LABELS.at("mi_due_day"), "Michigan due day of the month");
    // What no official copy confirms is marked to be checked with the agency.
    for (const char* key :
         {"mi_ach_name", "uia_tax_type", "uia_txp_layout", "irs_single_amount_type"})
        EXPECT_TRUE(taxpay::FACT_SOURCES.at(key).starts_with("UNVERIFIED")) << key;
    // Every URL default is a secure address.
    for (const auto& f : taxpay::FACTS)
        if (f.key.ends_with("_url")) {
            EXPECT_TRUE(f.default_value.starts_with("https://")) << f.key;
        }
    // The three default routing numbers pass the check they are held to.
    for (const auto& key : taxpay::ROUTING_FACTS)
        EXPECT_TRUE(routing_number::valid(taxpay::FACT_DEFAULTS.at(key))) << key;
}

TEST(AgencyTables, EveryGroupedDetailBelongsToOneGroupAndTheCityDueDayToNone) {
    int grouped = 0;
    for (const auto& f : taxpay::FACTS) {
        int groups = 0;
        // The underscore is part of the match, so a group name that is merely the start of a
        // longer first word takes no detail by accident.
        for (const auto& [g, heading] : taxpay::FACT_GROUPS)
            groups += f.key.starts_with(g + "_") ? 1 : 0;
        EXPECT_LE(groups, 1) << f.key;
        grouped += groups;
        if (f.key == "city_due_day") {
            EXPECT_EQ(groups, 0);
        }
    }
    // No detail counted more than one group and city_due_day counted none, so 47 out of 48 means
    // that each of the others is in exactly one. A new detail whose key fits no heading would
    // leave this total behind the number of details.
    EXPECT_EQ(grouped, 47);
    EXPECT_EQ(taxpay::FACT_GROUPS.back().second, "Holidays");
}

TEST(AgencyTables, AgenciesKindsAndMethodsCarryTheirWords) {
    ASSERT_EQ(taxpay::AGENCIES.size(), 3u);
    EXPECT_EQ(taxpay::AGENCY_NAMES.at("uia"), "Michigan UIA (unemployment)");
    ASSERT_EQ(taxpay::KINDS.size(), 5u);
    EXPECT_EQ(taxpay::KINDS[4].key, "city");
    // The table puts the city kind under mi. Which agency a given city's tax goes to is worked out
    // from the city's name by city_agency.
    EXPECT_EQ(taxpay::KINDS[4].agency, "mi");
    EXPECT_EQ(taxpay::KINDS[2].label, "Michigan income tax withheld");
    ASSERT_EQ(taxpay::METHODS.size(), 6u);
    EXPECT_EQ(taxpay::METHODS[1].first, "ach_file");
    EXPECT_EQ(taxpay::METHOD_SHORT.at("bank_slip"), "Bank-assisted slip");
    EXPECT_EQ(taxpay::METHOD_SHORT.size(), 6u);
    // A city takes four of the six methods: the file for the bank and the bank's own screen are
    // left out.
    EXPECT_EQ(taxpay::CITY_METHODS, (Strings{"electronic", "bank_slip", "check", "accountant"}));
    EXPECT_EQ(taxpay::ONLINE_SYSTEM.at("mi"), "Michigan Treasury Online (MTO)");
    EXPECT_EQ(taxpay::CHECK_NOTE.size(), 1u);
}

TEST(AgencyTables, RoutingNumberCheck) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The nine digits are weighted 3, 7, 1 in turn and the sum must divide by ten. 061036000 gives
    // 42 + 1 + 21 + 6 = 70 and passes; with a last digit of 1 the sum is 71 and it fails. Nine
    // zeros sum to 0, which also divides by ten, so they need a refusal of their own. Blanks
    // around the number are allowed, dashes and letters in it are not.
    const Case cases[] = {
        {"061036000", true},   {"072000326", true},  {"021409169", true},    {" 061036000 ", true},
        {"061036001", false},  {"", false},          {"000000000", false},   {"06103600", false},
        {"0610360000", false}, {"06103600a", false}, {"061-036-000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(routing_number::valid(c.text), c.ok) << '"' << c.text << '"';
}

TEST_F(AgencyFacts, WithNothingStoredEveryDetailHasItsDefault) {
    const auto f = taxpay::facts(conn_);
    // The map is full whatever is stored, so a caller can use at() with any key of FACTS.
    EXPECT_EQ(f.size(), 48u);
    for (const auto& fact : taxpay::FACTS)
        EXPECT_EQ(f.at(fact.key), fact.default_value) << fact.key;
    EXPECT_EQ(f.at("extra_holidays"), "");
}

TEST_F(AgencyFacts, AStoredRowIsTakenAsStoredEvenWhenEmpty) {
    // The default is IRS, so an empty result shows that reading doesn't swap empty text for the
    // default. Saving does take empty as the default and removes the row, so a row like this one
    // has to be written with put.
    put("taxpay_irs_ach_name", "");
    put("taxpay_mi_due_day", "07");
    // Shares the prefix but is no detail: facts must not let it into the map.
    put("taxpay_checklist_3", "{}");
    const auto f = taxpay::facts(conn_);
    EXPECT_EQ(f.at("irs_ach_name"), "");
    EXPECT_EQ(f.at("mi_due_day"), "07");
    EXPECT_EQ(f.count("checklist_3"), 0u);
    EXPECT_EQ(f.size(), 48u);
}

// The checks see the text as typed, before empty is taken to mean the default. An empty routing
// number, due day, tax code or layout is therefore refused, while an empty name or account number
// is accepted in the tests below. It also explains the two blanks in the Michigan routing
// sentence: the empty value stands between them.
TEST_F(AgencyFacts, RefusedValuesGiveTheirSentenceAndStoreNothing) {
    struct Case {
        const char* key;
        const char* value;
        const char* message;
    };
    // Due days are plain digits from 1 to 28, the last day that every month has. A sign, a blank
    // or a decimal point is refused, and so is a number too large for a signed 64-bit integer,
    // which must give the same sentence and not an overflow. The holidays are split at commas, so
    // a comma at the end leaves an empty last entry, refused as ''. An entry that holds a single
    // quote is shown between double quotes, as with it's.
    const Case cases[] = {
        {"irs_ach_routing", "061036001",
         "IRS ACH credit: routing number: 061036001 fails the routing number check"},
        {"mi_ach_routing", "",
         "Michigan ACH credit: routing number:  fails the routing number check"},
        {"uia_ach_routing", "000000000",
         "UIA ACH credit: routing number: 000000000 fails the routing number check"},
        {"mi_due_day", "29", "Michigan due day of the month must be a day from 1 to 28"},
        {"mi_due_day", "0", "Michigan due day of the month must be a day from 1 to 28"},
        {"mi_due_day", "", "Michigan due day of the month must be a day from 1 to 28"},
        {"mi_due_day", "5.0", "Michigan due day of the month must be a day from 1 to 28"},
        {"mi_due_day", "+5", "Michigan due day of the month must be a day from 1 to 28"},
        {"mi_due_day", " 5", "Michigan due day of the month must be a day from 1 to 28"},
        {"uia_due_day", "100000000000000000025",
         "UIA due day of the month after the quarter must be a day from 1 to 28"},
        {"city_due_day", "31",
         "City income tax: due day of the month after it was withheld must be a day from 1 to 28"},
        {"city_due_day", "abc",
         "City income tax: due day of the month after it was withheld must be a day from 1 to 28"},
        {"irs_941_code", "", "Form 941 tax type code (TXP02) must be 3 to 5 digits"},
        {"irs_940_code", "12", "Form 940 tax type code (TXP02) must be 3 to 5 digits"},
        {"mi_tax_type", "123456",
         "Michigan withholding tax type code (monthly/quarterly) must be 3 to 5 digits"},
        {"uia_tax_type", "13 00", "UIA tax type code (report payment) must be 3 to 5 digits"},
        {"irs_single_amount_type", "",
         "IRS single-amount TXP: amount type (a partly paid Form 941 deposit, Form 940) must be "
         "{tax_type} or 1 to 5 digits"},
        {"irs_single_amount_type", "123456",
         "IRS single-amount TXP: amount type (a partly paid Form 941 deposit, Form 940) must be "
         "{tax_type} or 1 to 5 digits"},
        {"irs_single_amount_type", "{code}",
         "IRS single-amount TXP: amount type (a partly paid Form 941 deposit, Form 940) must be "
         "{tax_type} or 1 to 5 digits"},
        {"uia_txp_layout", "", "UIA TXP addenda layout must start with TXP* and end with \\"},
        {"uia_txp_layout", "TXP*{ean10}*{date}\\",
         "UIA TXP addenda layout must hold {amount} exactly once"},
        {"uia_txp_layout", "TXP*{ean10}*{amount}*{amount}\\",
         "UIA TXP addenda layout must hold {amount} exactly once"},
        {"uia_txp_layout", "TXP*{ean}*{amount}\\",
         "UIA TXP addenda layout has {ean}, which is not one of {ean10}, {tax_type}, {date} and "
         "{amount}"},
        {"uia_txp_layout", "TXP*{ean10}*{amount}\n\\",
         "UIA TXP addenda layout must be one line of plain letters, digits and signs"},
        {"uia_txp_layout", "TXP*{ean10}*{amount}*\u00e9\\",
         "UIA TXP addenda layout must be one line of plain letters, digits and signs"},
        // The names filled take as many characters as they are written with: 81 in all.
        {"uia_txp_layout",
         "TXP*{ean10}*{tax_type}*{date}*{amount}*XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\\",
         "UIA TXP addenda layout is longer than the 80 characters an addenda record holds"},
        {"extra_holidays", "2026-12-24, junk",
         "Extra holiday 'junk' must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 "
         "to 2100."},
        {"extra_holidays", "2026-12-24,",
         "Extra holiday '' must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to "
         "2100."},
        {"extra_holidays", "2026-W52-4",
         "Extra holiday '2026-W52-4' must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years "
         "1900 to 2100."},
        {"extra_holidays", "it's",
         "Extra holiday \"it's\" must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years "
         "1900 to 2100."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(taxpay::save_facts(conn_, taxpay::Receiving::change, {{c.key, c.value}}),
                  Strings{c.message})
            << c.key << "=" << c.value;
        // Counted after each case because the cases share one database: a value that slipped
        // through is reported with its own case.
        EXPECT_EQ(detail_rows(), 0) << c.key << "=" << c.value;
    }
}

TEST_F(AgencyFacts, AChangedTxpLayoutOrAmountTypeIsTakenWhenItFits) {
    // 80 characters once filled: as long as an addenda record holds.
    const std::string longest =
        "TXP*{ean10}*{tax_type}*{date}*{amount}*" + std::string(40, 'X') + "\\";
    // Of the four names only {amount} is required. The others may be left out, as in the second
    // layout, or have fixed text between them, like the T in the third. The first has 39
    // characters up to its last star, then 40 of X and the closing backslash.
    for (const std::string& ok : {longest, std::string("TXP*{amount}\\"),
                                  std::string("TXP*{ean10}*{tax_type}*{date}*T*{amount}\\")})
        EXPECT_EQ(taxpay::save_facts(conn_, taxpay::Receiving::change, {{"uia_txp_layout", ok}}),
                  Strings{})
            << ok;
    for (const char* ok : {"1", "94105", "{tax_type}"})
        EXPECT_EQ(
            taxpay::save_facts(conn_, taxpay::Receiving::change, {{"irs_single_amount_type", ok}}),
            Strings{})
            << ok;
}

// The extra holidays are typed dates: each read as every date box reads one, and kept as the
// calendars read them, YYYY-MM-DD.
TEST_F(AgencyFacts, ExtraHolidaysTakeTheFormsEveryDateBoxTakes) {
    // Left is what is typed, right what facts gives back. Dates already written YYYY-MM-DD are
    // kept as typed, blanks included. The list with a slashed date is written anew: each date as
    // YYYY-MM-DD, joined by a comma and a blank. 29 February passes because 2024 is a leap year.
    const std::pair<const char*, const char*> good[] = {
        {"2024-02-29", "2024-02-29"},
        {" 2026-12-24 ", " 2026-12-24 "},
        {"2026-12-24, 2026-12-31", "2026-12-24, 2026-12-31"},
        {"12/24/2026,2026-12-31", "2026-12-24, 2026-12-31"},
        {"2/29/2024", "2024-02-29"}};
    // In this loop stored is the expected text and hides the fixture's method of the same name.
    for (const auto& [g, stored] : good) {
        EXPECT_EQ(taxpay::save_facts(conn_, taxpay::Receiving::change, {{"extra_holidays", g}}),
                  Strings{})
            << g;
        EXPECT_EQ(taxpay::facts(conn_).at("extra_holidays"), stored) << g;
    }
    // Many of these are forms a lenient date reader might take: day-of-year and week dates, dates
    // without dashes, signed ones, a two-digit year, full-width digits. Others name no real day,
    // like 30 February, or fall outside 1900 to 2100. Leading zeros may be left out in the slashed
    // form, as 2/29/2024 shows above, but not in the dashed one.
    const char* bad[] = {"2024-060",    "2024-02-30", "20240229",   "2024-W09-4",    "2024W09",
                         "2026-W53-1",  "9999-12-31", "0001-01-05", "2024-2-5",      "2024-0229",
                         "+2024-02-29", "2024-13-01", "12/24/26",   "２０２４-02-29"};
    for (const char* b : bad)
        EXPECT_EQ(
            taxpay::save_facts(conn_, taxpay::Receiving::change, {{"extra_holidays", b}}).size(),
            1u)
            << b;
}

TEST_F(AgencyFacts, OneOfEachKindGivesFourMessagesInOrderAndWritesNothing) {
    // The sentences follow the order of FACTS, where the IRS comes first and the holidays last,
    // not the order sent. Three bad details give four sentences because each bad date has its own:
    // x,,2026-12-24 splits into x, an empty entry and a good date.
    const auto out = taxpay::save_facts(conn_, taxpay::Receiving::change,
                                        {{"extra_holidays", "x,,2026-12-24"},
                                         {"irs_ach_name", "CHANGED"},
                                         {"mi_due_day", "29"},
                                         {"irs_ach_routing", "061036001"}});
    EXPECT_EQ(out, (Strings{"IRS ACH credit: routing number: 061036001 fails the routing number "
                            "check",
                            "Michigan due day of the month must be a day from 1 to 28",
                            "Extra holiday 'x' must be a date written MM/DD/YYYY or YYYY-MM-DD, in "
                            "the years 1900 to 2100.",
                            "Extra holiday '' must be a date written MM/DD/YYYY or YYYY-MM-DD, in "
                            "the years 1900 to 2100."}));
    // The name CHANGED has no sentence against it, yet it isn't stored either: one refused value
    // stops the whole save.
    EXPECT_EQ(detail_rows(), 0);
}

TEST_F(AgencyFacts, SavingStoresAsTypedAndTheDefaultOrEmptyRemovesTheRow) {
    // These rows stand first so that the save has something to remove. Without them the checks for
    // no row would pass even if the save merely skipped such values.
    put("taxpay_irs_941_code", "9410");
    put("taxpay_irs_ach_name", "OLD");
    EXPECT_EQ(taxpay::save_facts(conn_, taxpay::Receiving::change,
                                 {{"mi_due_day", "07"},
                                  {"irs_941_code", "94105"},
                                  {"irs_940_code", "9410"},
                                  {"irs_ach_name", ""},
                                  {"mi_ach_name", "michigan treasury"},
                                  {"extra_holidays", "2026-12-24, 2026-12-31"},
                                  {"city_due_day", "10"},
                                  {"not_a_detail", "x"}}),
              Strings{});
    // The check reads 07 as a day in range, but the text keeps its zero and isn't turned into 7.
    EXPECT_EQ(stored("mi_due_day"), "07");
    // Equal to the default, so the row goes and facts falls back to the built-in text.
    EXPECT_EQ(stored("irs_941_code"), std::nullopt);
    EXPECT_EQ(stored("irs_940_code"), "9410");
    EXPECT_EQ(stored("irs_ach_name"), std::nullopt);
    EXPECT_EQ(stored("mi_ach_name"), "michigan treasury"); // case counts against the default
    EXPECT_EQ(stored("extra_holidays"), "2026-12-24, 2026-12-31");
    EXPECT_EQ(stored("city_due_day"), "10");
    // A key outside FACTS is passed over without a sentence and doesn't stop the other values from
    // being saved.
    EXPECT_EQ(stored("not_a_detail"), std::nullopt);
    const auto f = taxpay::facts(conn_);
    EXPECT_EQ(f.at("irs_941_code"), "94105");
    EXPECT_EQ(f.at("irs_ach_name"), "IRS");
    EXPECT_EQ(f.at("mi_due_day"), "07");
    // The save is committed: another connection sees it.
    auto other = db::connect(db_path_, testing::TEST_DB_KEY);
    EXPECT_EQ(taxpay::facts(other).at("irs_940_code"), "9410");
}

TEST_F(AgencyFacts, ResetPutsOnlyTheDetailsBack) {
    ASSERT_EQ(
        taxpay::save_facts(
            conn_, taxpay::Receiving::change,
            {{"mi_due_day", "10"}, {"uia_ach_account", "1"}, {"extra_holidays", "2026-12-24"}}),
        Strings{});
    // Three neighbours a reset must leave alone. Two share the taxpay_ prefix with the details, so
    // deleting by prefix would take them along.
    put("taxpay_checklist_3", "{\"done\":1}");
    put("taxpay_city_methods_3", "{\"lansing\":\"check\"}");
    put("company_name_hint", "kept");
    taxpay::reset_facts(conn_, taxpay::Receiving::change);
    EXPECT_EQ(detail_rows(), 0);
    const auto f = taxpay::facts(conn_);
    EXPECT_EQ(f.at("mi_due_day"), "20");
    EXPECT_EQ(f.at("extra_holidays"), "");
    for (const char* key : {"taxpay_checklist_3", "taxpay_city_methods_3", "company_name_hint"})
        EXPECT_TRUE(conn_.query_one("SELECT 1 FROM app_settings WHERE key=?", {std::string(key)}))
            << key;
}

// Where the money goes must never change without a trace: one history row per detail whose
// text in force changed, bank numbers masked as the history masks them.
TEST_F(AgencyFacts, EveryChangedDetailLeavesOneHistoryRow) {
    // Gives one line per row in the order written, and checks on each call what the rows must
    // share: the kind agency and no company, since these details aren't kept per company.
    const auto history = [&] {
        Strings out;
        for (const auto& r : conn_.query("SELECT * FROM change_log ORDER BY id")) {
            EXPECT_EQ(r.text("kind"), "agency");
            EXPECT_TRUE(r.is_null("company_id"));
            out.push_back(r.text("field") + ": " + r.text("old_value") + " -> " +
                          r.text("new_value") + " (" + r.text("note") + ")");
        }
        return out;
    };
    ASSERT_EQ(taxpay::save_facts(conn_, taxpay::Receiving::change,
                                 {{"irs_ach_account", "99887766"},
                                  {"mi_due_day", "21"},
                                  {"irs_941_code", "94105"}, // the default: no change
                                  {"uia_ach_name", ""}}),    // empty is the default
              Strings{});
    // The old side is the value in force, so it is the default even where no row stood: 20 for the
    // due day. An account number shows its last four digits behind three bullets, 23401009 as
    // 1009. The two values that equal their defaults leave no history.
    EXPECT_EQ(history(), (Strings{"irs_ach_account: \u2022\u2022\u20221009 -> "
                                  "\u2022\u2022\u20227766 (IRS ACH credit: account number)",
                                  "mi_due_day: 20 -> 21 (Michigan due day of the month)"}));
    // A refused save writes nothing, to the details or the history.
    EXPECT_FALSE(
        taxpay::save_facts(conn_, taxpay::Receiving::change, {{"mi_ach_routing", "072000327"}})
            .empty());
    EXPECT_EQ(history().size(), 2u);
    // The same values again change nothing.
    ASSERT_EQ(taxpay::save_facts(conn_, taxpay::Receiving::change, {{"mi_due_day", "21"}}),
              Strings{});
    // A save is compared with the value in force, now the stored 21, and not with the default 20;
    // otherwise this one would add a third row.
    EXPECT_EQ(history().size(), 2u);

    taxpay::reset_facts(conn_, taxpay::Receiving::change);
    const Strings after = history();
    // Stops the test before after[2] and after[3] are read if there are fewer rows. The reset adds
    // one for each detail it puts back, with old and new the other way round from the save.
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[2], "irs_ach_account: \u2022\u2022\u20227766 -> "
                        "\u2022\u2022\u20221009 (IRS ACH credit: account number)");
    EXPECT_EQ(after[3], "mi_due_day: 21 -> 20 (Michigan due day of the month)");
    taxpay::reset_facts(conn_, taxpay::Receiving::change);
    EXPECT_EQ(history().size(), 4u) << "nothing left to put back";
}

// Where the tax payments go is the owner's to decide: anyone else's save that would change a
// receiving number writes nothing, and their reset leaves those numbers as they stand.
TEST_F(AgencyFacts, OnlyTheOwnerChangesTheReceivingBankNumbers) {
    // keep stands for a save or reset by someone who isn't the owner; change is the owner's.
    const auto keep = taxpay::Receiving::keep;
    const auto history_rows = [&] {
        return std::get<std::int64_t>(conn_.query("SELECT COUNT(*) FROM change_log")[0][0]);
    };
    // What counts is whether the value in force would change, not whether a receiving number is
    // among those sent. The Michigan account sent empty means its default, which already holds,
    // and the IRS account is sent as it stands, so both pass. The UIA routing number sent passes
    // the digit check, so it is the owner rule that refuses it. In the first case the due day
    // would be allowed alone but falls with the account.
    struct Case {
        const char* what;
        taxpay::FactValues values;
        bool refused;
    } cases[] = {
        {"the IRS account", {{"irs_ach_account", "99887766"}, {"mi_due_day", "21"}}, true},
        {"the UIA routing", {{"uia_ach_routing", "072000326"}}, true},
        {"the Michigan account back to its default", {{"mi_ach_account", ""}}, false},
        {"the IRS account as it stands", {{"irs_ach_account", "23401009"}}, false},
        {"another detail", {{"mi_due_day", "21"}}, false},
    };
    for (const auto& c : cases) {
        // Taken anew for each case, because the cases share one database and an allowed save may
        // have changed it.
        const auto before = taxpay::facts(conn_);
        const auto rows = history_rows();
        const auto out = taxpay::save_facts(conn_, keep, c.values);
        if (!c.refused) {
            EXPECT_EQ(out, Strings{}) << c.what;
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_TRUE(out[0].starts_with("Only the owner can change \u201c")) << out[0];
        EXPECT_EQ(taxpay::facts(conn_), before) << c.what << ": nothing was saved";
        EXPECT_EQ(history_rows(), rows) << c.what;
    }
    ASSERT_EQ(taxpay::save_facts(conn_, taxpay::Receiving::change,
                                 {{"irs_ach_account", "99887766"}, {"mi_due_day", "10"}}),
              Strings{});
    // The result counts the receiving numbers left off their defaults: 1 here, the IRS account.
    // The due day isn't such a number, so it goes back to 20. The owner's reset below puts the
    // account back too and returns 0.
    EXPECT_EQ(taxpay::reset_facts(conn_, keep), 1);
    const auto f = taxpay::facts(conn_);
    EXPECT_EQ(f.at("irs_ach_account"), "99887766");
    EXPECT_EQ(f.at("mi_due_day"), "20");
    EXPECT_EQ(taxpay::reset_facts(conn_, taxpay::Receiving::change), 0);
    EXPECT_EQ(taxpay::facts(conn_).at("irs_ach_account"), "23401009");
}

TEST(AgencyTables, AReceivingNumberOffItsDefaultIsPointedOut) {
    // The warning is worked out from a map of values alone, so no database is needed. The test
    // starts from the defaults, where no receiving number is pointed out.
    auto f = std::map<std::string, std::string>{};
    for (const auto& fact : taxpay::FACTS)
        f[fact.key] = fact.default_value;
    for (const auto& [agency, key] : taxpay::RECEIVING_FACTS)
        EXPECT_FALSE(taxpay::receiving_warning(f, key)) << key;
    f["irs_ach_account"] = "99887766";
    // This number passes the digit check, with 14 + 1 + 14 + 1 = 30. The warning is still due,
    // because it asks whether the number differs from the default, not whether it is well formed.
    f["mi_ach_routing"] = "021000021";
    f["uia_ach_account"] = ""; // empty is the default in force
    EXPECT_EQ(taxpay::receiving_warning(f, "irs_ach_account"),
              "IRS account number differs from the built-in default 23401009: check it against "
              "EFTPS's instructions before you upload");
    EXPECT_EQ(taxpay::receiving_warning(f, "mi_ach_routing"),
              "Michigan Treasury routing number differs from the built-in default 072000326: "
              "check it against Michigan Treasury Online (MTO)'s instructions before you upload");
    EXPECT_FALSE(taxpay::receiving_warning(f, "uia_ach_account"));
    EXPECT_FALSE(taxpay::receiving_warning(f, "irs_ach_name")) << "not a bank number";
}

TEST(AgencyMethods, MethodForReadsTheCompanysColumn) {
    // A row made by hand: id 3, then check, empty text and null. Empty and null both fall back to
    // electronic. So does an agency without a column of its own, such as a city, whose saved
    // method is read by city_method instead.
    const db::Row company(std::make_shared<db::ColumnNames>(Strings{
                              "id", "taxpay_method_irs", "taxpay_method_mi", "taxpay_method_uia"}),
                          {db::Value{std::int64_t{3}}, db::Value{std::string("check")},
                           db::Value{std::string()}, db::Value{}});
    EXPECT_EQ(taxpay::method_for(company, "irs"), "check");
    EXPECT_EQ(taxpay::method_for(company, "mi"), "electronic");
    EXPECT_EQ(taxpay::method_for(company, "uia"), "electronic");
    EXPECT_EQ(taxpay::method_for(company, "city_lansing"), "electronic");
}

TEST(AgencyMethods, MethodLabelWords) {
    struct Case {
        const char* method;
        const char* agency;
        const char* text;
    };
    // Method and agency decide the words together: the same electronic names EFTPS, Michigan's
    // system or the city's website. With no agency the wording is general. An unknown method comes
    // back unchanged, as wire does, and an empty one gives empty text.
    const Case cases[] = {
        {"electronic", "irs", "Pay online myself (EFTPS)"},
        {"electronic", "mi", "Pay online myself (Michigan Treasury Online (MTO))"},
        {"electronic", "city_lansing", "Pay online myself (the city's own website)"},
        {"check", "irs",
         "Paper check by mail (only for a quarter under $2,500, sent with Form 941)"},
        {"check", "mi", "Paper check by mail"},
        {"bank_slip", "uia", "Printed payment slip: my bank or credit union sends it for me"},
        {"bank_slip", "city_x",
         "Printed payment slip: my bank or credit union sends the city a payment for me"},
        {"electronic", "", "Pay online myself at the agency's website"},
        {"ach_file", "irs", "A payment file I upload to my bank (ACH credit file)"},
        {"wire", "", "wire"},
        {"", "irs", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(taxpay::method_label(c.method, c.agency), c.text) << c.method << "/" << c.agency;
}

TEST(AgencyMethods, CityAgencyTest) {
    // Only the prefix is tested, in lower case, and nothing need follow it. city_agency turns a
    // blank name into city_ alone, and that still counts as a city.
    EXPECT_TRUE(taxpay::is_city_agency("city_"));
    EXPECT_TRUE(taxpay::is_city_agency("city_lansing"));
    EXPECT_FALSE(taxpay::is_city_agency("mi"));
    EXPECT_FALSE(taxpay::is_city_agency(""));
    EXPECT_FALSE(taxpay::is_city_agency("City_lansing"));
}

} // namespace
} // namespace tw

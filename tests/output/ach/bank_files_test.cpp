// The bank file writer: whole files compared byte for byte with files worked out by hand, and
// the refusals a bank's rules call for.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "output/ach/bank_files.hpp"
#include "output/ach/nacha.hpp"
#include "store/db.hpp"
#include "taxes/taxpay/calendar.hpp"

namespace tw {
namespace {

// Reads in binary so that line ends come through unchanged for the byte comparisons. A file that
// can't be opened gives an empty string and no error, which is why the golden tests assert that
// the expected text isn't empty before they compare.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds the writer's input from a golden JSON file. Fields read with `at` must be present, and a
// missing one throws. Only the balancing fields have defaults, so a file that leaves them out
// describes an unbalanced batch.
nacha::FileSpec spec_of(const nlohmann::json& j) {
    nacha::FileSpec s;
    s.immediate_destination = j.at("immediate_destination");
    s.destination_name = j.at("destination_name");
    s.immediate_origin = j.at("immediate_origin");
    s.origin_name = j.at("origin_name");
    s.company_name = j.at("company_name");
    s.company_id = j.at("company_id");
    s.odfi_routing = j.at("odfi_routing");
    s.entry_description = j.at("entry_description");
    s.effective_date = j.at("effective_date");
    s.created = j.at("created");
    // JSON has no character type, so the modifier is stored as a string and its first character is
    // taken; an empty string throws here.
    s.file_id_modifier = j.at("file_id_modifier").get<std::string>().at(0);
    for (const auto& e : j.at("entries")) {
        nacha::Entry x;
        x.routing = e.at("routing");
        x.account = e.at("account");
        x.account_type = e.at("account_type");
        x.amount_cents = e.at("amount_cents");
        x.name = e.at("name");
        x.individual_id = e.at("individual_id");
        x.prenote = e.at("prenote");
        s.entries.push_back(x);
    }
    s.balanced = j.value("balanced", false);
    s.offset_routing = j.value("offset_routing", "");
    s.offset_account = j.value("offset_account", "");
    s.offset_type = j.value("offset_type", "checking");
    return s;
}

// A misspelled name ends in a JSON parse error, because the unreadable file comes back as empty
// text.
nacha::FileSpec golden_spec(const std::string& name) {
    const std::string json_text = read_all(TW_TEST_DATA_DIR "/ach/" + name + ".json");
    return spec_of(nlohmann::json::parse(json_text));
}

// The totals expected beside the text. `entries` counts an offset debit too, while `total_cents`
// sums the credits only: balancing the two deposits raises the entries from 2 to 3 but leaves the
// total at 123456 + 98765 = 222221.
struct Golden {
    const char* name;
    int entries;
    std::int64_t total_cents;
};

class AchGolden : public testing::TestWithParam<Golden> {};

// Compares the whole text first, then the counts the writer returns beside it, since those could
// be wrong even when the text is right.
TEST_P(AchGolden, MatchesTheFileWorkedOutByHand) {
    const Golden g = GetParam();
    const std::string base = std::string(TW_TEST_DATA_DIR "/ach/") + g.name;
    const auto built = nacha::build_file(golden_spec(g.name));
    const std::string expected = read_all(base + ".ach");
    ASSERT_FALSE(expected.empty());
    if (built.text != expected) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the test fails. It lands next to the expected file for a byte-level
        // diff, which keeps the failure message short.
        std::ofstream(base + ".ach.actual", std::ios::binary) << built.text;
        FAIL() << "differs from " << base << ".ach; what was made is in " << base << ".ach.actual";
    }
    EXPECT_EQ(built.entries, g.entries);
    EXPECT_EQ(built.total_credit_cents, g.total_cents);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AchGolden,
    testing::Values(
        // $1,234.56 + $987.65; an accented name and a hyphenated account number
        Golden{"two-deposits-checking-and-savings", 2, 222221},
        // the same two, paid for by an offset debit from the employer's own account
        Golden{"two-deposits-balanced", 3, 222221}, Golden{"prenote-two-accounts", 2, 0},
        // 11 entries + 4 records = 15: a second block of ten, five lines of nines
        Golden{"eleven-deposits-two-blocks", 11,
               100000 * 11 + 1111 * (0 + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10)}),
    [](const testing::TestParamInfo<Golden>& i) {
        // GoogleTest allows only letters, digits and underscores in the name of a parameterised
        // test, so the hyphens of the file name have to be replaced.
        std::string n = i.param.name;
        for (auto& c : n)
            if (c == '-')
                c = '_';
        return n;
    });

// Covers a file that needs filling within its first block (2 entries + 4 records = 6, filled up to
// 10) and one that spills into a second (15, filled up to 20). `getline` drops the line feed but
// would keep a carriage return, so a line ending in both would measure 95 and fail.
TEST(AchWriter, EveryRecordIs94CharactersAndTheFileFillsWholeBlocks) {
    for (const char* name : {"two-deposits-checking-and-savings", "eleven-deposits-two-blocks"}) {
        const auto text = nacha::build_file(golden_spec(name)).text;
        std::istringstream in(text);
        std::string line;
        int lines = 0;
        while (std::getline(in, line)) {
            ++lines;
            EXPECT_EQ(line.size(), 94u) << name << " line " << lines;
        }
        EXPECT_EQ(lines % 10, 0) << name;
    }
}

// The hash adds up the first eight digits of each routing number, without the check digit. The
// control record has ten places for it, so higher digits are dropped from the left.
TEST(AchWriter, EntryHashKeepsOnlyItsRightmostTenDigits) {
    // 130 banks numbered 99999999(2): 130 x 99,999,999 = 12,999,999,870
    auto spec = golden_spec("two-deposits-checking-and-savings");
    spec.entries.clear();
    for (int i = 0; i < 130; ++i)
        spec.entries.push_back(
            {"999999992", "12345", "checking", 100, "Pat Doe", "EMP00001", false});
    const auto built = nacha::build_file(spec);
    EXPECT_EQ(built.entry_hash, 2999999870); // as written: the last ten digits
    EXPECT_EQ(built.total_credit_cents, 13000);
    // Each record takes 95 bytes with its line feed. The file header is record 0, the batch header
    // 1 and the 130 entries 2 to 131, which puts the batch control at 132. The check for '8' stops
    // the test if that count is off, before a hash is read from the wrong record.
    const auto batch_control = built.text.substr(95 * 132, 94);
    ASSERT_EQ(batch_control[0], '8');
    // The hash follows the record type (1 character), the service class (3) and the entry count
    // (6), so it starts at offset 10.
    EXPECT_EQ(batch_control.substr(10, 10), "2999999870");
}

TEST(AchWriter, RoutingNumbersNeedNineDigitsAndTheirCheckDigit) {
    // The digits are weighted 3, 7, 1 in turn and the sum must be a multiple of ten. 123456780
    // gives 3+14+3+12+35+6+21+56+0 = 150 and passes; 123456789 gives 159 and fails. Length is a
    // rule of its own: 1234567800 begins with a valid number and is still refused. A leading space
    // isn't trimmed away.
    const struct {
        const char* routing;
        bool ok;
    } cases[] = {{"123456780", true},
                 {"321076548", true},
                 {"999999992", true},
                 {"123456789", false},
                 {"12345678", false},
                 {"1234567800", false},
                 {"12345678a", false},
                 {"", false},
                 // its weighted sum is 0 too, but no bank has the number
                 {"000000000", false},
                 {"444555661", true},
                 {" 12345678", false}};
    for (const auto& c : cases)
        EXPECT_EQ(nacha::routing_ok(c.routing), c.ok) << c.routing;
}

// Spaces and dashes are removed and letters become capitals. An empty result means the number
// can't be used: it has another character in it, nothing is left, or it is longer than 17. Too
// long a number is refused and not cut, as a cut number could belong to someone else's account.
TEST(AchWriter, AccountNumbersAsTheFileCarriesThem) {
    EXPECT_EQ(nacha::account_for_file("98-7654 321"), "987654321");
    EXPECT_EQ(nacha::account_for_file("ab12"), "AB12");
    EXPECT_EQ(nacha::account_for_file("12345678901234567"), "12345678901234567");
    EXPECT_EQ(nacha::account_for_file("123456789012345678"), "");
    EXPECT_EQ(nacha::account_for_file("12/34"), "");
    EXPECT_EQ(nacha::account_for_file("--"), "");
}

// The argument counts from zero, so it equals the number of files made before this one. At 36 the
// function simply wraps to 'A'; a caller that needs distinct modifiers has to stop before that.
TEST(AchWriter, FileIdModifierRunsThroughLettersThenDigits) {
    EXPECT_EQ(nacha::file_id_modifier(0), 'A');
    EXPECT_EQ(nacha::file_id_modifier(25), 'Z');
    EXPECT_EQ(nacha::file_id_modifier(26), '0');
    EXPECT_EQ(nacha::file_id_modifier(35), '9');
    EXPECT_EQ(nacha::file_id_modifier(36), 'A');
}

// Gives the text of the refusal, or an empty string when the file was built. Only `UserError` is
// caught, so any other exception still fails the test and can't pass for a message meant for the
// user.
std::string refusal(const nacha::FileSpec& spec) {
    try {
        nacha::build_file(spec);
    } catch (const UserError& e) {
        return e.what();
    }
    return "";
}

// Settings that are missing are gathered into one message, while a bad entry is reported with the
// payee's name so the user knows which record to open.
TEST(AchWriter, RefusesMissingOrInvalidSettingsAndEntries) {
    const auto good = golden_spec("two-deposits-checking-and-savings");
    const std::string head =
        "Direct deposit isn't set up yet. In Company Setup > 3. Paying employees (Direct "
        "deposit: bank file settings), fill in ";
    const std::string tail = " from your bank's payroll-file paperwork, then try again.";

    // Every group starts from a fresh copy of the good spec, because a fault left over from the
    // group before could be the one reported.
    auto s = good;
    s.company_id = " ";
    EXPECT_EQ(refusal(s), head + "“Company ID from your bank (10 characters)”" + tail);
    // The blank company ID from the step above is kept on purpose, making three missing fields.
    // The message lists them in a fixed order, not in the order they were blanked here.
    s.immediate_destination = "";
    s.odfi_routing = "";
    EXPECT_EQ(refusal(s),
              head +
                  "“Your bank's routing number for files (Immediate destination, 9 digits)”, "
                  "“Company ID from your bank (10 characters)”, “Your bank's routing number "
                  "(Originating DFI)”" +
                  tail);

    s = good;
    s.odfi_routing = "123456789";
    EXPECT_EQ(refusal(s), "“Your bank's routing number (Originating DFI)” in Company Setup > 3. "
                          "Paying employees is not a valid routing number (9 digits; check it "
                          "with your bank).");

    s = good;
    // Eight digits, so it fails on length.
    s.entries[1].routing = "44455566";
    EXPECT_EQ(refusal(s), "Invalid routing number for José Núñez");
    s = good;
    s.entries[0].account = "";
    EXPECT_EQ(refusal(s), "Invalid account number for Ann Lee");
    s = good;
    // Zero is refused for an ordinary deposit. The amount field holds ten digits, so the largest
    // amount that fits is 9,999,999,999 cents, one less than the value tried next. For both, only
    // the fact of a refusal is checked, not its wording.
    s.entries[0].amount_cents = 0;
    EXPECT_NE(refusal(s), "");
    s.entries[0].amount_cents = 10'000'000'000; // $100,000,000.00 needs eleven digits
    EXPECT_NE(refusal(s), "");
}

TEST(AchWriter, PrenoteCarriesNoMoneyWhateverItsAmount) {
    auto s = golden_spec("prenote-two-accounts");
    s.entries[0].amount_cents = 5000;
    const auto built = nacha::build_file(s);
    EXPECT_EQ(built.total_credit_cents, 0);
    // The third record is the first entry; offset 1 skips its record type and lands on the
    // transaction code, which must remain a prenote code although an amount was set.
    EXPECT_EQ(built.text.substr(95 * 2 + 1, 2), "23"); // 94 characters and a line feed a record
}

// Closed days can follow one another, so the search has to go on until it finds an open day: from
// Friday 2026-06-19 it passes the weekend and ends on Monday the 22nd. Days that are already open
// must come back unchanged.
TEST(BankDays, WeekendsAndTheBanksHolidaysAreSkipped) {
    const struct {
        const char* day;
        const char* bank_day; // the day itself or the next banking day
    } cases[] = {
        {"2026-01-01", "2026-01-02"}, // New Year's Day, a Thursday
        {"2026-01-03", "2026-01-05"}, // a Saturday
        {"2026-01-19", "2026-01-20"}, // Martin Luther King Jr. Day
        {"2026-02-16", "2026-02-17"}, // Washington's Birthday
        {"2026-05-25", "2026-05-26"}, // Memorial Day, the last Monday of May
        {"2026-06-19", "2026-06-22"}, // Juneteenth, a Friday
        {"2026-07-03", "2026-07-03"}, // July 4 falls on a Saturday: the Friday stays open
        {"2027-07-05", "2027-07-06"}, // July 4 on a Sunday is kept on the Monday
        {"2026-09-07", "2026-09-08"}, // Labor Day
        {"2026-10-12", "2026-10-13"}, // Columbus Day
        {"2026-11-11", "2026-11-12"}, // Veterans Day
        {"2026-11-26", "2026-11-27"}, // Thanksgiving
        {"2026-12-24", "2026-12-24"},
        {"2026-12-25", "2026-12-28"}, // Christmas, a Friday, then the weekend
        {"2022-12-26", "2022-12-27"}, // Christmas on a Sunday, kept on the Monday
        {"2021-06-18", "2021-06-18"}, // before the banks kept Juneteenth
        {"2026-03-13", "2026-03-13"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dates::iso(taxpay::next_bank_day(dates::parse_date(c.day))), c.bank_day) << c.day;
}

// A company record with the funding settings of the hand-worked transfer file; `changed`
// replaces some of them.
db::Row funding_company(const std::map<std::string, std::string>& changed = {}) {
    // A map, so that an override replaces its default by key. The general account is written with
    // a dash and a space on purpose, to take it through the same clean-up as a number typed by a
    // user.
    std::map<std::string, std::string> v = {
        {"name", "Maple Ridge Bakery LLC"},
        {"ach_immediate_destination", "123456780"},
        {"ach_destination_name", "Lakeshore Savings Bank"},
        {"ach_immediate_origin", "9876543210"},
        {"ach_company_id", "9876543210"},
        {"ach_odfi_routing", "123456780"},
        {"fund_gen_name", ""},
        {"fund_gen_routing", "987654320"},
        {"fund_gen_account", "4410-22 6789"},
        {"fund_gen_type", "checking"},
        {"fund_pay_name", "Maple Ridge Payroll"},
        {"fund_pay_routing", "222222226"},
        {"fund_pay_account", "55501234"},
        {"fund_pay_type", "savings"},
        {"fund_sec", ""},
    };
    // A key that isn't among the defaults adds a column instead of failing, so a misspelled
    // override leaves the default in force.
    for (const auto& [k, x] : changed)
        v[k] = x;
    // Makes a row without any table: the statement reads `SELECT ? AS ach_company_id, ? AS ...`.
    // Names and values are added in the same loop, so each placeholder meets its own value. The
    // keys go straight into the SQL and must be plain column names.
    std::string sql;
    db::Params params;
    for (const auto& [k, x] : v) {
        sql += std::string(sql.empty() ? "SELECT " : ", ") + "? AS " + k;
        params.push_back(x);
    }
    auto c = db::connect(":memory:");
    return *c.query_one(sql, params);
}

// The hash is 98765432 + 22222222 = 120987654, small enough that nothing is dropped from it. One
// debit and one credit of the same amount make up the transfer, so both totals equal the amount
// moved.
TEST(FundingFile, MatchesTheTransferWorkedOutByHand) {
    // $960.00 out of the general checking account (27) into the payroll savings account (32),
    // one batch of both (200), CCD; hash 98765432 + 22222222
    const std::string base = TW_TEST_DATA_DIR "/ach/funding-general-to-payroll";
    const auto built = nacha::build_funding_file(funding_company(), 96000, "2026-03-12",
                                                 "2026-03-11 16:05", 'C', "PAYROLL 12");
    const std::string expected = read_all(base + ".ach");
    ASSERT_FALSE(expected.empty());
    if (built.text != expected) {
        std::ofstream(base + ".ach.actual", std::ios::binary) << built.text;
        FAIL() << "differs from " << base << ".ach; what was made is in " << base << ".ach.actual";
    }
    EXPECT_EQ(built.entries, 2);
    EXPECT_EQ(built.total_credit_cents, 96000);
    EXPECT_EQ(built.total_debit_cents, 96000);
}

TEST(FundingFile, EntryCodesClassAndReferenceFollowTheSettings) {
    // The class setting is tried with spaces and in small letters, to show that neither matters.
    const auto text = nacha::build_funding_file(funding_company({{"fund_gen_type", "savings"},
                                                                 {"fund_pay_type", ""},
                                                                 {"fund_sec", " ppd "}}),
                                                100, "2026-03-12", "2026-03-11 16:05", 'A', "")
                          .text;
    // Record 1 is the batch header, with the class code at offset 50. The entries follow as
    // records 2 and 3, the debit of the general account before the credit to payroll; their first
    // three characters are the record type 6 and the transaction code.
    EXPECT_EQ(text.substr(95 + 50, 3), "PPD");
    EXPECT_EQ(text.substr(2 * 95, 3), "637");                   // savings debit
    EXPECT_EQ(text.substr(3 * 95, 3), "622");                   // an empty type is checking
    // The reference sits at offset 39 of the entry and is padded with spaces to its 15 characters.
    EXPECT_EQ(text.substr(2 * 95 + 39, 15), "PAYROLL FUND   "); // no reference given
    // Only PPD is taken over from the setting; an empty, a lower-case "ccd" and an unsupported
    // value all end as CCD.
    for (const char* sec : {"", "ccd", "web"})
        EXPECT_EQ(nacha::funding_sec(funding_company({{"fund_sec", sec}})), "CCD") << sec;
}

TEST(FundingFile, ProblemsNameTheSetupFieldsAndComeInOneSentence) {
    const std::string dd = " (Company Setup > Direct deposit: bank file settings).";
    const std::string fund = " (Company Setup > Funding the payroll account).";
    // The problems are compared as an ordered list, so their order is part of what is tested: bank
    // file settings first, then the general account, then the payroll account. An empty list means
    // the file can be made. For the same-account cases, "4410-22 6789" and "4410226789" count as
    // equal because both are compared without spaces and dashes.
    const struct {
        std::map<std::string, std::string> changed;
        std::vector<std::string> problems;
    } cases[] = {
        {{}, {}},
        {{{"ach_company_id", "  "}, {"ach_odfi_routing", "123456789"}},
         {"Fill in “Company ID from your bank (10 characters)”" + dd,
          "“Your bank's routing number (Originating DFI)” is not a valid routing number."}},
        {{{"fund_gen_routing", "987654321"}, {"fund_pay_account", ""}},
         {"“General account routing number” is not a valid routing number (9 digits; check it on "
          "a check or with your bank).",
          "Fill in “Payroll account number”" + fund}},
        {{{"fund_pay_routing", ""}, {"fund_gen_account", "12#4"}},
         {"“General account number” can have only letters, digits, spaces and dashes, 1 to 17 "
          "letters or digits.",
          "Fill in “Payroll account routing number”" + fund}},
        // blanks alone are missing, and not a routing number either
        {{{"ach_odfi_routing", "   "}},
         {"Fill in “Your bank's routing number (Originating DFI)”" + dd,
          "“Your bank's routing number (Originating DFI)” is not a valid routing number."}},
        // nine zeros pass the weighted sum but name no bank
        {{{"fund_gen_routing", "000000000"}},
         {"“General account routing number” is not a valid routing number (9 digits; check it on "
          "a check or with your bank)."}},
        // the same account is told only once everything else is in order
        {{{"fund_pay_routing", "987654320"},
          {"fund_pay_account", "4410 226789"},
          {"ach_company_id", ""}},
         {"Fill in “Company ID from your bank (10 characters)”" + dd}},
        {{{"ach_immediate_destination", ""},
          {"ach_immediate_origin", ""},
          {"ach_company_id", ""},
          {"ach_odfi_routing", ""},
          {"fund_gen_routing", ""},
          {"fund_gen_account", ""},
          {"fund_pay_routing", ""},
          {"fund_pay_account", ""}},
         {"Fill in “Your bank's routing number for files (Immediate destination, 9 digits)”" + dd,
          "Fill in “Your ID for files (Immediate origin, 10 characters, often 1 + EIN)”" + dd,
          "Fill in “Company ID from your bank (10 characters)”" + dd,
          "Fill in “Your bank's routing number (Originating DFI)”" + dd,
          "Fill in “General account routing number”" + fund,
          "Fill in “General account number”" + fund,
          "Fill in “Payroll account routing number”" + fund,
          "Fill in “Payroll account number”" + fund}},
        // the same account written two ways
        {{{"fund_pay_routing", "987654320"}, {"fund_pay_account", "4410226789"}},
         {"The general account and the payroll account are the same account. Check “General "
          "account number” and “Payroll account number”."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nacha::funding_problems(funding_company(c.changed)), c.problems);

    // With two faults at once, the exception carries both, joined by a space and with the amount
    // last, so the user can mend everything in one go.
    try {
        nacha::build_funding_file(funding_company({{"fund_pay_account", ""}}), 0, "2026-03-12",
                                  "2026-03-11 16:05", 'A', "PAYROLL 1");
        FAIL() << "made a file without a payroll account or an amount";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), "Fill in “Payroll account number”" + fund +
                                             " The amount to move must be more than $0.00.");
    }
}

// Each hidden character becomes one star, so the length still shows: 17 characters give 13 stars
// and four digits. Numbers no longer than the visible part are shown whole. The optional second
// argument sets how many characters stay visible; with 2, nine digits give seven stars.
TEST(AccountMask, AllButTheLastFourCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"123456789", "*****6789"},
        {"6789", "6789"},
        {"12", "12"},
        {"", ""},
        {"00012345678901234", "*************1234"}};
    for (const auto& [account, shown] : cases)
        EXPECT_EQ(nacha::mask(account), shown) << account;
    EXPECT_EQ(nacha::mask("123456789", 2), "*******89");
}

} // namespace
} // namespace tw

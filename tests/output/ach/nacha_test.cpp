// The NACHA field encoders, the one routing and account test, the balanced payroll file, the
// blocking of long and empty files, and reading a file back before it is stored.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/errors.hpp"
#include "output/ach/bank_files.hpp"
#include "output/ach/nacha.hpp"
#include "store/db.hpp"

namespace tw {
namespace {

// Binary mode keeps the line ends as they are on disk, since the comparison is byte for byte. A
// file that can't be opened gives an empty string, which expect_golden turns into a failure.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Catches UserError alone, so another exception type leaves the helper and fails the test. When
// nothing is thrown, the returned marker matches no expected sentence and shows up in the failure
// text.
std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const UserError& e) {
        return e.what();
    }
    return "(no refusal)";
}

// The order of the steps shows in the results: characters are mapped and dropped first, and the
// width is applied afterwards. "O'Brien & Sons, Inc." loses its apostrophe and is then cut at 16,
// so the "I" of "Inc." still fits. Accented letters vanish instead of losing their accent, while ß
// and the ligature grow to two letters. Leading blanks are kept and count towards the width.
TEST(NachaEncoders, AlphanumericFieldsKeepOnlyTheBanksAlphabet) {
    const struct {
        const char* value;
        std::size_t width;
        const char* field;
    } cases[] = {
        {"O'Brien & Sons, Inc.", 16, "OBRIEN & SONS, I"},
        {"José Núñez", 22, "JOS NEZ               "},
        {"Straße", 8, "STRASSE "},
        {"\xef\xac\x81ne", 5, "FINE "}, // the fi ligature
        {"  two leading", 6, "  TWO "},
        {"", 4, "    "},
        {"a-b.c,d&e/f#g", 13, "A-B.C,D&E/FG "},
        {"\xff\xfe bad bytes", 10, " BAD BYTES"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nacha::_a(c.value, c.width), c.field) << c.value;
}

TEST(NachaEncoders, NumericFieldsAndCents) {
    EXPECT_EQ(nacha::_n(7, 3), "007");
    EXPECT_EQ(nacha::_n("0042", 6), "000042");
    // A number too wide for its field loses its leading digits without an error. The entry hash
    // relies on this kind of cut, but an amount would be silently changed.
    EXPECT_EQ(nacha::_n(12345, 3), "345");
    EXPECT_EQ(nacha::_n(0, 6), "000000");
    EXPECT_THROW(nacha::_n(-1, 4), std::invalid_argument);
    // Text has to be digits alone: no sign, blank, point or separator, and an empty string isn't
    // read as zero.
    for (const char* bad : {"", "1.5", "+7", " 7", "7_0"})
        EXPECT_THROW(nacha::_n(bad, 4), std::invalid_argument) << bad;

    // Exact halves go to the even cent: 0.125 is 12.5 cents and gives 12, 0.375 is 37.5 and gives
    // 38. 1.005 isn't such a tie, because the nearest double lies just below it, so it gives 100.
    const std::pair<double, std::int64_t> cents[] = {
        {0.125, 12}, {0.375, 38}, {10.125, 1012}, {1.005, 100}, {1234.56, 123456}, {0.0, 0}};
    for (const auto& [dollars, expected] : cents)
        EXPECT_EQ(nacha::_cents(dollars), expected) << dollars;
}

TEST(NachaTests, OneRoutingAndAccountTestForEveryFileAndPage) {
    // The check digit makes the digits, weighted 3, 7, 1 in turn, add up to a multiple of ten:
    // 123456780 gives 150 and passes, 123456789 gives 159 and fails. Nine zeros add up to 0 and
    // would pass the sum, so they need a refusal of their own. Blanks around the number are
    // ignored; a dash inside it isn't.
    const std::pair<const char*, bool> routings[] = {
        {"123456780", true}, {" 123456780 ", true},  {"234567898", true},   {"000000000", false},
        {"12345678", false}, {"123-45678", false},   {"1234567800", false}, {"123456789", false},
        {"", false},         {" 000000000 ", false},
    };
    for (const auto& [routing, ok] : routings) {
        EXPECT_EQ(nacha::aba_valid(routing), ok) << routing;
        // Both functions are held to the same answers, so a routing number accepted by one can't
        // be refused by the other for these cases.
        EXPECT_EQ(nacha::routing_ok(routing), ok) << routing;
    }
    // The limit of 17 applies to what is left without dashes and blanks, and something must be
    // left: "-----" fails for that reason. Letters are allowed, but a slash or an accented letter
    // is refused.
    const std::pair<const char*, bool> accounts[] = {
        {"12-34 56", true},
        {"12345678901234567", true},
        {"123456789012345678", false},
        {"-----", false},
        {"12/34", false},
        {"", false},
        {"   ", false},
        {"Jos\xc3\xa9", false},
        {" ab-12 ", true},
        {"1234-5678-9012-34567", true}, // 17 digits once the dashes are left out
    };
    for (const auto& [account, ok] : accounts)
        EXPECT_EQ(nacha::account_valid(account), ok) << account;
    EXPECT_EQ(nacha::dfi_account("12-34 56"), "123456");
    // dfi_account removes the separators and keeps the case; account_for_file also makes the
    // letters upper case, as the record needs.
    EXPECT_EQ(nacha::dfi_account("ab-1"), "ab1");
    EXPECT_EQ(nacha::account_for_file("ab-1"), "AB1");
    EXPECT_EQ(nacha::mask("123456789"), "*****6789");
    // With no more than four characters there is nothing to star out, so a short value comes back
    // whole.
    EXPECT_EQ(nacha::mask("12"), "12");
    EXPECT_EQ(nacha::mask(""), "");
}

TEST(NachaTests, TransactionCodes) {
    using K = nacha::EntryKind;
    // The first digit is the account type (2 checking, 3 savings) and the second the kind of entry
    // (2 credit, 3 prenote, 7 debit). An empty type counts as checking, while an unknown one
    // throws and is not given a default.
    EXPECT_EQ(nacha::txn("checking", K::credit), "22");
    EXPECT_EQ(nacha::txn("", K::prenote), "23");
    EXPECT_EQ(nacha::txn("checking", K::debit), "27");
    EXPECT_EQ(nacha::txn("savings", K::credit), "32");
    EXPECT_EQ(nacha::txn("savings", K::prenote), "33");
    EXPECT_EQ(nacha::txn("savings", K::debit), "37");
    EXPECT_THROW(nacha::txn("money market", K::credit), std::invalid_argument);
}

// The company of the hand-worked payroll files; `changed` replaces some settings.
db::Row company(const std::map<std::string, std::string>& changed = {}) {
    std::map<std::string, std::string> v = {
        {"name", "Maple Ridge Bakery LLC"},
        {"ach_immediate_destination", "123456780"},
        {"ach_destination_name", "Lakeshore Savings Bank"},
        {"ach_immediate_origin", "9876543210"},
        {"ach_origin_name", ""},
        {"ach_company_id", "9876543210"},
        {"ach_odfi_routing", "123456780"},
        {"ach_entry_description", "PAYROLL"},
        {"ach_balanced", "0"},
        {"ach_offset_routing", "234567898"},
        {"ach_offset_account", "555-000-123"},
        {"ach_offset_type", "checking"},
    };
    // A key that isn't in the list above is added as a further column, so a misspelt setting in a
    // test leaves the default in force without any error.
    for (const auto& [k, x] : changed)
        v[k] = x;
    std::string sql;
    db::Params params;
    // One loop writes both the placeholders and the parameters, which keeps each value matched to
    // its column. The setting names go into the SQL text as column aliases, so they must be plain
    // identifiers; the values are bound.
    for (const auto& [k, x] : v) {
        sql += std::string(sql.empty() ? "SELECT " : ", ") + "? AS " + k;
        params.push_back(x);
    }
    // Selecting the values from an in-memory database gives a real db::Row without needing a
    // company table.
    auto c = db::connect(":memory:");
    return *c.query_one(sql, params);
}

// The totals in the tests below follow from these two entries: 123456 + 98765 = 222221 cents, and
// the hash adds the first eight digits of each routing number, 32107654 + 44455566 = 76563220.
// Changing an entry means working the golden files out again.
std::vector<nacha::Entry> two_deposits() {
    return {{"321076548", "000123456789", "checking", 123456, "Ann Lee", "EMP00007"},
            {"444555661", "98-7654-321", "savings", 98765, "José Núñez", "EMP00012"}};
}

// A fixed creation time, because the file header carries it and the golden files are compared byte
// for byte.
const std::string NOW = "2026-03-12 14:05";

// The ASSERT and FAIL macros return from this helper but not from the calling test, which goes on
// with its other expectations. They also require the helper to return void.
void expect_golden(const std::string& text, const std::string& name) {
    const std::string base = std::string(TW_TEST_DATA_DIR "/ach/") + name;
    const std::string expected = read_all(base + ".ach");
    ASSERT_FALSE(expected.empty()) << name;
    if (text != expected) {
        // The temporary stream is closed at the end of this statement, so the written file is
        // complete before the failure is reported.
        std::ofstream(base + ".ach.actual", std::ios::binary) << text;
        FAIL() << "differs from " << base << ".ach; what was made is in " << base << ".ach.actual";
    }
}

TEST(PayrollFile, TheCompanysSettingsMakeTheHandWorkedFiles) {
    const auto plain =
        nacha::build_file(company(), two_deposits(), "2026-03-13", "payroll", NOW, 'A');
    expect_golden(plain.text, "two-deposits-checking-and-savings");
    EXPECT_EQ(plain.entries, 2);
    EXPECT_EQ(plain.entry_hash, 76563220);
    EXPECT_EQ(plain.total_credit_cents, 222221);
    EXPECT_EQ(plain.total_debit_cents, 0);
    EXPECT_EQ(plain.blocks, 1);
    // Two headers, two entries and two controls make six records; four filler records bring them
    // to ten, one block.
    EXPECT_EQ(plain.records, 10);
    EXPECT_EQ(plain.effective_date, "2026-03-13");
    EXPECT_EQ(plain.file_id_modifier, 'A');

    // balanced: the employer's own account (234567898, 555000123) pays for the credits
    const auto balanced = nacha::build_file(company({{"ach_balanced", "1"}}), two_deposits(),
                                            "2026-03-13", "payroll", NOW, 'A');
    expect_golden(balanced.text, "two-deposits-balanced");
    // A record is 94 characters and a line feed, so record n (from 0) starts at n * 95. Record 4
    // is the offset, placed after the two deposits: code 27, the offset routing, the account
    // without its dashes, the sum of the credits, and a trace number ending in 3.
    EXPECT_EQ(balanced.text.substr(4 * 95, 94),
              "627234567898555000123        0000222221OFFSET         MAPLE RIDGE BAKERY LLC  "
              "0123456780000003");
    EXPECT_EQ(balanced.entries, 3);
    // The offset's bank digits go into the hash as well: 76563220 + 23456789 = 100020009.
    EXPECT_EQ(balanced.entry_hash, 100020009);
    EXPECT_DOUBLE_EQ(balanced.total_credit(), 2222.21);
    EXPECT_DOUBLE_EQ(balanced.total_debit(), 2222.21);

    // a savings offset account takes 37
    const auto savings =
        nacha::build_file(company({{"ach_balanced", "1"}, {"ach_offset_type", "savings"}}),
                          two_deposits(), "2026-03-13", "payroll", NOW, 'A');
    EXPECT_EQ(savings.text.substr(4 * 95, 3), "637");
}

TEST(PayrollFile, BalancedOnlyWithCreditsAndNeverForPrenotes) {
    const auto c = company({{"ach_balanced", "1"}});
    const auto none = nacha::build_file(c, {}, "2026-03-13", "payroll", NOW, 'A');
    // The class code comes from the balanced setting, so it is 200 even when there are no credits
    // and therefore no offset entry.
    EXPECT_EQ(none.text.substr(95 + 1, 3), "200");
    EXPECT_EQ(none.entries, 0);
    EXPECT_EQ(none.total_debit_cents, 0);

    auto prenotes = two_deposits();
    // The same entries with their amounts still set: the prenote kind overrides the balanced
    // setting, the description and the transaction codes, and writes zero amounts.
    const auto pre = nacha::build_file(c, prenotes, "2026-03-13", "prenote", NOW, 'B');
    EXPECT_EQ(pre.text.substr(95 + 1, 3), "220");
    EXPECT_EQ(pre.text.substr(95 + 53, 10), "PRENOTE   ");
    EXPECT_EQ(pre.text.substr(2 * 95, 3), "623");
    EXPECT_EQ(pre.text.substr(3 * 95, 3), "633");
    EXPECT_EQ(pre.text.substr(2 * 95 + 29, 10), "0000000000");
    EXPECT_EQ(pre.entries, 2);
    EXPECT_EQ(pre.total_credit_cents, 0);
    // a prenote never asks for the offset account
    const auto no_offset = company({{"ach_balanced", "1"}, {"ach_offset_routing", ""}});
    EXPECT_NO_THROW(nacha::build_file(no_offset, prenotes, "2026-03-13", "prenote", NOW, 'B'));
}

TEST(PayrollFile, ProblemsAreCollectedInOneSentence) {
    const std::string head =
        "Direct deposit isn't set up yet. In Company Setup > 3. Paying employees (Direct "
        "deposit: bank file settings), fill in ";
    const std::string tail = " from your bank's payroll-file paperwork, then try again.";
    const std::string odfi_bad =
        "“Your bank's routing number (Originating DFI)” in Company Setup > 3. Paying employees is "
        "not a valid routing number (9 digits; check it with your bank).";
    // One fault of each sort: a check digit that is one too high (the weighted sum is 131), a
    // slash in an account, and a routing number of eight digits. The second account stays valid,
    // so it must not be named.
    auto bad = two_deposits();
    bad[0].routing = "321076549";
    bad[0].account = "12/34";
    bad[1].routing = "44455566";
    // Returns a closure so that build_file runs inside refusal's try block and not while the
    // arguments are being evaluated.
    auto build = [&](const db::Row& c, const std::vector<nacha::Entry>& e) {
        return [c, e] { nacha::build_file(c, e, "2026-03-13", "payroll", NOW, 'A'); };
    };
    // Blanks count as not filled in. This setting is then reported twice, as missing and as an
    // invalid routing number, whereas the empty destination in the next case is reported as
    // missing alone.
    EXPECT_EQ(refusal(build(company({{"ach_odfi_routing", "   "}}), two_deposits())),
              head + "“Your bank's routing number (Originating DFI)”" + tail + "; " + odfi_bad);
    EXPECT_EQ(
        refusal(build(company({{"ach_immediate_destination", ""}, {"ach_company_id", " "}}), bad)),
        head +
            "“Your bank's routing number for files (Immediate destination, 9 digits)”, "
            "“Company ID from your bank (10 characters)”" +
            tail +
            "; Invalid routing number for Ann Lee; Invalid account number for Ann Lee; "
            "Invalid routing number for José Núñez");
    // a destination saved before Company Setup read it as a routing number never reaches a file
    for (const char* destination : {"12-345", "123456789", "12345678901"})
        EXPECT_EQ(
            refusal(build(company({{"ach_immediate_destination", destination}}), two_deposits())),
            "“Your bank's routing number for files (Immediate destination, 9 digits)” in "
            "Company Setup > 3. Paying employees is not a valid routing number (9 digits; "
            "check it with your bank).")
            << destination;
    // a header field the bank gives ten places is refused before a record is written
    EXPECT_EQ(refusal(build(company({{"ach_immediate_origin", "19876543210"}}), two_deposits())),
              "“Your ID for files (Immediate origin, 10 characters, often 1 + EIN)” in Company "
              "Setup > 3. Paying employees must be at most 10 characters.");

    // the offset account is asked for only once the entries have passed
    const auto no_offset = company({{"ach_balanced", "1"}, {"ach_offset_routing", " "}});
    // Thirty characters reach just to the end of "Ann", enough to show that the message starts
    // with the entry problems.
    EXPECT_EQ(refusal(build(no_offset, bad)).substr(0, 30), "Invalid routing number for Ann");
    EXPECT_EQ(refusal(build(no_offset, two_deposits())),
              "“Your account routing number (for the balanced file)” in Company Setup > 3. Paying "
              "employees is missing or not a valid routing number.");
    // Dashes alone leave an empty account number, so this counts as not valid although the setting
    // isn't empty.
    EXPECT_EQ(refusal(build(company({{"ach_balanced", "1"}, {"ach_offset_account", "--"}}),
                            two_deposits())),
              "“Your account number (for the balanced file)” in Company Setup > 3. Paying "
              "employees is missing or not valid.");
}

TEST(PayrollFile, HeaderAndBatchFields) {
    const auto f = nacha::build_file(company({{"ach_immediate_origin", "987654321"},
                                              {"ach_entry_description", "BIWEEKLY PAY RUN"},
                                              {"ach_origin_name", "Maple Ridge"}}),
                                     two_deposits(), "2026-03-13", "payroll", NOW, 'C');
    // Both ID fields are ten wide and filled from the left, so a nine-digit number gets a leading
    // blank.
    EXPECT_EQ(f.text.substr(3, 10), " 123456780");
    EXPECT_EQ(f.text.substr(13, 10), " 987654321");
    EXPECT_EQ(f.text.substr(23, 6), "260312");
    EXPECT_EQ(f.text.substr(29, 4), "1405");
    EXPECT_EQ(f.text[33], 'C');
    EXPECT_EQ(f.text.substr(63, 23), "MAPLE RIDGE            ");
    // the batch carries the company's own name and the effective date twice
    EXPECT_EQ(f.text.substr(95 + 4, 16), "MAPLE RIDGE BAKE");
    EXPECT_EQ(f.text.substr(95 + 53, 10), "BIWEEKLY P");
    EXPECT_EQ(f.text.substr(95 + 63, 12), "260313260313");
    const auto empty_desc = nacha::build_file(company({{"ach_entry_description", " "}}),
                                              two_deposits(), "2026-03-13", "payroll", NOW, 'A');
    // A blank description falls back to PAYROLL and is not refused as a missing setting.
    EXPECT_EQ(empty_desc.text.substr(95 + 53, 10), "PAYROLL   ");
    // the individual name is cut to 22, an empty identification is 15 blanks
    auto long_name = two_deposits();
    long_name[0].name = "Alexandria Montgomery-Smythe";
    long_name[0].individual_id = "";
    const auto cut = nacha::build_file(company(), long_name, "2026-03-13", "payroll", NOW, 'A');
    EXPECT_EQ(cut.text.substr(2 * 95 + 39, 15), std::string(15, ' '));
    EXPECT_EQ(cut.text.substr(2 * 95 + 54, 22), "ALEXANDRIA MONTGOMERY-");
}

// Identical entries make the totals simple products: the hash is n times the first eight routing
// digits, cut to ten digits.
std::vector<nacha::Entry> deposits(int n, const char* routing = "321076548") {
    std::vector<nacha::Entry> out;
    for (int i = 0; i < n; ++i)
        out.push_back({routing, "12345", "checking", 100, "Pat Doe", "EMP00001"});
    return out;
}

TEST(PayrollFile, BlocksOfTenRecords) {
    // Besides the entries there are four fixed records, and the sum is rounded up to a multiple of
    // ten: 6 + 4 fills one block exactly, 7 + 4 = 11 needs a second, 101 + 4 = 105 becomes 110.
    const struct {
        int entries, records, blocks;
    } cases[] = {{0, 10, 1}, {6, 10, 1}, {7, 20, 2}, {101, 110, 11}};
    for (const auto& c : cases) {
        const auto f =
            nacha::build_file(company(), deposits(c.entries), "2026-03-13", "payroll", NOW, 'A');
        EXPECT_EQ(f.records, c.records) << c.entries;
        EXPECT_EQ(f.blocks, c.blocks) << c.entries;
        EXPECT_EQ(f.text.size(), static_cast<std::size_t>(c.records) * 95) << c.entries;
        // The file header, the batch header and the batch control come before the file control
        // along with the entries, which gives index entries + 3. Filler may follow it, so it can't
        // be looked up as the last line.
        const std::string file_control =
            f.text.substr(static_cast<std::size_t>(c.entries + 3) * 95, 94);
        EXPECT_EQ(file_control.substr(7, 6), nacha::_n(std::int64_t{c.blocks}, 6)) << c.entries;
    }
    // 101 entries to 99999999(2): 10,099,999,899 keeps its last ten digits
    const auto big =
        nacha::build_file(company(), deposits(101, "999999992"), "2026-03-13", "payroll", NOW, 'A');
    EXPECT_EQ(big.entry_hash, 99999899);
    // Record 103 is the batch control, after two headers and 101 entries. The hash has eight
    // digits left here and is filled with zeros to ten.
    EXPECT_EQ(big.text.substr(103 * 95 + 10, 10), "0099999899");
}

TEST(PayrollFile, ALongSettingIsRefusedByTheLengthCheckWithoutTheRecord) {
    nacha::FileSpec spec = nacha::company_spec(company());
    spec.effective_date = "2026-03-13";
    spec.created = NOW;
    spec.entries = two_deposits();
    // a caller that skipped the setting checks: the header grows past 94
    std::vector<std::string> lines = {nacha::file_header(spec) + "X"};
    try {
        // Calls finish directly, since build_file would check the settings first. The length check
        // has to stop the record here by itself.
        nacha::finish(lines, "220", 0, 0, 0, 0, "9876543210", "12345678", "2026-03-13", 'A');
        FAIL() << "a 95-character record was written";
    } catch (const std::logic_error& e) {
        // The exact comparison also proves that the message gives the record's number, type and
        // length but none of its contents.
        EXPECT_EQ(std::string(e.what()), "bank file record 1 (type 1) is 95 characters, not 94");
    }
}

// ---- reading back ----

std::string good_file() {
    // Tests that change single characters count on this order: 0 file header, 1 batch header, 2
    // and 3 entries, 4 batch control, 5 file control, 6 to 9 filler.
    return nacha::build_file(company(), two_deposits(), "2026-03-13", "payroll", NOW, 'A').text;
}

std::string self_check_refusal(const std::string& text, double credit) {
    return refusal([&] { nacha::self_check(text, credit); });
}

std::string sentence(const std::string& names) {
    return "The ACH file failed its self-check (" + names +
           "). Nothing was saved. Please report this.";
}

TEST(ReadBack, AGoodFileReadsItsOwnTotals) {
    const auto r = nacha::parse_file(good_file());
    EXPECT_EQ(r.entries, 2);
    EXPECT_EQ(r.hash, 76563220);
    EXPECT_EQ(r.credit, 222221);
    EXPECT_EQ(r.debit, 0);
    EXPECT_TRUE(r.batch_ok && r.file_ok && r.routing_ok && r.record_length_ok);
    // Extra line feeds at the end don't count as records. The expected credit is passed in
    // dollars, while parse_file reports cents.
    EXPECT_NO_THROW(nacha::self_check(good_file() + "\n\n", 2222.21));
    const auto balanced = nacha::build_file(company({{"ach_balanced", "1"}}), two_deposits(),
                                            "2026-03-13", "payroll", NOW, 'A');
    EXPECT_EQ(nacha::parse_file(balanced.text).debit, 222221);
}

TEST(ReadBack, ShapesThatFail) {
    const std::string rec(94, '9');
    std::string nine, eleven;
    // Nine and eleven records sit on either side of a full block, so neither count is a multiple
    // of ten.
    for (int i = 0; i < 9; ++i)
        nine += rec + "\n";
    eleven = nine + rec + "\n" + rec + "\n";
    const std::string shape = "batch_ok, file_ok, routing_ok, record_length_ok";
    for (const auto& text : {std::string(), nine, eleven}) {
        const auto r = nacha::parse_file(text);
        EXPECT_FALSE(r.batch_ok || r.file_ok || r.routing_ok || r.record_length_ok);
        EXPECT_EQ(r.entries + r.credit + r.debit + r.hash, 0);
        // A file of the wrong shape reads as zero totals, so an expected credit of 0 agrees and
        // isn't named. With 12.5 in the next line the credit total joins the list.
        EXPECT_EQ(self_check_refusal(text, 0), sentence(shape));
        EXPECT_EQ(self_check_refusal(text, 12.5), sentence(shape + ", credit total"));
    }
    std::string crlf = good_file();
    // The insertion moves the line feed to at + 1, so the search goes on from at + 2. Starting one
    // earlier would find the same line feed again and never end.
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.insert(at, "\r");
    // The carriage return stays in the line and makes it 95 characters long, so the file fails as
    // a wrong shape.
    EXPECT_EQ(self_check_refusal(crlf, 2222.21), sentence(shape + ", credit total"));

    // ten records of nines: no batch control, and the file control is passed over as filler
    std::string nines;
    for (int i = 0; i < 10; ++i)
        nines += rec + "\n";
    EXPECT_THROW(nacha::parse_file(nines), nacha::ReadError);
    // An unreadable file has no total to compare, so the credit total is named even though the
    // expected amount is 0.
    EXPECT_EQ(self_check_refusal(nines, 0), sentence("readable_ok, credit total"));
}

TEST(ReadBack, FieldsThatDisagree) {
    const std::string good = good_file();
    // a wrong check digit in the second entry (its routing 444555661 becomes 444555662)
    std::string digit = good;
    // Offset 11 is the ninth routing digit. The hash uses the first eight, so both controls still
    // agree and the check digit test alone fails.
    digit[3 * 95 + 11] = '2';
    EXPECT_EQ(self_check_refusal(digit, 2222.21), sentence("routing_ok"));
    // the batch control's debit total
    std::string debit = good;
    // Offset 31 is the last digit of the debit total, making it one cent. The file control is left
    // as it was, so file_ok isn't named.
    debit[4 * 95 + 31] = '1';
    EXPECT_EQ(self_check_refusal(debit, 2222.21), sentence("batch_ok"));
    // the controls agree but the builder meant another total
    EXPECT_EQ(self_check_refusal(good, 2222.22), sentence("credit total"));
    // a number field with a letter can't be read
    std::string letter = good;
    // Offset 35 lies inside the first entry's ten-digit amount, which starts at 29.
    letter[2 * 95 + 35] = 'X';
    EXPECT_EQ(self_check_refusal(letter, 2222.21), sentence("readable_ok, credit total"));
    // 1234.56 dollars is 123456 cents
    EXPECT_EQ(nacha::_cents(1234.56), 123456);
}

} // namespace
} // namespace tw

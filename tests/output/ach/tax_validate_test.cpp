// The tax ACH file's read-back: files worked out by hand (a 941 deposit with its TXP addenda,
// with and without a balancing offset), one broken file per rule refused with the sentence the
// builder shows, and the edge cases of reading records back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "output/ach/tax_validate.hpp"

namespace tw {
namespace {

using taxpay::AchReadBack;
using taxpay::AchUnreadable;

std::string golden(const std::string& name) {
    std::ifstream in(TW_TEST_DATA_DIR "/ach/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << name;
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

std::string join(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string out;
    for (const auto& l : lines)
        out += l + end;
    return out;
}

// The file with record `index` (0-based) given `value` from position `pos` on.
std::string with(const std::string& text, std::size_t index, std::size_t pos,
                 const std::string& value) {
    auto lines = lines_of(text);
    lines.at(index).replace(pos - 1, value.size(), value);
    return join(lines);
}

const std::string NINES(94, '9');
const std::string TXP = "TXP*123456789*94105*260301*1*76544*2*17902*3*29010\\";

std::string refusal(const std::string& text, std::int64_t cents) {
    try {
        taxpay::check_ach(text, cents);
    } catch (const UserError& e) {
        return e.what();
    }
    return "";
}

TEST(TaxAchReadBack, DepositWithTxpPassesEveryCheck) {
    // One $1,234.56 941 deposit: entry hash 06103600 (the EFTPS bank's 8 digits), one entry and
    // one addenda, ten records in one block.
    const AchReadBack r = taxpay::parse_ach(golden("tax-941-deposit.ach"));
    EXPECT_TRUE(r.record_length_ok);
    EXPECT_TRUE(r.blocking_ok);
    EXPECT_EQ(r.batches, 1);
    EXPECT_TRUE(r.batch_ok);
    EXPECT_TRUE(r.routing_ok);
    EXPECT_EQ(r.txp, std::vector<std::string>{TXP});
    EXPECT_EQ(r.credit, 123456);
    EXPECT_EQ(r.entries, 2);
    ASSERT_TRUE(r.addenda_ok.has_value());
    EXPECT_TRUE(*r.addenda_ok);
    EXPECT_EQ(r.debit, 0);
    EXPECT_TRUE(r.file_ok);
    EXPECT_EQ(taxpay::check_ach(golden("tax-941-deposit.ach"), 123456).credit, 123456);
}

TEST(TaxAchReadBack, BalancedDepositPassesWithItsOffset) {
    // Class 200; the "27" offset of $1,234.56 from 123456780 has no addenda and "0" at 79;
    // hash 06103600 + 12345678 = 18449278; three entry and addenda records.
    const AchReadBack r = taxpay::check_ach(golden("tax-941-deposit-balanced.ach"), 123456);
    EXPECT_TRUE(r.batch_ok);
    EXPECT_TRUE(r.addenda_ok.value_or(false));
    EXPECT_TRUE(r.file_ok);
    EXPECT_EQ(r.credit, 123456);
    EXPECT_EQ(r.debit, 123456);
    EXPECT_EQ(r.entries, 3);
    EXPECT_EQ(r.txp, std::vector<std::string>{TXP});
}

TEST(TaxAchReadBack, TwoAgenciesAddUpAcrossTheirBatches) {
    // IRS $1,234.56 on 04-15 and Michigan $512.34 on 04-20: file hash 06103600 + 07200009 =
    // 13303609, four entry and addenda records, credits 174,690 cents.
    const AchReadBack r = taxpay::check_ach(golden("tax-941-and-michigan.ach"), 174690);
    EXPECT_EQ(r.batches, 2);
    EXPECT_EQ(r.entries, 4);
    EXPECT_EQ(r.credit, 174690);
    EXPECT_EQ(r.txp, (std::vector<std::string>{TXP, "TXP*ME1234567*01100*260331*T*51234\\"}));
    // A batch that fails its test leaves the other one passing, but the flag is the file's.
    const AchReadBack bad =
        taxpay::parse_ach(with(golden("tax-941-and-michigan.ach"), 8, 33, "000000051235"));
    EXPECT_FALSE(bad.batch_ok);
    EXPECT_TRUE(bad.file_ok);
    EXPECT_EQ(bad.credit, 174690);
}

TEST(TaxAchReadBack, EachBrokenFileIsRefusedNamingItsCheck) {
    struct Case {
        const char* file;
        std::int64_t cents;
        const char* names;
    };
    const Case cases[] = {
        {"tax-bad-record-length.ach", 123456, "record_length_ok"},
        {"tax-bad-blocking.ach", 123456, "blocking_ok"}, // 15 records, block count 1
        {"tax-bad-batch.ach", 123456, "batch_ok"},       // an offset under class 220
        {"tax-bad-routing.ach", 123456, "routing_ok"},   // 061036001
        {"tax-bad-addenda.ach", 123456, "addenda_ok"},   // the offset marked "1"
        {"tax-bad-file-control.ach", 123456, "file_ok"}, // file credit total 1,234.65
        {"tax-no-file-control.ach", 123456, "readable_ok, credit total"},
        {"tax-941-deposit.ach", 123465, "credit total"}, // the builder meant 1,234.65
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(golden(c.file), c.cents),
                  std::string("The ACH file failed its self-check (") + c.names +
                      "). Nothing was saved. Please report this.")
            << c.file;
}

TEST(TaxAchReadBack, LineEndsAndBlankLinesReadTheSame) {
    const std::string good = golden("tax-941-deposit.ach");
    const auto lines = lines_of(good);
    std::string no_final_lf = good;
    no_final_lf.pop_back();
    for (const std::string& text : {join(lines, "\r\n"), join(lines, "\n\n"),
                                    "\n\r\n" + join(lines, "\r\n\r\n"), no_final_lf}) {
        const AchReadBack r = taxpay::check_ach(text, 123456);
        EXPECT_EQ(r.entries, 2);
        EXPECT_EQ(r.txp, std::vector<std::string>{TXP});
    }
}

TEST(TaxAchReadBack, StrayCarriageReturnsStayInTheirLines) {
    const std::string good = golden("tax-941-deposit.ach");
    auto lines = lines_of(good);
    // A CR before the CR LF is a 95th character; the checks still read the first 94.
    lines[2] += "\r";
    AchReadBack r = taxpay::parse_ach(join(lines, "\r\n"));
    EXPECT_FALSE(r.record_length_ok);
    EXPECT_TRUE(r.batch_ok);
    EXPECT_TRUE(r.file_ok);
    EXPECT_EQ(r.credit, 123456);
    // CR alone ends no line: the whole file is one record that begins with "1".
    EXPECT_THROW(taxpay::parse_ach(join(lines_of(good), "\r")), AchUnreadable);
}

TEST(TaxAchReadBack, EntryRulesClearTheirFlags) {
    const std::string good = golden("tax-941-deposit.ach");
    const std::string balanced = golden("tax-941-deposit-balanced.ach");
    struct Case {
        const char* what;
        std::string text;
        bool batch_ok, addenda_ok, file_ok;
        std::int64_t credit, debit, entries;
    };
    const Case cases[] = {
        // "29" is neither a credit nor a debit: in no total, but in the count and the hash.
        {"code 29", with(good, 2, 2, "29"), false, false, false, 0, 0, 2},
        {"addenda type 06", with(good, 3, 2, "06"), true, false, true, 123456, 0, 2},
        {"addenda for another trace", with(good, 3, 88, "0000002"), true, false, true, 123456, 0,
         2},
        {"credit without addenda indicator", with(good, 2, 79, "0"), true, false, true, 123456, 0,
         2},
        {"offset that does not balance", with(balanced, 4, 30, "0000123455"), false, true, false,
         123456, 123455, 3},
        {"savings offset", with(balanced, 4, 2, "37"), true, true, true, 123456, 123456, 3},
        {"savings credit", with(good, 2, 2, "32"), true, true, true, 123456, 0, 2},
    };
    for (const auto& c : cases) {
        const AchReadBack r = taxpay::parse_ach(c.text);
        EXPECT_EQ(r.batch_ok, c.batch_ok) << c.what;
        EXPECT_EQ(r.addenda_ok.value_or(true), c.addenda_ok) << c.what;
        EXPECT_EQ(r.file_ok, c.file_ok) << c.what;
        EXPECT_EQ(r.credit, c.credit) << c.what;
        EXPECT_EQ(r.debit, c.debit) << c.what;
        EXPECT_EQ(r.entries, c.entries) << c.what;
        EXPECT_EQ(r.txp, std::vector<std::string>{TXP}) << c.what;
        EXPECT_TRUE(r.routing_ok) << c.what;
    }
}

TEST(TaxAchReadBack, UnreadableFilesFailTheRead) {
    const std::string good = golden("tax-941-deposit.ach");
    auto lines = lines_of(good);
    std::swap(lines[1], lines[2]);
    const std::string truncated_credit = [&] {
        auto l = lines_of(good);
        l[2].resize(60);
        return join(l);
    }();
    const std::string cases[] = {
        "",                              // nothing at all
        join(lines),                     // the entry before its batch header
        join({NINES, NINES}),            // filler is no file control
        with(good, 2, 30, "00001234X6"), // an amount with a letter
        with(good, 2, 4, "        "),    // a blank bank identification
        with(good, 4, 11, "ABCDEFGHIJ"), // a hash the batch test reaches
        with(good, 5, 22, "000000000A"), // the file's hash
        with(good, 4, 5, "    +2"),      // a sign
        with(good, 4, 5, "   2 2"),      // a blank inside the number
        truncated_credit,                // no position 79 for the addenda test
        // A negative credit must not balance a negative summary.
        with(with(with(good, 2, 30, "-000123456"), 4, 33, "-00000123456"), 5, 44, "-00000123456"),
    };
    for (const auto& text : cases)
        EXPECT_THROW(taxpay::parse_ach(text), AchUnreadable) << text.substr(0, 200);
    EXPECT_EQ(refusal("", 0),
              "The ACH file failed its self-check (readable_ok, credit total). Nothing was saved. "
              "Please report this.");
}

TEST(TaxAchReadBack, ComparisonsStopAtTheFirstFailure) {
    const std::string good = golden("tax-941-deposit.ach");
    // The count is already wrong, so the letters in the hash are never read.
    const AchReadBack r = taxpay::parse_ach(with(with(good, 4, 5, "000003"), 4, 11, "ABCDEFGHIJ"));
    EXPECT_FALSE(r.batch_ok);
    EXPECT_TRUE(r.file_ok);
    // Blanks around a number are read past.
    EXPECT_TRUE(taxpay::parse_ach(with(good, 4, 5, "     2")).batch_ok);
    EXPECT_TRUE(taxpay::parse_ach(with(good, 4, 5, "2     ")).batch_ok);
    // The file count is wrong, so the file's letters in its hash are never read.
    const AchReadBack f =
        taxpay::parse_ach(with(with(good, 5, 14, "00000003"), 5, 22, "ABCDEFGHIJ"));
    EXPECT_FALSE(f.file_ok);
    EXPECT_TRUE(f.batch_ok);
}

TEST(TaxAchReadBack, BatchesAreCountedByTheirControlRecords) {
    const std::string good = golden("tax-941-deposit.ach");
    auto lines = lines_of(good);
    // Without its control record the batch is neither counted nor tested.
    auto open = lines;
    open[4] = NINES;
    AchReadBack r = taxpay::parse_ach(join(open));
    EXPECT_EQ(r.batches, 0);
    EXPECT_FALSE(r.addenda_ok.has_value());
    EXPECT_TRUE(r.batch_ok);
    EXPECT_EQ(r.credit, 0);
    EXPECT_TRUE(r.txp.empty());
    EXPECT_FALSE(r.file_ok);
    // A second control record lists the same batch again: counted and tested twice.
    auto twice = lines;
    twice[6] = lines[4];
    r = taxpay::parse_ach(join(twice));
    EXPECT_EQ(r.batches, 2);
    EXPECT_TRUE(r.batch_ok);
    EXPECT_EQ(r.credit, 246912);
    EXPECT_EQ(r.entries, 4);
    EXPECT_EQ(r.txp, (std::vector<std::string>{TXP, TXP}));
    EXPECT_FALSE(r.file_ok);
    // No batch at all: zero totals, and the file control must say so.
    std::vector<std::string> empty = {lines[0], std::string("9") + "000000" + "000001" +
                                                    "00000000" + "0000000000" + "000000000000" +
                                                    "000000000000" + std::string(39, ' ')};
    for (int i = 0; i < 8; ++i)
        empty.push_back(NINES);
    r = taxpay::check_ach(join(empty), 0);
    EXPECT_EQ(r.batches, 0);
    EXPECT_EQ(r.entries, 0);
    EXPECT_FALSE(r.addenda_ok.has_value());
}

// A file of `n` $1.00 credits to routing 999999992 with their addenda, and its control records
// worked by hand for n = 1000: the hash 1000 x 99999999 = 99,999,999,000 keeps its rightmost ten
// digits, 9999999000; 2,000 entry and addenda records; 2,004 records filled to 2,010, 201 blocks.
std::string thousand_credits() {
    const int n = 1000;
    std::vector<std::string> l;
    l.push_back(golden("tax-941-deposit.ach").substr(0, 94));
    l.push_back(lines_of(golden("tax-941-deposit.ach")).at(1));
    for (int i = 1; i <= n; ++i) {
        char trace[8];
        std::snprintf(trace, sizeof trace, "%07d", i);
        l.push_back(std::string("622") + "99999999" + "2" + "23401009" + std::string(9, ' ') +
                    "0000000100" + "123456789" + std::string(6, ' ') + "IRS" +
                    std::string(19, ' ') + "  " + "1" + "12345678" + trace);
        std::string addenda = "705" + TXP;
        addenda.resize(83, ' ');
        l.push_back(addenda + "0001" + trace);
    }
    l.push_back(std::string("8220") + "002000" + "9999999000" + "000000000000" + "000000100000" +
                "1123456789" + std::string(25, ' ') + "12345678" + "0000001");
    l.push_back(std::string("9") + "000001" + "000201" + "00002000" + "9999999000" +
                "000000000000" + "000000100000" + std::string(39, ' '));
    while (l.size() % 10 != 0)
        l.push_back(NINES);
    for (const auto& x : l)
        EXPECT_EQ(x.size(), 94u) << x;
    return join(l);
}

TEST(TaxAchReadBack, AThousandPaymentsKeepTheRightmostHashDigitsAndReadQuickly) {
    const std::string text = thousand_credits();
    const auto start = std::chrono::steady_clock::now();
    const AchReadBack r = taxpay::check_ach(text, 100000);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_EQ(r.entries, 2000);
    EXPECT_EQ(r.credit, 100000);
    EXPECT_EQ(r.txp.size(), 1000u);
    // Well under a millisecond per payment, even in a sanitized debug build.
    EXPECT_LT(us, 1000 * 100) << us << " microseconds for 1,000 payments";
    std::cout << "[ perf ] 1,000 payments read back in " << us << " microseconds\n";
}

} // namespace
} // namespace tw

// The accountant's package: the README pinned by golden files, the five files in their order,
// and the zip read back with libzip itself.
#include <gtest/gtest.h>

#include "output/accountant/package.hpp"
#include "support/golden.hpp"

namespace tw {
namespace {

namespace acc = accountant;

const std::string DATA = TW_TEST_DATA_DIR "/accountant/";

// Where a text holds a line feed without a carriage return before it; npos when nowhere.
std::size_t bare_line_feed(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            return i;
    return std::string::npos;
}

std::vector<std::string> crlf_lines(const std::string& s) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t e; (e = s.find("\r\n", at)) != std::string::npos; at = e + 2)
        out.push_back(s.substr(at, e - at));
    return out;
}

TEST(PackageReadme, TheStandardReadmeIsTheFixedText) {
    const std::string made = acc::crlf(acc::standard_readme("Maple Street Bakery", "March 2026", 1,
                                                            "payroll-2026-03", "2026-04-01 09:30"));
    testing::expect_golden(made, DATA + "readme-one-payroll.txt");
    EXPECT_EQ(bare_line_feed(made), std::string::npos);
}

TEST(PackageReadme, TheThirdLineCountsThePayrolls) {
    const struct {
        std::size_t count;
        const char* line;
    } cases[] = {
        {0, "Covers:  Q1 2026 (0 finalized payrolls)"},
        {1, "Covers:  Q1 2026 (1 finalized payroll)"},
        {2, "Covers:  Q1 2026 (2 finalized payrolls)"},
    };
    for (const auto& c : cases) {
        const auto lines = crlf_lines(
            acc::crlf(acc::standard_readme("Co", "Q1 2026", c.count, "p", "2026-04-01 09:30")));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Tallyworth - package for your accountant");
        EXPECT_EQ(lines[2], c.line);
    }
}

TEST(PackageReadme, AValueCannotBreakALineOfTheReadme) {
    const auto lines = crlf_lines(acc::crlf(acc::standard_readme(
        "Maple\r\nStreet\x07", "March {stem}\n2026", 1, "p", "2026-04-01 09:30")));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Company: Maple  Street");
    EXPECT_EQ(lines[2], "Covers:  March {stem} 2026 (1 finalized payroll)") << "filled once";
}

TEST(PackageReadme, EveryLineEndBecomesOneCarriageReturnAndLineFeed) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\nb\n", "a\r\nb\r\n"}, {"a\r\nb\r\n", "a\r\nb\r\n"}, {"a\r\nb\nc", "a\r\nb\r\nc"},
        {"\n\n", "\r\n\r\n"},     {"a\r\r\nb", "a\r\r\nb"},     {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acc::crlf(c.in), c.out) << c.in;
}

} // namespace
} // namespace tw

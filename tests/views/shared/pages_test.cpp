// The page services that need no page around them: the names downloads go out under.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "views/shared/pages.hpp"

using namespace tw;

namespace {

TEST(AttachmentDisposition, NamesTheFileSafely) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"PRENOTE_3_20260105.txt",
         "attachment; filename=PRENOTE_3_20260105.txt; filename*=UTF-8''PRENOTE_3_20260105.txt"},
        // a header can't be split or its quotes broken by the stored name
        {"ACH\r\nSet-Cookie: x=\"1\".txt", "attachment; filename=\"ACHSet-Cookie: x=1.txt\"; "
                                           "filename*=UTF-8''ACHSet-Cookie%3A%20x%3D1.txt"},
        {"pay r\xc3\xa9sum\xc3\xa9.txt", "attachment; filename=\"pay r__sum__.txt\"; "
                                         "filename*=UTF-8''pay%20r%C3%A9sum%C3%A9.txt"},
        {"\r\n\"", "attachment; filename=bankfile.txt; filename*=UTF-8''bankfile.txt"},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(views::attachment_disposition(name), want) << name;
}

// A box shows its number in the fewest digits that read back to it, without an exponent from a
// ten-thousandth up to below 1e16; zero has no sign and what is no number shows 0.
TEST(BoxNumber, FewestDigitsThatReadBack) {
    const std::vector<std::pair<double, std::string>> cases = {
        {40, "40"},
        {38.5, "38.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-7.75, "-7.75"},
        {1234567.25, "1234567.25"},
        {100000, "100000"},
        {0.0001, "0.0001"},
        // Never an exponent, which no box's reader takes back.
        {0.00001, "0.00001"},
        {1e15, "1000000000000000"},
        {1e16, "10000000000000000"},
        {-0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
    };
    for (const auto& [x, text] : cases)
        EXPECT_EQ(views::box_number(x), text) << x;
}

} // namespace

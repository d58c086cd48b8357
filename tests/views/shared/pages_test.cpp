// The page services that need no page around them: the names downloads go out under.
#include <gtest/gtest.h>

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

} // namespace

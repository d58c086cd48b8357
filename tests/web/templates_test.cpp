// Template rendering: sections over empty text and missing values read as false, as pages expect.
#include <gtest/gtest.h>

#include "web/templates.hpp"

namespace tw {
namespace {

TEST(WebTemplates, EmptyTextIsFalseForSectionsAndRendersAsNothing) {
    const std::string source = "[{{#a}}yes {{a}}{{/a}}{{^a}}none{{/a}}]";
    struct Case {
        nlohmann::ordered_json view;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{"a", ""}}, "[none]"},      {{{"a", "x<"}}, "[yes x&lt;]"},
        {{{"a", nullptr}}, "[none]"}, {nlohmann::ordered_json::object(), "[none]"},
        {{{"a", false}}, "[none]"},   {{{"a", nlohmann::ordered_json::array()}}, "[none]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(web::render_text(source, c.view), c.expected) << c.view;
    EXPECT_EQ(web::render_text("<{{a}}>", {{"a", ""}}), "<>");
    EXPECT_EQ(web::render_text("{{#l}}({{.}}){{/l}}", {{"l", {"a", "", "b"}}}), "(a)()(b)");
}

} // namespace
} // namespace tw

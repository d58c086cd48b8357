#include "core/stored_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using tw::stored_json::json;

TEST(StoredJson, FloatsReadAsPythonWritesThem) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {2.675, "2.675"},
        {-0.0, "-0.0"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-07, "1.5e-07"},
        {123456.789, "123456.789"},
        {1.2345678901234568e17, "1.2345678901234568e+17"},
        {0.1 + 0.2, "0.30000000000000004"},
        {176100.0, "176100.0"},
        {-12.5, "-12.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw::stored_json::float_repr(c.value), c.text) << c.text;
}

TEST(StoredJson, DumpsUsesPythonSeparatorsAndEscapes) {
    json doc = {{"port", 5000}, {"pid", 42}, {"version", "1.10.3"}};
    EXPECT_EQ(tw::stored_json::dumps(doc), R"({"port": 5000, "pid": 42, "version": "1.10.3"})");

    json mixed = {{"b", json::array({1, 2.0, nullptr, true})},
                  {"a", "caf\xC3\xA9 \xF0\x9F\x98\x80\t\"\x7F"}};
    EXPECT_EQ(tw::stored_json::dumps(mixed),
              R"({"b": [1, 2.0, null, true], "a": "caf\u00e9 \ud83d\ude00\t\"\u007f"})");
    EXPECT_EQ(
        tw::stored_json::dumps(mixed, {.indent = -1, .ensure_ascii = false, .sort_keys = true}),
        "{\"a\": \"caf\xC3\xA9 \xF0\x9F\x98\x80\\t\\\"\x7F\", \"b\": [1, 2.0, null, true]}");
    EXPECT_EQ(
        tw::stored_json::dumps(json{{"k", json::array({1})}, {"e", json::object()}}, {.indent = 2}),
        "{\n  \"k\": [\n    1\n  ],\n  \"e\": {}\n}");
}

TEST(StoredJson, LoadsRefusesByteOrderMarkOverflowAndDeepNesting) {
    EXPECT_EQ(tw::stored_json::loads(R"({"a": 1.0, "b": 2})")["b"].is_number_integer(), true);
    EXPECT_TRUE(tw::stored_json::loads(R"({"a": 1.0})")["a"].is_number_float());
    EXPECT_THROW(tw::stored_json::loads("\xEF\xBB\xBF{}"), std::invalid_argument);
    EXPECT_THROW(tw::stored_json::loads(R"({"a": 1e400})"), std::invalid_argument);
    EXPECT_THROW(tw::stored_json::loads("{"), std::invalid_argument);
    EXPECT_THROW(tw::stored_json::loads(std::string(50, '[') + std::string(50, ']'), 20),
                 std::invalid_argument);
    EXPECT_NO_THROW(tw::stored_json::loads(std::string(20, '[') + std::string(20, ']'), 20));
}

TEST(StoredJson, NestingIsBoundedBeforeTheTextIsParsed) {
    // Unclosed brackets are no document at all; counted first, they are refused as too deep
    // rather than handed to the parser, which would hold every one open before failing.
    const std::string opened(900000, '[');
    try {
        tw::stored_json::loads(opened, 64);
        ADD_FAILURE() << "900,000 open brackets were read";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "JSON nesting is too deep");
    }
    struct Case {
        std::string text;
        int most;
        bool read;
    };
    const auto nested = [](int n, const std::string& inside = "") {
        return std::string(std::size_t(n), '[') + inside + std::string(std::size_t(n), ']');
    };
    for (const auto& c : std::vector<Case>{
             {nested(64), 64, true},       // the deepest containers stand at depth 63
             {nested(65), 64, true},       // an empty one at depth 64 holds nothing deeper
             {nested(66), 64, false},      // one at depth 65
             {nested(65, "1"), 64, false}, // a number at depth 65, found after the parse
             {"{\"a\": \"" + std::string(500, '[') + "\"}", 2, true}, // brackets in a string
             {"[\"\\\"[[[[\", [1]]", 2, true},  // an escaped quote does not end the string
             {"[\"\\\\\", [[[1]]]]", 2, false}, // an escaped backslash does
         }) {
        bool read = true;
        try {
            tw::stored_json::loads(c.text, c.most);
        } catch (const std::invalid_argument&) {
            read = false;
        }
        EXPECT_EQ(read, c.read) << c.text.substr(0, 80);
    }
}

// A table written a string at a time reads back as written, every escape the writer makes (and
// the general reader takes) included; any other text is left to the general reader.
TEST(StoredJson, StringRowsReadBackWhatAppendStringWrote) {
    const std::vector<std::vector<std::string>> rows = {
        {"Name", "In", ""},
        {"Ren\xc3\xa9 \"Q\" \\ /", "08:00\n\t\r\b\f", "\x7f"},
        {},
        {"\xf0\x9f\x98\x80 smile", "\xe2\x82\xac"}};
    std::string text = "[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        text += r ? ", [" : "[";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c)
                text += ", ";
            tw::stored_json::append_string(text, rows[r][c]);
        }
        text += "]";
    }
    text += "]";
    const auto read = tw::stored_json::string_rows(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, rows);
    EXPECT_EQ(read->width(2), 0u);
    // The general reader agrees with it, cell for cell.
    const json general = tw::stored_json::loads(text);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            EXPECT_EQ(std::string(read->cell(r, c)), general[r][c].get<std::string>());

    EXPECT_EQ(tw::stored_json::string_rows(" [ ] ")->size(), 0u);
    EXPECT_EQ(*tw::stored_json::string_rows("[[\"a\",\"b\"],[\"\\u00e9\"]]"),
              (std::vector<std::vector<std::string>>{{"a", "b"}, {"\xc3\xa9"}}));
    for (const char* other :
         {"", "{}", "[1]", "[[1]]", "[[\"a\", 2]]", "[[\"a\"]", "[[\"a\"]] x", "[[\"a\"],]",
          "[[\"a\",]]", "[[\"\\x\"]]", "[[\"\\ud800\"]]", "[[\"\\udc00\"]]", "[[\"\\u12\"]]",
          "[[\"a\nb\"]]", "[[\"open]]", "[[[\"deep\"]]]", "[null]"})
        EXPECT_FALSE(tw::stored_json::string_rows(other)) << other;
}

#include "core/stored_json.hpp"

#include <gtest/gtest.h>

#include <limits>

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

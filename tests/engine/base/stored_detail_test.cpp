// One member of a stored line detail, read without parsing the rest: always what reading the
// whole detail finds, or nothing where the whole detail does not read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stored_json.hpp"
#include "engine/base/stored_detail.hpp"

namespace {

using json = nlohmann::ordered_json;

// The member as the whole detail read gives it.
std::optional<json> read_whole(const std::string& text, const std::string& key) {
    json whole;
    try {
        whole = tw::stored_json::loads(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!whole.is_object() || !whole.contains(key))
        return std::nullopt;
    return whole.at(key);
}

// Whether two values are alike in kind as well as in value (json's == takes 1, 1u and 1.0 for
// one another), their members in the same order.
bool same_kinds(const json& a, const json& b) {
    if (a.type() != b.type() || a != b)
        return false;
    if (a.is_object()) {
        auto x = a.items().begin();
        for (const auto& [key, value] : b.items()) {
            if (x.key() != key || !same_kinds(x.value(), value))
                return false;
            ++x;
        }
    } else if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_kinds(a[i], b[i]))
                return false;
    }
    return true;
}

bool same_kinds(const std::optional<json>& a, const std::optional<json>& b) {
    return a.has_value() == b.has_value() && (!a || same_kinds(*a, *b));
}

// The detail's texts of every kind the readers are held to.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = {
        R"({"sick_cap": 40, "deductions": [], "z": 1e999})",
        R"({"deductions": [], "sick_cap": 72.5, "sick_cap_label": "72"})",
        R"({"sick_cap": null})",
        R"({"sick_cap": "40"})",
        R"({"sick_ca\u0070": 40, "sick_cap_x": 1})",
        R"({"sick_cap": 40, "sick_cap": 72})",
        R"({"nested": {"sick_cap": 40}})",
        R"([{"sick_cap": 40}])",
        R"({"sick_cap": 40} {})",
        R"({"sick_cap": 40, "x": "\ud800"})",
        "{\"sick_cap\": 40, \"x\": \"\xC0\xAF\"}",
        "{\"sick_cap\": 40, \"x\": \"caf\xC3\xA9\"}",
        "",
        "   ",
        R"({"sick_cap": 4e2})",
        // Values of every kind, those read straight from the text among them.
        R"({"sick_cap": [ ], "deductions": { }})",
        R"({"sick_cap": "a\"b\u00e9", "deductions": true})",
        R"({"sick_cap": false, "deductions": ["x", {"y": [1, 2.5e3], "y": -0}]})",
        "{\"sick_cap\": \"caf\xC3\xA9\", \"deductions\": [\n]}",
        // Near the largest double: read where it stands within it, refused past it.
        R"({"sick_cap": 40, "x": 1.7e308, "y": 17976931348623157e292})",
        R"({"sick_cap": 40, "x": 2e308})",
        R"({"sick_cap": 40, "x": -1000000000000000000000000000000000000000e300})",
        // Numbers of every kind the reader makes, at the edges of each.
        R"({"deductions": [0, -0, 5, -5, 18446744073709551615, 18446744073709551616,
            -9223372036854775808, -9223372036854775809, 1.5, -0.0, 1e5, 1E-5, 2.5e+3,
            4e-320, 1e-400, 123456789012345678901234567890, 0.1e1]})",
        // Every escape, the halves of a character past the first plane, and a NUL.
        R"({"sick_cap": "\b\f\n\r\t\/\\\"\u0041\u00e9\u20AC\ud83d\ude00\u0000x"})",
        // A key written twice inside a member: where it was first written, with its last value.
        R"({"deductions": [{"b": 1, "a": {"c": [], "c": {}}, "b": "two", "\u0062": 3}]})",
    };
    return all;
}

TEST(StoredDetail, AMemberIsWhatTheWholeDetailReadFinds) {
    const auto& texts = ::texts();
    for (const auto& t : texts)
        for (const std::string key : {"sick_cap", "deductions"})
            EXPECT_TRUE(same_kinds(tw::engine::detail_member(t, key), read_whole(t, key)))
                << key << " of " << t;
    EXPECT_EQ(tw::engine::detail_member(texts[1], "sick_cap"), json(72.5));
    EXPECT_EQ(tw::engine::detail_member(texts[5], "sick_cap"), json(72));
    EXPECT_EQ(tw::engine::detail_member(texts[4], "sick_cap"), json(40));
    EXPECT_EQ(tw::engine::detail_member(texts[0], "sick_cap"), std::nullopt);
}

// Several members at once: the whole detail read kept to those keys, nothing where it does not
// read, and an empty object of a detail that is no object.
TEST(StoredDetail, SomeMembersAreWhatTheWholeDetailReadHoldsOfThem) {
    const std::string_view keys[] = {"deductions", "sick_cap", "nested", "absent"};
    for (const auto& t : texts()) {
        std::optional<json> whole;
        try {
            whole = tw::stored_json::loads(t);
        } catch (const std::exception&) {
        }
        std::optional<json> kept;
        if (whole) {
            kept = json::object();
            if (whole->is_object())
                for (auto k : keys)
                    if (const auto at = whole->find(std::string(k)); at != whole->end())
                        (*kept)[std::string(k)] = *at;
        }
        EXPECT_TRUE(same_kinds(tw::engine::detail_members(t, keys), kept)) << t;
    }
    const std::string typical =
        R"({"block": "", "warnings": ["a"], "fit": {"block": 1}, "deposits": [{"amount": 5}]})";
    const std::string_view shown[] = {"warnings", "block", "deposits", "time_bank"};
    EXPECT_EQ(tw::engine::detail_members(typical, shown),
              json({{"warnings", {"a"}}, {"block", ""}, {"deposits", {{{"amount", 5}}}}}));
}

} // namespace

// The sign-in record read from the session cookie's values.
#include <gtest/gtest.h>

#include "web/session.hpp"

using namespace tw;
using json = nlohmann::ordered_json;

namespace {
// Turns session values into a typed sign-in record and checks each field against what was stored.
// The helper loads a whole JSON object into a fresh session and returns its record, while the
// named-keys test sets values one at a time through the shared constants. The later tests feed
// values of the wrong kind and expect empty defaults, except a whole-number company id, which
// becomes text.
web::SignIn read(json data) {
    web::Session s;
    s.load(std::move(data));
    return s.sign_in();
}
} // namespace

TEST(WebSignIn, ReadsEveryValueUnderTheNamesTheCookieKeeps) {
    const web::SignIn in = read({{"auth", true},
                                 {"user", "ann"},
                                 {"role", "payroll"},
                                 {"needs_pw", true},
                                 {"remote", true},
                                 {"gen", "g1"},
                                 {"xgen", "x1"},
                                 {"ugen", 7u},
                                 {"last", 1'800'000'000.5},
                                 {"sid", "s1"},
                                 {"csrf", "c1"},
                                 {"_fid", "f1"},
                                 {"recovery_token", "r1"},
                                 {"company_id", "3"},
                                 {"seen_startup", true}});
    EXPECT_TRUE(in.auth);
    EXPECT_EQ(in.user, "ann");
    EXPECT_EQ(in.role, "payroll");
    EXPECT_TRUE(in.needs_pw);
    EXPECT_TRUE(in.remote);
    EXPECT_EQ(in.gen, "g1");
    EXPECT_EQ(in.xgen, "x1");
    EXPECT_EQ(in.ugen, 7u);
    // The half second must survive, so the time is held as fractional seconds and not cut to whole
    // ones.
    EXPECT_DOUBLE_EQ(in.last.time_since_epoch().count(), 1'800'000'000.5);
    EXPECT_EQ(in.sid, "s1");
    EXPECT_EQ(in.csrf, "c1");
    EXPECT_EQ(in.flash_id, "f1");
    EXPECT_EQ(in.recovery_token, "r1");
    EXPECT_EQ(in.company_id, "3");
    EXPECT_TRUE(in.seen_startup);
}

// What the frame writes under the names is what the record reads back.
TEST(WebSignIn, TheNamedKeysAreTheCookiesOwn) {
    web::Session s;
    namespace k = web::session_keys;
    s.set(k::AUTH, true);
    s.set(k::USER, "bo");
    s.set(k::ROLE, "owner");
    // The cast makes the argument unsigned, like the 7u loaded in the test above; a plain 3 would
    // be a signed int.
    s.set(k::UGEN, std::uint64_t(3));
    s.set(k::LAST, 12.25);
    s.set(k::FLASH_ID, "f");
    const web::SignIn in = s.sign_in();
    EXPECT_TRUE(in.auth);
    EXPECT_EQ(in.user, "bo");
    EXPECT_EQ(in.role, "owner");
    EXPECT_EQ(in.ugen, 3u);
    // 12.25 has an exact binary form, so plain equality holds here without a tolerance.
    EXPECT_EQ(in.last.time_since_epoch(), std::chrono::duration<double>(12.25));
    EXPECT_EQ(in.flash_id, "f");
    // Looking up the literal name pins the constant to the stored key; a round trip through the
    // constant alone would still pass if the key were renamed.
    EXPECT_EQ(s.data().at("_fid"), "f");
    s.erase(k::AUTH);
    EXPECT_FALSE(s.sign_in().auth);
}

// A cookie from an older copy or a doctored one must sign nobody in and name nobody.
TEST(WebSignIn, MistypedValuesReadAsTheirEmptyDefaults) {
    // Each row sets only some keys, so the shared checks below also cover absent ones.
    const struct {
        json data;
        const char* why;
    } cases[] = {
        {json::object(), "nothing at all"},
        {{{"auth", 0}, {"user", 5}, {"role", true}, {"gen", 1}, {"sid", nullptr}}, "wrong types"},
        {{{"auth", ""}, {"ugen", -3}, {"last", "soon"}, {"csrf", json::array()}},
         "more wrong types"},
        {{{"ugen", "7"}, {"needs_pw", json::array()}, {"remote", 0.0}}, "numbers as text"},
        {{{"auth", false}, {"seen_startup", json::object()}, {"_fid", 4}}, "false and empty"},
    };
    for (const auto& c : cases) {
        // The row is const, so the helper moves from its own copy and the table stays intact.
        const web::SignIn in = read(c.data);
        EXPECT_FALSE(in.auth) << c.why;
        EXPECT_FALSE(in.needs_pw) << c.why;
        EXPECT_FALSE(in.remote) << c.why;
        EXPECT_FALSE(in.seen_startup) << c.why;
        EXPECT_EQ(in.user, "") << c.why;
        EXPECT_EQ(in.role, "") << c.why;
        EXPECT_EQ(in.gen, "") << c.why;
        EXPECT_EQ(in.sid, "") << c.why;
        EXPECT_EQ(in.csrf, "") << c.why;
        EXPECT_EQ(in.flash_id, "") << c.why;
        // A stored -3 must give 0 and not wrap to a huge unsigned count, and the text "7" is not
        // parsed into 7.
        EXPECT_EQ(in.ugen, 0u) << c.why;
        EXPECT_EQ(in.last.time_since_epoch().count(), 0.0) << c.why;
    }
}

TEST(WebSignIn, AChosenCompanyStoredAsANumberReadsAsItsText) {
    // A braced list of pairs that start with a string builds a JSON object, so this is
    // {"company_id": 12}.
    EXPECT_EQ(read({{"company_id", 12}}).company_id, "12");
    EXPECT_EQ(read({{"company_id", "12"}}).company_id, "12");
    // A fraction is refused outright, not cut to "1".
    EXPECT_EQ(read({{"company_id", 1.5}}).company_id, "");
    EXPECT_EQ(read({{"company_id", true}}).company_id, "");
}

// The refused forms kept on the server: taken once, kept per session and slot, bounded per
// session and in all, and forgotten on a lock.
#include "web/kept_forms.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tw::web {
namespace {

KeptForm form_of(const std::string& value, const std::string& page = "/p") {
    KeptForm f;
    f.fields = {{"box", value}};
    f.boxes = {{"box", "Why."}};
    f.page = page;
    return f;
}

TEST(KeptForms, AFormIsTakenOnceWholeBySessionAndSlot) {
    KeptForms kept;
    const std::string big(200000, 'x'); // far more than a cookie holds
    kept.put("s1", "typed", form_of(big));
    EXPECT_FALSE(kept.take("s2", "typed"));
    EXPECT_FALSE(kept.take("s1", "other"));
    const auto got = kept.take("s1", "typed");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->fields.front().second, big);
    EXPECT_EQ(got->boxes.front().second, "Why.");
    EXPECT_EQ(got->page, "/p");
    EXPECT_FALSE(kept.take("s1", "typed"));
    EXPECT_EQ(kept.bytes(), 0u);
    EXPECT_FALSE(kept.take("", "typed"));
}

TEST(KeptForms, ANewFormTakesItsSlotsPlace) {
    KeptForms kept;
    kept.put("s1", "typed", form_of("first"));
    kept.put("s1", "typed", form_of("second"));
    EXPECT_EQ(kept.take("s1", "typed")->fields.front().second, "second");
    EXPECT_FALSE(kept.take("s1", "typed"));
}

TEST(KeptForms, ASessionHoldsAFewFormsWithinItsBytes) {
    KeptForms kept;
    for (std::size_t i = 0; i <= KeptForms::MAX_FORMS_PER_SESSION; ++i)
        kept.put("s1", "slot" + std::to_string(i), form_of(std::to_string(i)));
    // the oldest made room for the newest
    EXPECT_FALSE(kept.take("s1", "slot0"));
    for (std::size_t i = 1; i <= KeptForms::MAX_FORMS_PER_SESSION; ++i)
        EXPECT_TRUE(kept.take("s1", "slot" + std::to_string(i))) << i;
    // one larger than a session may hold is not kept, and leaves nothing behind
    kept.put("s1", "huge", form_of(std::string(KeptForms::MAX_BYTES_PER_SESSION + 1, 'x')));
    EXPECT_FALSE(kept.take("s1", "huge"));
    EXPECT_EQ(kept.bytes(), 0u);
    // two large forms of one session: the older goes
    const std::string half(KeptForms::MAX_BYTES_PER_SESSION / 2 + 10, 'y');
    kept.put("s1", "a", form_of(half));
    kept.put("s1", "b", form_of(half));
    EXPECT_FALSE(kept.take("s1", "a"));
    EXPECT_TRUE(kept.take("s1", "b"));
}

TEST(KeptForms, AllSessionsTogetherStayWithinTheBoundAndALockForgetsThem) {
    KeptForms kept;
    const std::string mb(1048576, 'z');
    const std::size_t sessions = KeptForms::MAX_BYTES / mb.size() + 8;
    for (std::size_t i = 0; i < sessions; ++i)
        kept.put("s" + std::to_string(i), "typed", form_of(mb));
    EXPECT_LE(kept.bytes(), KeptForms::MAX_BYTES);
    // the sessions least lately kept made room; the newest is there
    EXPECT_FALSE(kept.take("s0", "typed"));
    EXPECT_TRUE(kept.take("s" + std::to_string(sessions - 1), "typed"));
    kept.clear();
    EXPECT_EQ(kept.bytes(), 0u);
    EXPECT_FALSE(kept.take("s" + std::to_string(sessions - 2), "typed"));
}

} // namespace
} // namespace tw::web

// The refused forms kept on the server: taken once, kept per session and slot, bounded per
// session and in all, and forgotten on a lock.
#include "web/kept_forms.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/peak_memory.hpp"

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

// A form of many empty fields, as a careless or hostile client posts it.
KeptForm empty_fields(std::size_t count) {
    KeptForm f;
    for (std::size_t i = 0; i < count; ++i)
        f.fields.emplace_back("a", "");
    f.refused = {"Why."};
    f.page = "/p";
    return f;
}

TEST(KeptForms, TheBoundCountsWhatTheFormsHold) {
    // Each empty field is two texts' objects (64 bytes) and its list place, far more than the
    // one byte of its name: the bound counts the heap the kept forms hold, not their bytes.
    struct Case {
        std::size_t fields;
        std::string value;
    };
    for (const Case& c : {Case{20000, ""}, Case{2000, std::string(100, 'v')}, Case{1, ""}}) {
        KeptForms kept;
        const std::size_t before = tw::testing::live_heap_bytes();
        {
            KeptForm f = empty_fields(c.fields);
            for (auto& field : f.fields)
                field.second = c.value;
            kept.put("s1", "typed", std::move(f));
        }
        const std::size_t held = tw::testing::live_heap_bytes() - before;
        EXPECT_GE(kept.bytes(), held) << c.fields << " fields";
        EXPECT_LE(kept.bytes(), held * 2 + 1024) << c.fields << " fields";
    }
}

TEST(KeptForms, ASignedOutFormKeepsNoMoreThanASignInPagesBoxes) {
    KeptForms kept;
    // A sign-in page's few boxes come back; a form of thousands of fields is not kept at all.
    kept.put("s1", "slot", form_of("typed"), Poster::signed_out);
    EXPECT_TRUE(kept.take("s1", "slot"));
    kept.put("s1", "slot", empty_fields(19000), Poster::signed_out);
    EXPECT_FALSE(kept.take("s1", "slot"));
    kept.put("s1", "slot", empty_fields(KeptForms::SIGNED_OUT_FIELDS + 1), Poster::signed_out);
    EXPECT_FALSE(kept.take("s1", "slot"));
    kept.put("s1", "slot", form_of(std::string(KeptForms::SIGNED_OUT_FORM_BYTES, 'x')),
             Poster::signed_out);
    EXPECT_FALSE(kept.take("s1", "slot"));
    EXPECT_EQ(kept.bytes(), 0u);
    // Thousands of fresh sessions together stay within the signed-out bound, the newest kept, and
    // leave a signed-in form its place.
    kept.put("owner", "slot", form_of(std::string(100000, 'o')));
    const std::string most(KeptForms::SIGNED_OUT_FORM_BYTES / 2, 'z');
    for (int i = 0; i < 2000; ++i)
        kept.put("s" + std::to_string(i), "slot", form_of(most), Poster::signed_out);
    const std::size_t owners = 100000 + 4096;
    EXPECT_LE(kept.bytes(), KeptForms::SIGNED_OUT_BYTES + owners);
    EXPECT_TRUE(kept.take("s1999", "slot"));
    EXPECT_FALSE(kept.take("s0", "slot"));
    EXPECT_TRUE(kept.take("owner", "slot"));
}

} // namespace
} // namespace tw::web

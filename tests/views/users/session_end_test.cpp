// A person's other sign-ins end when their password, role or switch changes, or they are
// removed, and stay ended when the change is undone.
#include "support/real_app.hpp"

namespace tw {
namespace {

using testing_frame::Browser;
using testing_views::form;
using testing_views::RealApp;

const std::string GIVEN = "given password one";
const std::string OWN = "my own password two";

// Whether the browser's sign-in still opens a page (rather than being sent to sign in).
bool signed_in(Browser& b) {
    auto r = b.get("/settings/security");
    return !(r.status == 302 && r.location().rfind("/login", 0) == 0);
}

TEST(SessionEnd, OwnPasswordChangeKeepsOnlyThisSignIn) {
    RealApp real;
    real.add_person("pat", "payroll", GIVEN, false);
    Browser here = real.as("pat", "payroll"), elsewhere = real.as("pat", "payroll");
    Browser owner = real.as();
    ASSERT_TRUE(signed_in(here));
    ASSERT_TRUE(signed_in(elsewhere));
    here.get("/settings/security");
    auto r = here.post("/settings/security", form({{"action", "password"},
                                                   {"current_password", GIVEN},
                                                   {"new_password", OWN},
                                                   {"new_password2", OWN}}));
    ASSERT_EQ(r.status, 302);
    ASSERT_EQ(real.flashes(here).at(0).first.substr(0, 17), "Password changed.");
    EXPECT_TRUE(signed_in(here));
    EXPECT_FALSE(signed_in(elsewhere));
    EXPECT_TRUE(signed_in(owner));
}

TEST(SessionEnd, OwnerChangesEndThePersonsSignInsForGood) {
    RealApp real;
    real.add_person("pat", "payroll", GIVEN, false);
    Browser owner = real.as();
    owner.get("/users/");
    struct Case {
        const char* what;
        std::vector<std::string> posts; // the owner's posts, "target|body"
    } cases[] = {
        {"new password set by the owner",
         {"/users/pat/password|" + form({{"new_password", OWN}, {"new_password2", OWN}})}},
        {"role changed and back",
         {"/users/pat/edit|role=supervisor&locations=North&active=1",
          "/users/pat/edit|role=payroll&active=1"}},
        {"switched off and on",
         {"/users/pat/edit|role=payroll", "/users/pat/edit|role=payroll&active=1"}},
    };
    for (auto& c : cases) {
        Browser pat = real.as("pat", "payroll");
        ASSERT_TRUE(signed_in(pat)) << c.what;
        for (auto& post : c.posts) {
            auto bar = post.find('|');
            auto r = owner.post(post.substr(0, bar), post.substr(bar + 1));
            ASSERT_EQ(r.status, 302) << c.what;
            real.flashes(owner);
        }
        EXPECT_FALSE(signed_in(pat)) << c.what;
        EXPECT_TRUE(signed_in(owner)) << c.what;
        // A new sign-in works again.
        Browser again = real.as("pat", "payroll");
        EXPECT_TRUE(signed_in(again)) << c.what;
    }
    // A display name change alone leaves the sign-in alone.
    Browser pat = real.as("pat", "payroll");
    owner.post("/users/pat/edit", "display_name=Pat+Lee&role=payroll&active=1");
    EXPECT_TRUE(signed_in(pat));
    // Removal, then a new person of the same name: the old cookie stays refused.
    owner.post("/users/pat/remove");
    real.add_person("pat", "payroll", GIVEN, false);
    EXPECT_FALSE(signed_in(pat));
}

} // namespace
} // namespace tw

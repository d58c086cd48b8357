// A box whose bytes aren't text (not UTF-8) never reaches a page: the frame refuses the form
// before any page reads it, says why at the top and beside the box, keeps the rest of what was
// typed for the page it came from, and writes nothing; an address's query is held to the same.
#include <gtest/gtest.h>

#include <string>

#include "core/text.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"
#include "web/form_text.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// The sentence on the page whose address held bytes that aren't text.
const std::string QUERY_REFUSED =
    "The address of this page held bytes that are not text (not UTF-8), so it opened without "
    "them; type what belongs in its boxes again.";

struct NotText : ::testing::Test {
    RealApp real;
    std::int64_t co = 0;
    Browser b;

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name, email_smtp_port) VALUES ('Acme', 587)");
        {
            auto c = db::connect(real.db_path);
            db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
        }
        b = real.as("owner", "owner");
        b.get("/company/email"); // the session's token
    }
    // The form posted from its page with `field` holding the bytes FF FE.
    Reply post_not_text(const std::string& page, const std::string& target,
                        const std::string& field, const std::string& others) {
        return b.post(target, others + (others.empty() ? "" : "&") + field + "=%FF%FE",
                      {{"Referer", "http://" + b.host + page}});
    }
};

TEST_F(NotText, EveryFormNamedIsRefusedBesideItsBoxAndNothingIsSaved) {
    struct Case {
        std::string page, target, field, others;
    };
    const std::string mail = "email_smtp_host=smtp.acme.example&email_smtp_port=2525"
                             "&email_security=starttls&email_from_name=Acme&action=save";
    std::vector<Case> cases;
    for (const char* box :
         {"email_smtp_port", "email_smtp_host", "email_username", "email_from_name",
          "email_from_address", "email_reply_to", "email_subject_tpl", "email_body_tpl"})
        cases.push_back({"/company/email", "/company/email", box, mail});
    cases.push_back({"/backup/", "/backup/", "backup_keep", "backup_local_dir=%2Ftmp%2Fx"});
    cases.push_back({"/backup/", "/backup/", "backup_remote_url", "backup_keep=7"});
    cases.push_back({"/timeclock/builtin", "/timeclock/builtin", "device_name", "action=add"});
    for (const auto& c : cases) {
        const auto reply = post_not_text(c.page, c.target, c.field, c.others);
        ASSERT_EQ(reply.status, 302) << c.field << ": " << reply.body;
        EXPECT_EQ(reply.location(), "http://" + b.host + c.page) << c.field;
        EXPECT_EQ(real.flashes(b),
                  (std::vector<std::pair<std::string, std::string>>{{web::NOT_TEXT_FORM, "error"}}))
            << c.field;
        // Nothing of the form was saved: the port of the mail form is as it was.
        EXPECT_EQ(real.count("SELECT COUNT(*) FROM companies WHERE email_smtp_port = 587"), 1)
            << c.field;
        // The page it goes back to carries the box's sentence and what else was typed.
        post_not_text(c.page, c.target, c.field, c.others);
        const auto page = b.get(c.page);
        ASSERT_EQ(page.status, 200) << c.field << ": " << page.body.substr(0, 400);
        EXPECT_TRUE(has(page.body, "id=\"tw-refused-boxes\"")) << c.field;
        EXPECT_TRUE(has(
            page.body, escaped("[\"" + c.field + "\",\"" + std::string(web::NOT_TEXT_BOX) + "\"]")))
            << c.field;
        // The bytes come back as the text U+FFFD stands for, never as they were.
        EXPECT_TRUE(has(page.body, escaped("[\"" + c.field + "\",\"\xEF\xBF\xBD\xEF\xBF\xBD\"]")))
            << c.field;
        EXPECT_FALSE(has(page.body, "\xFF")) << c.field;
        // Shown once.
        EXPECT_FALSE(has(b.get(c.page).body, "tw-refused-boxes")) << c.field;
    }
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM companies WHERE email_smtp_port = 587"), 1);
}

TEST_F(NotText, ABoxNameThatIsNotTextRefusesTheFormWithItsSentence) {
    const auto reply = b.post("/company/email", "email_smtp_port=2525&%FF=1&action=save",
                              {{"Referer", "http://" + b.host + "/company/email"}});
    ASSERT_EQ(reply.status, 302);
    EXPECT_EQ(real.flashes(b),
              (std::vector<std::pair<std::string, std::string>>{{web::NOT_TEXT_FORM, "error"}}));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM companies WHERE email_smtp_port = 587"), 1);
}

TEST_F(NotText, AFormWithoutTheSessionsTokenIsNotKept) {
    // Another site's post carries no token of this session: told, but its text never fills a
    // page of the program.
    b.post("/company/email", "email_from_name=Mallory&email_smtp_port=%FF",
           {{"no-token", ""}, {"Referer", "http://" + b.host + "/company/email"}});
    real.flashes(b);
    EXPECT_FALSE(has(b.get("/company/email").body, "tw-refused-boxes"));
}

TEST_F(NotText, AQueryThatIsNotTextIsRefusedLikeAForm) {
    const auto reply = b.get("/employees/?q=%FF%FE", {{"Referer", "http://" + b.host + "/"}});
    ASSERT_EQ(reply.status, 302);
    EXPECT_EQ(real.flashes(b),
              (std::vector<std::pair<std::string, std::string>>{{QUERY_REFUSED, "error"}}));
}

// An address whose query isn't text, asked for with no page before it (typed, or from a
// bookmark): its own page opens without the query and says so there, never the Dashboard's
// "the box is marked" where no box is.
TEST_F(NotText, AQueryWithNoPageBeforeItOpensItsOwnPageWithoutTheQuery) {
    struct Case {
        std::string target, page;
    } cases[] = {
        {"/employees/?q=%FF", "/employees/"},
        {"/employees/?q=%FF%FE&show=all", "/employees/"},
        {"/holidays/?year=%FF", "/holidays/"},
        {"/reports/940?year=%FF%FE", "/reports/940"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto reply = b.get(c.target);
        ASSERT_EQ(reply.status, 302);
        EXPECT_EQ(reply.location(), c.page);
        const auto page = b.get(c.page);
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(has(page.body, QUERY_REFUSED)) << page.body.substr(0, 400);
        EXPECT_FALSE(has(page.body, "The box is marked"));
    }
}

TEST_F(NotText, ASignedOutFormKeepsNoMoreThanItsOwnFewBoxes) {
    // Each from a fresh session with its own token: a sign-in form of thousands of empty fields
    // is told, but nothing of it is kept on the server; the few boxes of a real one are.
    std::string fields;
    for (int i = 0; i < 19000; ++i)
        fields += "&a=";
    for (int i = 0; i < 20; ++i) {
        Browser out;
        out.app = real.app;
        out.get("/login");
        ASSERT_FALSE(out.csrf().empty());
        const auto reply = out.post("/login", "password=%FF" + fields,
                                    {{"Referer", "http://" + out.host + "/login"}});
        ASSERT_EQ(reply.status, 302) << reply.body.substr(0, 400);
        EXPECT_EQ(real.flashes(out), (std::vector<std::pair<std::string, std::string>>{
                                         {web::NOT_TEXT_FORM, "error"}}));
    }
    EXPECT_EQ(real.app->kept_forms.bytes(), 0u);
    Browser out;
    out.app = real.app;
    out.get("/login");
    out.post("/login", "next=%FF", {{"Referer", "http://" + out.host + "/login"}});
    EXPECT_GT(real.app->kept_forms.bytes(), 0u);
}

TEST(NotTextBytes, EveryByteThatIsNoCharacterBecomesTheReplacementCharacter) {
    EXPECT_EQ(tw::text::mend_utf8("ab"), "ab");
    EXPECT_EQ(tw::text::mend_utf8("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(tw::text::mend_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(tw::text::mend_utf8("caf\xC3"), "caf\xEF\xBF\xBD");
    // an overlong form and a surrogate are no characters either
    EXPECT_EQ(tw::text::mend_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(tw::text::mend_utf8("\xED\xA0\x80!"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!");
    EXPECT_EQ(tw::text::mend_utf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

} // namespace

// A refused address never leads back to itself: however its own address comes back as the
// Referer (as sent, or with the raw bytes a client may put there), the browser lands on one page
// that says why, and no Location header ever carries a byte that isn't printable ASCII.
TEST_F(NotText, ARefusedAddressLeadsToOnePageThatSaysWhy) {
    const std::string root = "http://" + b.host;
    const std::vector<std::string> targets = {
        "/employees/?q=%FF", "/holidays/?year=%FF", "/reports/940?year=%FF%FE",
        "/employees/?q=" + std::string(5000, 'a'), // a value longer than any box
    };
    for (const auto& target : targets) {
        // The address and its Referer each as sent escaped, or with the raw bytes a client may
        // put in either.
        for (const int form : {0, 1, 2, 3}) {
            const bool raw_referer = form & 1, raw_target = form & 2;
            SCOPED_TRACE(target.substr(0, 40) + (raw_referer ? " raw Referer" : "") +
                         (raw_target ? " raw address" : ""));
            const std::string referer = root + (raw_referer ? web::url_unquote(target) : target);
            std::string at = raw_target ? web::url_unquote(target) : target;
            Reply r;
            int hops = 0;
            for (; hops < 6; ++hops) {
                r = b.get(at, {{"Referer", referer}});
                if (r.status != 302)
                    break;
                const std::string where = r.location();
                for (unsigned char c : where)
                    ASSERT_TRUE(c > 32 && c < 127) << "byte " << int(c) << " in " << where;
                at = where.starts_with(root) ? where.substr(root.size()) : where;
            }
            EXPECT_LE(hops, 1);
            ASSERT_EQ(r.status, 200) << at;
            EXPECT_TRUE(has(r.body, "The address of this page held bytes that are not text") ||
                        has(r.body, "That address held a value of 5,000 characters"))
                << r.body.substr(0, 400);
            real.flashes(b);
        }
    }
}

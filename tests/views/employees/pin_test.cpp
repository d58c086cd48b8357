// The pay stub PIN card: the PIN's length, the page that shows a new PIN once, the
// one-time slip that dies after 30 minutes or a reset, and the password kind.
#include "core/clock.hpp"
#include "support/pdf_text.hpp"
#include "support/real_app.hpp"

#include "output/mail/mailer.hpp"
#include "views/employees/pin.hpp"
#include "web/templates.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace pin = tw::views::employees_pin;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

const char* const EXPIRED =
    "That PIN slip link has expired. Use Reset PIN to make a new PIN and slip.";

TEST(StubPin, ThePinShowsInGroupsOfFour) {
    EXPECT_EQ(pin::pin_groups("123456789012"), "1234 5678 9012");
    EXPECT_EQ(pin::pin_groups("123456"), "1234 56");
    EXPECT_EQ(pin::pin_groups("12345678"), "1234 5678");
}

class PinCard : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, zenith = 0, ann = 0, zed = 0;
    Browser b;

    void SetUp() override {
        acme = real.insert("INSERT INTO companies (name, email_pin_length, email_pin_kind) VALUES "
                           "('Acme', 4, 'ssn_zip')");
        zenith = real.insert("INSERT INTO companies (name) VALUES ('Zenith')");
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn, zip) "
                          "VALUES (?, 'Ann', 'Able', '123-45-6789', '48901')",
                          {acme});
        zed = real.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "'Zed', 'Zane')",
                          {zenith});
        if (!real.app->router.has_endpoint("employees.edit_employee")) {
            web::Blueprint stand_in("employees", "/employees");
            stand_in.route("/<int:emp_id>", {"GET", "POST"}, "edit_employee",
                           [](web::Request& rq) { return rq.render("message.html", {}); });
            real.app->register_blueprint(stand_in);
        }
        b = real.with_token(real.as("owner", "owner"), "token-for-the-pin-card");
    }
    std::string path(std::int64_t emp, const std::string& what = "") const {
        return "/employees/" + std::to_string(emp) + "/stub-pin" + what;
    }
    db::Row emp_row(std::int64_t id) {
        auto c = db::connect(real.db_path);
        return *c.query_one("SELECT * FROM employees WHERE id = ?", {id});
    }
    std::string stored(std::int64_t id, const std::string& column) {
        auto c = db::connect(real.db_path);
        return c.query_stored("SELECT " + column + " FROM employees WHERE id = ?", {id})[0].text(
            column);
    }
    Flashes flashes() { return real.flashes(b); }
    // Makes a PIN through the card; answers (page, slip token).
    std::pair<Reply, std::string> make(const std::string& action = "make") {
        Reply page = b.post(path(ann), "action=" + action);
        const std::string marker = "name=\"slip_token\" value=\"";
        const auto at = page.body.find(marker);
        return {page, at == std::string::npos ? "" : page.body.substr(at + marker.size(), 24)};
    }
    Reply slip(const std::string& token) {
        return b.post(path(ann, "/slip"), "slip_token=" + token);
    }
};

TEST_F(PinCard, ANewPinIsShownOnceUnCachedAndStoredSealed) {
    auto [page, token] = make();
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Cache-Control"), "no-store");
    EXPECT_TRUE(has(page.body, "Pay stub PIN for Ann Able"));
    EXPECT_FALSE(has(page.body, "123-45-6789"));
    EXPECT_FALSE(has(page.body, "123456789"));
    ASSERT_EQ(token.size(), 24u);

    auto c = db::connect(real.db_path);
    const auto made = mailer::employee_pin(c, emp_row(ann));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), 6u); // the company asked for 4 digits: 6 is the fewest
    EXPECT_TRUE(has(page.body, pin::pin_groups(*made)));
    EXPECT_EQ(stored(ann, "stub_pin_enc").rfind("dk1:", 0), 0u);
    EXPECT_FALSE(has(stored(ann, "stub_pin_enc"), *made));
    EXPECT_EQ(stored(ann, "stub_pin_set").size(), 16u); // YYYY-MM-DD HH:MM
    const std::string slip_value = stored(ann, "stub_pin_slip");
    ASSERT_EQ(slip_value.size(), 24u + 1u + 19u);
    EXPECT_EQ(slip_value.substr(0, 25), token + "|");
    EXPECT_EQ(slip_value[35], 'T');
    EXPECT_EQ(
        real.count("SELECT COUNT(*) FROM change_log WHERE employee_id = " + std::to_string(ann)),
        0);

    real.insert("UPDATE companies SET email_pin_length = 20 WHERE id = ?", {acme});
    make("reset");
    EXPECT_EQ(mailer::employee_pin(c, emp_row(ann))->size(), 12u);
}

TEST_F(PinCard, TheSlipPrintsOnceAndDiesAfterAResetOrARemoval) {
    auto [first_page, first] = make();
    auto [second_page, second] = make("reset");
    EXPECT_TRUE(has(second_page.body, "New pay stub PIN"));
    EXPECT_FALSE(has(first_page.body, "New pay stub PIN"));

    const std::string card = "/employees/" + std::to_string(ann) + "#stub-pin";
    Reply old = slip(first);
    EXPECT_EQ(old.status, 302);
    EXPECT_TRUE(old.location().ends_with(card));
    EXPECT_EQ(flashes(), (Flashes{{EXPIRED, "error"}}));

    Reply printed = slip(second);
    ASSERT_EQ(printed.status, 200);
    EXPECT_EQ(printed.header("Content-Type"), "application/pdf");
    EXPECT_EQ(printed.header("Content-Disposition"), "inline; filename=\"stub-pin-slip.pdf\"");
    EXPECT_EQ(printed.header("Cache-Control"), "no-store");
    auto c = db::connect(real.db_path);
    const std::string now_pin = *mailer::employee_pin(c, emp_row(ann));
    const std::string drawn = tw::testing::drawn_text(printed.body);
    EXPECT_TRUE(has(drawn, "Pay stub PIN for Ann Able\n"));
    EXPECT_TRUE(has(drawn, pin::pin_groups(now_pin) + "\n"));
    EXPECT_TRUE(has(drawn, "Cut here and give the top part to the employee. Tallyworth\n"));
    EXPECT_EQ(stored(ann, "stub_pin_slip"), "");

    EXPECT_EQ(slip(second).status, 302); // used once already
    EXPECT_EQ(flashes(), (Flashes{{EXPIRED, "error"}}));
    EXPECT_EQ(slip("").status, 302);
    EXPECT_EQ(flashes(), (Flashes{{EXPIRED, "error"}}));

    auto [third_page, third] = make("reset");
    b.post(path(ann), "action=remove");
    EXPECT_EQ(flashes(), (Flashes{{"Stub PIN removed.", "success"}}));
    EXPECT_EQ(stored(ann, "stub_pin_enc"), "");
    EXPECT_EQ(stored(ann, "stub_pin_set"), "");
    EXPECT_EQ(slip(third).status, 302);
    EXPECT_EQ(flashes(), (Flashes{{EXPIRED, "error"}}));
}

TEST_F(PinCard, TheSlipLivesThirtyMinutesAndALateUseLeavesItStored) {
    auto c = db::connect(real.db_path);
    const std::time_t made_at = tw::clock::seconds_now();
    const auto [made, token] = mailer::set_random_pin(c, ann, 12, made_at);
    const std::string slip_value = stored(ann, "stub_pin_slip");

    db::Row e = emp_row(ann);
    EXPECT_FALSE(mailer::slip_pin(c, e, token, made_at + 31 * 60));
    EXPECT_FALSE(mailer::slip_pin(c, e, token, made_at + 30 * 60 + 1));
    EXPECT_FALSE(mailer::slip_pin(
        c, e, std::string(token).replace(0, 1, token[0] == 'A' ? "B" : "A"), made_at));
    EXPECT_EQ(stored(ann, "stub_pin_slip"), slip_value); // refusals leave it

    // Through the page, with the stored expiry already past.
    real.insert("UPDATE employees SET stub_pin_slip = ? WHERE id = ?",
                {token + "|2000-01-01T00:00:00", ann});
    EXPECT_EQ(slip(token).status, 302);
    EXPECT_EQ(flashes(), (Flashes{{EXPIRED, "error"}}));
    EXPECT_EQ(stored(ann, "stub_pin_slip"), token + "|2000-01-01T00:00:00");
    EXPECT_EQ(mailer::employee_pin(c, emp_row(ann)), made); // the PIN itself still works

    real.insert("UPDATE employees SET stub_pin_slip = ? WHERE id = ?", {slip_value, ann});
    e = emp_row(ann);
    EXPECT_EQ(mailer::slip_pin(c, e, token, made_at + 30 * 60), made); // within its last second
    EXPECT_EQ(e.text("stub_pin_slip"), "");
    e = emp_row(ann);
    EXPECT_FALSE(mailer::slip_pin(c, e, token, made_at));
}

TEST_F(PinCard, PasswordKindIsOneOfTheListOrTheCompanySetting) {
    struct Case {
        std::string sent;
        Flashes flashed;
        std::string stored_after;
    };
    const std::vector<Case> cases = {
        {"random", {{"Stub password saved: A random PIN for each employee.", "success"}}, "random"},
        {"ssn_zip", {{"Stub password saved: Last 4 of SSN (or ZIP code).", "success"}}, "ssn_zip"},
        {" random ", {{"Choose a password kind from the list.", "error"}}, "ssn_zip"},
        {"bogus", {{"Choose a password kind from the list.", "error"}}, "ssn_zip"},
        {"", {{"Stub password saved: the company setting.", "success"}}, ""},
    };
    for (const auto& c : cases) {
        const Reply r = b.post(path(ann), "action=kind&stub_pin_kind=" + web::url_quote(c.sent));
        EXPECT_EQ(r.status, 302) << c.sent;
        EXPECT_EQ(flashes(), c.flashed) << c.sent;
        EXPECT_EQ(stored(ann, "stub_pin_kind"), c.stored_after) << c.sent;
    }
    make();
    b.post(path(ann), "action=kind&stub_pin_kind=random");
    b.post(path(ann), "action=remove");
    EXPECT_EQ(stored(ann, "stub_pin_kind"), "random"); // removing the PIN keeps the kind
}

TEST_F(PinCard, AnotherCompanysEmployeeIsNotFound) {
    EXPECT_EQ(b.post(path(zed), "action=make").status, 404);
    EXPECT_EQ(b.post(path(zed), "action=kind&stub_pin_kind=random").status, 404);
    EXPECT_EQ(b.post(path(zed, "/slip"), "slip_token=x").status, 404);
    EXPECT_EQ(b.post(path(424242), "action=make").status, 404);
    EXPECT_EQ(stored(zed, "stub_pin_enc"), "");
    EXPECT_EQ(stored(zed, "stub_pin_kind"), "");
}

TEST_F(PinCard, TheCardSaysWhetherAPinIsOnFileButNeverShowsIt) {
    httplib::Request raw;
    raw.method = "GET";
    raw.path = "/";
    raw.remote_addr = "127.0.0.1";
    web::Request rq(*real.app, raw);
    rq.g.conn = std::make_shared<db::Connection>(db::connect(real.db_path));
    rq.g.company = *rq.g.conn->query_one("SELECT * FROM companies WHERE id = ?", {acme});
    auto card = [&] {
        nlohmann::ordered_json ctx = nlohmann::ordered_json::object();
        views::employees_pin::add_context(rq, emp_row(ann), ctx);
        return web::render_text(real.app->template_source("emp_card_pin.html"), ctx);
    };
    std::string html = card();
    EXPECT_TRUE(has(html, "id=\"stub-pin\""));
    EXPECT_TRUE(has(html, "In force for this employee: <strong>Last 4 of SSN (or ZIP code)"));
    EXPECT_TRUE(has(html, "No random PIN on file."));
    EXPECT_TRUE(has(html, ">Make PIN<"));
    EXPECT_TRUE(has(html, "A new PIN has 6 digits"));

    make();
    b.post(path(ann), "action=kind&stub_pin_kind=random");
    html = card();
    auto c = db::connect(real.db_path);
    const std::string made = *mailer::employee_pin(c, emp_row(ann));
    EXPECT_TRUE(has(html, "A random PIN is on file, made "));
    EXPECT_TRUE(has(html, ">Reset PIN<"));
    EXPECT_TRUE(has(html, "<option value=\"random\" selected>"));
    EXPECT_FALSE(has(html, made));
    EXPECT_FALSE(has(html, pin::pin_groups(made)));
    EXPECT_FALSE(has(html, "6789"));
}

} // namespace

// The returns marked filed and the W-2s made, kept for their employer through every write of
// Company Setup and the companies page that reaches the employer's keys or its heading (a new
// EIN, a company joining the EIN, a new name, address or Michigan account number, a company
// deleted), through the real frame and an encrypted database: each kept form stays as filed and
// is drawn so; what differs is named only where a figure differs; and the question before the
// save, the note after it and the Returns page say each change in the same words.
//
// Worked by hand: Acme pays Ann Able 2,000.00 on 02/13/2026 and 1,234.50 on 03/13/2026. Filed
// on 04/20/2026: the Q1 Form 941's line 2 is 2,000.00 + 1,234.50 = 3,234.50, the UIA report's
// gross the same, March's Form 5080 counts the 1,234.50 of 03/13, the 2026 Form 940 and 5081
// every payroll of the year. The 03/13 payroll voided after: line 2 is 2,000.00.
#include "support/real_app.hpp"

#include <functional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "output/made_forms_watch.hpp"
#include "output/reports/filings.hpp"
#include "output/w2/made.hpp"
#include "store/transaction.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;
using Flashes = std::vector<std::pair<std::string, std::string>>;

// The returns marked filed, with each one's page.
struct Page {
    const char* form;
    const char* key;
    const char* url;
};
const std::vector<Page> RETURNS = {
    {"941", "2026-Q1", "/reports/941?year=2026&quarter=1"},
    {"940", "2026", "/reports/940?year=2026"},
    {"mi5080", "2026-03", "/reports/mi5080?year=2026&period=month&month=3"},
    {"mi5081", "2026", "/reports/mi5081?year=2026"},
    {"uia", "2026-Q1", "/reports/uia1028?year=2026&quarter=1"},
};

// Company Setup's boxes as Acme of `ein` is stored.
Fields acme_fields(const std::string& ein) {
    return {{"name", "Acme Tool"},
            {"address", "1 Main St"},
            {"city", "Lansing"},
            {"state", "MI"},
            {"zip", "48933"},
            {"ein", ein},
            {"mi_withholding_acct", ein}};
}

Fields with(Fields base, const Fields& changes) {
    for (const auto& [k, v] : changes) {
        bool found = false;
        for (auto& f : base)
            if (f.first == k) {
                f.second = v;
                found = true;
            }
        if (!found)
            base.emplace_back(k, v);
    }
    return base;
}

std::string body_of(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    return out;
}

class KeptForms : public ::testing::Test {
protected:
    clock::testing::Scope clock_day{"2026-05-12T10:00:00", true};
    RealApp real;
    std::int64_t acme = 0, ann = 0, march = 0;

    // Acme of `ein` with every return marked filed on 04/20/2026, and the 2026 W-2 copies made
    // and filed.
    void make(const std::string& ein) {
        acme = real.insert("INSERT INTO companies (name, ein, address, city, state, zip, "
                           "mi_withholding_acct, pay_frequency, mi_filing_frequency) VALUES "
                           "('Acme Tool', ?, '1 Main St', 'Lansing', 'MI', '48933', ?, "
                           "'monthly', 'monthly')",
                           {ein, ein});
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn, "
                          "address, city, state, zip) VALUES (?, 'Ann', 'Able', '123-45-6701', "
                          "'5 Elm St', 'Lansing', 'MI', '48933')",
                          {acme});
        paid("2026-02-13", 2000.00, 200.00, 124.00, 29.00, 85.00);
        march = paid("2026-03-13", 1234.50, 100.00, 76.54, 17.90, 52.47);
        auto c = db::connect(real.db_path);
        for (const auto& p : RETURNS)
            filings::mark_filed(c, acme, p.form, p.key, "2026-04-20", "", "");
        filings::mark_filed(c, acme, "w2", "2026", "2026-04-20", "", "");
        c.execute("INSERT INTO change_log (at, company_id, kind, entity, note) VALUES "
                  "('2026-04-19 10:00:00', ?, 'w2', 'company', ?)",
                  {acme, w2forms::copies_log_note(2026)});
        c.commit();
        madeforms::keep_now(c, acme, dates::local_today());
    }
    std::int64_t paid(const char* day, double wages, double fit, double ss, double med, double mi) {
        const std::int64_t run = real.insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
            "run_type, pay_group_id) VALUES (?, ?, ?, ?, 'final', 'regular', 0)",
            {acme, std::string(day), std::string(day), std::string(day)});
        real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount, "
                    "fit_wages, ss_wages, med_wages, state_wages, suta_subject, suta_wages, "
                    "futa_wages, fit, ss, er_ss, medicare, er_medicare, mi_tax) VALUES (?, ?, "
                    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {run, ann, wages, wages - fit, wages - fit, wages, wages, wages, wages, wages,
                     wages, wages, fit, ss, ss, med, med, mi});
        return run;
    }
    // The 03/13 payroll voided as its page does, the watch's tick given: the forms kept read
    // otherwise from then on, and the next write compares them with how the void left them.
    void void_march() {
        auto c = db::connect(real.db_path);
        db::Transaction tx(c);
        madeforms::Watch watch(c, acme, dates::local_today());
        c.execute("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {march});
        EXPECT_FALSE(watch.changed().empty());
        tx.commit();
    }
    // A browser working in company `id`, with its form token.
    Browser in(std::int64_t id) {
        auto b = real.as("owner", "owner");
        auto s = b.session();
        s[web::session_keys::COMPANY_ID] = std::to_string(id);
        b.cookie = web::session_cookie::encode(s, real.app->secret_key);
        return real.with_token(b, "token-for-company-setup");
    }
    void exec(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(real.db_path);
        c.execute(sql, params);
        c.commit();
    }
    std::string col(std::int64_t id, const std::string& column) {
        auto c = db::connect(real.db_path);
        auto row = c.query_one("SELECT " + column + " FROM companies WHERE id=?", {id});
        return row ? db::value_text((*row)[0]) : "<none>";
    }
    // The warning flashed after a save, the note of what it changed; empty when none.
    std::string note_after(Browser& b) {
        std::string out;
        for (const auto& [message, category] : real.flashes(b))
            if (message.rfind("This changed ", 0) == 0)
                out = message;
        return out;
    }
    // The returns of `pages` drawn as filed, with what they say differs.
    std::vector<std::string> drawn_as_filed(Browser& b) {
        std::vector<std::string> out;
        for (const auto& p : RETURNS) {
            auto page = b.get(p.url);
            EXPECT_EQ(page.status, 200) << p.url << page.body;
            if (has(page.body, "filed-return"))
                out.push_back(p.form);
        }
        return out;
    }
};

// What a page says between two texts ("" when it says neither).
std::string between(const std::string& body, const std::string& from, const std::string& to) {
    const auto a = body.find(from);
    if (a == std::string::npos)
        return {};
    const auto b = body.find(to, a + from.size());
    return body.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// One table of Company Setup saves x the forms kept (the five returns, the W-2 return and the
// W-2s made): what each save asks, what it says once saved with the tick, and what is then drawn
// as filed and said on the Returns page. The question and the note name each form in the same
// words; only a figure that differs is named.
TEST_F(KeptForms, EachCompanySetupSaveAsksAndSaysTheSameOfTheFormsKept) {
    struct Case {
        const char* what;
        const char* ein; // Acme's before the save
        Fields changes;
        bool void_march; // the 03/13 payroll voided, with its tick, before the save
        // Said of the forms: in the question, and the same in the note after saving.
        std::vector<std::string> said;
        std::vector<std::string> not_said;
        std::vector<std::string> drawn_as_filed; // afterwards
    };
    const std::vector<std::string> box_c = {
        "the 2026 W-2 of Ann Able, which carries the company's name and address as they were (box "
        "c)",
        "SSA takes no Form W-2c for these"};
    const std::vector<Case> cases = {
        // Box c: the W-2s made carry it; no return is amended for it, and no W-2c is asked.
        {"name", "38-4172901", {{"name", "Acme Tools LLC"}}, false, box_c, {"W-3c", "941"}, {}},
        {"address", "38-4172902", {{"address", "99 Lake Dr"}}, false, box_c, {"W-3c", "941"}, {}},
        // Box 15: the employee and Treasury get a W-2c; SSA none, and no W-3c.
        {"Michigan account number",
         "38-4172903",
         {{"mi_withholding_acct", "TR1234567"}},
         false,
         {"the 2026 W-2 of Ann Able, which carries the Michigan account number as it was (box "
          "15)",
          "each needs a corrected W-2 (Form W-2c) showing the number filed and the right one, for "
          "the employee and Michigan Treasury; SSA needs none"},
         {"W-3c", "W-3 filed with SSA"},
         {}},
        // A new EIN names the returns filed under the old one, which stay as filed: the 941 and
        // the rest still drawn as filed after the voided payroll, and said so on Returns.
        {"EIN",
         "38-4172956",
         {{"ein", "38-4172957"}, {"mi_withholding_acct", "38-4172957"}},
         true,
         {"the returns filed under EIN 38-4172956",
          "the returns filed under EIN 38-4172956 stay as filed",
          "the 2026 W-2 of Ann Able, which carries the EIN as it was",
          "the 2026 W-2s and W-3 filed with SSA"},
         {},
         {"941", "940", "mi5080", "mi5081", "uia"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make(c.ein);
        auto b = in(acme);
        if (c.void_march)
            void_march();
        EXPECT_EQ(drawn_as_filed(b).size(), c.void_march ? 5u : 0u);

        const Fields post = with(acme_fields(c.ein), c.changes);
        auto refused = b.post("/company/settings", body_of(post));
        ASSERT_EQ(refused.status, 200) << refused.body;
        const std::string asked = between(refused.body, "Nothing was saved: ", " all the same");
        ASSERT_FALSE(asked.empty()) << refused.body;
        EXPECT_EQ(col(acme, "name"), "Acme Tool") << "nothing saved";
        EXPECT_EQ(col(acme, "ein"), c.ein) << "nothing saved";
        EXPECT_TRUE(has(refused.body, "name=\"confirm_w2\"")) << "the tick is drawn";
        if (c.void_march) {
            EXPECT_TRUE(has(asked, "returns were marked filed under EIN 38-4172956 (the 2026 Form "
                                   "940 on 04/20/2026, the Form 941 of Q1 2026 on 04/20/2026"))
                << asked;
        }

        auto saved = b.post("/company/settings", body_of(with(post, {{"confirm_w2", "1"}})));
        ASSERT_EQ(saved.status, 302) << saved.body;
        EXPECT_EQ(col(acme, c.changes.front().first), c.changes.front().second);
        const std::string note = note_after(b);
        // The same forms, in the same words, with the same corrections.
        const auto and_saving = asked.find(", and saving ");
        const auto changes = asked.find(" changes ", and_saving);
        const auto what_end = asked.find(": ", changes);
        const auto fix_end = asked.find(". To ", what_end);
        ASSERT_NE(fix_end, std::string::npos) << asked;
        const std::string done_prefix = "This changed ", done_mid = ", already made or filed: ";
        const auto mid = note.find(done_mid);
        ASSERT_NE(mid, std::string::npos) << note;
        EXPECT_EQ(asked.substr(changes + 9, what_end - changes - 9),
                  escaped(note.substr(done_prefix.size(), mid - done_prefix.size())));
        EXPECT_EQ(
            asked.substr(what_end + 2, fix_end - what_end - 2),
            escaped(note.substr(mid + done_mid.size(), note.size() - mid - done_mid.size() - 1)));
        for (const auto& s : c.said) {
            EXPECT_TRUE(has(asked, escaped(s))) << "asked: " << asked << "\nwant: " << s;
            EXPECT_TRUE(has(note, s)) << "noted: " << note << "\nwant: " << s;
        }
        for (const auto& s : c.not_said) {
            EXPECT_FALSE(has(asked, escaped(s))) << "asked: " << asked;
            EXPECT_FALSE(has(note, s)) << "noted: " << note;
        }
        EXPECT_EQ(drawn_as_filed(b), c.drawn_as_filed);

        // The Returns page says of each return what its own page says.
        auto returns = b.get("/tax-payments/returns");
        ASSERT_EQ(returns.status, 200);
        EXPECT_EQ(has(returns.body, "Differs from the return filed"), c.void_march) << returns.body;
        if (c.void_march) {
            EXPECT_TRUE(has(returns.body, "<li>line 2: 3,234.50 filed, 2,000.00 now</li>"))
                << returns.body;
            EXPECT_TRUE(has(returns.body, "Needs a Form 941-X.")) << returns.body;
            auto q1 = b.get(RETURNS[0].url);
            EXPECT_TRUE(has(q1.body, "<li>line 2: 3,234.50 filed, 2,000.00 now</li>")) << q1.body;
            EXPECT_TRUE(has(q1.body, "It needs a Form 941-X.")) << q1.body;
        }
    }
}

// Across an EIN: a company with no pay of its own joins Acme's EIN and is renamed there, no
// figure of any form changing, so nothing is asked or said and nothing is drawn as filed; then
// Acme is deleted, and the company left keeps the returns as filed and draws them so.
TEST_F(KeptForms, AJoinARenameAndADeleteAcrossTheEinKeepTheFormsAsFiled) {
    make("38-4172956");
    const std::int64_t east =
        real.insert("INSERT INTO companies (name, ein, address, city, state, zip) VALUES ('Acme "
                    "East', '38-1111111', '9 Elm St', 'Lansing', 'MI', '48933')");
    auto a = in(acme);
    auto e = in(east);
    const Fields east_fields = {{"name", "Acme East"}, {"address", "9 Elm St"},
                                {"city", "Lansing"},   {"state", "MI"},
                                {"zip", "48933"},      {"ein", "38-4172956"}};
    auto joined =
        e.post("/company/settings", body_of(with(east_fields, {{"ein_join", "384172956"}})));
    ASSERT_EQ(joined.status, 302) << joined.body;
    EXPECT_EQ(col(east, "ein"), "38-4172956");
    EXPECT_EQ(note_after(e), "");
    EXPECT_TRUE(drawn_as_filed(a).empty());
    EXPECT_TRUE(drawn_as_filed(e).empty());
    EXPECT_FALSE(has(a.get("/tax-payments/returns").body, "Differs from the return filed"));

    // Its W-2s are none of its own: the ones filed are Acme's, with Acme's name.
    auto renamed =
        e.post("/company/settings",
               body_of(with(east_fields, {{"name", "Acme East LLC"}, {"address", "10 Elm St"}})));
    ASSERT_EQ(renamed.status, 302) << renamed.body;
    EXPECT_EQ(col(east, "name"), "Acme East LLC");
    EXPECT_EQ(note_after(e), "");
    EXPECT_TRUE(drawn_as_filed(a).empty());

    // Acme deleted, asked first: the returns stay as filed with the company left.
    auto refused = a.post("/company/delete", body_of({{"confirm", "Acme Tool"}}));
    EXPECT_EQ(col(acme, "name"), "Acme Tool");
    auto deleted =
        a.post("/company/delete", body_of({{"confirm", "Acme Tool"}, {"confirm_w2", "1"}}));
    ASSERT_EQ(col(acme, "name"), "<none>") << deleted.body;
    EXPECT_EQ(drawn_as_filed(e),
              (std::vector<std::string>{"941", "940", "mi5080", "mi5081", "uia"}));
    auto q1 = e.get(RETURNS[0].url);
    EXPECT_TRUE(has(q1.body, "line 2: 3,234.50 filed")) << q1.body;
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM filed_forms WHERE owner = '' AND company_id = " +
                         std::to_string(east)),
              6);
}

} // namespace

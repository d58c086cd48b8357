// Saving Company Setup through the real frame and an encrypted database: a refused post writes
// nothing, a good one writes the company, its history, the UIA rate of the year, salaries on a
// new pay frequency and the companies of a shared EIN, all in one transaction.
#include "support/real_app.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"
#include "support/tiny_font.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "../taxes/shipped_table.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "engine/rules/reimburse.hpp"
#include "store/fieldcrypt.hpp"
#include "store/transaction.hpp"
#include "views/company/setup.hpp"

#include "made_ask_check.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Asked when a test runs, not while the program loads.
int this_year() {
    return testing_views::company_year();
}

std::string body_of(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    return out;
}

std::string unescape(std::string s) {
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
        for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    }
    return s;
}

// The top of a refused page, counting the boxes that say why under them.
const std::string REFUSED_BOXES = "Nothing was saved: ";

// The sentences a refused page drew under its boxes, by the box's field name, in page order.
Fields said_beside(const std::string& body) {
    static const std::regex re(
        R"re(<(?:span|p) class="field-error" id="err-([a-z_0-9]+)">([^<]*)</)re");
    Fields out;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), re); it != std::sregex_iterator();
         ++it)
        out.emplace_back((*it)[1].str(), unescape((*it)[2].str()));
    return out;
}

// The messages at the top of a page, each (message, category), in order.
Flashes top_messages(const std::string& body) {
    static const std::regex re(
        R"re(<div class="flash flash-(\w+)" role="status"><span class="flash-icon" aria-hidden="true"></span><span class="flash-text">([^<]*)</span>)re");
    Flashes out;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), re); it != std::sregex_iterator();
         ++it)
        out.emplace_back(unescape((*it)[2].str()), (*it)[1].str());
    return out;
}

// Every sentence a page drew, each (message, category): those at the top, then each box's
// refusal under it as an error (the top's count of those boxes left out: the boxes say why).
Flashes drawn_messages(const std::string& body) {
    Flashes out;
    for (auto& m : top_messages(body))
        if (!(m.second == "error" && m.first.starts_with(REFUSED_BOXES)))
            out.push_back(std::move(m));
    for (auto& [field, sentence] : said_beside(body))
        out.emplace_back(std::move(sentence), "error");
    return out;
}

// What the Company Setup form posts as the page drew it: text and hidden boxes, ticked boxes and
// radios, and the chosen option of each list (the first when none is chosen).
Fields form_as_drawn(const std::string& body) {
    const auto start = body.find("id=\"company-form\"");
    const auto end = body.find("</form>", start);
    const std::string form = body.substr(start, end - start);
    Fields out;
    static const std::regex input(R"re(<input ([^>]*)>)re"),
        select(R"re(<select ([^>]*)>(.*?)</select>)re");
    static const std::regex name(R"re(name="([^"]*)")re"), value(R"re(value="([^"]*)")re"),
        type(R"re(type="([^"]*)")re"), option(R"re(<option value="([^"]*)"( selected)?>)re");
    std::smatch m;
    for (auto it = std::sregex_iterator(form.begin(), form.end(), input);
         it != std::sregex_iterator(); ++it) {
        const std::string attrs = (*it)[1].str();
        std::string n, v, t = "text";
        if (std::regex_search(attrs, m, name))
            n = unescape(m[1].str());
        if (std::regex_search(attrs, m, value))
            v = unescape(m[1].str());
        if (std::regex_search(attrs, m, type))
            t = m[1].str();
        if (n.empty() || n == "csrf_token")
            continue;
        if ((t == "checkbox" || t == "radio") && attrs.find(" checked") == std::string::npos)
            continue;
        out.emplace_back(n, v);
    }
    for (auto it = std::sregex_iterator(form.begin(), form.end(), select);
         it != std::sregex_iterator(); ++it) {
        const std::string attrs = (*it)[1].str(), options = (*it)[2].str();
        if (!std::regex_search(attrs, m, name))
            continue;
        const std::string n = unescape(m[1].str());
        std::optional<std::string> first, chosen;
        for (auto o = std::sregex_iterator(options.begin(), options.end(), option);
             o != std::sregex_iterator(); ++o) {
            if (!first)
                first = unescape((*o)[1].str());
            if ((*o)[2].matched && !chosen)
                chosen = unescape((*o)[1].str());
        }
        if (chosen || first)
            out.emplace_back(n, chosen ? *chosen : *first);
    }
    return out;
}

struct CompanySave : ::testing::Test {
    RealApp real;

    std::int64_t add_company(const std::string& name, const std::string& ein,
                             const std::string& extra_cols = "", const db::Params& extra = {}) {
        db::Params params{name, ein};
        params.insert(params.end(), extra.begin(), extra.end());
        std::string marks;
        for (std::size_t i = 0; i < extra.size(); ++i)
            marks += ", ?";
        return real.insert("INSERT INTO companies (name, ein" + extra_cols + ") VALUES (?, ?" +
                               marks + ")",
                           params);
    }
    // A browser of `role` working in company `id`, with its form token.
    Browser in(std::int64_t id, const std::string& role = "owner") {
        auto b = real.as(role == "owner" ? "owner" : role == "payroll" ? "pat" : "sue", role);
        auto s = b.session();
        s[web::session_keys::COMPANY_ID] = std::to_string(id);
        b.cookie = web::session_cookie::encode(s, real.app->secret_key);
        return real.with_token(b, "token-for-company-setup");
    }
    std::string col(std::int64_t id, const std::string& column) {
        auto c = db::connect(real.db_path);
        auto row = c.query_one("SELECT " + column + " FROM companies WHERE id=?", {id});
        return row ? db::value_text((*row)[0]) : "<none>";
    }
    std::int64_t count(const std::string& sql) { return real.count(sql); }
    void exec(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(real.db_path);
        c.execute(sql, params);
        c.commit();
    }
    // The messages of an answer: drawn in a refused page, else flashed for the next one.
    Flashes messages(const Reply& r, Browser& b) {
        return r.status == 200 ? drawn_messages(r.body) : real.flashes(b);
    }
    // Only this tax table, made from the shipped one with `patch` merged over it.
    void only_table(const char* patch) {
        nlohmann::ordered_json doc = shipped_2026();
        doc.merge_patch(nlohmann::ordered_json::parse(patch));
        exec("DELETE FROM tax_tables");
        exec("INSERT INTO tax_tables (year, version, effective_date, status, data) VALUES (2026, "
             "'test', '2000-01-01', 'active', ?)",
             {doc.dump()});
    }
};

const Fields BASE = {{"name", "Acme Tool"},
                     {"address", "1 Main St"},
                     {"city", "Lansing"},
                     {"state", "MI"},
                     {"zip", "48933"},
                     {"phone", "517-555-0100"},
                     {"ein", "38-1234567"},
                     {"mi_withholding_acct", "38-1234567"},
                     {"mi_uia_acct", "1234567890"},
                     {"suta_rate_pct", "2.7"},
                     {"suta_rate_year", ""}};

Fields with(Fields base, const Fields& changes, const std::vector<std::string>& dropped = {}) {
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
    Fields out;
    for (auto& f : base)
        if (std::find(dropped.begin(), dropped.end(), f.first) == dropped.end())
            out.push_back(f);
    return out;
}

TEST_F(CompanySave, WithoutACompanyThePageSendsToTheCompanies) {
    auto b = real.as();
    auto r = b.get("/company/settings");
    EXPECT_EQ(r.status, 302);
    auto p = b.post("/company/settings", body_of(BASE));
    EXPECT_EQ(p.status, 302);
    EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), 0);
}

// Twelve bad boxes: each sentence stands under its own box, which keeps what was typed and points
// at it; the top says only how many boxes to look at; nothing is written.
TEST_F(CompanySave, ARefusedPostSaysEachBoxsSentenceUnderItAndCountsTheBoxesAtTheTop) {
    const auto id = add_company("Acme Tool", "38-1234567", ", ach_immediate_destination",
                                {std::string("072000326")});
    auto b = in(id);
    const auto history = count("SELECT COUNT(*) FROM change_log");
    const auto not_routing = [](const std::string& label) {
        return "\u201c" + label +
               "\u201d is not a valid routing number (9 digits; check it with your bank).";
    };
    struct Box {
        const char* field;
        std::string typed;
        std::string sentence;
    };
    // 1 2 3 4 5 6 7 8 9 weighted 3 7 1: 3+14+3+12+35+6+21+56+9 = 159, no multiple of 10.
    const std::vector<Box> boxes = {
        {"name", " ", "Legal name is required."},
        {"zip", "4893", "ZIP must be 5 digits (48933) or ZIP+4 (48933-1234)."},
        {"phone", "517-555-CALL",
         "Phone must be a 10-digit number with area code, like 517-555-0100."},
        {"pay_frequency", "fortnightly", "Choose how often you pay."},
        {"ach_immediate_destination", "12-345",
         not_routing("Your bank's routing number for files (Immediate destination, 9 digits)")},
        {"ach_immediate_origin", "12345",
         "\u201cYour ID for files (Immediate origin, 10 characters, often 1 + EIN)\u201d must be "
         "your bank's 9-digit routing number or the 10 digits your bank gave you (often 1 "
         "followed by your EIN)."},
        {"ach_odfi_routing", "123456789",
         not_routing("Your bank's routing number (Originating DFI)")},
        {"check_routing", "12-345", not_routing("Bank routing number (for MICR)")},
        {"ein", "38-123456",
         "Federal EIN must be 9 digits, like 38-1234567 (it is on your IRS letter CP 575)."},
        {"mi_withholding_acct", "TR12",
         "Michigan Treasury account must be your 9-digit federal EIN (the usual case) or a TR "
         "number like TR1234567 from Treasury."},
        {"mi_uia_acct", "12345",
         "Michigan UIA employer account must be 10 digits (older notices show 7), as printed on "
         "your UIA rate notice."},
        {"suta_rate_pct", "-0",
         "Michigan unemployment (UIA) rate must be typed without a plus or minus sign, like "
         "2.7."},
    };
    Fields typed;
    for (const auto& box : boxes)
        typed.emplace_back(box.field, box.typed);
    auto r = b.post("/company/settings", body_of(with(BASE, typed)));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(top_messages(r.body),
              (Flashes{{"Nothing was saved: 12 boxes need correcting; each says why under it.",
                        "error"}}));
    const Fields beside = said_beside(r.body);
    EXPECT_EQ(beside.size(), boxes.size());
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.field);
        EXPECT_TRUE(std::find(beside.begin(), beside.end(),
                              std::pair<std::string, std::string>{box.field, box.sentence}) !=
                    beside.end());
        // The box keeps what was typed, is marked, and points at its sentence.
        std::smatch m;
        const std::regex tag("<(input|select) [^>]*name=\"" + std::string(box.field) + "\"[^>]*>");
        ASSERT_TRUE(std::regex_search(r.body, m, tag));
        const std::string drawn = m.str();
        EXPECT_TRUE(has(drawn, "aria-invalid=\"true\""));
        EXPECT_TRUE(has(drawn, "aria-describedby=\"err-" + std::string(box.field) + "\""));
        if (m[1].str() == "input") {
            // (the company's name and address boxes come back trimmed, as they are saved)
            EXPECT_TRUE(has(drawn, "value=\"" + escaped(text::strip(box.typed)) + "\""));
        }
    }
    EXPECT_EQ(col(id, "name"), "Acme Tool");
    EXPECT_EQ(col(id, "zip"), "");
    EXPECT_EQ(col(id, "pay_frequency"), "weekly");
    EXPECT_EQ(col(id, "ach_immediate_destination"), "072000326");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), history);
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates"), 0);
}

// A seniority step-up is rows of boxes: each refused box says why beside itself, every row
// drawn again as typed, and nothing is saved.
TEST_F(CompanySave, ARefusedStepUpBoxIsSaidBesideItselfAndEveryRowKept) {
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    struct Case {
        const char* what;
        std::string years, weeks;
        Fields beside; // beyond the ZIP's
    };
    const std::string comma = " A comma may only separate thousands: type a decimal point, like "
                              "1,234.50.";
    const std::vector<Case> cases = {
        {"a half row",
         "3",
         "",
         {{"step_weeks_2", "Seniority step-up: each step needs both years of service and weeks"}}},
        {"an exponent of years",
         "1e1",
         "2",
         {{"step_years_2", "Years of service must be a number from 0 to 100."}}},
        {"an exponent of weeks",
         "1",
         "1e1",
         {{"step_weeks_2", "Weeks a year must be a number from 0 to 51.99."}}},
        {"a decimal comma",
         "12,5",
         "2",
         {{"step_years_2", "Years of service must be a number from 0 to 100." + comma}}},
        {"dollars",
         "1",
         "$2",
         {{"step_weeks_2", "Weeks a year must be a number from 0 to 51.99."}}},
        {"a sign",
         "+5",
         "2",
         {{"step_years_2", "Years of service must be a number from 0 to 100."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body =
            body_of(with(BASE, {{"zip", "4893"}, {"vac_steps_rows", "1"}})) +
            "&step_years=1&step_weeks=1&step_years=" + web::url_quote(c.years) +
            "&step_weeks=" + web::url_quote(c.weeks);
        auto r = b.post("/company/settings", body);
        ASSERT_EQ(r.status, 200);
        const auto top = top_messages(r.body);
        ASSERT_EQ(top.size(), 1u);
        EXPECT_EQ(top[0].first,
                  "Nothing was saved: 2 boxes need correcting; each says why under it.");
        Fields want = {{"zip", "ZIP must be 5 digits (48933) or ZIP+4 (48933-1234)."}};
        want.insert(want.end(), c.beside.begin(), c.beside.end());
        auto got = said_beside(r.body);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        // Both rows come back as typed.
        EXPECT_TRUE(has(r.body, "name=\"step_years\" value=\"" + escaped(c.years) + "\""));
        EXPECT_TRUE(has(r.body, "name=\"step_weeks\" value=\"" + escaped(c.weeks) + "\""));
        EXPECT_EQ(col(id, "vac_steps"), "");
    }
}

// The bank file's destination is a routing number, read as every routing box is: each text of
// the table is refused under its box, kept as typed, and the stored number stays the one the bank
// files carry. The UIA rate box refuses a sign for its sign.
TEST_F(CompanySave, TheDestinationRoutingAndTheUiaRateRefuseEachTextUnderTheirBox) {
    const auto id = add_company("Acme Tool", "38-1234567", ", ach_immediate_destination",
                                {std::string("072000326")});
    auto b = in(id);
    const std::string not_routing =
        "\u201cYour bank's routing number for files (Immediate destination, 9 digits)\u201d is not "
        "a valid routing number (9 digits; check it with your bank).";
    const std::string arabic = "\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669";
    const std::vector<std::string> texts = {
        "2.675",   "-0",       "12,50",     "1e3",
        "1.5E+3",  "+500",     arabic,      std::string(400, '7'),
        "$1,000",  "1,000.50", "$ 12.5",    "12-345",
        "-5",      "$1,2,3",   "072000327", "000000000",
        "07200032"};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto r =
            b.post("/company/settings", body_of(with(BASE, {{"ach_immediate_destination", text}})));
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(said_beside(r.body), (Fields{{"ach_immediate_destination", not_routing}}));
        EXPECT_TRUE(
            has(r.body, "name=\"ach_immediate_destination\" value=\"" + escaped(text) + "\""));
        EXPECT_EQ(col(id, "ach_immediate_destination"), "072000326");
    }
    // 0 7 2 0 0 0 0 9 6: 0+49+2+0+0+0+0+63+6 = 120.
    auto good = b.post("/company/settings",
                       body_of(with(BASE, {{"ach_immediate_destination", " 072000096"}})));
    ASSERT_EQ(good.status, 302);
    EXPECT_EQ(col(id, "ach_immediate_destination"), "072000096");
    real.flashes(b);

    const std::string sign =
        "Michigan unemployment (UIA) rate must be typed without a plus or minus sign, like 2.7.";
    const std::string not_number = "Michigan unemployment (UIA) rate must be a number, like 2.7.";
    const std::string comma =
        not_number + " A comma may only separate thousands: type a decimal point, like 1,234.50.";
    const std::vector<std::pair<std::string, std::string>> rates = {
        {"-0", sign},           {"+500", sign},
        {"-5", sign},           {"12,50", comma},
        {"1e3", not_number},    {"1.5E+3", not_number},
        {arabic, not_number},   {std::string(400, '7'), not_number},
        {"$1,000", not_number}, {"1,000.50", not_number},
        {"$ 12.5", not_number}, {"12-345", not_number},
        {"$1,2,3", not_number}};
    for (const auto& [text, sentence] : rates) {
        SCOPED_TRACE(text);
        auto r = b.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", text}})));
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(said_beside(r.body), (Fields{{"suta_rate_pct", sentence}}));
        EXPECT_TRUE(has(r.body, "name=\"suta_rate_pct\" value=\"" + escaped(text) + "\""));
        EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates"), 0);
    }
}

TEST_F(CompanySave, RefusedWorkersCompRowsShowTheirSentencesBesideThemAndStoreNothing) {
    const auto id = add_company("Acme Tool", "38-1234567");
    exec("UPDATE companies SET wc_classes='[{\"code\": \"8810\", \"name\": \"Clerical\", "
         "\"rate\": 0.15}]' WHERE id=?",
         {id});
    auto b = in(id);
    auto r = b.post("/company/settings", body_of(with(BASE, {{"wc_shown", "1"},
                                                             {"wc_code_1", "8810"},
                                                             {"wc_code_2", "8810"},
                                                             {"wc_rate_2", "abc"},
                                                             {"wc_name_3", "Drivers"},
                                                             {"wc_code_4", "5403"},
                                                             {"wc_rate_4", "abc"},
                                                             {"wc_policy_start", "2025-13-01"}})));
    EXPECT_NE(r.status, 500);
    EXPECT_EQ(col(id, "wc_classes"),
              "[{\"code\": \"8810\", \"name\": \"Clerical\", \"rate\": 0.15}]");
    if (r.status == 302) // the sentences went to the page after the redirect
        r = b.get(r.location());
    // one sentence a box, on the field it is about, the box keeping what was typed
    const struct {
        const char* field;
        const char* typed;
        const char* sentence;
    } cases[] = {
        {"wc_code_2", "8810", "Workers' comp class code 8810 is typed twice."},
        {"wc_code_3", "", "Workers' comp row 3: type the class code (like 8832)."},
        {"wc_rate_4", "abc",
         "Workers' comp class 5403: the rate is dollars per $100 of payroll, from 0 to 100 "
         "(like 0.35)."},
        // a rate is read whenever it is typed: nothing typed in a row is dropped unread
        {"wc_rate_2", "abc",
         "Workers' comp class 8810: the rate is dollars per $100 of payroll, from 0 to 100 "
         "(like 0.35)."},
    };
    for (const auto& c : cases) {
        const std::string f = c.field;
        EXPECT_TRUE(has(r.body, "name=\"" + f + "\" value=\"" + c.typed + "\"")) << f;
        EXPECT_TRUE(has(r.body, "aria-invalid=\"true\" aria-describedby=\"err-" + f + "\"")) << f;
        EXPECT_TRUE(has(r.body, "<span class=\"field-error\" id=\"err-" + f + "\">" +
                                    escaped(c.sentence) + "</span>"))
            << f;
    }
    EXPECT_FALSE(has(r.body, "err-wc_code_1"));
    // a policy start that is no date: refused beside its box, the one stored kept
    EXPECT_EQ(col(id, "wc_policy_start"), "");
    EXPECT_TRUE(has(r.body, "name=\"wc_policy_start\" value=\"2025-13-01\""));
    EXPECT_TRUE(has(r.body, "aria-invalid=\"true\" aria-describedby=\"err-wc_policy_start\""));
    EXPECT_TRUE(has(r.body, "<span class=\"field-error\" id=\"err-wc_policy_start\">The policy "
                            "year start is not a day on the calendar"));
}

TEST_F(CompanySave, AGoodPostIsSavedTidiedWithItsHistory) {
    const auto id = add_company("Acme Tool", "");
    auto b = in(id);
    auto r =
        b.post("/company/settings", body_of(with(BASE, {{"ein", "38 1234567"},
                                                        {"zip", "489331234"},
                                                        {"phone", "1 (517) 555-0100"},
                                                        {"mi_withholding_acct", "tr 1234567"},
                                                        {"pay_frequency", "biweekly"},
                                                        {"depositor_schedule", "semiweekly"}})));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/company/settings");
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
    EXPECT_EQ(col(id, "ein"), "38-1234567");
    EXPECT_EQ(col(id, "zip"), "48933-1234");
    EXPECT_EQ(col(id, "phone"), "(517) 555-0100");
    EXPECT_EQ(col(id, "mi_withholding_acct"), "TR1234567");
    EXPECT_EQ(col(id, "pay_frequency"), "biweekly");
    EXPECT_EQ(col(id, "depositor_schedule"), "semiweekly");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE kind='company' AND field='ein' AND "
                    "new_value='38-1234567' AND company_id=" +
                    std::to_string(id)),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE kind != 'company'"), 0);
    // Saving the same again changes nothing and records nothing.
    const auto history = count("SELECT COUNT(*) FROM change_log");
    b.post("/company/settings", body_of(with(BASE, {{"mi_withholding_acct", "TR1234567"},
                                                    {"zip", "48933-1234"},
                                                    {"phone", "(517) 555-0100"}})));
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), history);
}

// Any TrueType font stands in for a MICR font: only whether it loads is tried.
TEST_F(CompanySave, TheMicrFontIsTriedWhenSavedAndAFileThatWontLoadIsRefused) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(font))
        GTEST_SKIP() << "no stand-in font";
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    struct Case {
        std::string path;
        const char* refusal; // empty: saved
    };
    const std::vector<Case> cases = {
        {"/nonexistent/micr.ttf",
         "This font can't be used for the bank line: there is no file at that path."},
        {TW_SOURCE_DIR "/HACKING.md", "This font can't be used for the bank line: the file isn't "
                                      "a TrueType font (.ttf) the program can read."},
        {TW_SOURCE_DIR, "This font can't be used for the bank line: there is no file at that "
                        "path."},
        {" " + font + " ", ""},
    };
    for (const auto& c : cases) {
        auto r =
            b.post("/company/settings", body_of(with(BASE, {{"check_micr_font_path", c.path}})));
        if (std::string(c.refusal).empty()) {
            ASSERT_EQ(r.status, 302) << c.path;
            EXPECT_EQ(col(id, "check_micr_font_path"), font);
            continue;
        }
        ASSERT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(messages(r, b), (Flashes{{c.refusal, "error"}})) << c.path;
        // the path comes back as typed, marked, and nothing is written
        EXPECT_TRUE(has(r.body, "name=\"check_micr_font_path\" value=\"" + c.path + "\""))
            << c.path;
        EXPECT_EQ(col(id, "check_micr_font_path"), "") << c.path;
    }
}

// The page asks which paper the checks print on. Blank stock prints the bank line, so it is
// refused without a font file that draws the line's symbols, beside the font's box; pre-printed
// stock needs none. The two old boxes, posted as before, meet the same rule.
TEST_F(CompanySave, TheCheckPaperIsAskedAndBlankStockNeedsAFontWithTheMicrSymbols) {
    const tw::testing::TempDir dir("tw-micr-font-");
    const std::string good = tw::testing::write_tiny_font(dir.file("micr.ttf"), "0123456789ACD");
    const std::string no_symbols =
        tw::testing::write_tiny_font(dir.file("digits.ttf"), "0123456789");
    const std::string no_dash =
        tw::testing::write_tiny_font(dir.file("nodash.ttf"), "0123456789AC");
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    const Fields printed = {{"paying_shown", "1"},
                            {"pay_method", "printed"},
                            {"feature_checks", "1"},
                            {"check_method", "printed"}};
    // Whether the answer's radio is drawn ticked; fails when it isn't drawn at all.
    auto ticked = [](const std::string& body, const std::string& value) {
        std::smatch m;
        const std::regex tag("<input [^>]*name=\"check_stock\" value=\"" + value + "\"[^>]*>");
        EXPECT_TRUE(std::regex_search(body, m, tag)) << value;
        return m.str().find(" checked") != std::string::npos;
    };
    auto post = [&](Fields extra) {
        Fields f = printed;
        f.insert(f.end(), extra.begin(), extra.end());
        return b.post("/company/settings", body_of(with(BASE, f)));
    };

    // The question, neither answer chosen yet, and where fonts come from beside the font box.
    auto page = b.get("/company/settings");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Which paper do the checks print on?"));
    EXPECT_FALSE(ticked(page.body, "preprinted"));
    EXPECT_FALSE(ticked(page.body, "blank"));
    EXPECT_TRUE(has(page.body, "MICR (E-13B) fonts come from check-printing and MICR toner "
                               "suppliers, and the free GnuMICR font serves too."));

    const std::string need =
        "Blank check stock needs a MICR (E-13B) font file to print the bank line: type the font "
        "file's full path in \u201cMICR font file\u201d, or choose pre-printed checks if "
        "your bank printed that line. MICR (E-13B) fonts come from check-printing and MICR toner "
        "suppliers, and the free GnuMICR font serves too.";
    const std::string symbols = "This font can't print the bank line: it has no transit symbol "
                                "(A), on-us symbol (C) or dash symbol (D). A MICR (E-13B) font "
                                "draws the transit symbol as A, the on-us symbol as C and the "
                                "dash as D.";
    const std::string dash = "This font can't print the bank line: it has no dash symbol (D). A "
                             "MICR (E-13B) font draws the transit symbol as A, the on-us symbol "
                             "as C and the dash as D.";
    struct Refused {
        const char* what;
        Fields fields;
        std::string sentence;
    };
    const std::vector<Refused> refused = {
        {"blank stock, no font", {{"check_stock", "blank"}, {"check_micr_font_path", ""}}, need},
        {"blank stock, a font without the symbols",
         {{"check_stock", "blank"}, {"check_micr_font_path", no_symbols}},
         symbols},
        {"blank stock, a font without the dash",
         {{"check_stock", "blank"}, {"check_micr_font_path", no_dash}},
         dash},
        {"the old box ticked with no font",
         {{"check_micr_enabled", "1"}, {"check_micr_font_path", ""}},
         need},
    };
    for (const auto& c : refused) {
        auto r = post(c.fields);
        ASSERT_EQ(r.status, 200) << c.what;
        EXPECT_EQ(messages(r, b), (Flashes{{c.sentence, "error"}})) << c.what;
        // said beside the font's box, which points at it, and the answer kept as chosen
        EXPECT_TRUE(has(unescape(r.body), "<span class=\"field-error\" "
                                          "id=\"err-check_micr_font_path\">" +
                                              c.sentence + "</span>"))
            << c.what;
        EXPECT_TRUE(has(r.body, "aria-describedby=\"err-check_micr_font_path\"")) << c.what;
        if (c.fields[0].first == "check_stock") {
            EXPECT_TRUE(ticked(r.body, "blank")) << c.what;
        }
        EXPECT_EQ(col(id, "check_micr_enabled"), "0") << c.what;
        EXPECT_EQ(col(id, "check_micr_font_path"), "") << c.what;
    }

    // A font that draws the digits and the three symbols is taken with blank stock.
    auto blank = post({{"check_stock", "blank"}, {"check_micr_font_path", good}});
    ASSERT_EQ(blank.status, 302);
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
    EXPECT_EQ(col(id, "check_preprinted"), "0");
    EXPECT_EQ(col(id, "check_micr_enabled"), "1");
    EXPECT_EQ(col(id, "check_micr_font_path"), good);
    EXPECT_TRUE(ticked(b.get("/company/settings").body, "blank"));

    // Pre-printed stock needs no font, and turns the printed bank line off.
    auto pre = post({{"check_stock", "preprinted"}, {"check_micr_font_path", ""}});
    ASSERT_EQ(pre.status, 302);
    EXPECT_EQ(col(id, "check_preprinted"), "1");
    EXPECT_EQ(col(id, "check_micr_enabled"), "0");
    EXPECT_TRUE(ticked(b.get("/company/settings").body, "preprinted"));

    // Checks written by hand are never printed: the paper isn't held against them.
    Fields by_hand = {{"paying_shown", "1"},    {"pay_method", "handwritten"},
                      {"feature_checks", "1"},  {"check_method", "handwritten"},
                      {"check_stock", "blank"}, {"check_micr_font_path", ""}};
    EXPECT_EQ(b.post("/company/settings", body_of(with(BASE, by_hand))).status, 302);
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));

    // An answer no list offers is refused.
    auto odd = post({{"check_stock", "glossy"}});
    ASSERT_EQ(odd.status, 200);
    EXPECT_EQ(messages(odd, b),
              (Flashes{{"Choose the check paper: pre-printed checks from your bank, or blank "
                        "check stock.",
                        "error"}}));
}

TEST_F(CompanySave, FieldsNotPostedKeepTheirStoredValues) {
    const auto id = add_company(
        "Acme Tool", "38-1234567",
        ", pay_frequency, depositor_schedule, mi_filing_frequency, suta_wage_base_mode, "
        "tip_topup, suta_rate, address, feature_city_tax, feature_direct_deposit, "
        "feature_checks, pay_method, ach_balanced, check_micr_enabled",
        {"monthly", "semiweekly", "quarterly", "delinquent", std::int64_t(0), 0.031,
         std::string("9 Elm St"), std::int64_t(1), std::int64_t(1), std::int64_t(1),
         std::string("dd_printed"), std::int64_t(1), std::int64_t(1)});
    auto b = in(id);
    auto r = b.post("/company/settings",
                    body_of(with(BASE, {}, {"suta_rate_pct", "suta_rate_year", "address"})));
    ASSERT_EQ(r.status, 302);
    // How the company pays stays as it is when the paying section wasn't posted.
    for (const char* on : {"feature_city_tax", "feature_direct_deposit", "feature_checks",
                           "ach_balanced", "check_micr_enabled"})
        EXPECT_EQ(col(id, on), "1") << on;
    EXPECT_EQ(col(id, "pay_method"), "dd_printed");
    EXPECT_EQ(col(id, "address"), "9 Elm St");
    EXPECT_EQ(col(id, "pay_frequency"), "monthly");
    EXPECT_EQ(col(id, "depositor_schedule"), "semiweekly");
    EXPECT_EQ(col(id, "mi_filing_frequency"), "quarterly");
    EXPECT_EQ(col(id, "suta_wage_base_mode"), "delinquent");
    EXPECT_EQ(col(id, "tip_topup"), "0");
    EXPECT_EQ(col(id, "suta_rate"), "0.031");
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates"), 0);
}

TEST_F(CompanySave, OnlyCompanySetupColumnsAreEverWritten) {
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    auto r = b.post("/company/settings", body_of(with(BASE, {{"is_demo", "1"},
                                                             {"email_password_enc", "x"},
                                                             {"id", "99"},
                                                             {"name=name, is_demo", "1"}})));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(col(id, "is_demo"), "0");
    EXPECT_EQ(col(id, "email_password_enc"), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id=99"), 0);
}

TEST_F(CompanySave, ATypedValueThatLooksSealedIsRefused) {
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    for (const std::string typed : {"fv1:abc", "dk1:abc", "  fv1:abc"}) {
        auto r = b.post("/company/settings", body_of(with(BASE, {{"forms_legal_name", typed}})));
        EXPECT_EQ(r.status, 200) << typed;
        EXPECT_EQ(messages(r, b), (Flashes{{"A setting can't start with \u201cfv1:\u201d or "
                                            "\u201cdk1:\u201d; type the number or text itself.",
                                            "error"}}))
            << typed;
        EXPECT_TRUE(has(r.body, "name=\"forms_legal_name\" value=\"" + escaped(typed) +
                                    "\" aria-invalid=\"true\""))
            << typed;
        EXPECT_EQ(col(id, "forms_legal_name"), "");
    }
}

TEST_F(CompanySave, UiaRateRecordOfTheYearOnlyWhenTheRateChanges) {
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    const std::string year = std::to_string(this_year());
    const std::string rate_rows = "SELECT COUNT(*) FROM change_log WHERE field LIKE 'suta_rate_%'";

    // The stored rate (2.7%) typed again: no row, no history.
    b.post("/company/settings", body_of(BASE));
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates"), 0);
    EXPECT_EQ(count(rate_rows), 0);

    b.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "3.1"}})));
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates WHERE year=" + year +
                    " AND abs(rate - 0.031) < 1e-12"),
              1);
    EXPECT_EQ(col(id, "suta_rate"), "0.031");
    EXPECT_EQ(count(rate_rows + " AND field='suta_rate_" + year +
                    "' AND old_value='0.027' AND new_value='0.031'"),
              1);

    // Within 1e-9 of the saved rate: nothing new.
    b.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "3.1000000000001"}})));
    EXPECT_EQ(count(rate_rows), 1);

    // A rate for next year adds next year's row.
    b.post("/company/settings",
           body_of(with(BASE, {{"suta_rate_pct", "4"},
                               {"suta_rate_year", std::to_string(this_year() + 1)}})));
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates WHERE year=" +
                    std::to_string(this_year() + 1) + " AND abs(rate - 0.04) < 1e-12"),
              1);
    EXPECT_EQ(count(rate_rows), 2);

    // The highest rate passes exactly.
    auto r = b.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "10.3"}})));
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
    EXPECT_EQ(r.status, 302);
}

TEST_F(CompanySave, SalariesMoveOnlyWhenTheFrequencyReallyChanges) {
    const auto id = add_company("Acme Tool", "38-1234567", ", pay_frequency", {std::string("")});
    const auto emp = real.insert(
        "INSERT INTO employees (company_id, first_name, last_name, pay_type, salary_per_period) "
        "VALUES (?, 'Ann', 'Lee', 'salary_exempt', 1000)",
        {id});
    auto b = in(id);
    auto salary = [&] {
        auto c = db::connect(real.db_path);
        return db::value_text(
            c.query("SELECT salary_per_period FROM employees WHERE id=?", {emp})[0][0]);
    };

    // A stored empty frequency is weekly: posting weekly converts nothing.
    b.post("/company/settings", body_of(with(BASE, {{"pay_frequency", "weekly"}})));
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
    EXPECT_EQ(salary(), "1000.0");

    // Weekly to every two weeks: 1,000 x 52 = 52,000 a year = 2,000 a paycheck.
    b.post("/company/settings", body_of(with(BASE, {{"pay_frequency", "biweekly"}})));
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Company settings saved.", "success"},
                       {"Ann Lee's salary per paycheck changed from $1,000.00 (weekly) to "
                        "$2,000.00 (every two weeks), keeping $52,000.00 a year.",
                        "success"}}));
    EXPECT_EQ(salary(), "2000.0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE kind='pay' AND field="
                    "'salary_per_period' AND note='Pay schedule changed to every two weeks'"),
              1);

    // The page asked and the answer was no: salaries stay, one warning names them.
    b.post("/company/settings",
           body_of(with(BASE, {{"pay_frequency", "monthly"}, {"pg_convert_shown", "1"}})));
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Company settings saved.", "success"},
                       {"Salaries per paycheck were left as they were for Ann Lee, so their "
                        "yearly pay changes (paid monthly now). Check them on their pages.",
                        "warning"}}));
    EXPECT_EQ(salary(), "2000.0");

    // No frequency posted: nothing moves, the stored one stays.
    b.post("/company/settings", body_of(BASE));
    EXPECT_EQ(col(id, "pay_frequency"), "monthly");
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
}

// ---- the pay frequency while a draft payroll is open ----

struct FrequencyLock : CompanySave {
    std::int64_t id = 0, emp = 0;
    void SetUp() override {
        id = add_company("Acme Tool", "38-1234567", ", pay_frequency", {std::string("weekly")});
        emp = real.insert("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                          "salary_per_period) VALUES (?, 'Ann', 'Lee', 'salary_exempt', 1000)",
                          {id});
    }
    // A draft payroll of the company, on `c` when given (another connection), else its own.
    static std::int64_t draft(db::Connection& c, std::int64_t company, const std::string& type,
                              const db::Value& group) {
        db::Transaction tx(c);
        tx.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                   "status, run_type, pay_group_id) VALUES (?, '2026-03-02', '2026-03-08', "
                   "'2026-03-13', 'draft', ?, ?)",
                   {company, type, group});
        const auto made = c.last_insert_rowid();
        tx.commit();
        return made;
    }
    std::int64_t draft(const std::string& type = "regular", const db::Value& group = {}) {
        auto c = db::connect(real.db_path);
        return draft(c, id, type, group);
    }
    std::string salary() {
        auto c = db::connect(real.db_path);
        return db::value_text(
            c.query("SELECT salary_per_period FROM employees WHERE id=?", {emp})[0][0]);
    }
    static std::string refusal(std::int64_t run) {
        return "The pay schedule can't change while it has a draft payroll. Finish or delete the "
               "draft first: payroll #" +
               std::to_string(run) + " (March 2, 2026 to March 8, 2026).";
    }
};

TEST_F(FrequencyLock, AnOpenDraftKeepsTheFrequencyAndTheSalaries) {
    const auto run = draft();
    auto b = in(id);
    // Said beside the field before anyone tries.
    EXPECT_TRUE(
        has(unescape(b.get("/company/settings").body),
            "<p class=\"note\" id=\"schedule-lock\" role=\"status\">" + refusal(run) + "</p>"));
    const auto history = count("SELECT COUNT(*) FROM change_log");
    auto r = b.post("/company/settings",
                    body_of(with(BASE, {{"pay_frequency", "biweekly"}, {"city", "Detroit"}})));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(drawn_messages(r.body), (Flashes{{refusal(run), "error"}}));
    EXPECT_TRUE(has(r.body, "name=\"pay_frequency\" aria-describedby=\"schedule-lock\" "
                            "aria-invalid=\"true\" class=\"bad\""));
    EXPECT_EQ(col(id, "pay_frequency"), "weekly");
    EXPECT_EQ(col(id, "city"), "") << "a refused save writes nothing";
    EXPECT_EQ(salary(), "1000.0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), history);

    // The same frequency posted saves the rest, draft or not.
    b.post("/company/settings",
           body_of(with(BASE, {{"pay_frequency", "weekly"}, {"city", "Detroit"}})));
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
    EXPECT_EQ(col(id, "city"), "Detroit");
}

TEST_F(FrequencyLock, OnlyARegularDraftOfTheMainScheduleHoldsIt) {
    const auto crew = real.insert(
        "INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, 'Crew', 'weekly')",
        {id});
    struct Case {
        std::string what, type;
        db::Value group;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"a bonus draft", "bonus", {}, false},
        {"a draft of another pay group", "regular", crew, false},
        {"a draft with an empty group", "regular", std::string(""), true},
        {"a regular draft of the main group", "regular", std::int64_t(0), true},
    };
    auto b = in(id);
    for (const auto& c : cases) {
        exec("DELETE FROM payroll_runs");
        exec("UPDATE companies SET pay_frequency='weekly' WHERE id=?", {id});
        const auto run = draft(c.type, c.group);
        auto r = b.post("/company/settings", body_of(with(BASE, {{"pay_frequency", "biweekly"}})));
        EXPECT_EQ(r.status, c.holds ? 200 : 302) << c.what;
        EXPECT_EQ(col(id, "pay_frequency"), c.holds ? "weekly" : "biweekly") << c.what;
        if (c.holds)
            EXPECT_EQ(drawn_messages(r.body), (Flashes{{refusal(run), "error"}})) << c.what;
        else
            EXPECT_EQ(real.flashes(b).front(),
                      (std::pair<std::string, std::string>{"Company settings saved.", "success"}))
                << c.what;
    }
}

TEST_F(FrequencyLock, ADraftMadeAsTheSaveBeginsIsSeenUnderTheWriteLock) {
    auto b = in(id);
    std::int64_t made = 0;
    // A second connection makes a draft after the post's fields were read and before its save:
    // a check made before the write lock would let the new frequency through.
    views::company_setup::testing::before_save = [&] {
        tw::testing::TestThread other([&] {
            auto c = db::connect(real.db_path);
            made = draft(c, id, "regular", {});
            c.close();
        });
        other.join();
    };
    auto r = b.post("/company/settings", body_of(with(BASE, {{"pay_frequency", "biweekly"}})));
    views::company_setup::testing::before_save = nullptr;
    ASSERT_NE(made, 0);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(drawn_messages(r.body), (Flashes{{refusal(made), "error"}}));
    EXPECT_EQ(col(id, "pay_frequency"), "weekly");
    EXPECT_EQ(salary(), "1000.0");
}

TEST_F(FrequencyLock, ASaveAndADraftAtOnceNeverLeaveADraftOnTheOldScheduleUnderANewOne) {
    // Both at once, many times: either the save is refused, or the draft was made after the new
    // frequency was stored (its company row then already says biweekly).
    for (int round = 0; round < 10; ++round) {
        exec("DELETE FROM payroll_runs");
        exec("UPDATE companies SET pay_frequency='weekly' WHERE id=?", {id});
        std::atomic<int> ready{0};
        std::string seen_by_draft;
        auto b = in(id);
        tw::testing::TestThread other([&] {
            auto c = db::connect(real.db_path);
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            db::Transaction tx(c);
            seen_by_draft = db::value_text(
                c.query("SELECT pay_frequency FROM companies WHERE id=?", {id})[0][0]);
            tx.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                       "pay_date, status) VALUES (?, '2026-03-02', '2026-03-08', '2026-03-13', "
                       "'draft')",
                       {id});
            tx.commit();
            c.close();
        });
        ++ready;
        while (ready < 2)
            std::this_thread::yield();
        b.post("/company/settings", body_of(with(BASE, {{"pay_frequency", "biweekly"}})));
        other.join();
        if (col(id, "pay_frequency") == "biweekly")
            EXPECT_EQ(seen_by_draft, "biweekly") << "round " << round;
        else
            EXPECT_EQ(seen_by_draft, "weekly") << "round " << round;
    }
}

TEST_F(CompanySave, Turning501c3OnOrOffFiguresPayBeforeThisProgramAgain) {
    const auto id = add_company("Acme Tool", "38-1234567");
    const auto emp = real.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', 'Lee')", {id});
    const std::string y = std::to_string(this_year());
    real.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                "gross, futa_subject, suta_subject, futa_wages) VALUES (?, ?, ?, 1, ?, 5000, "
                "5000, 5000, 5000)",
                {id, emp, std::int64_t(this_year()), y + "-03-31"});
    auto futa_wages = [&] { return count("SELECT CAST(futa_wages AS INTEGER) FROM prior_wages"); };
    auto b = in(id);
    const Fields benefits = {{"benefits_shown", "1"}, {"org_501c3_year", ""}};
    // On, for every year (no pay before this year): no FUTA wages this year.
    b.post("/company/settings", body_of(with(with(BASE, benefits), {{"org_501c3", "on"}})));
    EXPECT_EQ(col(id, "org_501c3"), "1");
    EXPECT_EQ(col(id, "org_501c3_year"), "");
    EXPECT_EQ(futa_wages(), 0);
    // Saved again the same: nothing figured again (a hand-made change stays).
    real.insert("UPDATE prior_wages SET futa_wages=123");
    b.post("/company/settings", body_of(with(with(BASE, benefits), {{"org_501c3", "on"}})));
    EXPECT_EQ(futa_wages(), 123);
    // Off: the wages are FUTA wages again.
    b.post("/company/settings", body_of(with(BASE, benefits)));
    EXPECT_EQ(col(id, "org_501c3"), "0");
    EXPECT_EQ(futa_wages(), 5000);
}

// Both figure pay before this program again, which waits for a payroll of the year being
// finalized (its lines were figured with the wage bases as they stood): refused with the box
// marked and nothing saved, then saved once the payroll is final.
TEST_F(CompanySave, TheUiaRateAndThe501c3BoxWaitForAPayrollBeingFinalized) {
    const auto id = add_company("Acme Tool", "38-1234567");
    const auto emp = real.insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', 'Lee')", {id});
    const std::string y = std::to_string(this_year());
    real.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                "gross, futa_subject, suta_subject, futa_wages) VALUES (?, ?, ?, 1, ?, 5000, "
                "5000, 5000, 5000)",
                {id, emp, std::int64_t(this_year()), y + "-03-31"});
    const auto paying = real.insert(
        "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status) VALUES "
        "(?, ?, ?, ?, 'finalizing')",
        {id, y + "-05-01", y + "-05-14", y + "-05-15"});
    real.insert("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, 1000)",
                {paying, emp});
    auto futa_wages = [&] { return count("SELECT CAST(futa_wages AS INTEGER) FROM prior_wages"); };
    const std::string rate_rows = "SELECT COUNT(*) FROM change_log WHERE field LIKE 'suta_rate_%'";
    const std::string rate = col(id, "suta_rate"), non_profit = col(id, "org_501c3");
    const std::string waits = "A payroll of " + y + " is being finalized. Change ";
    const Fields benefits = {{"benefits_shown", "1"}, {"org_501c3_year", ""}};
    auto b = in(id);

    auto r = b.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "3.1"}})));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(drawn_messages(r.body),
              (Flashes{{waits + "the UIA rate again once it is finished.", "error"}}));
    EXPECT_EQ(col(id, "suta_rate"), rate);
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates"), 0);
    EXPECT_EQ(count(rate_rows), 0);

    r = b.post("/company/settings", body_of(with(with(BASE, benefits), {{"org_501c3", "on"}})));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(drawn_messages(r.body),
              (Flashes{{waits + "the 501(c)(3) box again once it is finished.", "error"}}));
    EXPECT_EQ(col(id, "org_501c3"), non_profit);
    EXPECT_EQ(futa_wages(), 5000);

    exec("UPDATE payroll_runs SET status='final' WHERE id=?", {paying});
    b.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "3.1"}})));
    EXPECT_EQ(col(id, "suta_rate"), "0.031");
    EXPECT_EQ(count(rate_rows), 1);
    b.post("/company/settings",
           body_of(with(with(BASE, benefits), {{"org_501c3", "on"}, {"suta_rate_pct", "3.1"}})));
    EXPECT_EQ(col(id, "org_501c3"), "1");
    EXPECT_EQ(futa_wages(), 0);
}

TEST_F(CompanySave, TheDemoCompanyKeepsItsNameAndNumbers) {
    const auto id =
        add_company("Demo Bakery", "99-9999999", ", is_demo, mi_uia_acct, check_account",
                    {std::int64_t(1), std::string("7654321"), std::string("123456789")});
    auto b = in(id);
    auto r = b.post("/company/settings", body_of(with(BASE, {{"name", "Real Bakery"},
                                                             {"ein", "38-1234567"},
                                                             {"mi_uia_acct", "7654321"},
                                                             {"city", "Detroit"}})));
    ASSERT_EQ(r.status, 302);
    const auto got = real.flashes(b);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].second, "warning");
    EXPECT_EQ(got[0].first.rfind("The demo company keeps its made-up tax ID and bank numbers", 0),
              0u);
    EXPECT_EQ(
        got[1].first.rfind("The demo company keeps its name; its output always says DEMO.", 0), 0u);
    EXPECT_EQ(got[2], (std::pair<std::string, std::string>{"Company settings saved.", "success"}));
    EXPECT_EQ(col(id, "name"), "Demo Bakery");
    EXPECT_EQ(col(id, "ein"), "99-9999999");
    EXPECT_EQ(col(id, "mi_uia_acct"), "7654321");
    EXPECT_EQ(col(id, "city"), "Detroit");

    // Its own values posted back (the stored UIA account, a masked bank box): no warning.
    b.post("/company/settings",
           body_of(with(BASE, {{"name", "Demo Bakery"},
                               {"ein", "99-9999999"},
                               {"mi_withholding_acct", ""},
                               {"mi_uia_acct", "7654321"},
                               {"check_account", "\u2022\u2022\u2022\u20226789"}})));
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
    EXPECT_EQ(col(id, "check_account"), "123456789");
    // Another bank number typed: warned, and the stored one kept.
    b.post("/company/settings", body_of(with(BASE, {{"name", "Demo Bakery"},
                                                    {"ein", "99-9999999"},
                                                    {"mi_withholding_acct", ""},
                                                    {"mi_uia_acct", "7654321"},
                                                    {"check_account", "5556667"}})));
    EXPECT_EQ(real.flashes(b).size(), 2u);
    EXPECT_EQ(col(id, "check_account"), "123456789");
}

TEST_F(CompanySave, ACompanyGivenAnEinInUseTakesThatEmployersTaxDetails) {
    const auto a = add_company("Acme Tool", "38-1234567", ", depositor_schedule, suta_rate",
                               {std::string("semiweekly"), 0.031});
    real.insert("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, ?, 0.031)",
                {a, std::int64_t(this_year())});
    const auto b_id = add_company("Acme Bakery", "", ", ein_shared_ok", {std::int64_t(1)});
    auto b = in(b_id);
    const Fields joining = with(
        BASE, {{"name", "Acme Bakery"}, {"ein", "381234567"}, {"depositor_schedule", "monthly"}},
        {"suta_rate_pct", "suta_rate_year"});
    // The page asks first (what is copied is shown and tested with the question itself).
    ASSERT_EQ(b.post("/company/settings", body_of(joining)).status, 200);
    EXPECT_EQ(col(b_id, "ein"), "");
    auto r = b.post("/company/settings", body_of(with(joining, {{"ein_join", "381234567"}})));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Company settings saved.", "success"},
                       {"This EIN is also used by Acme Tool. Companies with one EIN are one "
                        "employer: their taxes are figured and filed together, so this company "
                        "now has the same tax details (Michigan accounts, UIA rate, deposit "
                        "schedule and the rest) as Acme Tool. What they replaced is kept in the "
                        "change history; Company Setup can put it back.",
                        "info"}}));
    EXPECT_EQ(col(b_id, "depositor_schedule"), "semiweekly");
    EXPECT_EQ(col(b_id, "suta_rate"), "0.031");
    EXPECT_EQ(col(b_id, "ein_shared_ok"), "0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates WHERE company_id=" + std::to_string(b_id)), 1);
    EXPECT_EQ(col(a, "depositor_schedule"), "semiweekly");

    // Saving A with a new rate copies it to B.
    auto ba = in(a);
    ba.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "3.5"}})));
    EXPECT_EQ(real.flashes(ba),
              (Flashes{{"Company settings saved.", "success"},
                       {"The tax details were copied to Acme Bakery too, because it has the same "
                        "EIN and taxes are filed together.",
                        "info"}}));
    EXPECT_EQ(col(b_id, "suta_rate"), "0.035");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='shared_tax_details' AND "
                    "company_id=" +
                    std::to_string(b_id) + " AND note LIKE 'Tax details copied from Acme Tool%'"),
              1);
    // Joining kept what it replaced, one row a detail, to be put back.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='shared_tax_details_replaced' "
                    "AND company_id=" +
                    std::to_string(b_id)),
              1);
    // Nothing different: no message.
    ba.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "3.5"}})));
    EXPECT_EQ(real.flashes(ba), (Flashes{{"Company settings saved.", "success"}}));
}

TEST_F(CompanySave, APlaceholderEinOfZerosJoinsNothing) {
    const auto a =
        add_company("Acme Tool", "00-0000000", ", depositor_schedule", {std::string("semiweekly")});
    const auto b_id = add_company("Acme Bakery", "");
    auto b = in(b_id);
    b.post("/company/settings", body_of(with(BASE, {{"name", "Acme Bakery"},
                                                    {"ein", "00-0000000"},
                                                    {"depositor_schedule", "monthly"}})));
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
    EXPECT_EQ(col(b_id, "depositor_schedule"), "monthly");
    EXPECT_EQ(col(a, "depositor_schedule"), "semiweekly");
}

TEST_F(CompanySave, AFailedRateCopyFailsTheWholeSave) {
    const auto a = add_company("Acme Tool", "38-1234567");
    const auto b_id = add_company("Acme Bakery", "38-1234567");
    real.insert("CREATE TRIGGER no_rates BEFORE INSERT ON suta_rates WHEN NEW.company_id = " +
                std::to_string(b_id) + " BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    auto ba = in(a);
    auto r = ba.post("/company/settings",
                     body_of(with(BASE, {{"suta_rate_pct", "3.5"}, {"city", "Detroit"}})));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(col(a, "city"), "");
    EXPECT_EQ(col(a, "suta_rate"), "0.027");
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE kind='company'"), 0);
}

TEST_F(CompanySave, ConfirmingOneEmployerMarksEveryCompanyOfTheEin) {
    const auto a = add_company("Acme Tool", "38-1234567");
    const auto b_id = add_company("Acme Bakery", "381234567");
    const auto c = add_company("Other", "38-7654321");
    auto b = in(a);
    auto r = b.post("/company/ein-shared-ok");
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/company/settings");
    EXPECT_EQ(real.flashes(b), (Flashes{{"Saved: these companies are business names of one "
                                         "employer, filed together under one EIN.",
                                         "success"}}));
    EXPECT_EQ(col(a, "ein_shared_ok"), "1");
    EXPECT_EQ(col(b_id, "ein_shared_ok"), "1");
    EXPECT_EQ(col(c, "ein_shared_ok"), "0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='ein_shared_ok' AND note="
                    "'Confirmed: these companies are business names of one employer (EIN "
                    "38-1234567: Acme Tool + Acme Bakery)'"),
              1);
}

TEST_F(CompanySave, PayrollUsersSaveSupervisorsDoNot) {
    const auto id = add_company("Acme Tool", "38-1234567");
    real.add_person("pat", "payroll", "given password 1", false);
    real.add_person("sue", "supervisor", "given password 2", false);
    auto pay = in(id, "payroll");
    auto r = pay.post("/company/settings", body_of(with(BASE, {{"city", "Detroit"}})));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(col(id, "city"), "Detroit");
    auto sup = in(id, "supervisor");
    sup.post("/company/settings", body_of(with(BASE, {{"city", "Flint"}})));
    EXPECT_EQ(col(id, "city"), "Detroit");
}

TEST_F(CompanySave, TheQueryStringNeverFeedsASave) {
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    b.post("/company/settings?pay_frequency=monthly&city=Flint", body_of(BASE));
    EXPECT_EQ(col(id, "pay_frequency"), "weekly");
    EXPECT_EQ(col(id, "city"), "Lansing");
}

TEST_F(CompanySave, TheFormAsDrawnSavesBackUnchangedWithOrWithoutATaxTable) {
    const auto id =
        add_company("Acme Tool", "38-1234567",
                    ", address, city, zip, check_account, fund_pay_routing, "
                    "feature_direct_deposit, feature_checks, pay_method",
                    {std::string("1 Main St"), std::string("Lansing"), std::string("48933"),
                     std::string("5551234567"), std::string("072000326"), std::int64_t(1),
                     std::int64_t(1), std::string("dd_printed")});
    only_table("{}");
    auto b = in(id);
    for (const bool table : {true, false}) {
        SCOPED_TRACE(table ? "with the tax table" : "no tax table");
        if (!table)
            exec("DELETE FROM tax_tables");
        // The first save may fill in what the page showed by default (its time zone, say);
        // after that the page as drawn is exactly what is stored.
        std::int64_t history = 0;
        for (int round = 0; round < 2; ++round) {
            auto page = b.get("/company/settings");
            ASSERT_EQ(page.status, 200);
            const Fields drawn = form_as_drawn(page.body);
            ASSERT_GT(drawn.size(), 80u);
            history = count("SELECT COUNT(*) FROM change_log");
            auto r = b.post("/company/settings", body_of(drawn));
            ASSERT_EQ(r.status, 302) << ::testing::PrintToString(drawn_messages(r.body));
            EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
        }
        // Nothing was changed, so nothing is recorded; the masked numbers stay whole.
        EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), history);
        EXPECT_EQ(col(id, "check_account"), "5551234567");
        EXPECT_EQ(col(id, "fund_pay_routing"), "072000326");
        EXPECT_EQ(col(id, "pay_method"), "dd_printed");
        EXPECT_EQ(col(id, "feature_checks"), "1");
    }
    // With no table the whole form is still checked and saved.
    auto page = b.get("/company/settings");
    auto r = b.post("/company/settings",
                    body_of(with(form_as_drawn(page.body),
                                 {{"city", "Detroit"}, {"esta_additional_employees", "3"}})));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
    EXPECT_EQ(col(id, "city"), "Detroit");
    EXPECT_EQ(col(id, "esta_additional_employees"), "3");
}

// A box shows what is stored, so saving the page unchanged changes nothing: 58.75 cents a mile
// was shown as 58.8 and each save stored 0.588 with a history row.
TEST_F(CompanySave, EveryNumberBoxShowsWhatIsStoredAndSavesBackUnchanged) {
    struct Case {
        std::string column;
        db::Value stored;
        std::string set = ""; // what else the box needs to be on the page
    } cases[] = {
        {"mileage_rate", 0.5875, "feature_reimburse = 1"},
        {"mileage_rate", 0.725, "feature_reimburse = 1"},
        {"mileage_rate", 0.6, "feature_reimburse = 1"},
        {"check_next_number", std::int64_t{10234}},
        {"check_offset_x", 0.125},
        {"check_offset_y", -0.0625},
        {"sick_accrual_rate", 0.0333333333}, // 1/30 as the page stores it
        {"sick_accrual_rate", 0.04},
        // Near 1/30 is not 1/30: drawn "1/30", it was stored as 1/30 when sent back.
        {"sick_accrual_rate", 0.03333334},
        {"sick_accrual_rate", 1.0 / 30},
        {"sick_accrual_rate", 0.12345678901234},
        {"sick_frontload_hours", 72.5, "sick_method = 'frontload'"},
        {"esta_additional_employees", std::int64_t{3}},
        {"vac_divisor_default", 52.5},
        {"default_w4_children", std::int64_t{2}},
        {"default_w4_other_deps", std::int64_t{1}},
        {"default_mi_exemptions", std::int64_t{3}},
        {"org_501c3_year", std::int64_t{2019}, "nonprofit = 1, org_501c3 = 1"},
        {"wc_classes", std::string(R"([{"code": "8810", "name": "Clerical", "rate": 0.1275}])")},
        {"vac_steps", std::string("[[0.0, 1.0], [2.5, 1.5], [5.0, 2.0]]")},
        // Shortest, these were drawn "1e-07" and "1e+15", which no box takes: the page could
        // never be saved again.
        {"check_offset_x", 0.0000001},
        {"check_offset_y", -0.0000001},
        {"sick_frontload_hours", 0.0000001, "sick_method = 'frontload'"},
        {"vac_steps", std::string("[[1e-07, 1.0], [99.9999999, 2.0]]")},
    };
    const auto id =
        add_company("Acme Tool", "38-1234567", ", address, city, zip",
                    {std::string("1 Main St"), std::string("Lansing"), std::string("48933")});
    only_table("{}");
    auto b = in(id);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column + " = " + db::value_text(c.stored));
        exec("UPDATE companies SET " + c.column + " = ? WHERE id = ?", {c.stored, id});
        if (!c.set.empty())
            exec("UPDATE companies SET " + c.set + " WHERE id = ?", {id});
        const std::string stored = col(id, c.column);
        const auto history =
            count("SELECT COUNT(*) FROM change_log WHERE field = '" + c.column + "'");
        // Twice: the page drawn after a save still shows what is stored.
        for (int round = 0; round < 2; ++round) {
            auto page = b.get("/company/settings");
            ASSERT_EQ(page.status, 200);
            auto r = b.post("/company/settings", body_of(form_as_drawn(page.body)));
            ASSERT_EQ(r.status, 302) << ::testing::PrintToString(drawn_messages(r.body));
            EXPECT_EQ(real.flashes(b), (Flashes{{"Company settings saved.", "success"}}));
            EXPECT_EQ(col(id, c.column), stored);
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field = '" + c.column + "'"),
                  history);
    }
    // The UIA rate of the year, kept in its own table, the same way.
    exec("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, ?, 0.02715)",
         {id, std::int64_t{this_year()}});
    const auto rate_rows = "SELECT COUNT(*) FROM change_log WHERE field LIKE 'suta_rate%'";
    const auto before = count(rate_rows);
    for (int round = 0; round < 2; ++round) {
        auto page = b.get("/company/settings");
        auto r = b.post("/company/settings", body_of(form_as_drawn(page.body)));
        ASSERT_EQ(r.status, 302) << ::testing::PrintToString(drawn_messages(r.body));
        real.flashes(b);
    }
    EXPECT_EQ(count(rate_rows), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates WHERE rate = 0.02715"), 1);
    // 3.1255 % was drawn "3.126", and the form sent back stored 0.03126 with a history line
    // nobody made.
    exec("UPDATE suta_rates SET rate = 0.031255 WHERE company_id = ?", {id});
    exec("UPDATE companies SET suta_rate = 0.031255 WHERE id = ?", {id});
    for (int round = 0; round < 2; ++round) {
        auto page = b.get("/company/settings");
        EXPECT_NE(page.body.find("name=\"suta_rate_pct\" value=\"3.1255\""), std::string::npos);
        auto r = b.post("/company/settings", body_of(form_as_drawn(page.body)));
        ASSERT_EQ(r.status, 302) << ::testing::PrintToString(drawn_messages(r.body));
        real.flashes(b);
    }
    EXPECT_EQ(count(rate_rows), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates WHERE rate = 0.031255"), 1);
}

TEST_F(CompanySave, AMileageRateIsShownToTheHundredthOfACentAndRefusedBeyondIt) {
    const auto id = add_company("Acme Tool", "38-1234567", ", feature_reimburse, mileage_rate",
                                {std::int64_t{1}, 0.5875});
    auto b = in(id);
    const auto page = b.get("/company/settings");
    EXPECT_NE(page.body.find("name=\"mileage_rate\" value=\"58.75\""), std::string::npos);
    for (const auto& [typed, stored] : std::vector<std::pair<std::string, std::string>>{
             {"58.755", "0.5875"}, {"58.751", "0.5875"}, {"58.750", "0.5875"}, {"60.1", "0.601"}}) {
        SCOPED_TRACE(typed);
        auto r = b.post("/company/settings",
                        body_of(with(BASE, {{"benefits_shown", "1"}, {"mileage_rate", typed}})));
        if (typed == "58.755" || typed == "58.751") {
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(drawn_messages(r.body),
                      (Flashes{{"The mileage rate is cents a mile with at most two places after "
                                "the point, like 72.5.",
                                "error"}}));
            EXPECT_NE(r.body.find("value=\"" + typed + "\""), std::string::npos);
        } else {
            EXPECT_EQ(r.status, 302);
            real.flashes(b);
        }
        EXPECT_EQ(col(id, "mileage_rate"), stored);
    }
}

TEST_F(CompanySave, ABankNumberIsStoredSealedAndMaskedInTheHistory) {
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    auto r = b.post("/company/settings", body_of(with(BASE, {{"check_routing", "072000326"},
                                                             {"check_account", "555-1234-567"},
                                                             {"fund_default", "payday"},
                                                             {"fund_gen_account", "98765432"}})));
    ASSERT_EQ(r.status, 302);
    auto c = db::connect(real.db_path);
    const auto stored = c.query_stored(
        "SELECT check_routing, check_account, fund_gen_account FROM companies WHERE id=?", {id});
    for (const char* column : {"check_routing", "check_account", "fund_gen_account"})
        EXPECT_TRUE(fieldcrypt::is_sealed(stored.at(0).text(column))) << column;
    EXPECT_EQ(col(id, "check_account"), "555-1234-567");
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& row : c.query("SELECT field, old_value, new_value FROM change_log WHERE "
                                   "field IN ('check_routing', 'check_account', "
                                   "'fund_gen_account') ORDER BY id"))
        got.emplace_back(row.text("field"), row.text("old_value") + "|" + row.text("new_value"));
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"check_routing", "|\u2022\u2022\u20220326"},
                       {"check_account", "|\u2022\u2022\u20224567"},
                       {"fund_gen_account", "|\u2022\u2022\u20225432"}}));
    // No full number anywhere in the history.
    for (const char* number : {"072000326", "555-1234-567", "98765432"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM change_log WHERE old_value LIKE '%") +
                        number + "%' OR new_value LIKE '%" + number + "%' OR note LIKE '%" +
                        number + "%'"),
                  0)
            << number;
}

TEST_F(CompanySave, BankFileRoutingNumbersAreTheOwnersToChange) {
    const auto id =
        add_company("Acme Tool", "38-1234567", ", ach_odfi_routing, ach_immediate_destination",
                    {std::string("072000326"), std::string("072000326")});
    real.add_person("pat", "payroll", "given password 1", false);
    auto pay = in(id, "payroll");
    const auto history = count("SELECT COUNT(*) FROM change_log");
    auto r = pay.post("/company/settings",
                      body_of(with(BASE, {{"ach_odfi_routing", "011000015"},
                                          {"ach_immediate_destination", "011000015"},
                                          {"city", "Detroit"}})));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(messages(r, pay),
              (Flashes{{"Only the owner can change \u201cYour bank's routing number for files "
                        "(Immediate destination, 9 digits)\u201d. Ask the owner to sign in and "
                        "make this change.",
                        "error"},
                       {"Only the owner can change \u201cYour bank's routing number "
                        "(Originating DFI)\u201d. Ask the owner to sign in and make this change.",
                        "error"}}));
    EXPECT_EQ(col(id, "ach_odfi_routing"), "072000326");
    EXPECT_EQ(col(id, "ach_immediate_destination"), "072000326");
    EXPECT_EQ(col(id, "city"), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), history);
    // The owner makes the same change.
    auto owner = in(id);
    owner.post("/company/settings",
               body_of(with(BASE, {{"ach_odfi_routing", "011000015"},
                                   {"ach_immediate_destination", "011000015"}})));
    EXPECT_EQ(col(id, "ach_odfi_routing"), "011000015");
    EXPECT_EQ(col(id, "ach_immediate_destination"), "011000015");
}

TEST_F(CompanySave, ASharedEinCopiesOutToEveryOtherCompanyOfIt) {
    const auto a =
        add_company("Acme Tool", "38-1234567", ", depositor_schedule", {std::string("semiweekly")});
    const auto bakery =
        add_company("Acme Bakery", "381234567", ", depositor_schedule, ein_shared_ok",
                    {std::string("semiweekly"), std::int64_t(1)});
    const auto cafe =
        add_company("Acme Cafe", "38 1234567", ", depositor_schedule", {std::string("semiweekly")});
    auto ba = in(a);
    ba.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "3.5"}})));
    EXPECT_EQ(real.flashes(ba),
              (Flashes{{"Company settings saved.", "success"},
                       {"The tax details were copied to Acme Bakery, Acme Cafe too, because they "
                        "have the same EIN and taxes are filed together.",
                        "info"}}));
    EXPECT_EQ(col(bakery, "suta_rate"), "0.035");
    EXPECT_EQ(col(cafe, "suta_rate"), "0.035");

    // The bakery types its own EIN with other punctuation: no new EIN, so its details go out to
    // the others rather than coming in from the first of them.
    auto bb = in(bakery);
    bb.post("/company/settings", body_of(with(BASE, {{"name", "Acme Bakery"},
                                                     {"ein", "38 - 1234567"},
                                                     {"suta_rate_pct", "3.5"},
                                                     {"depositor_schedule", "monthly"}})));
    EXPECT_EQ(real.flashes(bb),
              (Flashes{{"Company settings saved.", "success"},
                       {"The tax details were copied to Acme Tool, Acme Cafe too, because they "
                        "have the same EIN and taxes are filed together.",
                        "info"}}));
    EXPECT_EQ(col(bakery, "ein"), "38-1234567");
    EXPECT_EQ(col(bakery, "depositor_schedule"), "monthly");
    EXPECT_EQ(col(a, "depositor_schedule"), "monthly");
    EXPECT_EQ(col(cafe, "depositor_schedule"), "monthly");
    EXPECT_EQ(col(bakery, "ein_shared_ok"), "1");
}

TEST_F(CompanySave, ARefusedSaveShowsItsBoxesAndMarksAsTheMessagesSay) {
    const auto id = add_company("Acme Tool", "38-1234567",
                                ", feature_city_tax, esta_force_large, filing_reminders",
                                {std::int64_t(1), std::int64_t(1), std::int64_t(1)});
    auto b = in(id);
    auto count_of = [](const std::string& body, const std::string& part) {
        std::size_t n = 0;
        for (auto at = body.find(part); at != std::string::npos; at = body.find(part, at + 1))
            ++n;
        return n;
    };
    // Boxes stored ticked but not posted show unticked; a posted one shows ticked.
    auto r = b.post("/company/settings", body_of(with(BASE, {{"paying_shown", "1"},
                                                             {"esta_additional_employees", "x"},
                                                             {"filing_reminders_shown", "1"},
                                                             {"fund_default", "payday"},
                                                             {"fund_by_file", "1"},
                                                             {"fund_gen_routing", "072000326"},
                                                             {"fund_gen_account", "1"},
                                                             {"fund_pay_routing", "072000326"},
                                                             {"fund_pay_account", "2"}})));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(messages(r, b),
              (Flashes{{"Additional employees must be a whole number, 0 or more", "error"}}));
    auto ticked = [&](const std::string& box) {
        std::smatch m;
        const std::regex tag("<input [^>]*name=\"" + box + "\"[^>]*>");
        EXPECT_TRUE(std::regex_search(r.body, m, tag)) << box;
        return m.str().find(" checked") != std::string::npos;
    };
    for (const char* box : {"feature_city_tax", "esta_force_large", "filing_reminders"})
        EXPECT_FALSE(ticked(box)) << box;
    EXPECT_TRUE(ticked("fund_by_file"));
    // The message marks its own box, and only that one, so the folded section holding it opens.
    EXPECT_EQ(count_of(r.body, "aria-invalid=\"true\""), 1u);
    EXPECT_TRUE(std::regex_search(
        r.body,
        std::regex("<input [^>]*name=\"esta_additional_employees\"[^>]*aria-invalid=\"true\"")));
    EXPECT_EQ(col(id, "feature_city_tax"), "1");

    // Two messages about one field: both are shown under it and the field is marked.
    auto twice = b.post("/company/settings", body_of(with(BASE, {{"ein", "fv1:abc"}})));
    ASSERT_EQ(twice.status, 200);
    EXPECT_EQ(messages(twice, b),
              (Flashes{{"Federal EIN must be 9 digits, like 38-1234567 (it is on your IRS letter "
                        "CP 575). A setting can't start with \u201cfv1:\u201d or "
                        "\u201cdk1:\u201d; type the number or text itself.",
                        "error"}}));
    EXPECT_EQ(count_of(twice.body, "aria-invalid=\"true\""), 1u);
    EXPECT_TRUE(has(twice.body, "name=\"ein\" value=\"fv1:abc\" placeholder=\"38-1234567\" "
                                "aria-invalid=\"true\""));
    EXPECT_EQ(col(id, "ein"), "38-1234567");
}

TEST_F(CompanySave, TheDemoCompanysWarningsComeBeforeTheErrors) {
    const auto id = add_company("Demo Bakery", "99-9999999", ", is_demo", {std::int64_t(1)});
    auto b = in(id);
    auto r = b.post(
        "/company/settings",
        body_of(with(BASE, {{"name", "Real Bakery"}, {"ein", "38-1234567"}, {"zip", "4893"}})));
    ASSERT_EQ(r.status, 200);
    const auto got = messages(r, b);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].second, "warning");
    EXPECT_EQ(got[0].first.rfind("The demo company keeps its made-up tax ID and bank numbers", 0),
              0u);
    EXPECT_EQ(got[1].second, "warning");
    EXPECT_EQ(
        got[1].first.rfind("The demo company keeps its name; its output always says DEMO.", 0), 0u);
    EXPECT_EQ(got[2], (std::pair<std::string, std::string>{
                          "ZIP must be 5 digits (48933) or ZIP+4 (48933-1234).", "error"}));
    // The page shows the kept name and EIN, the bad ZIP as typed.
    EXPECT_TRUE(has(r.body, "name=\"name\" value=\"Demo Bakery\""));
    EXPECT_TRUE(has(r.body, "name=\"ein\" value=\"99-9999999\""));
    EXPECT_TRUE(has(r.body, "name=\"zip\" value=\"4893\" size=\"11\" aria-invalid=\"true\""));
    EXPECT_EQ(col(id, "zip"), "");
}

TEST_F(CompanySave, TheHighestUiaRateComesFromTheTaxTable) {
    only_table(R"({"suta": {"max_rate": 0.09}})");
    const auto id = add_company("Acme Tool", "38-1234567");
    auto b = in(id);
    auto refused = b.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "9.1"}})));
    ASSERT_EQ(refused.status, 200);
    EXPECT_EQ(messages(refused, b),
              (Flashes{{"Michigan unemployment (UIA) rate must be from 0% to 9%. Use the rate on "
                        "your UIA rate notice (new employers: 2.7%).",
                        "error"}}));
    auto r = b.post("/company/settings", body_of(with(BASE, {{"suta_rate_pct", "9"}})));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(col(id, "suta_rate"), "0.09");
}

TEST_F(CompanySave, APostWithoutTheFormTokenChangesNothing) {
    const auto id =
        add_company("Acme Tool", "38-1234567", ", check_account", {std::string("5551234567")});
    auto b = in(id);
    auto r =
        b.post("/company/settings", body_of(with(BASE, {{"city", "Flint"}})), {{"no-token", "1"}});
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"That form had expired (for example after a restart or sign-in). Please "
                        "try again.",
                        "error"}}));
    EXPECT_EQ(col(id, "city"), "");
    auto shown = b.post("/company/reveal", "what=check_account", {{"no-token", "1"}});
    EXPECT_FALSE(has(shown.body, "5551234567"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), 0);
}

TEST_F(CompanySave, AFullBankNumberIsShownOnlyToTheOwnerAndRecordedFirst) {
    const auto id = add_company("Acme Tool", "38-1234567", ", check_account, fund_pay_routing",
                                {std::string("5551234567"), std::string("072000326")});
    auto b = in(id);
    auto reveal = [&](Browser& who, const std::string& what) {
        auto r = who.post("/company/reveal", "what=" + what);
        return std::make_pair(r, r.status == 200 &&
                                         r.header("Content-Type").find("json") != std::string::npos
                                     ? nlohmann::json::parse(r.body)
                                     : nlohmann::json());
    };
    auto [r, answer] = reveal(b, "check_account");
    EXPECT_EQ(answer, (nlohmann::json{{"ok", true}, {"number", "5551234567"}}));
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    EXPECT_EQ(reveal(b, "fund_pay_routing").second,
              (nlohmann::json{{"ok", true}, {"number", "072000326"}}));
    auto c = db::connect(real.db_path);
    std::vector<std::string> rows;
    for (const auto& row : c.query("SELECT kind, entity, entity_id, company_id, field, "
                                   "old_value, new_value, note FROM change_log ORDER BY id"))
        rows.push_back(row.text("kind") + "|" + row.text("entity") + "|" + row.text("entity_id") +
                       "|" + row.text("company_id") + "|" + row.text("field") + "|" +
                       row.text("old_value") + "|" + row.text("new_value") + "|" +
                       row.text("note"));
    const std::string cid = std::to_string(id);
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "viewed|company|" + cid + "|" + cid +
                            "|check_account|||Full bank number shown: Bank account number (for "
                            "MICR)",
                        "viewed|company|" + cid + "|" + cid +
                            "|fund_pay_routing|||Full bank number shown: Payroll account routing "
                            "number"}));

    // Nothing to show, or not a bank number: nothing shown, nothing recorded.
    for (const std::string what : {"check_routing", "ein", "email_password_enc", "", "x"})
        EXPECT_EQ(reveal(b, what).second, (nlohmann::json{{"ok", false}})) << what;
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), 2);

    // A payroll user is turned away before anything is read.
    real.add_person("pat", "payroll", "given password 1", false);
    auto pay = in(id, "payroll");
    auto refused = pay.post("/company/reveal", "what=check_account");
    EXPECT_EQ(refused.status, 302);
    EXPECT_FALSE(has(refused.body, "5551234567"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), 2);

    // The page offers the button to the owner only, for numbers that are there.
    const std::string page = b.get("/company/settings").body;
    EXPECT_TRUE(has(page, "name=\"what\" value=\"check_account\""));
    EXPECT_FALSE(has(page, "name=\"what\" value=\"check_routing\""));
    EXPECT_FALSE(has(page, "5551234567"));
    EXPECT_FALSE(has(pay.get("/company/settings").body, "name=\"what\""));

    // A showing whose record can't be written is not made.
    exec("ALTER TABLE change_log RENAME TO change_log_away");
    auto [unrecorded, no] = reveal(b, "check_account");
    EXPECT_EQ(no, (nlohmann::json{{"ok", false}}));
    EXPECT_FALSE(has(unrecorded.body, "5551234567"));
}

TEST_F(CompanySave, TheCityListDrawsNoLinkATableCouldSmuggleIn) {
    only_table(R"json({"city": {"cities": {
        "Detroit": {"resident": 0.024, "nonresident": 0.012, "exemption": 600,
                    "url": "javascript:alert(1)"},
        "<b>Evil</b>\" onmouseover=\"x": {"resident": 0.01, "nonresident": 0.005,
                    "exemption": 600, "url": "javascript:alert(2)"}}}})json");
    const auto id = add_company("Acme Tool", "38-1234567", ", city", {std::string("Detroit")});
    auto b = in(id);
    const std::string body = b.get("/company/settings").body;
    ASSERT_TRUE(has(body, "id=\"city-list\""));
    EXPECT_FALSE(has(text::lower(body), "javascript:"));
    EXPECT_FALSE(has(body, "<b>Evil</b>"));
    EXPECT_TRUE(has(body, escaped("<b>Evil</b>\" onmouseover=\"x")));
    const std::regex link("<a href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), link);
         it != std::sregex_iterator(); ++it) {
        const std::string href = (*it)[1].str();
        EXPECT_TRUE(href.starts_with("https://") || href.starts_with("http://") ||
                    href.starts_with("/") || href.starts_with("#"))
            << href;
    }
    EXPECT_TRUE(has(body, "Your business address is in Detroit, which has a city income tax."));
}

// ---- the notices after a save, on a fixed day ----

struct SaveNotices : CompanySave {
    std::int64_t id = 0;
    std::int64_t employee(const std::string& first, const std::string& last, bool active = true,
                          const std::string& opening = "") {
        return real.insert("INSERT INTO employees (company_id, first_name, last_name, active, "
                           "sick_opening_set) VALUES (?, ?, ?, ?, ?)",
                           {id, first, last, std::int64_t(active), opening});
    }
    std::int64_t run(const std::string& pay_date, const std::string& status = "final") {
        return real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                           "pay_date, status) VALUES (?, ?, ?, ?, ?)",
                           {id, pay_date, pay_date, pay_date, status});
    }
    void line(std::int64_t run_id, std::int64_t emp, double sick) {
        real.insert("INSERT INTO pay_lines (run_id, employee_id, sick_accrued) VALUES (?, ?, ?)",
                    {run_id, emp, sick});
    }
    views::company_setup::Notices notices(const views::company_setup::Vals& vals,
                                          const std::string& day) {
        auto c = db::connect(real.db_path);
        const db::Row before = *db::get_company(c, id);
        return views::company_setup::after_save_notices(c, before, vals, dates::parse_date(day));
    }
};

TEST_F(SaveNotices, SickTimeGivenUpFrontNamesWhoEarnedItThisYear) {
    id = add_company("Acme Tool", "38-1234567", ", sick_method", {std::string("accrue")});
    const auto jan = run("2026-01-09");
    for (const auto& [first, last] :
         std::vector<std::pair<std::string, std::string>>{{"Fay", "Fox"},
                                                          {"Ann", "Abel"},
                                                          {"Eve", "East"},
                                                          {"Cy", "Cole"},
                                                          {"Bo", "Best"},
                                                          {"Dee", "Dunn"}})
        line(jan, employee(first, last), 2.5);
    // Not counted: no sick time earned, inactive, balance set for this year, a draft, last year.
    line(jan, employee("Zed", "Zero"), 0);
    line(jan, employee("Ina", "Gone", false), 3);
    line(jan, employee("Opa", "Set", true, "2026"), 3);
    line(run("2026-01-09", "draft"), employee("Dra", "Ft"), 3);
    line(run("2025-12-19"), employee("Old", "Year"), 3);

    const views::company_setup::Vals frontload = {{"sick_method", std::string("frontload")}};
    const std::string six =
        "Sick time is now given up front. Ann Abel, Bo Best, Cy Cole, Dee Dunn, Eve East and "
        "others earned sick time on paychecks this year, so the next paycheck tops them up to this "
        "year's full amount (less what was earned). To keep a balance as it is instead, open the "
        "employee's page and, under Sick & vacation, choose How: Set the balance to; that balance "
        "then counts as this year's sick time. The full amount is given again on the first "
        "paycheck of 2027.";
    struct Case {
        const char* day;
        views::company_setup::Notices want;
    } cases[] = {
        {"2026-01-10", {}},
        {"2026-01-15", {}},
        {"2026-01-16", {{six, "warning"}}},
        {"2026-06-30", {{six, "warning"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notices(frontload, c.day), c.want) << c.day;

    // Saving the method it already has, or accruing, says nothing.
    EXPECT_TRUE(notices({{"sick_method", std::string("accrue")}}, "2026-02-01").empty());
    exec("UPDATE companies SET sick_method='frontload' WHERE id=?", {id});
    EXPECT_TRUE(notices(frontload, "2026-02-01").empty());

    // One such employee: "that employee".
    exec("UPDATE companies SET sick_method='' WHERE id=?", {id});
    exec("UPDATE employees SET active=0 WHERE last_name != 'Abel'");
    const auto one = notices(frontload, "2026-02-01");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].first.rfind("Sick time is now given up front. Ann Abel earned sick time on "
                                 "paychecks this year, so the next paycheck tops that employee up",
                                 0),
              0u);
}

TEST_F(SaveNotices, ASickRateBelowTheMinimumIsWarnedOfOnlyWhileEarnedAsWorked) {
    id = add_company("Acme Tool", "38-1234567");
    using views::company_setup::Vals;
    const db::Value low(1.0 / 40), legal(1.0 / 30);
    const std::string warning = "Warning: a sick accrual rate of 1/40 (1 hour per 40 hours "
                                "worked) is below the Michigan Earned Sick Time Act minimum of 1 "
                                "hour per 30 hours worked. The setting was saved, but Michigan "
                                "employees must earn at least 1/30.";
    struct Case {
        const char* name;
        Vals vals;
        bool warned;
    } cases[] = {
        {"accrued at 1/40",
         {{"sick_method", std::string("accrue")}, {"sick_accrual_rate", low}},
         true},
        {"no method saved counts as accrued", {{"sick_accrual_rate", low}}, true},
        {"at 1/30", {{"sick_method", std::string("accrue")}, {"sick_accrual_rate", legal}}, false},
        {"given up front",
         {{"sick_method", std::string("frontload")}, {"sick_accrual_rate", low}},
         false},
        {"the Michigan minimum up front",
         {{"sick_method", std::string("accrue")},
          {"sick_small_frontload", std::int64_t(1)},
          {"sick_accrual_rate", low}},
         false},
        {"no rate saved", {{"sick_method", std::string("accrue")}}, false},
    };
    using views::company_setup::Notices;
    for (const auto& c : cases) {
        const Notices want = c.warned ? Notices{{warning, "warning"}} : Notices{};
        EXPECT_EQ(notices(c.vals, "2026-03-10"), want) << c.name;
    }
}

TEST_F(SaveNotices, TheTwentyWorkweekRuleKeepsTheLargeCapsUntilItEnds) {
    only_table("{}");
    // Last year had the 20 workweeks over 10 workers before this program was used.
    id = add_company("Acme Tool", "38-1234567",
                     ", esta_decrease_policy, esta_preapp_year, esta_preapp_weeks_prev",
                     {std::string("keep"), std::int64_t(2026), std::int64_t(20)});
    const views::company_setup::Vals law = {{"esta_decrease_policy", std::string("law")}};
    auto saved = [&](const std::string& day) {
        auto c = db::connect(real.db_path);
        const db::Row before = *db::get_company(c, id);
        c.execute("UPDATE companies SET esta_decrease_policy='law' WHERE id=?", {id});
        c.commit();
        auto out = views::company_setup::after_save_notices(c, before, law, dates::parse_date(day));
        exec("UPDATE companies SET esta_decrease_policy='keep' WHERE id=?", {id});
        return out;
    };
    EXPECT_EQ(saved("2026-03-10"),
              (views::company_setup::Notices{{"Michigan's 20-workweek rule still makes you a large "
                                              "employer, so the 72-hour caps stay until January "
                                              "1, 2027.",
                                              "warning"}}));
    // In 2027 the weeks belong to two years back: the rule no longer holds, nothing to say.
    EXPECT_TRUE(saved("2027-03-10").empty());
    // Already on "law": nothing new to say.
    exec("UPDATE companies SET esta_decrease_policy='law' WHERE id=?", {id});
    auto c = db::connect(real.db_path);
    EXPECT_TRUE(views::company_setup::after_save_notices(c, *db::get_company(c, id), law,
                                                         dates::parse_date("2026-03-10"))
                    .empty());
    // No tax table: no size, no notice, no failure.
    exec("UPDATE companies SET esta_decrease_policy='keep' WHERE id=?", {id});
    exec("DELETE FROM tax_tables");
    EXPECT_TRUE(saved("2026-03-10").empty());
}

} // namespace

// A setting a return marked filed reads is asked about first, naming the return: refused without
// the tick, nothing saved; saved with it, and said what it changed. A setting no form reads saves
// as ever.
TEST_F(CompanySave, ASettingAFiledReturnReadsAsksFirstNamingTheReturn) {
    const auto id = add_company("Acme Tool", "38-1234567");
    exec("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES (?, '940', "
         "'2026', '2027-01-20')",
         {id});
    auto b = in(id);
    const Fields nonprofit =
        with(BASE, {{"benefits_shown", "1"}, {"org_501c3", "1"}, {"org_501c3_year", "2026"}});
    auto refused = b.post("/company/settings", body_of(nonprofit));
    ASSERT_EQ(refused.status, 200);
    EXPECT_NE(refused.body.find("Nothing was saved: the 2026 Form 940 was marked filed on "
                                "01/20/2027, and saving these settings changes the 2026 Form 940: "
                                "it needs an amended Form 940."),
              std::string::npos);
    EXPECT_NE(refused.body.find("ll file an amended 2026 Form 940"), std::string::npos);
    expect_asked_tick_drawn(refused.body);
    EXPECT_EQ(col(id, "org_501c3"), "0");

    Fields ticked = nonprofit;
    ticked.emplace_back("confirm_w2", "1");
    auto saved = b.post("/company/settings", body_of(ticked));
    ASSERT_EQ(saved.status, 302);
    EXPECT_EQ(col(id, "org_501c3"), "1");
    const Flashes done = real.flashes(b);
    EXPECT_TRUE(std::any_of(done.begin(), done.end(), [](const auto& f) {
        return f.first == "This changed the 2026 Form 940, already made or filed: it needs an "
                          "amended Form 940." &&
               f.second == "warning";
    }));

    // A setting no form reads: saved without a word about the return.
    auto phone = b.post("/company/settings",
                        body_of(with(ticked, {{"phone", "517-555-0199"}}, {"confirm_w2"})));
    ASSERT_EQ(phone.status, 302);
    EXPECT_EQ(col(id, "phone"), "(517) 555-0199");
}

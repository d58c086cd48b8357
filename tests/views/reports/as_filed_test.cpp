// A return marked filed is drawn, on its page, in its PDF and its files, as it was filed once
// today's figures read otherwise, saying first what differs and the correction it needs, with a
// link to today's figures; a return not filed, or filed and reading as filed, is drawn as today.
//
// Worked by hand: Acme pays Ann Able twice in the first quarter of 2026.
//   02-13  wages 2,000.00: income tax 200.00, social security 124.00 + 124.00, Medicare 29.00 +
//          29.00, Michigan 85.00
//   03-13  wages 1,234.50: income tax 100.00, social security 76.54 + 76.54, Medicare 17.90 +
//          17.90, Michigan 52.47
// Filed on 04/20/2026, the quarter's line 2 is 2,000.00 + 1,234.50 = 3,234.50 and line 3 300.00;
// the 03-13 payroll voided after, line 2 is 2,000.00 and line 3 200.00.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "output/official/filled_form.hpp"
#include "support/form_fixture.hpp"
#include "support/pdf_text.hpp"
#include "support/real_app.hpp"

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "output/made_forms_watch.hpp"
#include "output/reports/filings.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

class FiledReturnPages : public ::testing::Test {
protected:
    clock::testing::Scope clock_day{"2026-05-12T10:00:00", true};
    RealApp real;
    std::int64_t acme = 0, ann = 0, march = 0;
    Browser b;

    void SetUp() override {
        acme = real.insert("INSERT INTO companies (name, ein, address, city, state, zip, "
                           "pay_frequency, mi_filing_frequency) VALUES ('Acme', '381234567', "
                           "'1 Main St', 'Lansing', 'MI', '48933', 'monthly', 'monthly')");
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                          "(?, 'Ann', 'Able', '123-45-6701')",
                          {acme});
        paid("2026-02-13", 2000.00, 200.00, 124.00, 29.00, 85.00);
        march = paid("2026-03-13", 1234.50, 100.00, 76.54, 17.90, 52.47);
        b = real.as("owner", "owner");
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
    // The returns marked filed on 04/20/2026 and kept as they read then.
    void file(std::initializer_list<std::pair<const char*, const char*>> returns) {
        auto c = db::connect(real.db_path);
        for (const auto& [form, key] : returns)
            filings::mark_filed(c, acme, form, key, "2026-04-20", "", "");
        madeforms::keep_now(c, acme, dates::local_today());
    }
    void run_sql(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(real.db_path);
        c.execute(sql, params);
        c.commit();
    }
    // The page after its box of the return as filed: the worksheet's own sections.
    static std::string sections_of(const std::string& body) {
        const auto card = body.find("filed-return");
        if (card == std::string::npos)
            return body.substr(std::min(body.size(), body.find("<h1>")));
        return body.substr(body.find("</section>", card));
    }
    // With TW_PDF_LOOK=<folder>, what a test fetched is kept there to be looked at.
    static void look(const std::string& name, const std::string& bytes) {
        if (const char* folder = std::getenv("TW_PDF_LOOK"); folder && *folder) {
            std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << bytes;
        }
    }
    static std::string kv_cell(const std::string& amount) {
        return "<td class=\"num\">" + amount + "</td>";
    }
};

TEST_F(FiledReturnPages, AFiled941ThenAVoidedPayrollDrawsTheReturnAsFiledAndWhatDiffers) {
    const std::string q1 = "/reports/941?year=2026&quarter=1";
    file({{"941", "2026-Q1"}});
    // Filed and reading as filed: drawn as today, nothing said.
    auto same = b.get(q1);
    ASSERT_EQ(same.status, 200) << same.body;
    EXPECT_FALSE(has(same.body, "filed-return"));
    EXPECT_TRUE(has(same.body, kv_cell("3,234.50")));

    run_sql("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {march});
    auto page = b.get(q1);
    ASSERT_EQ(page.status, 200) << page.body;
    look("941-as-filed.html", page.body);
    EXPECT_TRUE(has(page.body, "The return as filed on 04/20/2026")) << page.body;
    EXPECT_TRUE(has(page.body, "<li>line 2: 3,234.50 filed, 2,000.00 now</li>")) << page.body;
    EXPECT_TRUE(has(page.body, "<li>line 3: 300.00 filed, 200.00 now</li>")) << page.body;
    EXPECT_TRUE(has(page.body, "It needs a Form 941-X.")) << page.body;
    EXPECT_TRUE(has(page.body, "href=\"/reports/941?now=1&amp;quarter=1&amp;year=2026\"") ||
                has(page.body, "href=\"/reports/941?now=1&quarter=1&year=2026\""))
        << page.body;
    // The worksheet's lines are the ones filed.
    EXPECT_TRUE(has(sections_of(page.body), kv_cell("3,234.50"))) << page.body;
    EXPECT_FALSE(has(sections_of(page.body), kv_cell("2,000.00")));

    // Its PDF the same, said above its figures; its official form's figures are the filed ones.
    auto pdf = b.get(q1 + "&format=pdf");
    ASSERT_EQ(pdf.status, 200);
    look("941-as-filed.pdf", pdf.body);
    const std::string drawn = tw::testing::drawn_text(pdf.body);
    const auto said = drawn.find("This is the return as marked filed on");
    ASSERT_NE(said, std::string::npos) << drawn;
    EXPECT_LT(said, drawn.find("Line 2")) << drawn;
    EXPECT_NE(drawn.find("3,234.50"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("Form 941-X"), std::string::npos) << drawn;
    auto csv = b.get(q1 + "&format=csv");
    EXPECT_TRUE(has(csv.body, "Note: This is the return as marked filed on 2026-04-20. Today's "
                              "figures differ: line 2: 3,234.50 filed, 2,000.00 now;"))
        << csv.body;

    // Today's figures, to prepare the correction: saying the same, with the way back.
    auto now = b.get(q1 + "&now=1");
    ASSERT_EQ(now.status, 200);
    look("941-now.html", now.body);
    EXPECT_TRUE(has(now.body, "Today&#39;s figures") || has(now.body, "Today's figures"));
    EXPECT_TRUE(has(now.body, "<li>line 2: 3,234.50 filed, 2,000.00 now</li>"));
    EXPECT_TRUE(has(now.body, "See the return as filed"));
    EXPECT_TRUE(has(sections_of(now.body), kv_cell("2,000.00")));
    EXPECT_FALSE(has(sections_of(now.body), kv_cell("3,234.50")));
    auto now_pdf = b.get(q1 + "&now=1&format=pdfsave");
    EXPECT_EQ(now_pdf.header("Content-Disposition"), "attachment; filename=941_1_2026_now.pdf");
    EXPECT_NE(tw::testing::drawn_text(now_pdf.body).find("These are today's figures"),
              std::string::npos);
}

// The official Form 941 filled for the filed return is filled with the figures filed; asked with
// today's figures, with today's.
TEST_F(FiledReturnPages, TheOfficialFormOfAFiledReturnIsFilledWithTheFiguresFiled) {
    const std::filesystem::path data = std::filesystem::path(real.db_path).parent_path();
    tw::testing::install_blanks(
        data, {{"941", {2026}, tw::testing::form_pdf(tw::testing::form_941_blank())}});
    file({{"941", "2026-Q1"}});
    run_sql("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {march});
    const auto written = [&](const std::string& query) {
        auto reply = b.get("/reports/941?year=2026&quarter=1&format=official" + query);
        EXPECT_EQ(reply.header("Content-Type"), "application/pdf") << reply.body;
        std::multiset<std::string> values;
        for (const auto& [name, v] : tw::testing::written(tw::testing::read_filled(reply.body)[0]))
            values.insert(v);
        return values;
    };
    // Line 2 3,234.50 and line 3 300.00 as filed; 2,000.00 and 200.00 now.
    const auto filed = written("");
    EXPECT_TRUE(filed.contains("3,234")) << ::testing::PrintToString(filed);
    EXPECT_FALSE(filed.contains("2,000")) << ::testing::PrintToString(filed);
    const auto now = written("&now=1");
    EXPECT_TRUE(now.contains("2,000")) << ::testing::PrintToString(now);
    EXPECT_FALSE(now.contains("3,234")) << ::testing::PrintToString(now);
}

TEST_F(FiledReturnPages, AReturnNotFiledIsDrawnAsTodayAndSaysNothingOfAFiling) {
    run_sql("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {march});
    auto page = b.get("/reports/941?year=2026&quarter=1");
    ASSERT_EQ(page.status, 200);
    EXPECT_FALSE(has(page.body, "filed-return"));
    EXPECT_TRUE(has(page.body, kv_cell("2,000.00")));
    EXPECT_FALSE(has(page.body, kv_cell("3,234.50")));
    const std::string drawn =
        tw::testing::drawn_text(b.get("/reports/941?year=2026&quarter=1&format=pdf").body);
    EXPECT_EQ(drawn.find("marked filed"), std::string::npos) << drawn;
}

// Each return a worksheet is of, marked filed and then changed, drawn as filed with what differs
// and the correction each needs.
TEST_F(FiledReturnPages, EachFiledReturnChangedIsDrawnAsFiledWithItsCorrection) {
    struct Case {
        const char* form;
        const char* key;
        const char* page;
        std::string differs;     // one line of what differs, as the page lists it
        std::string fix;         // the correction named
        std::string filed_shown; // a cell the worksheet as filed shows
    };
    const std::vector<Case> cases = {
        {"940", "2026", "/reports/940?year=2026", "line 3: 3,234.50 filed, 2,000.00 now",
         "It needs an amended Form 940.", "3,234.50"},
        {"mi5080", "2026-03", "/reports/mi5080?year=2026&period=month&month=3",
         "52.47 filed, 0.00 now", "It needs an amended Form 5080", "52.47"},
        {"uia", "2026-Q1", "/reports/uia1028?year=2026&quarter=1",
         "Taxable wages: 3,234.50 filed, 2,000.00 now", "It needs an adjusted report to UIA.",
         "3,234.50"},
        // 85.00 + 52.47 = 137.47 withheld in the year as filed, 85.00 now.
        {"mi5081", "2026", "/reports/mi5081?year=2026", "137.47 filed, 85.00 now",
         "It needs an amended Form 5081.", "137.47"},
    };
    std::initializer_list<std::pair<const char*, const char*>> all = {
        {"940", "2026"}, {"mi5080", "2026-03"}, {"uia", "2026-Q1"}, {"mi5081", "2026"}};
    file(all);
    // Filed and reading as filed: each drawn as today, saying nothing of it.
    for (const auto& c : cases) {
        auto page = b.get(c.page);
        ASSERT_EQ(page.status, 200) << c.form;
        EXPECT_FALSE(has(page.body, "filed-return")) << c.form;
    }
    run_sql("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {march});
    for (const auto& c : cases) {
        auto page = b.get(c.page);
        ASSERT_EQ(page.status, 200) << c.form << page.body;
        look(std::string(c.form) + "-as-filed.html", page.body);
        EXPECT_TRUE(has(page.body, "The return as filed on 04/20/2026")) << c.form;
        EXPECT_TRUE(has(page.body, c.differs)) << c.form << "\n" << page.body;
        EXPECT_TRUE(has(page.body, c.fix)) << c.form << "\n" << page.body;
        EXPECT_TRUE(has(sections_of(page.body), c.filed_shown)) << c.form;
        auto now = b.get(std::string(c.page) + "&now=1");
        EXPECT_FALSE(has(sections_of(now.body), c.filed_shown)) << c.form;
    }
}

// A return is the employer's: a company that joins the EIN after the 941 was filed, and pays in
// its quarter, sees the 941 as filed, and what its own pay changed in it. Ben's 500.00 of
// 03-13 makes line 2 3,234.50 + 500.00 = 3,734.50.
TEST_F(FiledReturnPages, ASisterOfTheEinSeesTheEmployersReturnAsFiled) {
    file({{"941", "2026-Q1"}});
    const std::int64_t east = real.insert(
        "INSERT INTO companies (name, ein, address, city, state, zip, pay_frequency, "
        "ein_shared_ok) VALUES ('Acme East', '381234567', '9 Elm St', 'Lansing', 'MI', '48933', "
        "'monthly', 1)");
    run_sql("UPDATE companies SET ein_shared_ok = 1 WHERE id = ?", {acme});
    const std::int64_t ben =
        real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES (?, "
                    "'Ben', 'Best', '123-45-6702')",
                    {east});
    const std::int64_t run = real.insert(
        "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
        "run_type, pay_group_id) VALUES (?, '2026-03-13', '2026-03-13', '2026-03-13', 'final', "
        "'regular', 0)",
        {east});
    real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount, fit_wages, "
                "ss_wages, med_wages, fit, ss, er_ss, medicare, er_medicare) VALUES (?, ?, 500, "
                "400, 400, 500, 500, 500, 50, 31, 31, 7.25, 7.25)",
                {run, ben});
    auto in_east = real.as();
    auto s = in_east.session();
    s[web::session_keys::COMPANY_ID] = std::to_string(east);
    in_east.cookie = web::session_cookie::encode(s, real.app->secret_key);
    for (Browser* who : {&b, &in_east}) {
        auto page = who->get("/reports/941?year=2026&quarter=1");
        ASSERT_EQ(page.status, 200);
        EXPECT_TRUE(has(page.body, "The return as filed on 04/20/2026")) << page.body;
        EXPECT_TRUE(has(page.body, "<li>line 2: 3,234.50 filed, 3,734.50 now</li>")) << page.body;
        EXPECT_TRUE(has(sections_of(page.body), kv_cell("3,234.50")));
        EXPECT_TRUE(has(page.body, "these companies share EIN")) << "today's employer note";
    }
}

// A filed UIA report drawn as filed keeps its SSNs masked, as the page shows them; an SSN changed
// since is named as a row that reads otherwise, and whole SSNs are shown, and recorded, only with
// today's figures.
TEST_F(FiledReturnPages, AFiledUiaReportKeepsItsSsnsMaskedAndNamesTheRowChanged) {
    file({{"uia", "2026-Q1"}});
    run_sql("UPDATE employees SET ssn = '123-45-6799' WHERE id = ?", {ann});
    const std::string q1 = "/reports/uia1028?year=2026&quarter=1";
    auto page = b.get(q1);
    ASSERT_EQ(page.status, 200);
    look("uia-ssn-as-filed.html", page.body);
    look("uia-ssn-as-filed.pdf", b.get(q1 + "&format=pdf").body);
    EXPECT_TRUE(has(page.body, "The return as filed on 04/20/2026")) << page.body;
    EXPECT_TRUE(has(page.body, "XXX-XX-6701")) << page.body;
    EXPECT_FALSE(has(sections_of(page.body), "6799"));
    EXPECT_FALSE(has(page.body, "123-45-67"));
    auto whole = b.get(q1 + "&full_ssn=1");
    EXPECT_FALSE(has(whole.body, "123-45-67")) << "the return as filed has no whole SSNs";
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE kind = 'viewed' AND field = 'ssn'"),
              0);
    auto today = b.get(q1 + "&full_ssn=1&now=1");
    EXPECT_TRUE(has(today.body, "123-45-6799"));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE kind = 'viewed' AND field = 'ssn'"),
              1);
}

} // namespace

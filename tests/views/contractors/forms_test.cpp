// The Form 1099-NEC download with a blank of the year in the data folder (a fixture in the
// shape of the agency's form, installed as a downloaded blank): Copy 1 with the full TINs goes
// out as a file, never shown in the browser nor kept by it, and only after its one change-history
// row is written; the contractors' copies write none.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/form_fixture.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/real_app.hpp"

#include "core/dates.hpp"
#include "output/official/forms.hpp"
#include "output/official/manifest.hpp"
#include "views/shared/pages.hpp"

namespace contractor_forms {
namespace {

using namespace tw;
using namespace tw::testing_views;
using Flashes = std::vector<std::pair<std::string, std::string>>;

// The field names each copy of the form fills.
const std::vector<std::string> COPY_FIELDS = {
    "f2_1[0]",  "f2_2[0]",  "f2_3[0]",  "f2_5[0]",  "f2_6[0]",  "f2_7[0]",
    "f2_9[0]",  "f2_10[0]", "f2_11[0]", "f2_12[0]", "f2_13[0]", "f2_15[0]",
    "f2_16[0]", "f2_18[0]", "f2_20[0]", "f2_26[0]", "f2_29[0]", "f2_31[0]"};

// Copy A and its instructions, Copy 1, Copy B, the back of Copy B and Copy 2.
std::string nec_blank() {
    tw::testing::FixtureForm f;
    auto copy = [](const std::string& subform, const std::string& heading) {
        tw::testing::FixturePage p{subform, heading, tw::testing::field_grid(COPY_FIELDS)};
        for (auto& field : p.fields)
            field.multiline = field.name == "f2_12[0]";
        return p;
    };
    tw::testing::FixturePage copy_a{"CopyA[0]", "Copy A For Internal Revenue Service Center", {}};
    copy_a.fields = {tw::testing::text_field("f1_1[0]", {40, 720, 300, 734})};
    f.pages = {copy_a,
               {"", "Instructions for the payer", {}},
               copy("Copy1[0]", "Copy 1 For State Tax Department"),
               copy("CopyB[0]", "Copy B For Recipient"),
               {"", "Instructions for Recipient", {}},
               copy("Copy2[0]", "Copy 2 To be filed with recipient's state income tax return")};
    return tw::testing::form_pdf(f);
}

class ContractorForms : public ::testing::Test {
protected:
    RealApp real;
    Browser b;
    std::int64_t acme = 0, delta = 0;

    void SetUp() override {
        real.insert("INSERT INTO companies (name, ein, address, city, state, zip, tz_name) VALUES "
                    "('Lakeshore Bakery', '38-1234567', '1 Main St', 'Lansing', 'MI', '48933', "
                    "'America/Detroit')");
        b = real.as("owner", "owner");
        views::testing::today() = dates::parse_date("2027-02-10");
        form_updates::install("1099nec", nec_blank(), {2026}, "Form 1099-NEC for 2026",
                              "https://www.irs.gov/pub/irs-pdf/f1099nec.pdf",
                              official_forms::app_data_dir(real.db_path));
        acme = add("Acme Cleaning", "123-45-6789");
        delta = add("Delta IT", "12-3456789");
    }
    void TearDown() override { views::testing::today().reset(); }

    std::int64_t add(const std::string& name, const std::string& tin) {
        b.get("/contractors/new");
        b.post("/contractors/new", "name=" + web::url_quote(name) + "&tin=" + tin +
                                       "&address=9+Elm+St&city=Okemos&zip=48864");
        const std::int64_t id = real.count("SELECT MAX(id) FROM contractors");
        b.post("/contractors/payment", "contractor_id=" + std::to_string(id) +
                                           "&pay_date=2026-06-01&amount=2500&method=check");
        real.flashes(b);
        return id;
    }
    std::int64_t viewed() {
        return real.count("SELECT COUNT(*) FROM change_log WHERE kind = 'viewed' AND entity = "
                          "'contractor' AND field = 'tin'");
    }
};

TEST_F(ContractorForms, CopyOneGoesOutAsAFileAfterItsOneHistoryRow) {
    const auto page = b.get("/contractors/?year=2026");
    EXPECT_TRUE(has(page.body, "href=\"/contractors/1099.pdf?year=2026&amp;copies=state\""));
    EXPECT_FALSE(has(page.body, "id=\"no-blank\""));

    const auto state = b.get("/contractors/1099.pdf?year=2026&copies=state");
    ASSERT_EQ(state.status, 200) << real.flashes(b).size();
    EXPECT_EQ(state.header("Content-Type"), "application/pdf");
    EXPECT_EQ(state.header("Content-Disposition"),
              "attachment; filename=1099-NEC_2026_Copy1_Michigan.pdf");
    EXPECT_TRUE(has(state.header("Cache-Control"), "no-store"));
    EXPECT_EQ(state.body.rfind("%PDF", 0), 0u);
    EXPECT_EQ(viewed(), 1);
    auto c = db::connect(real.db_path);
    const auto row = c.query("SELECT note, entity_id, employee_id FROM change_log WHERE kind = "
                             "'viewed'");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(db::value_text(row[0][0]),
              "Full contractor SSNs/EINs on the 2026 1099-NEC Copy 1 (Michigan)");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(row[0][1]));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(row[0][2]));

    // One contractor's Copy 1: still one row, naming no contractor.
    ASSERT_EQ(
        b.get("/contractors/1099.pdf?year=2026&copies=state&contractor=" + std::to_string(delta))
            .status,
        200);
    EXPECT_EQ(viewed(), 2);

    // The contractors' copies, whatever else `copies` says: no row.
    for (const char* copies : {"", "&copies=recipient", "&copies=STATE"}) {
        const auto reply = b.get(std::string("/contractors/1099.pdf?year=2026") + copies);
        ASSERT_EQ(reply.status, 200) << copies;
        EXPECT_EQ(reply.header("Content-Disposition"),
                  "attachment; filename=1099-NEC_2026_CopyB_and_2_for_contractors.pdf");
    }
    EXPECT_EQ(viewed(), 2);

    // In February the page and the download open on last year's forms.
    EXPECT_EQ(b.get("/contractors/1099.pdf?year=abc").header("Content-Disposition"),
              "attachment; filename=1099-NEC_2026_CopyB_and_2_for_contractors.pdf");
}

TEST_F(ContractorForms, AYearWithoutItsBlankAnswersWithTheBlanksSentenceAndWritesNothing) {
    b.post("/contractors/payment",
           "contractor_id=" + std::to_string(acme) + "&pay_date=2025-06-01&amount=900");
    real.flashes(b);
    const auto reply = b.get("/contractors/1099.pdf?year=2025&copies=state");
    EXPECT_EQ(reply.location(), "/contractors/?year=2025");
    const Flashes said = real.flashes(b);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(has(said[0].first, "Form 1099-NEC")) << said[0].first;
    EXPECT_EQ(said[0].second, "error");
    EXPECT_EQ(viewed(), 0);
    EXPECT_TRUE(has(b.get("/contractors/?year=2025").body, "id=\"no-blank\""));
}

// The fixture's company and contractors, one a case: Acme Cleaning (SSN) and Delta IT (EIN), each
// paid 2,500.00 by check on 06/01/2026, on 02/10/2027 with the 2026 blank installed.
struct NecWorld {
    RealApp real;
    Browser b;
    std::int64_t acme = 0, delta = 0;

    NecWorld() {
        real.insert("INSERT INTO companies (name, ein, address, city, state, zip, tz_name) VALUES "
                    "('Lakeshore Bakery', '38-1234567', '1 Main St', 'Lansing', 'MI', '48933', "
                    "'America/Detroit')");
        b = real.as("owner", "owner");
        views::testing::today() = dates::parse_date("2027-02-10");
        form_updates::install("1099nec", nec_blank(), {2026}, "Form 1099-NEC for 2026",
                              "https://www.irs.gov/pub/irs-pdf/f1099nec.pdf",
                              official_forms::app_data_dir(real.db_path));
        acme = add("Acme Cleaning", "123-45-6789");
        delta = add("Delta IT", "12-3456789");
        // A payroll of 2026, so the Returns page lists the company's returns of the year.
        const auto cid = real.count("SELECT MIN(id) FROM companies");
        real.insert("UPDATE companies SET pay_frequency = 'weekly', paid_before_app = 'no'");
        const auto emp = real.insert("INSERT INTO employees (company_id, first_name, last_name, "
                                     "hire_date) VALUES (?, 'Ann', 'Able', '2026-01-05')",
                                     {cid});
        const auto run = real.insert("INSERT INTO payroll_runs (company_id, period_start, "
                                     "period_end, pay_date, status, pay_group_id) VALUES (?, "
                                     "'2026-01-09', '2026-01-09', '2026-01-09', 'final', 0)",
                                     {cid});
        real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, 1000, "
                    "1000)",
                    {run, emp});
    }
    ~NecWorld() { views::testing::today().reset(); }

    std::int64_t add(const std::string& name, const std::string& tin) {
        b.get("/contractors/new");
        b.post("/contractors/new", "name=" + web::url_quote(name) + "&tin=" + tin +
                                       "&address=9+Elm+St&city=Okemos&zip=48864");
        const std::int64_t id = real.count("SELECT MAX(id) FROM contractors");
        b.post("/contractors/payment", "contractor_id=" + std::to_string(id) +
                                           "&pay_date=2026-06-01&amount=2500&method=check");
        real.flashes(b);
        return id;
    }
};

// Every word a PDF draws, as often as it draws it.
std::multiset<std::string> words_in(const std::string& pdf, const std::string& name) {
    std::multiset<std::string> out;
    for (const auto& w : tw::testing::pdf_words(pdf, name))
        out.insert(w.text);
    return out;
}

// The 2026 Forms 1099-NEC marked filed on 01/31/2027 (Acme Cleaning and Delta IT, each box 1
// 2,500.00), then a write with its tick: the forms are drawn as filed beside today's figures on
// the contractors page, the worksheet and the copies, and Returns names each box that differs,
// by whom, never "the worksheet's rows read otherwise". A write that changes no box draws today's.
TEST(ContractorFormsFiled, AreDrawnAsFiledBesideTodaysFigures) {
    struct Case {
        const char* what;
        std::function<void(NecWorld&)> write;
        std::string differs; // "" when every box reads as filed
        const char* filed;   // a word of Acme's copy as filed
        const char* now;     // the same word of today's
    };
    const std::vector<Case> cases = {
        // 2,500.00 + 300.00 = 2,800.00.
        {"a payment of 300.00 dated 06/02/2026",
         [](NecWorld& t) {
             t.b.post("/contractors/payment", "contractor_id=" + std::to_string(t.acme) +
                                                  "&pay_date=2026-06-02&amount=300&method=check"
                                                  "&confirm_w2=1");
         },
         "Acme Cleaning, box 1 (nonemployee compensation): 2,500.00 filed, 2,800.00 now", "2500.00",
         "2800.00"},
        {"Acme's new street address",
         [](NecWorld& t) {
             t.b.post("/contractors/" + std::to_string(t.acme),
                      "name=Acme+Cleaning&address=12+Oak+Ave&city=Okemos&zip=48864&confirm_w2=1");
         },
         "Acme Cleaning, address: 9 Elm St, Okemos, MI 48864 filed, 12 Oak Ave, Okemos, MI 48864 "
         "now",
         "Elm", "Oak"},
        {"a payment of 2027, on no form filed",
         [](NecWorld& t) {
             t.b.post("/contractors/payment", "contractor_id=" + std::to_string(t.acme) +
                                                  "&pay_date=2027-01-05&amount=300&method=check");
         },
         "", "2500.00", "2500.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NecWorld t;
        const auto marked = t.b.post("/tax-payments/returns/filed",
                                     "form=1099&period_key=2026&filed_date=2027-01-31");
        ASSERT_EQ(marked.status, 302);
        t.real.flashes(t.b);
        c.write(t);
        for (const auto& [message, category] : t.real.flashes(t.b))
            EXPECT_NE(category, "error") << message;

        const std::string returns = t.b.get("/tax-payments/returns").body;
        const std::string page = t.b.get("/contractors/?year=2026").body;
        const auto acme_of = [&](const std::string& query) {
            const auto r = t.b.get(
                "/contractors/1099.pdf?year=2026&contractor=" + std::to_string(t.acme) + query);
            EXPECT_EQ(r.status, 200) << query;
            return words_in(r.body, std::string("nec-acme") + (query.empty() ? "" : "-now"));
        };
        const auto sheet = [&](const std::string& query) {
            const auto r = t.b.get("/contractors/1099-worksheet.pdf?year=2026" + query);
            EXPECT_EQ(r.status, 200) << query;
            return r;
        };
        EXPECT_FALSE(has(returns, "read otherwise")) << "said of no box";
        if (c.differs.empty()) {
            EXPECT_FALSE(has(page, "id=\"as-filed\""));
            EXPECT_FALSE(has(returns, "Acme Cleaning,"));
            EXPECT_TRUE(acme_of("").count(c.now));
            EXPECT_EQ(sheet("").header("Content-Disposition"),
                      "inline; filename=1099-NEC_2026_worksheet.pdf");
            continue;
        }
        const std::string words = web::escape_html(c.differs);
        EXPECT_TRUE(has(returns, words)) << "Returns doesn't name the box";
        EXPECT_TRUE(has(returns, "corrected Forms 1099-NEC"));
        EXPECT_TRUE(has(page, "id=\"as-filed\""));
        EXPECT_TRUE(has(page, web::escape_html("The 2026 Forms 1099-NEC were marked filed on "
                                               "01/31/2027, and today's figures differ: ") +
                                  words + ". They need corrected Forms 1099-NEC."))
            << page.substr(page.find("due-head"), 1500);
        EXPECT_TRUE(has(page, "href=\"/contractors/1099.pdf?year=2026&amp;copies=recipient&amp;"
                              "now=1\""));

        // Acme's copies as filed, and today's: more of the word filed, fewer of today's.
        const auto filed = acme_of(""), now = acme_of("&now=1");
        EXPECT_GT(filed.count(c.filed), now.count(c.filed));
        EXPECT_EQ(filed.count(c.now), 0u);
        EXPECT_GT(now.count(c.now), 0u);

        // The worksheet as filed says so first; today's says what the forms filed said.
        const auto as_filed = sheet(""), today = sheet("&now=1");
        EXPECT_EQ(today.header("Content-Disposition"),
                  "inline; filename=1099-NEC_2026_worksheet_now.pdf");
        const auto filed_words = words_in(as_filed.body, "nec-worksheet");
        const auto now_words = words_in(today.body, "nec-worksheet-now");
        EXPECT_GT(filed_words.count(c.filed), now_words.count(c.filed));
        EXPECT_LT(filed_words.count(c.now), now_words.count(c.now));
        EXPECT_TRUE(filed_words.count("01/31/2027.") && filed_words.count("differ:"));
        EXPECT_TRUE(now_words.count("01/31/2027,") && now_words.count("otherwise:"));
    }
}

} // namespace
} // namespace contractor_forms

// Unemployment taxes on the line: FUTA and the Michigan UIA contribution within their wage
// bases, no FUTA for a 501(c)(3) organization, the delinquent wage base, the rate by year.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/line/detail.hpp"
#include "engine/line/unemployment.hpp"
#include "taxes_fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

class LineUnemployment : public tw::testing::TaxLineDb {
protected:
    // Figures the step on a check with these subject wages and the year's wages so far, subject
    // and taxable alike (as they are while nothing was corrected).
    void figure(const std::string& pay_date, double futa_subj, double suta_subj,
                double ytd_futa = 0.0, double ytd_suta = 0.0) {
        figure_after(pay_date, futa_subj, suta_subj, ytd_futa, std::min(ytd_futa, 7000.0), ytd_suta,
                     std::min(ytd_suta, 9000.0));
    }
    // The same with the year's subject and taxable wages given apart.
    void figure_after(const std::string& pay_date, double futa_subj, double suta_subj,
                      double ytd_futa_subject, double ytd_futa_wages, double ytd_suta_subject,
                      double ytd_suta_wages) {
        draft(pay_date);
        st.futa_subj = futa_subj;
        st.suta_subj = suta_subj;
        st.ytd = json{{"futa_subject", ytd_futa_subject},
                      {"futa_wages", ytd_futa_wages},
                      {"suta_subject", ytd_suta_subject},
                      {"suta_wages", ytd_suta_wages}};
        en::unemployment_taxes(args(), en::RoundArgs{}, st);
    }
    void set(const std::string& assignments) {
        conn_.execute("UPDATE companies SET " + assignments + " WHERE id = 1");
    }
};

TEST_F(LineUnemployment, FutaWithinItsWageBase) {
    figure("2026-06-05", 1000.0, 1000.0, 6500.0, 6500.0);
    EXPECT_EQ(st.futa_w, 500.0);
    EXPECT_EQ(st.futa, 3.0); // 0.6%
    EXPECT_EQ(st.suta_w, 1000.0);
    EXPECT_EQ(st.suta, 27.0); // 2.7%: the company's rate
    figure("2026-06-19", 1000.0, 1000.0, 7500.0, 7500.0);
    EXPECT_EQ(st.futa_w, 0.0);
    EXPECT_EQ(st.futa, 0.0);
    EXPECT_EQ(st.suta_w, 1000.0);
    figure("2026-07-03", 1000.0, 1000.0, 8500.0, 8500.0);
    EXPECT_EQ(st.suta_w, 500.0); // the qualified base, 9,000
    auto out = en::assemble_line(args(), st);
    EXPECT_EQ(out.line.futa_subject, 1000.0);
    EXPECT_EQ(out.line.futa_wages, 0.0);
    EXPECT_EQ(out.line.suta_subject, 1000.0);
    EXPECT_EQ(out.line.suta_wages, 500.0);
    EXPECT_EQ(out.line.suta, 13.5);
}

// An early check of 1,876.00 lowered to 1,641.50 after both bases were reached leaves the year's
// subject wages past them but its taxable wages 234.50 short: the next check counts the 234.50
// freed, FUTA r2(234.50 x 0.6%) = 1.41 and UIA r2(234.50 x 2.7%) = 6.33.
TEST_F(LineUnemployment, TheBaseLeftIsTheBaseLessTheYearsTaxableWages) {
    struct Case {
        const char* what;
        double ytd_futa_subject, ytd_futa_wages, ytd_suta_subject, ytd_suta_wages;
        double futa_w, futa, suta_w, suta;
    };
    const Case cases[] = {
        {"a check lowered after the bases were reached", 7765.50, 6765.50, 9765.50, 8765.50, 234.50,
         1.41, 234.50, 6.33},
        {"nothing lowered: both bases full", 9234.50, 7000.00, 11234.50, 9000.00, 0.0, 0.0, 0.0,
         0.0},
        {"subject wages under the bases", 2000.00, 2000.00, 2000.00, 2000.00, 1000.00, 6.00,
         1000.00, 27.00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        figure_after("2026-06-05", 1000.0, 1000.0, c.ytd_futa_subject, c.ytd_futa_wages,
                     c.ytd_suta_subject, c.ytd_suta_wages);
        EXPECT_NEAR(st.futa_w, c.futa_w, 1e-9);
        EXPECT_NEAR(st.futa, c.futa, 1e-9);
        EXPECT_NEAR(st.suta_w, c.suta_w, 1e-9);
        EXPECT_NEAR(st.suta, c.suta, 1e-9);
    }
}

TEST_F(LineUnemployment, A501c3OrganizationPaysNoFutaFromItsFirstYear) {
    set("org_501c3 = 1, org_501c3_year = 2025");
    figure("2024-12-31", 1000.0, 1000.0);
    EXPECT_EQ(st.futa_subj, 1000.0);
    EXPECT_EQ(st.futa, 6.0);
    figure("2025-01-03", 1000.0, 1000.0);
    EXPECT_EQ(st.futa_subj, 0.0);
    EXPECT_EQ(st.futa_w, 0.0);
    EXPECT_EQ(st.futa, 0.0);
    EXPECT_EQ(st.suta_w, 1000.0);
    EXPECT_EQ(st.suta, 27.0);
    auto out = en::assemble_line(args(), st);
    EXPECT_EQ(out.line.futa_subject, 0.0);
    EXPECT_EQ(out.line.futa, 0.0);

    set("org_501c3_year = NULL"); // no year saved: every year
    figure("2024-12-31", 1000.0, 1000.0);
    EXPECT_EQ(st.futa, 0.0);
}

TEST_F(LineUnemployment, TheWageBaseMode) {
    struct Case {
        const char* mode;
        double suta_w;
    };
    // 8,800 so far and 1,000 now: 200 under the qualified base, 700 under the delinquent one
    const Case cases[] = {{"'delinquent'", 700.0},
                          {"'qualified'", 200.0},
                          {"''", 200.0},
                          {"NULL", 200.0},
                          {"'Delinquent'", 200.0}};
    for (const auto& c : cases) {
        set(std::string("suta_wage_base_mode = ") + c.mode);
        figure("2026-06-05", 1000.0, 1000.0, 8800.0, 8800.0);
        EXPECT_EQ(st.suta_w, c.suta_w) << c.mode;
    }
}

TEST_F(LineUnemployment, TheUiaRateOfTheYear) {
    set("suta_rate = 0.031");
    figure("2025-03-07", 0.0, 1000.0);
    EXPECT_EQ(st.suta, 31.0); // nothing saved by year: the company's rate
    conn_.execute("INSERT INTO suta_rates (company_id, year, rate) VALUES (1, 2024, 0.045)");
    figure("2025-03-07", 0.0, 1000.0);
    EXPECT_EQ(st.suta, 45.0); // the latest year on or before 2025
    figure("2023-03-07", 0.0, 1000.0);
    EXPECT_EQ(st.suta, 31.0);
    set("suta_rate = NULL");
    figure("2023-03-07", 0.0, 1000.0);
    EXPECT_EQ(st.suta, 27.0);
}

TEST_F(LineUnemployment, FamilyWagesFreeOfBothTaxes) {
    figure("2026-06-05", 0.0, 0.0);
    EXPECT_EQ(st.futa_w, 0.0);
    EXPECT_EQ(st.futa, 0.0);
    EXPECT_EQ(st.suta_w, 0.0);
    EXPECT_EQ(st.suta, 0.0);
}

} // namespace

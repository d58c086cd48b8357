// Social security and Medicare on the line: the wage base, the year-end catch-up of a cent a
// paycheck and its shortfall warning, Additional Medicare wages, and the employer's own share.
#include <gtest/gtest.h>

#include <string>

#include "engine/line/detail.hpp"
#include "engine/line/fica.hpp"
#include "fixture.hpp"
#include "taxes_fixture.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

const double MAX_TAX = 11439.00; // 6.2% of the 2026 wage base of 184,500.00

std::string shortfall(const char* short_by, const char* withheld) {
    return std::string("Social security: the tax withheld this year (including pay before "
                       "Tallyworth) is $") +
           short_by +
           " short of 6.2% of the year's social security wages. Only this check's own tax ($" +
           withheld +
           ") was withheld; check the earlier-pay figures (Employees > the employee's page > "
           "Enter pay from before Tallyworth).";
}

TEST(LineFica, PaychecksSoFar) {
    struct Case {
        const char* pay_date;
        int periods;
        double earlier;
        int checks;
    };
    const Case cases[] = {
        {"2026-01-07", 52, 0, 1},   // 52 x 7 / 365 = 0.997, rounded up
        {"2026-01-01", 12, 0, 1},   // never below one
        {"2026-07-02", 26, 3, 14},  // pay before the program: the elapsed periods, 13.03 up
        {"2026-07-02", 26, 20, 21}, // more checks than periods elapsed
        {"2026-10-09", 26, 20, 21}, // 26 x 282 / 365 = 20.09
        {"2028-12-31", 52, 0, 52},  // leap year: 366 of 366 days
        {"2026-12-31", 26, 0, 26},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::checks_so_far(c.pay_date, c.periods, c.earlier), c.checks) << c.pay_date;
}

TEST(LineFica, SocialSecurityAtTheWageBase) {
    struct Case {
        const char* what;
        double subject, ytd_wages, ytd_tax, wages, tax;
        const char* short_by; // "" for no warning
        const char* withheld;
    };
    // 21st biweekly check of the year: an allowance of 21 cents
    const Case cases[] = {
        {"below the base", 1000.0, 0.0, 0.0, 1000.0, 62.0, "", ""},
        {"already over the base", 1000.0, 184500.0, MAX_TAX, 0.0, 0.0, "", ""},
        {"three cents short", 1000.0, 183500.0, MAX_TAX - 62.0 - 0.03, 1000.0, 62.03, "", ""},
        {"fifty dollars short", 1000.0, 183500.0, MAX_TAX - 62.0 - 50.0, 1000.0, 62.21, "49.79",
         "62.21"},
        {"two cents over", 1000.0, 183500.0, MAX_TAX - 62.0 + 0.02, 1000.0, 61.98, "", ""},
        {"tax already above the maximum", 1000.0, 183500.0, MAX_TAX + 5.0, 1000.0, 0.0, "", ""},
        {"wages 0.004 under the base", 100.0, 184499.996, MAX_TAX, 0.0, 0.0, "", ""},
        {"part of the check reaches the base", 1000.0, 184000.0, MAX_TAX - 31.0, 500.0, 31.0, "",
         ""},
    };
    const auto& tt = shipped_2026_table();
    for (const auto& c : cases) {
        auto s = en::social_security_on_line(c.subject, c.ytd_wages, c.ytd_tax, "2026-10-09", 26,
                                             20, tt);
        EXPECT_EQ(s.wages, c.wages) << c.what;
        EXPECT_EQ(s.tax, c.tax) << c.what;
        if (*c.short_by)
            EXPECT_EQ(s.warning, shortfall(c.short_by, c.withheld)) << c.what;
        else
            EXPECT_FALSE(s.warning) << c.what;
    }
}

TEST(LineFica, AdditionalMedicareWagesAboveTheThreshold) {
    const auto& tt = shipped_2026_table();
    struct Case {
        double ytd, check, addl_w;
    };
    const Case cases[] = {
        {195000.0, 10000.0, 5000.0}, {210000.0, 10000.0, 10000.0}, {100000.0, 10000.0, 0.0}};
    for (const auto& c : cases) {
        auto m = tw::taxcalc::medicare(c.check, c.ytd, tt);
        EXPECT_EQ(en::additional_medicare_wages(c.check, c.ytd, m.additional, tt), c.addl_w);
    }
    // a table without Additional Medicare: no such wages whatever the pay
    auto none = shipped_2026_with(R"({"fica": {"addl_medicare_rate": 0}})");
    auto m = tw::taxcalc::medicare(10000.0, 210000.0, none);
    EXPECT_EQ(m.additional, 0.0);
    EXPECT_EQ(en::additional_medicare_wages(10000.0, 210000.0, m.additional, none), 0.0);
}

// A round after its set-up (biweekly, paid 2026-03-06) with this check's FICA wages and the
// year to date, through the social security and Medicare step and the record.
struct FicaRound {
    LineInputs in;
    en::LineState st;
    FicaRound(double fica_subj, const char* ytd) {
        en::ROUND_STEPS[0].run(in.args(), en::RoundArgs{}, st);
        st.fica_subj = fica_subj;
        st.ytd = json::parse(ytd);
        en::social_security_medicare(in.args(), en::RoundArgs{}, st);
    }
    en::LineResult record() { return en::assemble_line(in.args(), st); }
};

TEST(LineFica, EmployerShareIsOwedWhenTheEmployeeYearToDateIsWronglyAtTheMaximum) {
    // earlier pay typed with the year's whole tax already withheld: the employee owes nothing
    // more, the employer still owes 6.2% of this check's wages up to the base
    FicaRound r(1000.0, R"({"ss_wages": 184000.0, "ss": 11439.0, "med_wages": 184000.0,
                            "n": 4})");
    EXPECT_EQ(r.st.ss_w, 500.0);
    EXPECT_EQ(r.st.ss, 0.0);
    EXPECT_TRUE(r.st.warnings.empty());
    auto out = r.record();
    EXPECT_EQ(out.line.ss_wages, 500.0);
    EXPECT_EQ(out.line.ss, 0.0);
    EXPECT_EQ(out.line.er_ss, 31.0);
    EXPECT_EQ(out.line.med_wages, 1000.0);
    EXPECT_EQ(out.line.medicare, 14.5);
    EXPECT_EQ(out.line.er_medicare, 14.5);
}

TEST(LineFica, EmployerShareLeavesOutTheEmployeeCentAllowance) {
    // five checks of the year so far, the year 3 cents short: the employee catches up, the
    // employer pays on the wages alone
    FicaRound r(1000.0, R"({"ss_wages": 183500.0, "ss": 11376.97, "med_wages": 183500.0,
                            "n": 4})");
    EXPECT_EQ(r.st.ss, 62.03);
    auto out = r.record();
    EXPECT_EQ(out.line.ss, 62.03);
    EXPECT_EQ(out.line.er_ss, 62.0);
}

TEST(LineFica, TheStepFillsTheLineAndWarnsOfAShortfall) {
    // 2026-03-06 biweekly: 26 x 65 / 365 = 4.6, so 5 checks; $50 short: 62.00 + 0.05 withheld
    FicaRound r(1000.0, R"({"ss_wages": 183500.0, "ss": 11327.0, "med_wages": 195000.0,
                            "n": 2})");
    EXPECT_EQ(r.st.ss, 62.05);
    EXPECT_EQ(r.st.warnings, std::vector<std::string>{shortfall("49.95", "62.05")});
    EXPECT_EQ(r.st.med, 14.5);
    EXPECT_EQ(r.st.addl, 0.0);
    EXPECT_EQ(r.st.addl_w, 0.0);
    FicaRound high(10000.0, R"({"ss_wages": 184500.0, "ss": 11439.0, "med_wages": 195000.0})");
    EXPECT_EQ(high.st.ss_w, 0.0);
    EXPECT_EQ(high.st.ss, 0.0);
    EXPECT_EQ(high.st.addl, 45.0);
    EXPECT_EQ(high.st.addl_w, 5000.0);
    auto out = high.record();
    EXPECT_EQ(out.line.addl_medicare, 45.0);
    EXPECT_EQ(out.line.addl_med_wages, 5000.0);
    EXPECT_EQ(out.line.er_ss, 0.0);
}

TEST(LineFica, AYearToDateFigureThatIsNoNumberIsRefused) {
    EXPECT_THROW(FicaRound(1000.0, R"({"ss_wages": "nan"})"), std::invalid_argument);
    EXPECT_THROW(FicaRound(1000.0, R"({"med_wages": "inf"})"), std::invalid_argument);
}

} // namespace

namespace {

class LineFicaYtd : public tw::testing::TaxLineDb {};

TEST_F(LineFicaYtd, EmployerShareOwedThroughTheRealYearToDate) {
    // pay before this check typed with the year's whole tax already withheld, 500 under the base
    paid("2026-01-09", "gross=184000, fit_wages=184000, ss_wages=184000, ss=11439, "
                       "med_wages=184000, futa_subject=7000, futa_wages=7000, "
                       "suta_subject=9000, suta_wages=9000");
    draft("2026-06-05");
    st.gp.gross = st.gross = 1000.0;
    for (std::size_t i = 10; i <= 16; ++i) // pre-tax deductions through unemployment taxes
        en::ROUND_STEPS[i].run(args(), en::RoundArgs{}, st);
    auto out = en::assemble_line(args(), st);
    EXPECT_EQ(out.line.med_wages, 1000.0);
    EXPECT_EQ(out.line.ss_wages, 500.0);
    EXPECT_EQ(out.line.ss, 0.0);
    EXPECT_EQ(out.line.er_ss, 31.0);
    EXPECT_EQ(out.line.medicare, 14.5);
    EXPECT_EQ(out.line.er_medicare, 14.5);
    EXPECT_EQ(out.line.futa_wages, 0.0);
    EXPECT_EQ(out.line.suta_wages, 0.0);
    EXPECT_EQ(out.detail["warnings"], json::array());
}

} // namespace

// The company's totals before the program: an amount larger than the figures keep is refused
// beside the other boxes' sentences, and nothing of the form is saved.
#include "support/real_app.hpp"

#include <chrono>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "web/templates.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

TEST(PriorCompanyTotals, AnAmountOverTheLargestIsListedWithTheOtherRefusalsAndNothingIsSaved) {
    RealApp real;
    real.insert("INSERT INTO companies (name) VALUES ('Acme')");
    Browser b = real.with_token(real.as("owner", "owner"), "token-for-the-company-totals");
    const int y = static_cast<int>(std::chrono::year_month_day{dates::local_today()}.year());
    // Last year's third quarter, such as 2025_3 when the year is 2026, is over on whatever day the
    // test runs.
    const std::string q = fmt::format("{}_3", y - 1);
    // Decoded, the liability is $1,000,000,000.00, one cent over the limit and typed with its
    // dollar sign and commas. The FUTA deposit of 12 is the one amount no sentence below refuses.
    const Reply page =
        b.post("/employees/prior-company",
               fmt::format("mi_paid_shown=1&mi_paid_{}_2=1000000000&liability_qtr_{}="
                           "%241%2C000%2C000%2C000.00&deposits_qtr_{}=-1&futa_deposits_{}=12",
                           y, q, q, q));
    // A refused form is answered with the page itself; the accepted one further down redirects
    // with 302.
    EXPECT_EQ(page.status, 200);
    const std::vector<std::string> sentences = {
        fmt::format("Michigan withholding paid before Tallyworth, {}-02 must be at most "
                    "$999,999,999.99.",
                    y),
        fmt::format("Form 941 total tax {} Q3 must be at most $999,999,999.99.", y - 1),
        fmt::format("941 deposits {} Q3 must be 0 or more, without a minus sign.", y - 1),
    };
    // Each search starts where the last sentence was found, so the sentences must also stand in
    // this order. A missing one leaves the position alone, and the rest are still looked for.
    std::size_t at = 0;
    for (const auto& s : sentences) {
        const auto found = page.body.find(web::escape_html(s), at);
        EXPECT_NE(found, std::string::npos) << s;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM prior_quarters"), 0);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM prior_mi_paid"), 0);

    // The largest amount itself is kept.
    const Reply ok =
        b.post("/employees/prior-company", fmt::format("liability_qtr_{}=999999999.99", q));
    EXPECT_EQ(ok.status, 302);
    // One row proves this save only because the count above was zero.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM prior_quarters"), 1);
}

} // namespace

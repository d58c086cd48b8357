// The register of each payroll of the worked quarter: what each one owes, to the cent.
#include <gtest/gtest.h>

#include "output/register.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

class QuarterRegister : public testing::WorkedQuarter {
protected:
    const Section& section(const Report& r, const std::string& heading) {
        for (const auto& s : r.sections)
            if (s.heading == heading)
                return s;
        throw std::out_of_range(heading);
    }
    double owed(const Report& r, std::size_t row) {
        return std::get<double>(section(r, "Tax liability from this payroll").rows.at(row).at(1));
    }
};

TEST_F(QuarterRegister, EachPayrollsLiability) {
    const auto company = *conn_.query_one("SELECT * FROM companies WHERE id = ?", {cid});
    struct Want {
        std::size_t run; // 1-based
        double federal, michigan, futa;
    };
    // Runs 1 to 5: 1,378.00 withheld + 2 x (699.22 + 163.53) = 3,103.50; Michigan 71.27 + 76.99 +
    // 245.52 + 33.87 = 427.65. The bonus: 55,000 + 2 x (9,579 + 3,625) + 720 = 82,128.00. From
    // 03-20 Park pays no social security: 3,103.50 - 2 x 372 + 54 = 2,413.50. FUTA: 0.6% of the
    // wages still under 7,000, line by line.
    for (const Want& w : {Want{1, 3103.50, 427.65, 67.67}, Want{2, 3103.50, 427.65, 37.67},
                          Want{3, 3103.50, 427.65, 31.67}, Want{4, 3103.50, 427.65, 13.48},
                          Want{5, 3103.50, 427.65, 6.12}, Want{6, 82128.00, 10625.00, 0},
                          Want{7, 2413.50, 427.65, 6.12}, Want{8, 2413.50, 427.65, 5.28}}) {
        const Report r = payroll_register(conn_, company, runs[w.run - 1]);
        EXPECT_DOUBLE_EQ(owed(r, 0), w.federal) << "run " << w.run;
        EXPECT_DOUBLE_EQ(owed(r, 1), w.michigan) << "run " << w.run;
        EXPECT_DOUBLE_EQ(owed(r, 3), w.futa) << "run " << w.run;
    }
    const Report first = payroll_register(conn_, company, runs[0]);
    const Section& pay = section(first, "Employee pay");
    ASSERT_EQ(pay.rows.size(), 4u);
    EXPECT_EQ(std::get<std::string>(pay.rows[0][0]), "Novak, Ann");
    // Net 1,531.58 + 1,820.91 + 4,288.79 + 568.02; the deposits and checks hold none here.
    EXPECT_DOUBLE_EQ(std::get<double>(pay.totals->at(13)), 8209.30);
    EXPECT_TRUE(first.notes.empty());
    EXPECT_EQ(first.company.name, "Lakeshore Bakery");
}

} // namespace
} // namespace tw::reports

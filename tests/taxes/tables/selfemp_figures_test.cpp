// The owners' estimated-tax figures read from a table as the store loads it for a date: the
// program's own self-employment and estimated-tax figures filled into a stored document that
// lacks them, and a stored document's own value kept over the program's.
#include <gtest/gtest.h>

#include "store_db.hpp"
#include "taxes/formulas/selfemp.hpp"
#include "taxes/tables/store.hpp"

using namespace tw;
using json = nlohmann::ordered_json;

namespace {

class SelfEmpFigures : public tw::testing::TaxTableDb {};

TEST_F(SelfEmpFigures, ALoadedTableCarriesTheProgramsFigures) {
    json t = doc("2026.1");
    ASSERT_FALSE(t.contains("self_employment")); // the shipped file leaves them to the program
    taxtables::apply_table(conn_, t, "file", "");
    auto rec = taxtables::table_for_date(conn_, "2026-12-31");
    auto f = selfemp::read_figures(rec.data);
    auto se = selfemp::se_tax(50000, 0, 0, "single", f.self_employment);
    EXPECT_DOUBLE_EQ(se.se_tax, 7064.78);
    EXPECT_DOUBLE_EQ(se.half_se, 3532.39);
    EXPECT_DOUBLE_EQ(
        selfemp::qbi_deduction(100000, 239250, "single", f.estimated_tax, false, 10000).amount,
        12500.00);
    EXPECT_DOUBLE_EQ(selfemp::brackets_tax(50000, f.estimated_tax.schedule("single")), 5752.00);
    auto due = selfemp::due_dates(2026, "", f.estimated_tax.due_dates);
    ASSERT_EQ(due.size(), 4u);
    EXPECT_EQ(dates::iso(due[3]), "2027-01-15");
}

TEST_F(SelfEmpFigures, AStoredDocumentsOwnValueWins) {
    json t = doc("2026.1");
    t["self_employment"] = {{"se_factor", 0.9}};
    taxtables::apply_table(conn_, t, "file", "");
    auto f = selfemp::read_figures(taxtables::table_for_date(conn_, "2026-06-30").data);
    // 50,000 x 0.9 = 45,000; 12.4% and 2.9% of it, the rates filled from the program's figures.
    auto se = selfemp::se_tax(50000, 0, 0, "single", f.self_employment);
    EXPECT_DOUBLE_EQ(se.net_earnings, 45000.00);
    EXPECT_DOUBLE_EQ(se.se_tax, 6885.00);
}

} // namespace

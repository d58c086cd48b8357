// Returns read the tax table each paycheck was figured with: a table edited after the checks
// were paid (a new version) leaves the quarter's and the year's figures as they were filed,
// while a check figured on the new version reads it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "output/reports/940.hpp"
#include "output/reports/941.hpp"
#include "output/reports/uia.hpp"
#include "output/reports/w2.hpp"
#include "taxes/tables/local_versions.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

using testing::row_of;

double figure(const Section& s, const std::string& label) {
    const CellRow* r = row_of(s, label);
    if (!r) {
        ADD_FAILURE() << "no row " << label;
        return -1;
    }
    return std::get<double>((*r)[1]);
}

class PaidTables : public testing::WorkedQuarter {
protected:
    std::int64_t table_id = 0;
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.execute("UPDATE pay_lines SET suta_subject = gross - ded_125");
        const auto t = taxtables::table_for_date(conn_, "2026-06-30");
        table_id = t.id;
        // Every check of the worked quarter was figured with the 2026 table as shipped.
        conn_.execute("UPDATE pay_lines SET tax_table_id = ?, tax_table_version = ?",
                      {t.id, t.version});
    }
    db::Row company() { return *db::get_company(conn_, cid); }
    // The 2026 table saved again by hand with one figure changed; answers the new version's id.
    std::int64_t edit(const std::string& section, const std::string& key, double value) {
        auto doc = (*taxtables::get_table(conn_, table_id))["data"];
        doc[section][key] = value;
        return taxtables::manual_edit(conn_, table_id, doc);
    }
};

// Worked by hand on the 2026 table (UIA base 9,000, FUTA credit reduction 0, social security
// 6.2 %): UIA Q1 33,120.00 taxable x 2.7 % = 894.24; Form 940 line 12 = 28,000.00 x 0.6 % =
// 168.00; Form 941 Q1 line 5a 214,366.20 x 12.4 % = 26,581.41. Read from the newest table they
// would be 20,000.00 x 2.7 % = 540.00, 168.00 + 28,000.00 x 0.3 % = 252.00 and 214,366.20 x
// 12.6 % = 27,010.14.
TEST_F(PaidTables, AReturnOfPaidChecksKeepsTheTableTheyWereFiguredWith) {
    struct Case {
        const char* what;
        const char* section;
        const char* key;
        double value;
        std::function<double()> read;
        double filed;
    };
    const Case cases[] = {
        {"UIA Q1 contributions", "suta", "wage_base_qualified", 5000,
         [this] {
             const Report r = uia_1028(conn_, company(), 2026, 1, false);
             for (const auto& s : r.sections)
                 if (s.heading == "Summary")
                     return figure(s, "Contributions due");
             ADD_FAILURE() << "no summary";
             return -1.0;
         },
         894.24},
        {"Form 940 line 12", "futa", "credit_reduction_rate", 0.003,
         [this] { return figure(form_940(conn_, company(), 2026).sections[0], "Line 12"); },
         168.00},
        {"Form 941 Q1 line 5a", "fica", "ss_rate", 0.063,
         [this] {
             return figure(form_941(conn_, company(), 2026, 1).sections[0], "Line 5a (col 2)");
         },
         26581.41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.read(), c.filed, 0.001) << "before the edit";
        const std::int64_t edited = edit(c.section, c.key, c.value);
        ASSERT_NE(edited, table_id);
        EXPECT_NEAR(c.read(), c.filed, 0.001) << "after the edit";
        // The next case edits the shipped table afresh.
        conn_.execute("UPDATE tax_tables SET status='superseded' WHERE id=?", {edited});
        conn_.execute("UPDATE tax_tables SET status='active' WHERE id=?", {table_id});
    }
}

// Run 8 (paid 04-03, the second quarter's only checks) figured on an edited table: Q2's line 5a
// names the rate its checks were paid on, while Q1 still names the shipped one.
TEST_F(PaidTables, AQuarterOfChecksFiguredOnANewVersionReadsIt) {
    const std::int64_t edited = edit("fica", "ss_rate", 0.063);
    conn_.execute("UPDATE pay_lines SET tax_table_id = ? WHERE run_id = ?", {edited, runs[7]});
    struct Case {
        int quarter;
        const char* note;
    };
    for (const Case c : {Case{1, "x 0.124"}, Case{2, "x 0.126"}}) {
        const Report r = form_941(conn_, company(), 2026, c.quarter);
        const CellRow* row = row_of(r.sections[0], "Line 5a Taxable");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::get<std::string>((*row)[2]), c.note) << "Q" << c.quarter;
    }
}

} // namespace
} // namespace tw::reports

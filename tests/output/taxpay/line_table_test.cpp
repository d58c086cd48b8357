// The deposit amounts a year's pay is judged by are those of the tax table it was figured with: a
// version saved since (the editor's "Saved as new version") doesn't change them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "output/reports/deposits.hpp"
#include "output/taxpay/taxpay.hpp"
#include "taxes/tables/local_versions.hpp"
#include "taxes/tables/store.hpp"
#include "taxpay_fixture.hpp"

namespace tw::taxpay {
namespace {

using dates::parse_date;

class TableAmounts : public testing::TaxCompany {
protected:
    // A payroll of 03/13/2026 whose one line withholds 60,000.00 of income tax, figured with the
    // table `table` (none: a line that names no table).
    void big_payroll(std::int64_t table) {
        const std::int64_t run = pay("2026-03-13", 60000.00);
        if (table)
            conn_.execute("UPDATE pay_lines SET tax_table_id = ? WHERE run_id = ?", {table, run});
        conn_.commit();
    }
    // What each reader of the next-day amount makes of that payday.
    struct Read {
        double next_day = 0;
        std::string march_key, marker;
    };
    Read read() {
        Read out;
        out.next_day = Schedule(conn_, company()).thresholds(2026).next_day;
        for (const auto& o : obligations(conn_, company(), 2026, parse_date("2026-04-10")))
            if (o.kind == "941" && o.period_start == "2026-03-01")
                out.march_key = o.period_key;
        const auto r = reports::deposit_schedule(conn_, company(), 2026, parse_date("2026-04-10"));
        for (const auto& s : r.sections)
            if (s.heading.rfind("Federal (Form 941)", 0) == 0)
                for (const auto& row : s.rows)
                    if (std::get<std::string>(row[0]).rfind("March 2026", 0) == 0)
                        out.marker += std::get<std::string>(row[3]);
        return out;
    }
};

// The 2026 table says 100,000; a version saved after the payroll says 50,000. The 60,000.00 payday
// stays under the amount of the table it was figured with: March is one monthly deposit, and
// the report marks no next-day rule. A line that names no table is read by the year's table, and
// a later payday whose lines name none leaves the year judged by the table of the latest that
// does.
TEST_F(TableAmounts, TheNextDayAmountIsThatOfTheTableThePayWasFiguredWith) {
    const std::int64_t figured = taxtables::table_for_date(conn_, "2026-12-31").id;
    struct Case {
        const char* what;
        bool stamped;
        bool later_unstamped;
        Read want;
    };
    for (const Case& c :
         {Case{"figured with the table before the edit", true, false, {100000, "2026-03", ""}},
          Case{"a later payday naming no table", true, true, {100000, "2026-03", ""}},
          Case{"a line naming no table", false, false, {50000, "2026-03-nd", "NEXT-DAY RULE"}}}) {
        SCOPED_TRACE(c.what);
        conn_.execute("DELETE FROM payroll_runs");
        conn_.commit();
        big_payroll(c.stamped ? figured : 0);
        if (c.later_unstamped) {
            pay("2026-03-27", 10.00);
            conn_.commit();
        }
        if (taxtables::table_for_date(conn_, "2026-12-31").id == figured) {
            taxtables::json edited = taxtables::get_table(conn_, figured)->at("data");
            edited["deposits"]["next_day_threshold"] = 50000;
            taxtables::manual_edit(conn_, figured, edited, "1 value(s) changed");
        }
        ASSERT_NE(taxtables::table_for_date(conn_, "2026-12-31").id, figured);
        const Read got = read();
        EXPECT_DOUBLE_EQ(got.next_day, c.want.next_day);
        EXPECT_EQ(got.march_key, c.want.march_key);
        EXPECT_EQ(got.marker, c.want.marker);
    }
}

} // namespace
} // namespace tw::taxpay

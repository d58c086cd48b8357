// Every write of the tax tables (an edit saved, a table installed, one rolled back) asks the
// one question when a return marked filed would read otherwise, writes nothing unless ticked,
// and says what it changed when it was; a write that changes no form asks nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/clock.hpp"
#include "output/made_forms_tables.hpp"
#include "output/reports/filings.hpp"
#include "output/reports/uia.hpp"
#include "taxes/tables/local_versions.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::madeforms {
namespace {

class TableWrites : public testing::WorkedQuarter {
protected:
    std::int64_t shipped = 0;
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.execute("UPDATE pay_lines SET suta_subject = gross - ded_125");
        conn_.commit();
        shipped = taxtables::table_for_date(conn_, "2026-06-30").id;
        taxtables::set_write_guard(table_write_guard());
        filings::mark_filed(conn_, cid, "uia", "2026-Q1", "2026-04-20");
    }
    void TearDown() override {
        taxtables::set_write_guard({});
        WorkedQuarter::TearDown();
    }
    double contributions() {
        const reports::Report r =
            reports::uia_1028(conn_, *db::get_company(conn_, cid), 2026, 1, false);
        for (const auto& s : r.sections)
            if (s.heading == "Summary")
                if (const reports::CellRow* row = testing::row_of(s, "Contributions due"))
                    return std::get<double>((*row)[1]);
        ADD_FAILURE() << "no contributions";
        return -1;
    }
    std::int64_t tables() {
        return conn_.query_one("SELECT COUNT(*) AS n FROM tax_tables")->integer("n");
    }
    // The shipped 2026 table with the UIA base set to `base`.
    taxtables::json with_base(double base) {
        auto doc = (*taxtables::get_table(conn_, shipped))["data"];
        doc["suta"]["wage_base_qualified"] = base;
        return doc;
    }
};

// The worked quarter's checks name no table of their own (as the old program's checks and lines
// stored before lines kept theirs), so its filed UIA report reads the year's table: Q1's
// 33,120.00 taxable x 2.7 % = 894.24 at the 9,000 base; 20,000.00 x 2.7 % = 540.00 at 5,000.
TEST_F(TableWrites, EveryWriterOfTheTablesAsksBeforeAFiledReturnReadsOtherwise) {
    clock::testing::Scope day{"2026-05-04T12:00:00", true};
    std::int64_t edited = 0;
    struct Case {
        const char* what;
        std::function<void(const taxtables::Asked&)> write;
        const char* refused;
        double after;
    };
    const Case cases[] = {
        {"an edit saved",
         [&](const taxtables::Asked& a) {
             auto doc = with_base(5000);
             edited = taxtables::manual_edit(conn_, shipped, doc, "manual edit", a);
         },
         "Not saved: ", 540.00},
        {"a rollback", [&](const taxtables::Asked& a) { taxtables::rollback(conn_, edited, a); },
         "Not rolled back: ", 894.24},
        {"a table installed",
         [&](const taxtables::Asked& a) {
             auto doc = with_base(5000);
             doc["version"] = "2026.9";
             taxtables::apply_table(conn_, doc, "file", "", a);
         },
         "Not installed: ", 540.00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double before = contributions();
        const std::int64_t stored = tables();
        try {
            c.write({});
            ADD_FAILURE() << "not asked";
        } catch (const taxtables::FormsWouldChange& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.refused, 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find("UIA"), std::string::npos) << e.what();
            EXPECT_FALSE(e.tick.empty());
        }
        EXPECT_EQ(tables(), stored) << "nothing written";
        EXPECT_NEAR(contributions(), before, 0.001);

        std::string done;
        c.write({true, &done});
        EXPECT_NEAR(contributions(), c.after, 0.001);
        EXPECT_EQ(done.rfind("This changed ", 0), 0u) << done;
    }
}

// Checks figured on the table they name keep it: an edit afterwards changes no filed return and
// asks nothing.
TEST_F(TableWrites, AnEditThatChangesNoFiledReturnAsksNothing) {
    clock::testing::Scope day{"2026-05-04T12:00:00", true};
    conn_.execute("UPDATE pay_lines SET tax_table_id = ?", {shipped});
    conn_.commit();
    auto doc = with_base(5000);
    std::string done;
    EXPECT_NO_THROW(taxtables::manual_edit(conn_, shipped, doc, "manual edit", {false, &done}));
    EXPECT_EQ(done, "");
    EXPECT_NEAR(contributions(), 894.24, 0.001);
}

} // namespace
} // namespace tw::madeforms

// The tax-table store on an encrypted database: choosing the table for a pay date around
// effective dates, install/supersede/rollback statuses and their history, the shipped tables
// installed once by the database set-up, and shipped files that are broken or older.
#include "taxes/tables/store.hpp"

#include <gmock/gmock.h>

#include <filesystem>

#include "core/errors.hpp"
#include "core/stored_json.hpp"
#include "store_db.hpp"

using namespace tw;
using ::testing::HasSubstr;
using json = nlohmann::ordered_json;

namespace {

class Store : public tw::testing::TaxTableDb {
protected:
    std::int64_t install(const std::string& version, const std::string& date,
                         const std::string& origin = "file", const std::string& note = "") {
        json t = doc(version, date);
        return taxtables::apply_table(conn_, t, origin, note);
    }
    std::string last_detail() { return taxtables::history(conn_, 1).at(0).text("detail"); }
    std::int64_t count(const std::string& sql) { return conn_.query_one(sql)->integer("n"); }
};

// A stored document that lacks a figure payroll needs is refused when it is loaded for a pay
// date, naming the figure, before any paycheck is figured with it.
TEST_F(Store, LoadingAStoredTableWithoutAFigureNamesIt) {
    json t = doc("2026.1");
    t["fica"].erase("medicare_rate");
    conn_.execute("INSERT INTO tax_tables (year, version, effective_date, data) "
                  "VALUES (2026, '2026.1', '2026-01-01', ?)",
                  {stored_json::dumps(t)});
    conn_.commit();
    try {
        taxtables::table_for_date(conn_, "2026-03-01");
        ADD_FAILURE() << "a table without fica.medicare_rate was loaded";
    } catch (const taxtables::TaxTableError& e) {
        EXPECT_STREQ(e.what(), "The tax table is missing fica.medicare_rate.");
    }
}

TEST_F(Store, TableForDateAroundEffectiveDatesAndRollbackDownToTheLastTable) {
    EXPECT_THROW(taxtables::table_for_date(conn_, "2026-03-01"), taxtables::NoTaxTable);
    auto y25 = install("2025.1", "2025-01-01");
    auto jan = install("2026.1", "2026-01-01");
    auto jul = install("2026.2", "2026-07-01");
    struct Case {
        const char* pay_date;
        std::int64_t id;
        bool exact_year;
    } cases[] = {
        {"2024-12-31", y25, false}, // before every table: the earliest
        {"2025-06-30", y25, true},  {"2025-12-31", y25, true},
        {"2026-01-01", jan, true}, // the effective date itself
        {"2026-06-30", jan, true},  {"2026-07-01", jul, true},
        {"2027-01-15", jul, false}, // a year without a table: last year's latest
    };
    for (const auto& c : cases) {
        auto rec = taxtables::table_for_date(conn_, c.pay_date);
        EXPECT_EQ(rec.id, c.id) << c.pay_date;
        EXPECT_EQ(rec.exact_year, c.exact_year) << c.pay_date;
    }
    auto rec = taxtables::table_for_date(conn_, "2026-08-01");
    EXPECT_EQ(rec.version, "2026.2");
    EXPECT_EQ(rec.year, 2026);
    EXPECT_EQ(rec.effective_date, "2026-07-01");
    // The document comes filled for payroll, and the copy is the caller's own.
    EXPECT_EQ(rec.data["retirement_limits"]["elective_deferral"], 24500);
    rec.data["fica"]["ss_rate"] = 0.5;
    EXPECT_EQ(taxtables::table_for_date(conn_, "2026-08-01").data["fica"]["ss_rate"], 0.062);
    // ... and with the figures the formulas compute with read from it once
    EXPECT_EQ(rec.figures.fica.ss_rate, 0.062);
    EXPECT_EQ(rec.figures.federal.child_credit, 2200.0);
    ASSERT_TRUE(rec.figures.city("Detroit"));
    EXPECT_EQ(rec.figures.city("Detroit")->resident, 0.024);

    // Rolling back walks down until one table is left, which stays.
    EXPECT_EQ(taxtables::rollback(conn_, jul), std::nullopt);
    EXPECT_EQ(last_detail(), "no prior version; table removed from use");
    EXPECT_EQ(taxtables::table_for_date(conn_, "2026-08-01").id, jan);
    EXPECT_EQ(taxtables::rollback(conn_, jan), std::nullopt);
    EXPECT_EQ(taxtables::table_for_date(conn_, "2026-08-01").id, y25);
    EXPECT_EQ(taxtables::table_for_date(conn_, "2024-01-01").id, y25);
    try {
        taxtables::rollback(conn_, y25);
        ADD_FAILURE() << "the last table was rolled back";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "This is the only installed tax table; it cannot be rolled back.");
    }
    EXPECT_EQ(status(y25), "active");
}

// The parsed table is kept from one pay date to the next, but never past a change: a stored
// document rewritten in place (as the clean-up at an upgrade does), a newer version installed for
// the date and a rollback each give their own figures on the very next read, and what one caller
// changes in its copy never reaches the next.
TEST_F(Store, AStoredTableThatChangesGivesItsNewFiguresAtOnce) {
    const auto first = install("2026.1", "2026-01-01");
    auto rec = taxtables::table_for_date(conn_, "2026-03-01");
    EXPECT_DOUBLE_EQ(rec.figures.michigan.rate, 0.0425);
    rec.data["michigan"]["rate"] = 0.3;
    rec.figures.michigan.rate = 0.3;
    EXPECT_DOUBLE_EQ(taxtables::table_for_date(conn_, "2026-03-01").figures.michigan.rate, 0.0425);
    EXPECT_EQ(taxtables::table_for_date(conn_, "2026-03-01").data["michigan"]["rate"], 0.0425);

    json edited = stored_json::loads(
        conn_.query_one("SELECT data FROM tax_tables WHERE id=?", {first})->text("data"));
    edited["michigan"]["rate"] = 0.039;
    edited["fica"]["ss_wage_base"] = 190000;
    conn_.execute("UPDATE tax_tables SET data=? WHERE id=?", {stored_json::dumps(edited), first});
    conn_.commit();
    rec = taxtables::table_for_date(conn_, "2026-03-01");
    EXPECT_EQ(rec.id, first);
    EXPECT_DOUBLE_EQ(rec.figures.michigan.rate, 0.039);
    EXPECT_DOUBLE_EQ(rec.figures.fica.ss_wage_base, 190000);
    EXPECT_EQ(rec.data["michigan"]["rate"], 0.039);
    const auto shared = taxtables::shared_table_for_date(conn_, "2026-03-01");
    EXPECT_DOUBLE_EQ(shared.parsed->figures.michigan.rate, 0.039);
    EXPECT_EQ(shared.parsed->data["fica"]["ss_wage_base"], 190000);

    json newer = doc("2026.2", "2026-01-01");
    newer["michigan"]["rate"] = 0.041;
    const auto second = taxtables::apply_table(conn_, newer);
    rec = taxtables::table_for_date(conn_, "2026-03-01");
    EXPECT_EQ(rec.id, second);
    EXPECT_EQ(rec.version, "2026.2");
    EXPECT_DOUBLE_EQ(rec.figures.michigan.rate, 0.041);

    taxtables::rollback(conn_, second);
    rec = taxtables::table_for_date(conn_, "2026-03-01");
    EXPECT_EQ(rec.id, first);
    EXPECT_DOUBLE_EQ(rec.figures.michigan.rate, 0.039);
}

TEST_F(Store, TableForDateReadsOneRowThroughTheIndex) {
    for (int i = 1; i <= 6; ++i)
        install("2026." + std::to_string(i), "2026-0" + std::to_string(i) + "-01");
    for (const char* sql :
         {"EXPLAIN QUERY PLAN SELECT id FROM tax_tables WHERE status='active' AND "
          "effective_date<='2026-03-15' ORDER BY effective_date DESC, id DESC LIMIT 1"}) {
        std::string plan;
        for (const auto& r : conn_.query(sql))
            plan += r.text("detail") + "\n";
        EXPECT_THAT(plan, HasSubstr("ix_tt")) << plan;
        EXPECT_THAT(plan, ::testing::Not(HasSubstr("TEMP B-TREE"))) << plan;
    }
    EXPECT_EQ(taxtables::table_for_date(conn_, "2026-03-15").version, "2026.3");
}

TEST_F(Store, InstallSupersedeAndRollbackStatusesWithTheirHistory) {
    auto a = install("2026.1", "2026-01-01");
    EXPECT_EQ(last_detail(), "file");
    auto b = install("2026.2", "2026-01-01", "url");
    EXPECT_EQ(status(a), "superseded");
    EXPECT_EQ(last_detail(), "url; replaced 2026.1");
    // The same version again is a second row when installed on purpose.
    auto c = install("2026.2", "2026-01-01", "file", "checked by hand");
    EXPECT_EQ(last_detail(), "file; replaced 2026.2 checked by hand");
    EXPECT_EQ(status(b), "superseded");
    auto h = taxtables::history(conn_, 1).at(0);
    EXPECT_EQ(h.text("action"), "install");
    EXPECT_EQ(h.integer("table_id"), c);
    EXPECT_EQ(h.integer("year"), 2026);
    EXPECT_EQ(h.text("version"), "2026.2");
    EXPECT_EQ(h.text("effective_date"), "2026-01-01");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM tax_tables WHERE status='active'"), 1);

    EXPECT_EQ(taxtables::rollback(conn_, c), b);
    EXPECT_EQ(last_detail(), "restored version 2026.2");
    EXPECT_EQ(taxtables::history(conn_, 1).at(0).integer("table_id"), c);
    EXPECT_EQ(taxtables::rollback(conn_, b), a);
    EXPECT_EQ(status(c), "rolled_back");
    EXPECT_EQ(status(b), "rolled_back");
    EXPECT_EQ(status(a), "active");
    for (std::int64_t id : {b, c, std::int64_t(999)})
        EXPECT_THROW(
            {
                try {
                    taxtables::rollback(conn_, id);
                } catch (const UserError& e) {
                    EXPECT_STREQ(e.what(), "Only an active table can be rolled back.");
                    throw;
                }
            },
            UserError);
    EXPECT_THROW(taxtables::rollback(conn_, a), UserError);
    EXPECT_EQ(status(a), "active");

    // An invalid document writes nothing and names every problem.
    json bad = doc("2026.3");
    bad["fica"]["ss_rate"] = 6.2;
    bad["effective_date"] = "2026-13-01";
    auto rows = count("SELECT COUNT(*) AS n FROM tax_tables");
    auto events = count("SELECT COUNT(*) AS n FROM tax_table_history");
    try {
        taxtables::apply_table(conn_, bad);
        ADD_FAILURE() << "an invalid table was installed";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "effective_date must be YYYY-MM-DD; fica.ss_rate looks like a "
                               "percent, not a decimal rate (use 0.062 not 6.2)");
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM tax_tables"), rows);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM tax_table_history"), events);
    EXPECT_FALSE(conn_.in_transaction());

    // Listing: newest effective date first, then newest install; history newest first.
    auto jul = install("2026.7", "2026-07-01");
    auto list = taxtables::list_tables(conn_);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].integer("id"), jul);
    EXPECT_EQ(list[1].integer("id"), c);
    EXPECT_FALSE(list[0].has("data"));
    EXPECT_EQ(taxtables::history(conn_).size(), 6u);
    EXPECT_EQ(taxtables::history(conn_, 2).at(1).text("action"), "rollback");

    auto got = taxtables::get_table(conn_, b);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["status"], "rolled_back");
    EXPECT_EQ((*got)["origin"], "url");
    EXPECT_EQ((*got)["data"]["federal"]["dependent_credits"]["child_under_17"], 2200);
    EXPECT_FALSE(taxtables::get_table(conn_, 999));
}

// A storage failure half-way through an install or a rollback undoes the half done at once, so
// the next commit on the same connection can't make it lasting (no table left in force).
TEST_F(Store, AStorageFailureMidWayLeavesTheTablesAsTheyWere) {
    auto a = install("2026.1", "2026-01-01");
    auto fail_on = [&](const std::string& table) {
        conn_.execute("CREATE TEMP TRIGGER fail_write BEFORE INSERT ON " + table +
                      " BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    };
    auto events = count("SELECT COUNT(*) AS n FROM tax_table_history");

    fail_on("tax_tables");
    json t = doc("2026.2");
    EXPECT_THROW(taxtables::apply_table(conn_, t, "file"), std::exception);
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(status(a), "active");
    conn_.execute("DROP TRIGGER fail_write");

    auto b = install("2026.2", "2026-01-01");
    ++events;
    fail_on("tax_table_history");
    EXPECT_THROW(taxtables::rollback(conn_, b), std::exception);
    EXPECT_FALSE(conn_.in_transaction());
    conn_.commit();
    EXPECT_EQ(status(b), "active");
    EXPECT_EQ(status(a), "superseded");
    conn_.execute("DROP TRIGGER fail_write");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM tax_table_history"), events);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM tax_tables WHERE status='active'"), 1);
}

TEST_F(Store, ProgramMadeTablesAreStoredWithoutTheProgramsOwnFigures) {
    auto bundled = install("2026.1", "2026-01-01", "bundled");
    auto file = install("2026.1", "2026-07-01", "file");
    auto raw = [&](std::int64_t id) {
        return stored_json::loads(
            conn_.query_one("SELECT data FROM tax_tables WHERE id=?", {id})->text("data"));
    };
    for (const char* section : {"self_employment", "estimated_tax", "retirement_limits",
                                "hsa_limits", "min_wage", "garnishment", "tips"}) {
        EXPECT_FALSE(raw(bundled).contains(section)) << section;
        EXPECT_TRUE(raw(file).contains(section)) << section;
    }
    // Loaded for use, the program's figures are back.
    EXPECT_EQ(taxtables::get_table(conn_, bundled)->at("data")["hsa_limits"]["family"], 8750);
    EXPECT_EQ(conn_.query_one("SELECT source_notes FROM tax_tables WHERE id=?", {bundled})
                  ->text("source_notes"),
              shipped_2026()["source_notes"].get<std::string>());
}

TEST_F(Store, TheShippedTableIsInstalledAtStartUpOnlyOnce) {
    auto fresh = db::connect(path("fresh.db"), std::string(32, '\x33'));
    // What every start does: the schema, then the tax tables' own step.
    auto start_up = [](db::Connection& conn) {
        db::init_db(conn);
        taxtables::after_schema(conn);
    };
    // The schema alone installs no table: that is the tax tables' own step.
    db::init_db(fresh);
    EXPECT_TRUE(taxtables::list_tables(fresh).empty());
    start_up(fresh);
    auto rows = taxtables::list_tables(fresh);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("origin"), "bundled");
    EXPECT_EQ(rows[0].text("version"), shipped_2026()["version"].get<std::string>());
    start_up(fresh);
    EXPECT_EQ(taxtables::list_tables(fresh).size(), 1u);

    // Superseded, or rolled back: never installed again.
    const auto shipped = rows[0].integer("id");
    json other = doc("2026.0", "2026-01-01");
    auto id = taxtables::apply_table(fresh, other);
    start_up(fresh);
    EXPECT_EQ(taxtables::list_tables(fresh).size(), 2u);
    json later = doc("2026.0", "2026-07-01");
    taxtables::apply_table(fresh, later);
    EXPECT_EQ(taxtables::rollback(fresh, id), shipped);
    EXPECT_EQ(taxtables::rollback(fresh, shipped), std::nullopt);
    start_up(fresh);
    EXPECT_EQ(taxtables::list_tables(fresh).size(), 3u);
    EXPECT_EQ(
        fresh.query_one("SELECT status FROM tax_tables WHERE id=?", {shipped})->text("status"),
        "rolled_back");
    fresh.close();
    std::filesystem::remove(path("fresh.db"));
}

TEST_F(Store, BrokenOrOlderShippedFilesAreSkippedWithALogLine) {
    const std::string folder = path("shipped");
    std::filesystem::create_directories(folder + "/d_folder.json");
    write_file(folder + "/a_broken.json", "{\"year\": 2026,");
    json invalid = doc("2026.3");
    invalid.erase("fica");
    write_file(folder + "/b_invalid.json", stored_json::dumps(invalid));
    write_file(folder + "/c_manifest.json", stored_json::dumps(json{{"tables", json::array()}}));
    write_file(folder + "/e_good.json", stored_json::dumps(doc("2026.4", "2026-07-01")));
    write_file(folder + "/notes.txt", "not a table");

    ::testing::internal::CaptureStderr();
    taxtables::install_bundled(conn_, folder);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("a_broken.json: The tax-table file is not valid JSON"));
    EXPECT_THAT(log, HasSubstr("b_invalid.json: it is not a valid tax table (Missing required "
                               "section/key: fica)"));
    EXPECT_THAT(log, HasSubstr("d_folder.json"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("c_manifest")));
    auto rows = taxtables::list_tables(conn_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("version"), "2026.4");

    // A newer active version of the same date is never replaced by an older shipped one.
    auto newer = install("2026.10", "2026-01-01");
    write_file(folder + "/f_older.json", stored_json::dumps(doc("2026.9", "2026-01-01")));
    ::testing::internal::CaptureStderr();
    taxtables::install_bundled(conn_, folder);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("f_older.json (version 2026.9): the installed version 2026.10 for "
                               "2026-01-01 is newer."));
    EXPECT_EQ(status(newer), "active");
    EXPECT_EQ(taxtables::table_for_date(conn_, "2026-02-01").id, newer);

    // A shipped version newer than the active one does replace it.
    write_file(folder + "/g_newest.json", stored_json::dumps(doc("2026.11", "2026-01-01")));
    ::testing::internal::CaptureStderr();
    taxtables::install_bundled(conn_, folder);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(newer), "superseded");
    EXPECT_EQ(taxtables::table_for_date(conn_, "2026-02-01").version, "2026.11");
    EXPECT_EQ(last_detail(), "bundled; replaced 2026.10");

    // A missing folder installs nothing and is no error.
    EXPECT_NO_THROW(taxtables::install_bundled(conn_, path("none")));
}

} // namespace

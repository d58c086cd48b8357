#include <gtest/gtest.h>

#include "support/peak_memory.hpp"
#include "support/test_db.hpp"
#include "timekeeping/timeclock/imports.hpp"

namespace tc = tw::timeclock;
namespace db = tw::db;

namespace {
class Imports : public tw::testing::EncryptedDb {
protected:
    std::int64_t add_company(const char* name = "Acme") {
        conn_.execute("INSERT INTO companies (name) VALUES (?)", {std::string(name)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    std::int64_t employee(std::int64_t co, const char* first, const char* last) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, ?, ?)",
                      {co, std::string(first), std::string(last)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    std::int64_t entry(std::int64_t iid, std::int64_t row_no, db::Value emp, const char* label,
                       db::Value day, db::Value time_in, db::Value hours, int excluded = 0) {
        conn_.execute(
            "INSERT INTO time_entries (import_id, row_no, employee_id, raw_employee, "
            "work_date, time_in, hours, excluded) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {iid, row_no, emp, std::string(label), day, time_in, hours, std::int64_t(excluded)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
};
// 20,000 rows of 100 one-letter cells: the reader's cell bound, 3.9 MB as CSV.
tw::Grid at_the_cell_bound() {
    tw::Grid rows;
    for (int r = 0; r < 20000; ++r) {
        for (int c = 0; c < 100; ++c)
            rows.add(std::string(1, char('a' + (r + c) % 26)));
        rows.end_row();
    }
    return rows;
}
} // namespace

TEST_F(Imports, MadeWithItsRowsAndReadBack) {
    const auto co = add_company();
    const std::vector<tc::FileRow> rows = {{"Name", "In"}, {"Ren\xc3\xa9", "08:00"}};
    const auto iid = tc::create_import(conn_, co, "clock.csv", rows);
    const auto stored = conn_.query_one("SELECT * FROM time_imports WHERE id = ?", {iid});
    EXPECT_EQ(stored->text("raw"), "[[\"Name\", \"In\"], [\"Ren\\u00e9\", \"08:00\"]]");
    EXPECT_TRUE(stored->is_null("period_start"));
    EXPECT_TRUE(stored->is_null("period_end"));
    EXPECT_TRUE(stored->is_null("run_id"));
    EXPECT_TRUE(stored->is_null("mapping_id"));
    EXPECT_EQ(stored->text("status"), "mapping");

    const auto im = tc::get_import(conn_, co, iid);
    ASSERT_TRUE(im);
    EXPECT_EQ(im->rows, rows);
    EXPECT_EQ(im->status, "mapping");
    EXPECT_TRUE(im->approvals_map.is_object() && im->approvals_map.empty());
    EXPECT_FALSE(im->period_start);
    EXPECT_FALSE(tc::get_import(conn_, add_company("Other"), iid)); // another company's
    EXPECT_FALSE(tc::get_import(conn_, co, iid + 100));
}

// A file at the reader's cell bound (20,000 rows of 100 one-letter cells, 3.9 MB as CSV) is
// stored at a small multiple of its size: its text is written a cell at a time.
TEST_F(Imports, AFileAtTheCellBoundIsStoredAtASmallMultipleOfItsSize) {
    const auto co = add_company();
    const tw::Grid rows = at_the_cell_bound();
    const std::uint64_t file_bytes = 20000 * 100 * 2;
    std::int64_t iid = 0;
    const auto grew = tw::testing::peak_heap_growth(
        [&] { iid = tc::create_import(conn_, co, "clock.csv", rows); });
    ASSERT_TRUE(grew);
    EXPECT_LE(*grew, 4 * file_bytes + 50 * 1048576u) << *grew / 1048576 << " MB";
    std::printf("[ time clock import stored: peak +%llu MB ]\n",
                (unsigned long long)(*grew / 1048576));
    const auto stored = conn_.query_one("SELECT raw FROM time_imports WHERE id = ?", {iid});
    EXPECT_EQ(stored->text("raw").substr(0, 15), "[[\"a\", \"b\", \"c\"");
}

TEST_F(Imports, PayrollAndPeriodAreStored) {
    const auto co = add_company();
    const auto iid = tc::create_import(
        conn_, co, "f.csv", {},
        {7, "Lobby clock", 12, std::pair{std::string("2026-03-01"), std::string("2026-03-14")}});
    const auto im = tc::get_import(conn_, co, iid);
    EXPECT_EQ(im->mapping_id, 7);
    EXPECT_EQ(im->source_name, "Lobby clock");
    EXPECT_EQ(im->run_id, 12);
    EXPECT_EQ(im->period_start, "2026-03-01");
    EXPECT_EQ(im->period_end, "2026-03-14");
    EXPECT_TRUE(im->rows.empty());
}

TEST_F(Imports, ListCountsLeftOutRowsButNotTheirHours) {
    const auto co = add_company();
    const auto empty = tc::create_import(conn_, co, "empty.csv", {});
    const auto iid = tc::create_import(conn_, co, "f.csv", {});
    entry(iid, 2, {}, "A", "2026-03-02", "08:00", 8.0);
    entry(iid, 3, {}, "A", "2026-03-03", "08:00", 7.25);
    entry(iid, 4, {}, "A", "2026-03-04", "08:00", 5.0, 1); // left out
    entry(iid, 5, {}, "A", "2026-03-05", {}, {});          // no hours
    const auto list = tc::imports(conn_, co, 30);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, iid);
    EXPECT_EQ(list[0].n, 4);
    EXPECT_DOUBLE_EQ(list[0].total, 15.25);
    EXPECT_EQ(list[1].id, empty);
    EXPECT_EQ(list[1].n, 0);
    EXPECT_EQ(list[1].total, 0.0);
}

TEST_F(Imports, EntriesInReviewOrder) {
    const auto co = add_company();
    const auto iid = tc::create_import(conn_, co, "f.csv", {});
    const auto zed = employee(co, "Amy", "Zed");
    const auto abe = employee(co, "Bo", "Abe");
    const auto e1 = entry(iid, 9, zed, "", "2026-03-02", "08:00", 8.0);
    const auto e2 = entry(iid, 4, {}, "Zed", "2026-03-02", "08:00", 8.0); // sorts as last name
    const auto e3 = entry(iid, 7, abe, "", "2026-03-02", "13:00", 4.0);
    const auto e4 = entry(iid, 8, abe, "", "2026-03-02", {}, 4.0);      // no time in: first
    const auto e5 = entry(iid, 6, abe, "", "2026-03-02", "13:00", 4.0); // same time: by row
    const auto e6 = entry(iid, 5, abe, "", {}, "09:00", 4.0);           // no date: first
    std::vector<std::int64_t> got;
    for (const auto& e : tc::entries(conn_, iid))
        got.push_back(e.id);
    EXPECT_EQ(got, (std::vector<std::int64_t>{e6, e4, e5, e3, e2, e1}));
    const auto all = tc::entries(conn_, iid);
    EXPECT_EQ(all.back().first_name, "Amy");
    EXPECT_EQ(all[4].first_name, "");
    EXPECT_FALSE(all[4].employee_id);
    EXPECT_TRUE(tc::entries(conn_, iid + 50).empty());
}

TEST_F(Imports, ApprovalsKeepTheirOrderAndNeedAnImportUnderReview) {
    const auto co = add_company();
    const auto iid = tc::create_import(conn_, co, "f.csv", {});
    try {
        tc::approve(conn_, co, iid, {"long:1"}); // not built yet
        FAIL();
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(),
                     "Save the columns of this file first: it has no rows to approve yet.");
    }
    conn_.execute("UPDATE time_imports SET status = 'review' WHERE id = ?", {iid});
    conn_.commit();
    tc::approve(conn_, co, iid, {"long:1", "ot:3:2026-03-01"}, "  checked with Ann  ");
    tc::approve(conn_, co, iid, {"dup:1:2"});
    tc::approve(conn_, co, iid, {"long:1"}, "again");
    auto map = tc::get_import(conn_, co, iid)->approvals_map;
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"long:1", "ot:3:2026-03-01", "dup:1:2"}));
    EXPECT_EQ(map["long:1"]["note"], "again");
    EXPECT_EQ(map["ot:3:2026-03-01"]["note"], "checked with Ann");
    tc::approve(conn_, co, iid, {"dup:1:2", "never"}, "", true);
    EXPECT_FALSE(tc::get_import(conn_, co, iid)->approvals_map.contains("dup:1:2"));

    conn_.execute("UPDATE time_imports SET status = 'applied' WHERE id = ?", {iid});
    conn_.commit();
    try {
        tc::approve(conn_, co, iid, {"noh:4"});
        FAIL();
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(), tc::IMPORT_LOCKED);
    }
    EXPECT_FALSE(tc::get_import(conn_, co, iid)->approvals_map.contains("noh:4"));
}

// The same file read back for its pages: its rows held compactly, never a JSON value of
// millions of strings.
TEST_F(Imports, AFileAtTheCellBoundIsReadBackAtASmallMultipleOfItsSize) {
    const auto co = add_company();
    const tw::Grid rows = at_the_cell_bound();
    const std::uint64_t file_bytes = 20000 * 100 * 2;
    const auto iid = tc::create_import(conn_, co, "clock.csv", rows);
    std::size_t read = 0;
    const auto grew = tw::testing::peak_heap_growth([&] {
        const auto im = tc::get_import(conn_, co, iid);
        read = im->rows.size();
    });
    ASSERT_TRUE(grew);
    EXPECT_EQ(read, 20000u);
    EXPECT_LE(*grew, 4 * file_bytes + 50 * 1048576u) << *grew / 1048576 << " MB";
    std::printf("[ time clock import read back: peak +%llu MB ]\n",
                (unsigned long long)(*grew / 1048576));
}

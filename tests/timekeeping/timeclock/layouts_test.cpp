#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/timeclock/layouts.hpp"

namespace tc = tw::timeclock;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// A layout with the given columns picked ("key=position" pairs) in the given shape.
tc::Mapping picked(std::vector<std::pair<const char*, std::int64_t>> cols,
                   const char* layout = "punches") {
    tc::Mapping m;
    m.layout = layout;
    for (auto [key, pos] : cols)
        for (std::size_t i = 0; i < tc::COLUMN_COUNT; ++i)
            if (std::string_view(key) == tc::COLUMN_FIELDS[i])
                m.columns[i] = pos;
    return m;
}

class Layouts : public tw::testing::EncryptedDb {
protected:
    std::int64_t company(const char* name = "Acme") {
        conn_.execute("INSERT INTO companies (name) VALUES (?)", {name});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    std::int64_t count(std::int64_t co) {
        return conn_.query_one("SELECT COUNT(*) AS n FROM time_mappings WHERE company_id=?", {co})
            ->integer("n");
    }
};

} // namespace

TEST(LayoutForm, ReadsEveryFieldOrRefusesItWithItsSentence) {
    auto form = tc::mapping_from_form({{"col_emp_id", " 3 "},
                                       {"col_date", ""},
                                       {"col_in", "16383"},
                                       {"map_header", "on"},
                                       {"map_layout", "hours"},
                                       {"map_date_format", "dmy"},
                                       {"map_name_format", "last_first"},
                                       {"map_skip_rows", " 12 "}});
    ASSERT_TRUE(form.ok());
    EXPECT_EQ(form.cfg.column("col_emp_id"), 3);
    EXPECT_EQ(form.cfg.column("col_date"), std::nullopt); // empty: not picked
    EXPECT_EQ(form.cfg.column("col_name"), std::nullopt); // missing: not picked
    EXPECT_EQ(form.cfg.column("col_in"), 16383);
    EXPECT_TRUE(form.cfg.header);
    EXPECT_EQ(form.cfg.layout, "hours");
    EXPECT_EQ(form.cfg.date_format, "dmy");
    EXPECT_EQ(form.cfg.name_format, "last_first");
    EXPECT_EQ(form.cfg.skip_rows, 12);

    // Nothing posted: the defaults, except that an unticked header box is no header.
    auto bare = tc::mapping_from_form({});
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(bare.cfg.header);
    EXPECT_FALSE(tc::mapping_from_form({{"map_header", ""}}).cfg.header);
    EXPECT_TRUE(tc::mapping_from_form({{"map_header", "1"}}).cfg.header);
    EXPECT_EQ(bare.cfg.layout, "punches");
    EXPECT_EQ(bare.cfg.skip_rows, 0);
    EXPECT_EQ(tc::mapping_from_form({{"map_skip_rows", "7"}}).cfg.skip_rows, 7);
    EXPECT_EQ(tc::mapping_from_form({{"map_skip_rows", "+7"}}).cfg.skip_rows, 7);
    EXPECT_EQ(tc::mapping_from_form({{"map_skip_rows", "50"}}).cfg.skip_rows, 50);
    EXPECT_EQ(tc::mapping_from_form({{"map_skip_rows", ""}}).cfg.skip_rows, 0);

    const std::string skip = "Rows to skip at the top: type a whole number from 0 to 50.";
    struct Bad {
        const char* field;
        const char* value;
        std::string sentence;
    };
    for (const Bad& b : std::vector<Bad>{
             {"col_emp_id", "3a",
              "Employee ID column: choose one of the file's columns, or leave "
              "it empty."},
             {"col_ot_hours", "-1",
              "Overtime hours column: choose one of the file's columns, or "
              "leave it empty."},
             {"col_date", "16384",
              "Date column: choose one of the file's columns, or leave it "
              "empty."},
             {"map_layout", "Hours",
              "What each row holds: choose \"In and out times (punches)\" "
              "or \"Total hours per row\"."},
             {"map_date_format", "DMY",
              "How the file writes dates: choose \"Figure it out "
              "(recommended)\", \"Month/Day/Year (10/14/2026)\", "
              "\"Day/Month/Year (14/10/2026)\" or \"Year-Month-Day "
              "(2026\u201110\u201114)\"."},
             {"map_name_format", "last",
              "How the file writes names: choose \"Figure it out\", "
              "\"Last, First\" or \"First Last\"."},
             {"map_skip_rows", "99", skip},
             {"map_skip_rows", "-4", skip},
             {"map_skip_rows", "2.5", skip},
             {"map_skip_rows", "abc", skip},
         }) {
        auto f = tc::mapping_from_form({{b.field, b.value}, {"col_name", "1"}});
        ASSERT_EQ(f.errors.size(), 1u) << b.field << " " << b.value;
        EXPECT_EQ(f.errors[0].first, b.field);
        EXPECT_EQ(f.errors[0].second, b.sentence);
        EXPECT_EQ(f.cfg.column("col_name"), 1); // the fields that read are kept
    }
}

TEST(LayoutChecks, EachRuleEarnsItsMessageInOrder) {
    const std::string who = "Pick the column with the employee ID or the employee's name.";
    const std::string inout =
        "Pick the Time in and Time out columns (or choose 'Total hours per row').";
    const std::string date = "Pick the Date column.";
    const std::string hours = "Pick the Total hours column.";
    const std::string ot = "Pick the hours column too (Total hours column: the regular hours when "
                           "the overtime is in its own column); the Overtime hours column is "
                           "added to it.";
    const std::string twice = "The same column is picked for two different things.";
    struct Case {
        tc::Mapping m;
        std::vector<std::string> want;
    };
    for (const auto& [m, want] : std::vector<Case>{
             {picked({}), {who, inout, date}},
             {picked({{"col_name", 0}, {"col_in", 1}, {"col_out", 2}}), {}},
             {picked({{"col_first", 0}, {"col_date", 1}, {"col_in", 2}}), {inout}},
             {picked({{"col_emp_id", 0}, {"col_hours", 3}}, "hours"), {date}},
             {picked({{"col_emp_id", 0}, {"col_date", 1}, {"col_ot_hours", 4}}, "hours"),
              {hours, ot}},
             {picked({{"col_last", 0}, {"col_in", 1}, {"col_out", 2}, {"col_ot_hours", 4}}), {ot}},
             {picked({{"col_name", 0}, {"col_date", 2}, {"col_in", 2}, {"col_out", 2}}), {twice}},
             {picked({{"col_emp_id", 5}, {"col_date", 1}, {"col_hours", 2}}, "hours"), {}},
         })
        EXPECT_EQ(tc::validate_mapping(m), want);
}

TEST(LayoutHeader, TheHeaderRowIsReadWithItsWhiteSpaceMadeSingleBlanks) {
    const Rows rows = {{"Report"}, {"  Time\tIn ", "\xC2\xA0Name\xE2\x80\xAF", ""}, {"1", "2"}};
    tc::Mapping m;
    m.skip_rows = 1;
    EXPECT_EQ(tc::header_row(rows, m), (std::vector<std::string>{"Time In", "Name", ""}));
    m.header = false;
    EXPECT_EQ(tc::header_row(rows, m), std::nullopt);
    m.header = true;
    m.skip_rows = 3; // as many as the file has rows
    EXPECT_EQ(tc::header_row(rows, m), std::nullopt);
}

TEST(LayoutHeader, AWarningComesOnlyWhenATitleChanged) {
    tc::Layout saved;
    saved.header_row = std::vector<std::string>{"Emp ID", "Date", "In", "Out"};
    const std::string warn =
        "This file's header row is not the one the saved columns{} were made with (saved: Emp ID, "
        "Date, In, Out; this file: {}). Check the columns (Change the columns) before sending "
        "hours.";
    auto expect = [&](const Rows& rows, const std::string& name, const std::string& want) {
        EXPECT_EQ(tc::header_warning(saved, rows, name), want) << rows[0].size();
    };
    expect({{"EMP id", "date", "in", "OUT"}}, "", "");     // only the case differs
    expect({{"Emp ID", "Date", "In", "Out", ""}}, "", ""); // a new untitled column
    expect({{"Emp ID", "Date", "In", "Out", "Dept"}}, "Front desk",
           fmt::format(fmt::runtime(warn), " for Front desk", "Emp ID, Date, In, Out, Dept"));
    expect({{"Badge", "Date", "In", "Out"}}, "",
           fmt::format(fmt::runtime(warn), "", "Badge, Date, In, Out"));
    tc::Layout none;
    EXPECT_EQ(tc::header_warning(none, {{"Anything"}}), "");
    none.header_row = std::vector<std::string>{};
    EXPECT_EQ(tc::header_warning(none, {{"Anything"}}), "");
    saved.cfg.header = false; // this file has no header row under the layout
    EXPECT_EQ(tc::header_warning(saved, {{"Badge"}}), "");

    // Long rows are cut to their first 200 characters.
    saved.cfg.header = true;
    std::vector<std::string> wide(60, "Column");
    std::string text = tc::header_warning(saved, {wide});
    EXPECT_NE(text.find("this file: " +
                        std::string(tw::text::truncate(tw::text::join(wide, ", "), 200)) + ")"),
              std::string::npos);
}

TEST(LayoutStore, AStoredLayoutIsOverlaidOnTheDefaultsAndWrittenBackWhole) {
    for (const char* empty : {"", "{}"}) {
        tc::Layout l = tc::read_layout(empty);
        EXPECT_EQ(tc::layout_json(l), tc::layout_json(tc::Layout{}));
        EXPECT_TRUE(l.cfg.header);
        EXPECT_EQ(l.cfg.layout, "punches");
        EXPECT_FALSE(l.header_row);
    }
    EXPECT_EQ(tc::layout_json(tc::Layout{}),
              R"({"col_date": "", "col_emp_id": "", "col_first": "", "col_hours": "", )"
              R"("col_in": "", "col_last": "", "col_name": "", "col_ot_hours": "", "col_out": "", )"
              R"("date_format": "auto", "header": true, "layout": "punches", "name_format": )"
              R"("auto", "skip_rows": 0})");

    // An old layout without the newer keys, and a key of a later version, kept as it is.
    tc::Layout old = tc::read_layout(
        R"({"col_name": "2", "header": false, "skip_rows": 3, "zz_later": [1, "\u00e9"], )"
        R"("header_row": ["Name", "Caf\u00e9"]})");
    EXPECT_EQ(old.cfg.column("col_name"), 2);
    EXPECT_FALSE(old.cfg.header);
    EXPECT_EQ(old.cfg.skip_rows, 3);
    EXPECT_EQ(old.cfg.date_format, "auto");
    EXPECT_EQ(old.header_row, (std::vector<std::string>{"Name", "Caf\xC3\xA9"}));
    EXPECT_EQ(tc::layout_json(old),
              R"({"col_date": "", "col_emp_id": "", "col_first": "", "col_hours": "", )"
              R"("col_in": "", "col_last": "", "col_name": "2", "col_ot_hours": "", "col_out": )"
              R"("", "date_format": "auto", "header": false, "header_row": ["Name", )"
              R"("Caf\u00e9"], "layout": "punches", "name_format": "auto", "skip_rows": 3, )"
              R"("zz_later": [1, "\u00e9"]})");
    EXPECT_THROW(tc::read_layout("[]"), std::invalid_argument);
}

TEST_F(Layouts, SavingTrimsTheNameFindsItWhateverItsCaseAndCommits) {
    auto co = company(), other = company("Other");
    tc::Layout l;
    l.cfg.columns[0] = 4;
    auto id = tc::save_mapping(conn_, co, "  Front desk clock  ", l);
    EXPECT_FALSE(conn_.in_transaction());
    auto saved = tc::get_mapping(conn_, co, id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Front desk clock");
    EXPECT_EQ(saved->layout.cfg.column("col_emp_id"), 4);
    EXPECT_FALSE(saved->updated_at);

    // The same name in other letters updates that row and keeps its name.
    l.cfg.columns[0] = 7;
    EXPECT_EQ(tc::save_mapping(conn_, co, "front desk CLOCK", l), id);
    EXPECT_EQ(count(co), 1);
    saved = tc::get_mapping(conn_, co, id);
    EXPECT_EQ(saved->name, "Front desk clock");
    EXPECT_EQ(saved->layout.cfg.column("col_emp_id"), 7);
    EXPECT_TRUE(saved->updated_at);

    // By its id, the name changes too.
    EXPECT_EQ(tc::save_mapping(conn_, co, "Lobby", l, id), id);
    EXPECT_EQ(tc::get_mapping(conn_, co, id)->name, "Lobby");

    // Another company's layout of that name is its own; neither its id nor its row is touched.
    auto theirs = tc::save_mapping(conn_, other, "Lobby", tc::Layout{});
    EXPECT_NE(theirs, id);
    EXPECT_EQ(tc::get_mapping(conn_, co, theirs), std::nullopt);
    l.cfg.columns[0] = 9;
    EXPECT_EQ(tc::save_mapping(conn_, co, "Lobby", l, theirs), id);
    EXPECT_EQ(tc::get_mapping(conn_, other, theirs)->layout.cfg.column("col_emp_id"), std::nullopt);

    // Sixty characters are a name; sixty-one and an empty one are refused, and nothing is saved.
    const std::string sixty = "\xC3\xA9" + std::string(59, 'x'); // one character of two bytes
    EXPECT_NO_THROW(tc::save_mapping(conn_, co, sixty, l));
    for (const std::string& bad : {std::string(61, 'y'), std::string(" \t "), std::string()})
        EXPECT_THROW(tc::save_mapping(conn_, co, bad, l), tw::UserError) << bad;
    try {
        tc::save_mapping(conn_, co, "   ", l);
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(),
                     "Give this time clock (source) a name, e.g. the time clock's brand.");
    }
    EXPECT_EQ(count(co), 2);

    // Listed by name in byte order: capitals first.
    tc::save_mapping(conn_, co, "apple", l);
    std::vector<std::string> names;
    for (const auto& s : tc::mappings(conn_, co))
        names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Lobby", "apple", sixty}));
}

TEST_F(Layouts, TwoSavesOfANewNameAtOnceMakeOneLayout) {
    auto co = company();
    for (int round = 0; round < 10; ++round) {
        const std::string name = "Clock " + std::to_string(round);
        auto save = [&](std::string spelled) {
            auto c = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            tc::save_mapping(c, co, spelled, tc::Layout{});
        };
        tw::testing::TestThread a(save, name), b(save, tw::text::upper(name));
        a.join();
        b.join();
    }
    EXPECT_EQ(count(co), 10);
}

TEST_F(Layouts, DeletingTakesOnlyTheCompanysOwnLayoutAndRecordsIt) {
    const auto co = company(), other = company("Other");
    const auto mine = tc::save_mapping(conn_, co, "Acme Clock", tc::Layout{});
    const auto theirs = tc::save_mapping(conn_, other, "Their Clock", tc::Layout{});
    conn_.execute("INSERT INTO time_imports (company_id, mapping_id, source_name) "
                  "VALUES (?, ?, 'Acme Clock')",
                  {co, mine});
    conn_.commit();

    EXPECT_FALSE(tc::delete_mapping(conn_, co, theirs)); // another company's: left alone
    EXPECT_FALSE(tc::delete_mapping(conn_, co, 99999));  // none of that id
    EXPECT_EQ(count(other), 1);
    EXPECT_TRUE(tc::delete_mapping(conn_, co, mine));
    EXPECT_EQ(count(co), 0);
    EXPECT_FALSE(tc::get_mapping(conn_, co, mine));
    // The import made with it keeps its id and name.
    const auto imp = conn_.query_one("SELECT mapping_id, source_name FROM time_imports");
    EXPECT_EQ(imp->integer("mapping_id"), mine);
    EXPECT_EQ(imp->text("source_name"), "Acme Clock");
    const auto logged = conn_.query("SELECT company_id, kind, entity, entity_id, field, "
                                    "old_value FROM change_log ORDER BY id");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].integer("company_id"), co);
    EXPECT_EQ(logged[0].text("kind"), "settings");
    EXPECT_EQ(logged[0].text("entity"), "time_mapping");
    EXPECT_EQ(logged[0].integer("entity_id"), mine);
    EXPECT_EQ(logged[0].text("field"), "deleted");
    EXPECT_EQ(logged[0].text("old_value"), "Acme Clock");
}

TEST_F(Layouts, TwoDeletesOfOneLayoutAtOnceDeleteAndRecordItOnce) {
    const auto co = company();
    for (int round = 0; round < 20; ++round) {
        const auto mid = tc::save_mapping(conn_, co, "Clock " + std::to_string(round), {});
        std::atomic<int> deleted{0};
        auto drop = [&] {
            auto c = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            if (tc::delete_mapping(c, co, mid))
                ++deleted;
        };
        tw::testing::TestThread a(drop), b(drop);
        a.join();
        b.join();
        EXPECT_EQ(deleted.load(), 1) << round;
    }
    EXPECT_EQ(count(co), 0);
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM change_log WHERE field = 'deleted'")
                  ->integer("n"),
              20);
}

TEST(ColumnLetters, LettersOfEachPosition) {
    for (auto [pos, want] : {std::pair{0, "A"},
                             {25, "Z"},
                             {26, "AA"},
                             {51, "AZ"},
                             {52, "BA"},
                             {701, "ZZ"},
                             {702, "AAA"},
                             {16383, "XFD"},
                             {-1, ""}})
        EXPECT_EQ(tc::col_letter(pos), want) << pos;
}

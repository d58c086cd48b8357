// A payroll's lines read back: in the order of their employees' names as SQLite orders them
// (text byte by byte, capitals first, a blob after every text), namesakes in the order their
// lines were stored, each line with its employee's columns and its detail read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/run_lifecycle.hpp"
#include "support/test_db.hpp"

namespace tw::engine {
namespace {

class RunLines : public testing::EncryptedDb {
protected:
    std::int64_t company = 0, run = 0, other_run = 0;

    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company = conn_.last_insert_rowid();
        for (std::int64_t* r : {&run, &other_run}) {
            conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                          "pay_date, status) VALUES (?, '2026-03-02', '2026-03-15', "
                          "'2026-03-20', 'draft')",
                          {company});
            *r = conn_.last_insert_rowid();
        }
    }

    // An employee whose last name is given as an SQL literal, so a blob can be one.
    std::int64_t employee(const std::string& last_literal, const std::string& first) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, city) VALUES "
                      "(?, ?, " +
                          last_literal + ", 'Lansing')",
                      {company, first});
        return conn_.last_insert_rowid();
    }

    void line(std::int64_t run_id, std::int64_t emp, double gross, const std::string& detail) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, detail) VALUES "
                      "(?, ?, ?, ?)",
                      {run_id, emp, gross, detail});
    }
};

TEST_F(RunLines, ComeInTheOrderOfTheNamesAsSqliteSortsThem) {
    const auto adams = employee("'adams'", "Bob");
    const auto ann_second = employee("'Baker'", "Ann");
    const auto ann_first = employee("'Baker'", "Ann");
    const auto blob = employee("X'41'", "Al");
    const auto digits = employee("'10'", "Xi");
    const auto cy = employee("'Baker'", "Cy");
    const auto empty = employee("''", "Ed");
    const auto prefix = employee("'Bak'", "Zoe");
    const auto accent = employee("'\xC3\x89mile'", "Al");
    const auto zed = employee("'Zed'", "Al");
    // Stored out of order; the namesake stored first comes first.
    line(run, adams, 1.0, "{\"block\": \"\"}");
    line(run, ann_first, 2.0, "{}");
    line(run, blob, 3.0, "{}");
    line(run, digits, 4.0, "not a detail");
    line(other_run, adams, 9.0, "{}");
    line(run, ann_second, 5.0, "{\"warnings\": [\"Check the hours.\"]}");
    line(run, cy, 6.0, "");
    line(run, empty, 7.0, "{}");
    line(run, accent, 8.0, "{}");
    line(run, zed, 8.5, "{}");
    line(run, prefix, 9.5, "{}");

    const std::vector<RunLine> lines = run_lines(conn_, run);
    const std::vector<std::int64_t> expected{empty, digits, prefix, ann_first, ann_second,
                                             cy,    zed,    adams,  accent,    blob};
    ASSERT_EQ(lines.size(), expected.size()) << "the other payroll's line is left out";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].row.integer("employee_id"), expected[i]) << i;
        EXPECT_EQ(lines[i].row.text("emp_city"), "Lansing") << i;
        EXPECT_TRUE(lines[i].detail.is_object()) << i;
    }
    EXPECT_EQ(lines[1].detail.size(), 0u) << "an unreadable detail counts as empty";
    EXPECT_EQ(lines[4].detail["warnings"][0], "Check the hours.");
    EXPECT_EQ(lines[4].row.real("gross"), 5.0);
    EXPECT_EQ(lines[7].detail.value("block", std::string("?")), "");
    EXPECT_TRUE(run_lines(conn_, run + 100).empty());
}

// The lines as a page shows them are the same lines in the same order, each column they hold as
// the whole line holds it, and of each detail the members asked for, as the whole detail holds
// them; never the SSN or what the stub prints.
TEST_F(RunLines, AsShownHoldWhatTheWholeLinesHoldOfThem) {
    const auto ann = employee("'Baker'", "Ann");
    const auto bob = employee("'Adams'", "Bob");
    const auto cy = employee("'Cole'", "Cy");
    const auto di = employee("'Dunn'", "Di");
    const auto ed = employee("'Eames'", "Ed");
    conn_.execute("UPDATE employees SET ssn = '123-45-6789', employee_number = 'E7'");
    line(run, ann, 1.0,
         R"({"block": "No rate.", "warnings": ["a", "b"], "fit": {"block": "x"},
             "deposits": [{"amount": 10, "account_last4": "6789"}], "vac_unit": "weeks"})");
    line(run, bob, 2.0, "not a detail");
    line(run, cy, 3.0, "");
    line(run, di, 4.0, "[1, 2]");
    line(run, ed, 5.0, R"({"time_bank": {"before": 5}, "block": 1, "block": "Later."})");
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, detail) VALUES (?, ?, 6, "
                  "NULL)",
                  {run, ann});
    conn_.execute("UPDATE pay_lines SET printed = '{\"employee\": {}}', paid_with = '{}', "
                  "net = 4.25, tax_table_version = '2026.1'");

    const std::string_view members[] = {"block", "warnings", "deposits", "time_bank"};
    const std::vector<RunLine> whole = run_lines(conn_, run);
    const std::vector<RunLine> shown = shown_lines(conn_, run, members);
    ASSERT_EQ(shown.size(), whole.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& cols = shown[i].row.columns();
        for (std::size_t c = 0; c < cols.size(); ++c)
            EXPECT_EQ(shown[i].row[c], whole[i].row[cols[c]]) << i << " " << cols[c];
        nlohmann::ordered_json kept = nlohmann::ordered_json::object();
        for (auto m : members)
            if (const auto at = whole[i].detail.find(std::string(m)); at != whole[i].detail.end())
                kept[std::string(m)] = *at;
        EXPECT_EQ(shown[i].detail, kept) << i;
        for (const char* left_out : {"ssn", "printed", "paid_with", "address", "emp_city"})
            EXPECT_FALSE(shown[i].row.has(left_out)) << left_out;
        EXPECT_EQ(shown[i].row.text("employee_number"), "E7");
        EXPECT_EQ(shown[i].row.text("tax_table_version"), "2026.1");
    }
    // Adams, Baker twice (the line stored first first), Cole, Dunn, Eames.
    EXPECT_EQ(shown[1].detail.at("warnings").at(1), "b");
    EXPECT_EQ(shown[1].detail.at("block"), "No rate.");
    EXPECT_EQ(shown[2].detail.size(), 0u) << "no detail stored";
    EXPECT_EQ(shown[4].detail.size(), 0u) << "a detail that is no object";
    EXPECT_EQ(shown[5].detail.at("block"), "Later.");
    EXPECT_EQ(shown[5].detail.at("time_bank").at("before"), 5);
    EXPECT_TRUE(shown_lines(conn_, run + 100, members).empty());
}

// The lines as shown are kept only while the data stands: a write in progress reads its own
// change, a commit of this connection or another reads afresh, and other members or another
// payroll are read for themselves.
TEST_F(RunLines, KeptAsShownNeverOutliveTheDataTheyWereReadFrom) {
    const auto ann = employee("'Baker'", "Ann");
    line(run, ann, 1.0, R"({"block": "No rate.", "warnings": ["a"]})");
    line(other_run, ann, 9.0, R"({"block": "Other."})");
    conn_.commit();
    const std::string_view members[] = {"block", "warnings"};
    const std::string_view block[] = {"block"};
    const auto gross_of = [](const std::vector<RunLine>& lines) {
        return lines.size() == 1 ? lines[0].row.real("gross") : -1.0;
    };

    const auto first = kept_shown_lines(conn_, run, members);
    EXPECT_EQ(kept_shown_lines(conn_, run, members), first) << "kept while it stands";
    EXPECT_EQ(gross_of(*first), 1.0);
    EXPECT_EQ(first->at(0).detail.at("warnings").at(0), "a");
    EXPECT_FALSE(kept_shown_lines(conn_, run, block)->at(0).detail.contains("warnings"));
    EXPECT_EQ(kept_shown_lines(conn_, other_run, members)->at(0).detail.at("block"), "Other.");

    conn_.execute("UPDATE pay_lines SET gross = 2, detail = '{\"block\": \"\"}' WHERE run_id = ?",
                  {run});
    const auto during = kept_shown_lines(conn_, run, members);
    EXPECT_EQ(gross_of(*during), 2.0) << "in the write";
    EXPECT_EQ(during->at(0).detail.at("block"), "");
    conn_.commit();
    const auto committed = kept_shown_lines(conn_, run, members);
    EXPECT_NE(committed, first);
    EXPECT_EQ(gross_of(*committed), 2.0);
    EXPECT_EQ(kept_shown_lines(conn_, run, members), committed);

    // Another connection's commit is another state too.
    {
        auto other = db::connect(db_path_, tw::testing::TEST_DB_KEY);
        other.execute("UPDATE employees SET first_name = 'Anne' WHERE id = ?", {ann});
        other.commit();
    }
    EXPECT_EQ(kept_shown_lines(conn_, run, members)->at(0).row.text("first_name"), "Anne");

    // Each commit after that reads the line as a fresh read does, its detail left as it was or
    // changed.
    struct Step {
        const char* what;
        const char* detail; // none: left as it was
    };
    for (const Step& s : {Step{"the detail changed", R"({"block": "Later.", "warnings": ["b"]})"},
                          Step{"the detail left as it was", nullptr},
                          Step{"the detail changed again", R"({"block": "Last."})"}}) {
        SCOPED_TRACE(s.what);
        {
            auto other = db::connect(db_path_, tw::testing::TEST_DB_KEY);
            if (s.detail)
                other.execute("UPDATE pay_lines SET gross = gross + 1, detail = ? WHERE run_id = ?",
                              {std::string(s.detail), run});
            else
                other.execute("UPDATE pay_lines SET gross = gross + 1 WHERE run_id = ?", {run});
            other.commit();
        }
        const auto kept = kept_shown_lines(conn_, run, members);
        const auto fresh = shown_lines(conn_, run, members);
        ASSERT_EQ(kept->size(), 1u);
        ASSERT_EQ(fresh.size(), 1u);
        EXPECT_EQ(kept->at(0).detail, fresh.at(0).detail);
        EXPECT_EQ(kept->at(0).row.real("gross"), fresh.at(0).row.real("gross"));
    }
}

} // namespace
} // namespace tw::engine

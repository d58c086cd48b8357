// The report record, its catalogue of kinds and notes, and the helpers every builder shares.
#include <gtest/gtest.h>

#include "../taxes/store_db.hpp"
#include "output/csv/report_csv.hpp"
#include "output/figures/record.hpp"

namespace tw::reports {
namespace {

using json = nlohmann::ordered_json;

db::Row company_row(const std::vector<std::pair<std::string, db::Value>>& cols) {
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<db::Value> values;
    for (const auto& [n, v] : cols) {
        names->push_back(n);
        values.push_back(v);
    }
    return db::Row(names, values);
}

TEST(ReportRecord, ANewRecordTakesDemoFromTheCompanyAndHasListsOfItsOwn) {
    const auto demo = company_row(
        {{"id", std::int64_t{1}}, {"name", std::string("Demo")}, {"is_demo", std::int64_t{1}}});
    const auto plain = company_row({{"id", std::int64_t{2}}, {"name", std::string("Acme")}});
    Report a = base(demo, "Payroll Register", "Run #1");
    const Report b = base(plain, "Title", "");
    EXPECT_TRUE(a.demo);
    EXPECT_FALSE(b.demo) << "a company without is_demo is not the demo";
    EXPECT_EQ(a.company.name, "Demo");
    EXPECT_TRUE(a.sections.empty());
    EXPECT_TRUE(a.notes.empty());
    a.notes.push_back("x");
    EXPECT_TRUE(b.notes.empty());
    // "YYYY-MM-DD HH:MM"
    ASSERT_EQ(a.generated.size(), 16u);
    for (std::size_t i : {4u, 7u})
        EXPECT_EQ(a.generated[i], '-');
    EXPECT_EQ(a.generated[10], ' ');
    EXPECT_EQ(a.generated[13], ':');
    const int hours = std::stoi(a.generated.substr(11, 2));
    EXPECT_TRUE(hours >= 0 && hours <= 23);
}

TEST(ReportRecord, EmployeeNames) {
    struct Case {
        const char* number;
        const char* name;
    };
    for (const Case& c :
         {Case{"", "Novak, Ann"}, Case{"   ", "Novak, Ann"}, Case{" 1042 ", "Novak, Ann (#1042)"}})
        EXPECT_EQ(name("Novak", "Ann", c.number), c.name) << '"' << c.number << '"';
    EXPECT_EQ(name(company_row(
                  {{"last_name", std::string("Novak")}, {"first_name", std::string("Ann")}})),
              "Novak, Ann")
        << "no employee number in the row";
    EXPECT_EQ(name(company_row({{"last_name", std::string("Novak")},
                                {"first_name", std::string("Ann")},
                                {"employee_number", db::Value{}}})),
              "Novak, Ann")
        << "a null number";
}

TEST(ReportRecord, MonthRanges) {
    struct Case {
        int year, month;
        const char* first;
        const char* last;
    };
    for (const Case& c :
         {Case{2024, 2, "2024-02-01", "2024-02-29"}, Case{2023, 2, "2023-02-01", "2023-02-28"},
          Case{2025, 12, "2025-12-01", "2025-12-31"}})
        EXPECT_EQ(month_range(c.year, c.month),
                  std::make_pair(std::string(c.first), std::string(c.last)));
    EXPECT_THROW(month_range(2026, 13), std::invalid_argument);
    EXPECT_THROW(month_range(2026, 0), std::invalid_argument);
}

TEST(ReportRecord, TheCatalogue) {
    ASSERT_EQ(REPORTS.size(), 13u);
    EXPECT_EQ(REPORTS.front().key, "summary");
    EXPECT_EQ(REPORTS.back().key, "workcomp");
    EXPECT_EQ(report_title("941"), std::optional<std::string_view>("Form 941 quarterly worksheet"));
    EXPECT_EQ(report_title("deposits"),
              std::optional<std::string_view>("Tax liability & deposit schedule"));
    EXPECT_FALSE(report_title("payroll"));
    EXPECT_TRUE(is_worksheet_kind("uia1028"));
    EXPECT_FALSE(is_worksheet_kind("deposits"));
    EXPECT_TRUE(is_employer_kind("deposits"));
    EXPECT_FALSE(is_employer_kind("summary"));
    EXPECT_EQ(PRETAX_DED, (std::vector<std::string>{"ded_401k", "ded_403b", "ded_simple", "ded_125",
                                                    "ded_hsa"}));
}

TEST(ReportRecord, NotesOfOneEmployerAndOfWorksheets) {
    EXPECT_EQ(employer_note("381234567", {"Birchwood Dental Care", "Northgate Lawn Service"}),
              "One employer: these companies share EIN 38-1234567, so this form covers all of "
              "them: Birchwood Dental Care + Northgate Lawn Service. Companies with one EIN are "
              "figured and filed together (each still has its own payrolls and reports).");
    EXPECT_EQ(employer_note("38-1234567", {"A", "B"}).substr(0, 50),
              "One employer: these companies share EIN 38-1234567");
    EXPECT_EQ(mi_paid_unknown("Lines 10 to 14 of the official form are").substr(0, 56),
              "Lines 10 to 14 of the official form are left blank: this");
    Report r;
    r.notes = {employer_note("381234567", {"A", "B"}), "Own note."};
    add_worksheet_note(r);
    add_worksheet_note(r);
    ASSERT_EQ(r.notes.size(), 3u) << "the worksheet note only once";
    EXPECT_EQ(r.notes[0], WORKSHEET_NOTE);
    EXPECT_EQ(r.notes[1].substr(0, 13), "One employer:");
}

TEST(ReportRecord, WrittenForTheWritersCountsStayWholeAndFormulasNeverRun) {
    Report r;
    r.title = "Register";
    r.company.name = "Acme";
    Section t;
    t.heading = "Pay";
    t.columns = {"Employee", "Paychecks", "Gross"};
    t.rows = {{std::string("=HYPERLINK(\"x\")"), std::int64_t{4}, 0.0}};
    t.totals = CellRow{std::string("TOTAL"), Cell{}, 1234.5};
    Section empty;
    empty.heading = "Nothing";
    empty.columns = {"A"};
    Section kv;
    kv.heading = "Liability";
    kv.kind = SectionKind::kv;
    kv.rows = {{std::string("Federal 941 deposit liability"), 3103.5, std::string("")}};
    r.sections = {t, empty, kv};
    r.notes = {"+1 more"};
    const json j = to_json(r);
    EXPECT_EQ(j.begin().key(), "title");
    EXPECT_TRUE(j["sections"][1]["totals"].is_null());
    EXPECT_FALSE(j.contains("form"));
    EXPECT_FALSE(j.contains("employer_companies"));
    EXPECT_EQ(csv::report_text(j),
              "Acme\r\nRegister\r\n\"\"\r\n"
              "\r\nPay\r\nEmployee,Paychecks,Gross\r\n"
              "\"'=HYPERLINK(\"\"x\"\")\",4,0.0\r\nTOTAL,,1234.5\r\n"
              "\r\nNothing\r\nA\r\n"
              "\r\nLiability\r\nItem,Amount,Note\r\nFederal 941 deposit liability,3103.5,\r\n"
              "Note: +1 more\r\n");
}

// A record written and read back is the record written: a whole number stays whole and an amount
// an amount (0.0 and 4 apart), a blank cell blank, an absent totals row absent and an empty one
// empty, the form's figures in their own order, every amount to its last binary place, and the
// text kept as filed (to_json without its heading, dumped) reads back to the same text.
TEST(ReportRecord, ARecordReadBackFromItsTextIsTheRecordWritten) {
    Report r;
    r.title = "Form 941 quarterly worksheet";
    r.subtitle = "Q1 2026";
    r.company = {7, "Acme \"Tool\"", "1 Main", "Lansing", "MI", "48933", "38-1234567"};
    r.demo = true;
    Section t;
    t.heading = "Pay";
    t.columns = {"Employee", "Paychecks", "Gross", "Blank"};
    t.rows = {{std::string("Novak, Ann"), std::int64_t{4}, 0.0, Cell{}},
              {std::string("=1+2"), std::int64_t{-3}, 75129.23, std::string("")},
              {std::string("tenth"), std::int64_t{0}, 0.1 + 0.2, 1e21}};
    t.totals = CellRow{std::string("TOTAL"), Cell{}, 1234.5, std::int64_t{9007199254740993}};
    Section none;
    none.heading = "Nothing";
    none.columns = {"A"};
    Section empty_totals = none;
    empty_totals.totals = CellRow{};
    Section kv;
    kv.heading = "Liability";
    kv.kind = SectionKind::kv;
    kv.rows = {{std::string("Line 2  Wages"), 62672.88, std::string("")}};
    r.sections = {t, none, empty_totals, kv};
    r.notes = {"one", "two \u00e9"};
    r.generated = "2026-04-20 10:00";
    r.form = json{{"l2", 62672.88},
                  {"a", 1},
                  {"months", json::array({1.5, 2})},
                  {"record", "schedule_b"},
                  {"z", nullptr}};
    r.employer_companies = {"Acme", "Acme East"};
    const json j = to_json(r);
    const Report back = from_json(j);
    EXPECT_EQ(to_json(back).dump(), j.dump());
    EXPECT_EQ(back.sections[0].rows, t.rows);
    EXPECT_EQ(back.sections[0].totals, t.totals);
    EXPECT_FALSE(back.sections[1].totals);
    EXPECT_EQ(back.sections[2].totals, CellRow{});
    EXPECT_EQ(back.sections[3].kind, SectionKind::kv);
    EXPECT_EQ(back.form, r.form);
    EXPECT_EQ(back.form->begin().key(), "l2");
    // As kept: without its heading, through its text.
    json kept = j;
    for (const char* k : {"title", "subtitle", "company", "generated", "demo"})
        kept.erase(k);
    const Report read = from_json(json::parse(kept.dump()));
    EXPECT_EQ(read.title, "");
    EXPECT_FALSE(read.demo);
    json again = to_json(read);
    for (const char* k : {"title", "subtitle", "company", "generated", "demo"})
        again.erase(k);
    EXPECT_EQ(again.dump(), kept.dump());
    EXPECT_EQ(std::get<double>(read.sections[0].rows[2][2]), 0.1 + 0.2);
    EXPECT_EQ(std::get<std::int64_t>(read.sections[0].rows[1][1]), -3);
    // What to_json never writes is refused, not read as something else.
    for (const char* bad :
         {R"([])", R"({"sections": [{"heading": "x", "kind": "pie"}]})",
          R"({"sections": [{"heading": "x", "kind": "table", "rows": [[true]]}]})",
          R"({"notes": [1]})", R"({"company": "Acme"})"})
        EXPECT_THROW(from_json(json::parse(bad)), std::invalid_argument) << bad;
}

class ReportYears : public testing::TaxTableDb {
protected:
    std::int64_t company(const char* name) {
        conn_.execute("INSERT INTO companies (name) VALUES (?)", {std::string(name)});
        return conn_.last_insert_rowid();
    }
    void payroll(std::int64_t cid, const char* pay_date, const char* status,
                 const char* type = "regular") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                      {cid, std::string(pay_date), std::string(pay_date), std::string(pay_date),
                       std::string(status), std::string(type)});
    }
};

TEST_F(ReportYears, FirstPayYearReachesBackToTheOldestFinishedCheck) {
    const auto a = company("A");
    const auto b = company("B");
    EXPECT_EQ(first_pay_year(conn_, {a}, 2023), 2023) << "no finished payroll";
    payroll(a, "2018-05-01", "draft");
    payroll(a, "2017-05-01", "void");
    EXPECT_EQ(first_pay_year(conn_, {a}, 2023), 2023) << "drafts and voids never count";
    payroll(a, "2025-03-01", "final");
    EXPECT_EQ(first_pay_year(conn_, {a}, 2023), 2023) << "never later than the default";
    payroll(b, "2019-12-31", "final", "imported");
    EXPECT_EQ(first_pay_year(conn_, {a}, 2023), 2023) << "another company's";
    EXPECT_EQ(first_pay_year(conn_, {a, b}, 2023), 2019) << "the old program's checks count";
}

TEST_F(ReportYears, TheTableOfAYearIsTheOneInForceOnItsLastDay) {
    json jan = doc("2025.1", "2025-01-01");
    json jul = doc("2025.2", "2025-07-01");
    taxtables::apply_table(conn_, jan, "file", "");
    taxtables::apply_table(conn_, jul, "file", "");
    EXPECT_EQ(tt_for_year(conn_, 2025).version, "2025.2");
}

} // namespace
} // namespace tw::reports

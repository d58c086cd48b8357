// The watch every write of a company's settings keeps over the forms already made and the
// returns marked filed: each setting a form reads, written any way, names the form it changes;
// the columns the forms read are found from the code itself, and every write of them in the
// source goes through the watch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/digest.hpp"
#include "engine/base/employer.hpp"
#include "output/contractors/contractors.hpp"
#include "output/made_forms_watch.hpp"
#include "output/reports/941.hpp"
#include "output/reports/dispatch.hpp"
#include "output/reports/filings.hpp"
#include "output/reports/uia.hpp"
#include "output/w2/copies/w2_copies.hpp"
#include "source_functions.hpp"
#include "store/fieldcrypt.hpp"
#include "store/transaction.hpp"
#include "support/source_dir.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::madeforms {
namespace {

namespace fs = std::filesystem;
using namespace testing::source;

class SettingsWatch : public testing::WorkedQuarter {
protected:
    std::int64_t sister = 0;
    void SetUp() override {
        WorkedQuarter::SetUp();
        filed_monthly();
        for (const auto& [form, key] : {std::pair{"941", "2026-Q1"},
                                        {"uia", "2026-Q1"},
                                        {"mi5080", "2026-01"},
                                        {"940", "2026"},
                                        {"1099", "2026"}})
            conn_.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                          "(?, ?, ?, '2026-04-20')",
                          {cid, form, key});
        // The W-2 file of 2026 made.
        conn_.execute("INSERT INTO change_log (at, company_id, kind, entity, note) VALUES "
                      "('2026-04-21 10:00:00', ?, 'viewed', 'company', ?)",
                      {cid, w2forms::efw2_log_note(2026)});
        conn_.execute("INSERT INTO contractors (company_id, name, kind, address, city, state, "
                      "zip) VALUES (?, 'Dana Whitfield', 'individual', '412 Elm St', 'Okemos', "
                      "'MI', '48864')",
                      {cid});
        const std::int64_t dana = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO contractor_payments (company_id, contractor_id, pay_date, "
                      "amount, method) VALUES (?, ?, '2026-02-02', 2500, 'check')",
                      {cid, dana});
        // A second business name of the same EIN, its own Q1 Form 941 marked filed.
        conn_.execute("INSERT INTO companies (name, ein, address, city, state, zip, "
                      "ein_shared_ok, depositor_schedule) VALUES ('Lakeshore Cafe', "
                      "'38-1234567', '14 Main St', 'Lansing', 'MI', '48933', 1, 'monthly')");
        sister = conn_.last_insert_rowid();
        conn_.execute("UPDATE companies SET ein_shared_ok=1 WHERE id=?", {cid});
        conn_.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                      "(?, '941', '2026-Q1', '2026-04-20')",
                      {sister});
        conn_.commit();
    }

    // What a write changes, as the watch of the company's settings finds it; the write undone.
    std::vector<std::string> named(const std::function<void()>& write) {
        const dates::Date today = dates::local_today();
        db::Transaction tx(conn_);
        Watch watch(conn_, cid, today);
        write();
        std::vector<std::string> out;
        for (const auto& t : watch.changed())
            out.push_back(t.what);
        return out;
    }
    void set(const std::string& column, const db::Value& v) {
        conn_.execute("UPDATE companies SET " + column + "=? WHERE id=?", {v, cid});
    }
};

TEST_F(SettingsWatch, EachSettingAFormReadsNamesTheFormsItChanges) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    const std::string q1 = "the Form 941 of Q1 2026";
    struct Case {
        const char* what;
        std::function<void()> write;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        // Nothing a form reads: nothing asked.
        {"check number", [this] { set("check_next_number", std::int64_t{5001}); }, {}},
        // The schedule held for Q1 stays monthly: the filed return keeps its month rows.
        {"941 schedule", [this] { set("depositor_schedule", std::string("semiweekly")); }, {}},
        // The paychecks of Q1 figured 2.70 %: the filed report keeps its contributions.
        {"UIA rate",
         [this] {
             db::set_suta_rate(conn_, *db::get_company(conn_, cid), 0.03, std::int64_t{2026});
         },
         {}},
        // The filed report keeps the taxable wages its paychecks figured; only its note of
        // the base they fall short of reads otherwise, and a note is no figure.
        {"UIA wage-base mode",
         [this] { set("suta_wage_base_mode", std::string("delinquent")); },
         {}},
        // The January return filed monthly stays January's.
        {"MI frequency", [this] { set("mi_filing_frequency", std::string("quarterly")); }, {}},
        {"501(c)(3)",
         [this] {
             set("org_501c3", std::int64_t{1});
             set("org_501c3_year", std::int64_t{2026});
         },
         {"the 2026 Form 940 (Lakeshore Bakery)"}},
        {"kind of employer",
         [this] { set("efw2_kind", std::string("S")); },
         {"the 2026 W-2 of Ann Novak, Ben Ortiz, Cara Park, Dee Quinn (Lakeshore Bakery)"}},
        {"EIN",
         [this] { set("ein", std::string("38-7654321")); },
         // The sister company's return counted this one's pay under the EIN they shared.
         // The returns only this company marked, and its W-2s made, go with it to the new EIN.
         {"the Form 941 of Q1 2026 (Lakeshore Cafe)", "the 2026 Forms 1099-NEC (Lakeshore Bakery)",
          "the 2026 W-2 of Ann Novak, Ben Ortiz, Cara Park, Dee Quinn, which carries the EIN as "
          "it was (Lakeshore Bakery)"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got = named(c.write);
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST_F(SettingsWatch, ASisterCompanyKeptInStepNamesItsOwnFiledReturn) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    conn_.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                  "(?, '940', '2026', '2027-01-20')",
                  {sister});
    const auto got = named([&] {
        set("org_501c3", std::int64_t{1});
        set("org_501c3_year", std::int64_t{2026});
        employer::keep_in_step(conn_, *db::get_company(conn_, cid));
    });
    // One employer files one Form 940: marked in both companies of the EIN, it is named once.
    EXPECT_EQ(got, (std::vector<std::string>{"the 2026 Form 940 (Lakeshore Bakery)"}));
}

TEST_F(SettingsWatch, AScheduleChangedBeforeAnyReturnIsFiledHoldsForEveryQuarter) {
    // With no Form 941 marked filed, the setting is put right for every quarter.
    conn_.execute("DELETE FROM filings WHERE form = '941'");
    set("depositor_schedule", std::string("semiweekly"));
    EXPECT_EQ(db::setting_held(conn_, *db::get_company(conn_, cid), "depositor_schedule",
                               "2026-01-01", "2026-03-31"),
              std::vector<std::string>{"semiweekly"});
}

TEST_F(SettingsWatch, AScheduleChangedAfterTheQ1ReturnIsFiledHoldsFromQ2) {
    set("depositor_schedule", std::string("semiweekly"));
    const auto company = *db::get_company(conn_, cid);
    EXPECT_EQ(db::setting_held(conn_, company, "depositor_schedule", "2026-01-01", "2026-03-31"),
              std::vector<std::string>{"monthly"});
    EXPECT_EQ(db::setting_held(conn_, company, "depositor_schedule", "2026-04-01", "2026-06-30"),
              std::vector<std::string>{"semiweekly"});
    // The filed return keeps its month rows; the second quarter's is semiweekly.
    const auto q1 = reports::form_941(conn_, company, 2026, 1);
    EXPECT_EQ(q1.form->at("record").get<std::string>(), "months");
    const auto depositor = [](const reports::Report& r) {
        for (const auto& section : r.sections)
            if (const auto* row = testing::row_of(section, "Depositor type"))
                return std::get<std::string>((*row)[1]);
        return std::string();
    };
    EXPECT_EQ(depositor(q1), "Monthly");
    EXPECT_EQ(depositor(reports::form_941(conn_, company, 2026, 2)), "Semiweekly");
}

TEST_F(SettingsWatch, TheFiledUiaReportKeepsTheRateItsPaychecksPaid) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    // Q1's taxable wages as the lines hold them: Novak 2,000 x 4 + 1,000 = 9,000.00; Ortiz
    // 2,257.70 x 3 + 2,226.90 = 9,000.00; Park 6,000 + 3,000 = 9,000.00; Quinn 1,020 x 6 =
    // 6,120.00; together 33,120.00, and 33,120.00 x 2.70 % = 894.24.
    db::set_suta_rate(conn_, *db::get_company(conn_, cid), 0.03, std::int64_t{2026});
    const auto r = reports::uia_1028(conn_, *db::get_company(conn_, cid), 2026, 1);
    EXPECT_NEAR(r.form->at("taxable").get<double>(), 33120.00, 0.001);
    EXPECT_NEAR(r.form->at("contrib").get<double>(), 894.24, 0.001);
}

// A dated setting's history reaches the forms that read that setting, not every form that read
// the history of another: the forms figured are seen from the tables the check reads.
TEST_F(SettingsWatch, ADatedSettingsHistoryReachesOnlyTheFormsThatReadIt) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    keep_all(conn_, dates::local_today());
    const auto history = [this](const std::string& name, const std::string& value) {
        conn_.execute("INSERT OR REPLACE INTO setting_history (company_id, name, from_day, value) "
                      "VALUES (?, ?, '0000-01-01', ?)",
                      {cid, name, value});
    };
    struct Seen {
        std::vector<std::string> named;
        bool figured = false; // a form figured again: the year's lines read
    };
    const auto watched = [&](const std::function<void()>& write) {
        db::Transaction tx(conn_);
        Watch watch(conn_, cid, dates::local_today());
        write();
        Seen out;
        std::set<std::string> tables;
        {
            db::TablesRead read(conn_, tables);
            for (const auto& t : watch.changed())
                out.named.push_back(t.what);
        }
        out.figured = tables.contains("pay_lines");
        return out;
    };
    // Another setting's history: no form read it, none is figured again.
    const Seen other = watched([&] { history("suta_rate_2025", "0.031"); });
    EXPECT_TRUE(other.named.empty());
    EXPECT_FALSE(other.figured);
    // The deposit schedule Q1 was filed on, rewritten: the filed 941 is named.
    const Seen schedule = watched([&] { history("depositor_schedule", "semiweekly"); });
    EXPECT_NE(std::find(schedule.named.begin(), schedule.named.end(),
                        "the Form 941 of Q1 2026 (Lakeshore Bakery)"),
              schedule.named.end())
        << ::testing::PrintToString(schedule.named);
    // A form kept before its settings were named reads the whole history.
    conn_.execute("UPDATE filed_forms SET reads = 't:setting_history t:pay_lines' WHERE form = "
                  "'uia'");
    conn_.commit();
    EXPECT_TRUE(watched([&] { history("suta_rate_2025", "0.031"); }).figured);
}

// A return's line on the Returns page and its worksheet are figured apart: a setting only the
// list reads (the Michigan frequency, for a return that isn't Michigan's) figures the line alone,
// and a digest kept whole before is still compared whole.
TEST_F(SettingsWatch, ASettingOnlyTheReturnsListReadsFiguresTheLineAlone) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    conn_.execute("DELETE FROM filings WHERE form <> '941'");
    keep_all(conn_, dates::local_today());
    const auto worksheet_figured = [&](const std::function<void()>& write) {
        db::Transaction tx(conn_);
        Watch watch(conn_, cid, dates::local_today());
        write();
        std::set<std::string> tables;
        {
            db::TablesRead read(conn_, tables);
            EXPECT_TRUE(watch.changed(false).empty()); // the returns alone
        }
        return tables.contains("pay_lines");
    };
    EXPECT_FALSE(worksheet_figured([&] { set("mi_filing_frequency", std::string("quarterly")); }));
    // Kept whole: figured whole, and read as the same.
    for (const auto& k : kept(conn_, {cid}))
        if (k.form == "941")
            conn_.execute("UPDATE filed_forms SET now_sum = ? WHERE id = ?",
                          {digest::sha256_hex(k.filed_text), k.id});
    conn_.commit();
    EXPECT_TRUE(worksheet_figured([&] { set("mi_filing_frequency", std::string("quarterly")); }));
    EXPECT_EQ(named([&] { set("depositor_schedule", std::string("semiweekly")); }),
              std::vector<std::string>{});
}

// The W-2 return marked filed and the W-2s made of one company carry the same boxes: a write
// that reaches both figures the boxes once, each person read once.
TEST_F(SettingsWatch, TheW2ReturnAndTheW2sMadeFigureTheBoxesOnce) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    conn_.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                  "(?, 'w2', '2026', '2027-01-20')",
                  {cid});
    keep_all(conn_, dates::local_today());
    db::Transaction tx(conn_);
    Watch watch(conn_, cid, dates::local_today());
    set("efw2_kind", std::string("S"));
    int people_read = 0;
    sqlite3_trace_v2(
        conn_.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* count, void* stmt, void*) {
            const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
            if (sql.find("tip_occupation_code2 FROM employees WHERE id") != std::string::npos)
                ++*static_cast<int*>(count);
            return 0;
        },
        &people_read);
    const auto changes = watch.changed();
    sqlite3_trace_v2(conn_.handle(), 0, nullptr, nullptr);
    EXPECT_FALSE(changes.empty());
    EXPECT_EQ(people_read, 1); // Ann Novak, Ben Ortiz, Cara Park and Dee Quinn, read together
}

// A write that reaches only the employer's heading figures no return and no W-2 box again: a
// return leaves its heading out of what is compared, and the W-2s take the new heading into
// their boxes as they read. What it asks, and the digests it keeps, are those of every form
// figured whole, also once the W-2s no longer read as made.
TEST_F(SettingsWatch, AHeadingWriteAsksWhatFiguringEveryFormWholeAsks) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    conn_.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                  "(?, 'w2', '2026', '2027-01-20')",
                  {cid});
    keep_all(conn_, dates::local_today());
    struct Answer {
        std::vector<std::string> named;
        std::vector<std::string> kept; // each form kept: its digest and reads
        int figured = 0;               // the statements of a worksheet or of W-2 boxes
    };
    const auto answer = [&](const std::function<void()>& write, bool whole) {
        std::optional<FiguredWholeForTests> all;
        if (whole)
            all.emplace();
        db::Transaction tx(conn_);
        Watch watch(conn_, cid, dates::local_today());
        write();
        Answer out;
        sqlite3_trace_v2(
            conn_.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* count, void* stmt, void*) {
                const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
                if (sql.find("FROM pay_lines WHERE run_id") != std::string::npos ||
                    sql.find("tip_occupation_code2 FROM employees WHERE id") != std::string::npos)
                    ++*static_cast<int*>(count);
                return 0;
            },
            &out.figured);
        for (const auto& t : watch.changed())
            out.named.push_back(t.what);
        sqlite3_trace_v2(conn_.handle(), 0, nullptr, nullptr);
        for (const auto& r : conn_.query("SELECT form, period_key, owner, now_sum, reads FROM "
                                         "filed_forms ORDER BY id"))
            out.kept.push_back(r.text("form") + "|" + r.text("period_key") + "|" + r.text("owner") +
                               "|" + r.text("now_sum") + "|" + r.text("reads"));
        return out;
    };
    struct Case {
        const char* what;
        std::function<void()> write;
        bool heading;                  // reaches the heading alone
        std::vector<std::string> asks; // the start of each form named
    };
    const auto check = [&](const Case& c) {
        const Answer fast = answer(c.write, false), whole = answer(c.write, true);
        EXPECT_EQ(fast.named, whole.named) << c.what;
        EXPECT_EQ(fast.kept, whole.kept) << c.what;
        EXPECT_GT(whole.figured, 0) << c.what;
        EXPECT_EQ(fast.figured > 0, !c.heading) << c.what;
        EXPECT_EQ(fast.named.size(), c.asks.size())
            << c.what << ": " << ::testing::PrintToString(fast.named);
        for (const auto& start : c.asks)
            EXPECT_TRUE(std::any_of(fast.named.begin(), fast.named.end(),
                                    [&](const std::string& n) { return n.rfind(start, 0) == 0; }))
                << c.what << ": " << start;
    };
    // The W-2s made carry the employer's heading (box c); the W-2s filed, a return, aren't
    // amended for it.
    const std::vector<std::string> w2s = {
        "the 2026 W-2 of Ann Novak, Ben Ortiz, Cara Park, Dee Quinn, which carries the company's "
        "name and address as they were (box c) ("};
    const Case address{"address",
                       [this] {
                           set("address", std::string("40 Pine St"));
                           set("city", std::string("Toledo"));
                           set("state", std::string("OH"));
                           set("zip", std::string("43604"));
                       },
                       true, w2s};
    // Another company of the EIN that made no W-2 of its own: the W-2s filed are the bakery's,
    // with the bakery's heading, and the cafe's new name changes none.
    const Case sisters{"sister's name",
                       [this] {
                           conn_.execute("UPDATE companies SET name = 'Lakeshore Diner' WHERE "
                                         "id = ?",
                                         {sister});
                       },
                       true,
                       {}};
    // With a person's own box: figured whole.
    const Case with_box{"name and a person's address",
                        [this] {
                            set("name", std::string("Lakeshore Kitchen"));
                            conn_.execute("UPDATE employees SET address = '5 Elm St' WHERE id = ?",
                                          {emp[0]});
                        },
                        false,
                        {"the 2026 W-2s and W-3 filed with SSA (",
                         "the 2026 W-2 of Ann Novak, Ben Ortiz, Cara Park, Dee Quinn, which "
                         "carries the company's name and address as they were (box c) (",
                         "the 2026 W-2 of Ann Novak ("}};
    for (const Case& c :
         {Case{"name", [this] { set("name", std::string("Lakeshore Bread Co")); }, true, w2s},
          address,
          Case{"legal name", [this] { set("forms_legal_name", std::string("Lakeshore LLC")); },
               true, w2s},
          sisters, with_box})
        check(c);
    // The new name kept: the W-2s now read otherwise than as made, and the next heading write
    // starts from how they read at its comparing.
    {
        db::Transaction tx(conn_);
        Watch watch(conn_, cid, dates::local_today());
        set("name", std::string("Lakeshore Bread Co"));
        EXPECT_FALSE(watch.changed().empty());
        tx.commit();
    }
    for (const Case& c :
         {Case{"name back", [this] { set("name", std::string("Lakeshore Bakery")); }, true, w2s},
          address, sisters, with_box})
        check(c);
}

// ---- the forms kept as filed, one employer's across its companies ----

TEST_F(SettingsWatch, WritesThatReachAFiledFormAskWhateverTheyWrite) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    const std::string uia = "the UIA wage/tax report of Q1 2026 (Lakeshore Bakery)";
    const std::string q1 = "the Form 941 of Q1 2026 (Lakeshore Bakery)";
    const std::string w2 = "the 2026 W-2 of Ann Novak (Lakeshore Bakery)";
    const std::string nec = "the 2026 Forms 1099-NEC (Lakeshore Bakery)";
    struct Case {
        const char* what;
        std::function<void()> write;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        // Nothing a filed form reads.
        {"phone", [this] { set("phone", std::string("517-555-0100")); }, {}},
        // The filed UIA report's rows and the W-2 carry the SSN and name.
        {"SSN",
         [this] {
             conn_.execute("UPDATE employees SET ssn = '123-45-6799' WHERE id = ?", {emp[0]});
         },
         {uia, w2}},
        {"last name",
         [this] {
             conn_.execute("UPDATE employees SET last_name = 'Reyes' WHERE id = ?", {emp[0]});
         },
         {uia, w2}},
        // Earlier pay of the filed quarter: 500.00 more wages on the 941 and the UIA report's
        // gross (subject to UIA, as pay before the program is saved).
        {"earlier pay",
         [this] {
             conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, "
                           "through_date, gross, fit_wages, ss_wages, med_wages, state_wages, "
                           "suta_wages, suta_subject) VALUES (?, ?, 2026, 1, '2026-01-02', 500, "
                           "500, 500, 500, 500, 500, 500)",
                           {cid, emp[0]});
         },
         {q1, uia}},
        // The contractor's address is on the 1099-NEC filed.
        {"contractor's address",
         [this] { conn_.execute("UPDATE contractors SET address = '9 Oak Ave'"); },
         {nec}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got = named(c.write);
        for (const auto& w : c.want)
            EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << c.what << ": " << w;
        if (c.want.empty()) {
            EXPECT_TRUE(got.empty()) << c.what;
        }
    }
}

TEST_F(SettingsWatch, OneEmployersReturnIsMarkedFiledInEveryCompanyOfItsEin) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    // Only the bakery marked its Q1 Form 941; the cafe shares its EIN, so the return is one.
    conn_.execute("DELETE FROM filings WHERE company_id = ?", {sister});
    const auto marks = filings::filed(conn_, sister);
    EXPECT_TRUE(marks.contains({"941", "2026-Q1"}));
    // A payroll of the cafe paid in the filed quarter asks about the return the bakery filed.
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                  "(?, 'Eve', 'Lind', '123-45-6790')",
                  {sister});
    const std::int64_t eve = conn_.last_insert_rowid();
    std::vector<std::string> what;
    for (const auto& t : of_pay(conn_, sister, {{eve, "Eve Lind"}}, "2026-03-13"))
        what.push_back(t.what);
    EXPECT_NE(std::find(what.begin(), what.end(), "the Form 941 of Q1 2026"), what.end());
    // Taken back in the cafe, the mark is gone in both.
    EXPECT_TRUE(filings::unmark(conn_, sister, "941", "2026-Q1"));
    EXPECT_FALSE(filings::filed(conn_, cid).contains({"941", "2026-Q1"}));
}

// The EIN's 1099-NEC is one payer's: figured in either company it carries both companies'
// contractors, and reads the same.
TEST_F(SettingsWatch, TheEmployersFiled1099ReadsTheSameFromEitherCompany) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    conn_.execute("INSERT INTO contractors (company_id, name, kind, address, city, state, "
                  "zip) VALUES (?, 'Reed Carter', 'individual', '7 Pine Rd', 'Lansing', 'MI', "
                  "'48933')",
                  {sister});
    const std::int64_t reed = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO contractor_payments (company_id, contractor_id, pay_date, "
                  "amount, method) VALUES (?, ?, '2026-03-02', 2600, 'check')",
                  {sister, reed});
    conn_.commit();
    const auto f = figures(conn_, {cid, sister}, dates::local_today());
    const auto a = f.find(std::to_string(cid) + "|filed|1099|2026");
    const auto b = f.find(std::to_string(sister) + "|filed|1099|2026");
    ASSERT_NE(a, f.end());
    ASSERT_NE(b, f.end());
    // Its forms, after the line of the company's Returns page.
    const auto forms = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
    EXPECT_EQ(forms(a->second.text), forms(b->second.text));
    EXPECT_NE(forms(a->second.text).find("Dana Whitfield"), std::string::npos);
    EXPECT_NE(forms(a->second.text).find("Reed Carter"), std::string::npos);
}

TEST_F(SettingsWatch, ASisterReadsTheScheduleTheEmployersFiledReturnHolds) {
    conn_.execute("DELETE FROM filings WHERE company_id = ?", {sister});
    // The schedule kept in step in both companies after the bakery's Q1 return was filed.
    conn_.execute("UPDATE companies SET depositor_schedule = 'semiweekly' WHERE id IN (?, ?)",
                  {cid, sister});
    EXPECT_EQ(db::setting_held(conn_, *db::get_company(conn_, sister), "depositor_schedule",
                               "2026-01-01", "2026-03-31"),
              std::vector<std::string>{"monthly"});
    EXPECT_EQ(db::setting_held(conn_, *db::get_company(conn_, sister), "depositor_schedule",
                               "2026-04-01", "2026-06-30"),
              std::vector<std::string>{"semiweekly"});
}

TEST_F(SettingsWatch, AVoidedPayrollOfAFiledQuarterShowsTheReturnFiledAndItsCorrection) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    keep_all(conn_, dates::local_today());
    const auto company = *db::get_company(conn_, cid);
    EXPECT_FALSE(difference(conn_, company, "941", "2026-Q1", dates::local_today()));
    // The 03-20 payroll voided: line 2 loses its federal wages, 1,900.00 + 2,257.70 + 6,000.00
    // + 1,020.00 = 11,177.70, of six such payrolls' 67,066.20, leaving 55,888.50.
    conn_.execute("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {runs[6]});
    const auto d = difference(conn_, company, "941", "2026-Q1", dates::local_today());
    ASSERT_TRUE(d);
    EXPECT_NE(std::find(d->lines.begin(), d->lines.end(), "line 2: 67,066.20 filed, 55,888.50 now"),
              d->lines.end())
        << ::testing::PrintToString(d->lines);
    EXPECT_EQ(d->fix, "a Form 941-X");
    // The worksheet, on its page and in its PDF, says it first.
    const reports::Args args = {{"year", "2026"}, {"quarter", "1"}};
    const auto r = reports::build(conn_, company, "941", args, dates::local_today());
    const auto which = reports::filed_return(conn_, company, "941", args, dates::local_today());
    ASSERT_EQ(which, (std::pair<std::string, std::string>{"941", "2026-Q1"}));
    const auto said = filed_note(conn_, company, which->first, which->second, *r.form);
    ASSERT_TRUE(said);
    EXPECT_EQ(said->rfind("This return was marked filed on 04/20/2026 and now reads otherwise "
                          "than the one filed: ",
                          0),
              0u)
        << *said;
    EXPECT_NE(said->find("line 2: 67,066.20 filed, 55,888.50 now"), std::string::npos) << *said;
    EXPECT_NE(said->find("It needs a Form 941-X."), std::string::npos) << *said;
}

TEST_F(SettingsWatch, FormsFiledBeforeThemAreKeptOnceAsTheyReadThen) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    keep_all(conn_, dates::local_today());
    const auto count = [&] {
        return conn_.query_one("SELECT COUNT(*) AS n FROM filed_forms")->integer("n");
    };
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& k : kept(conn_, {cid, sister}))
            out.push_back(k.form + " " + k.key + " " + k.filed_text);
        return out;
    };
    // Six returns of the EIN (the cafe's Q1 941 is the bakery's) and the W-2s made.
    EXPECT_EQ(count(), 6);
    const auto first = texts();
    // Run again after a change: nothing is kept twice, nor kept again as it reads now.
    conn_.execute("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {runs[6]});
    keep_all(conn_, dates::local_today());
    EXPECT_EQ(count(), 6);
    EXPECT_EQ(texts(), first);
    // The W-2 text carries SSNs: it is among the sealed columns, sealed and moved to a new key
    // with the rest.
    EXPECT_NE(std::find_if(fieldcrypt::COLUMNS.begin(), fieldcrypt::COLUMNS.end(),
                           [](const fieldcrypt::SealedColumn& c) {
                               return std::string_view(c.table) == "filed_forms" &&
                                      std::string_view(c.column) == "filed_text";
                           }),
              fieldcrypt::COLUMNS.end());
}

// ---- every write of what the forms read goes through the watch ----

TEST_F(SettingsWatch, EveryWriteOfASettingTheFormsReadKeepsTheWatch) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    // What the forms read, found by figuring them.
    std::set<std::string> read;
    {
        db::testing::NamesRead names(read);
        figures(conn_, watched_ids(conn_, cid), dates::local_today());
    }
    std::set<std::string> settings;
    for (const auto& r : conn_.query("PRAGMA table_info(companies)"))
        if (read.contains(r.text("name")) && r.text("name") != "id")
            settings.insert(r.text("name"));
    // Found from the code, so each of these is among them without being listed there.
    for (const char* c : {"depositor_schedule", "mi_filing_frequency", "org_501c3", "efw2_kind",
                          "ein", "suta_wage_base_mode"})
        EXPECT_TRUE(settings.contains(c)) << c;
    EXPECT_TRUE(read.contains("rate")) << "the UIA rate of the year";

    // Each statement in the source that writes the companies row or the UIA rates: one whose
    // file names no column the forms read writes none; any other is inside a watch. Upgrades of
    // the schema, the demo company's making and the key's change write no one's settings.
    const std::set<std::string> not_settings = {"db_migrate.cpp", "demo_company.cpp",
                                                "secretbox.cpp", "rekey.cpp"};
    const auto all = sources();
    std::vector<std::string> around;
    for (const auto& s : all) {
        if (not_settings.contains(s.path.filename().string()))
            continue;
        const std::string text = read_all(s.path);
        for (const auto& f : s.functions) {
            const std::string b = body(s, f);
            const bool companies = b.find("UPDATE companies SET") != std::string::npos;
            const bool rates = b.find("INTO suta_rates") != std::string::npos ||
                               b.find("FROM suta_rates WHERE company_id = ?\", {company_id})") !=
                                   std::string::npos ||
                               b.find("DELETE FROM suta_rates") != std::string::npos;
            if (!companies && !rates)
                continue;
            // The columns it may write: those its statement names, or for a statement built of
            // names, those its file names.
            const auto at = b.find("UPDATE companies SET");
            std::optional<std::string> literal;
            if (companies && !rates) {
                const auto end = b.find('"', at + 20);
                const std::string set = b.substr(at + 20, end - at - 20);
                if (set.find("WHERE") != std::string::npos ||
                    b.substr(end + 1, 3).find('+') == std::string::npos)
                    literal = set.substr(0, set.find("WHERE"));
            }
            std::string feeds = rates ? "suta_rates" : "";
            for (const auto& c : settings)
                if (feeds.empty() && (literal ? has_word(*literal, c) : names_column(text, c)))
                    feeds = c;
            if (!feeds.empty() && !watched(all, not_settings, s, f, 0))
                around.push_back(fs::relative(s.path, testing::source_path("/src")).string() + " " +
                                 f.name + " (" + feeds + ")");
        }
    }
    EXPECT_TRUE(around.empty()) << [&] {
        std::string out = "writes of settings the forms read that go around the watch:";
        for (const auto& a : around)
            out += "\n  " + a;
        return out;
    }();
}

} // namespace
} // namespace tw::madeforms

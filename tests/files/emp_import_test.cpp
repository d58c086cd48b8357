// The employee import: column guessing, the template, the staging table, the import's limits,
// the cell parsers and the employee form built from a row.
#include "files/emp_import.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/zip_memory.hpp"

namespace tw::emp_import {
namespace {

template <class F> std::string refusal(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no refusal)";
}

// ---- mapping ----

TEST(ImportMapping, TheTemplateMapsEveryColumnOnce) {
    const std::string csv = template_csv();
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    const auto first_end = csv.find("\r\n");
    const std::string header = csv.substr(3, first_end - 3);
    const std::string example = csv.substr(first_end + 2, csv.size() - first_end - 4);
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2);
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 25);
    EXPECT_EQ(std::count(example.begin(), example.end(), ','), 25);
    std::vector<std::string> names;
    std::size_t b = 0;
    for (std::size_t i = 0; i <= header.size(); ++i)
        if (i == header.size() || header[i] == ',') {
            names.push_back(header.substr(b, i - b));
            b = i + 1;
        }
    const auto m = guess_mapping(names);
    const std::vector<std::string> want = {"employee_number",
                                           "first_name",
                                           "middle_name",
                                           "last_name",
                                           "ssn",
                                           "address",
                                           "city",
                                           "state",
                                           "zip",
                                           "email",
                                           "hire_date",
                                           "birth_date",
                                           "pay_type",
                                           "hourly_rate",
                                           "salary_per_year",
                                           "scheduled_hours_week",
                                           "filing_status",
                                           "step2",
                                           "w4_children",
                                           "w4_other_deps",
                                           "step4c",
                                           "mi_exemptions",
                                           "mi_additional",
                                           "routing",
                                           "account",
                                           "acct_type"};
    ASSERT_EQ(m.size(), 26u);
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(m.at(i), want[std::size_t(i)]) << names[std::size_t(i)];
}

TEST(ImportMapping, GuessesExactFirstThenWholeWords) {
    struct Case {
        std::vector<std::string> headers;
        Mapping want;
    };
    const Case cases[] = {
        {{"Emp"}, {{0, "employee_number"}}},
        {{"Emp Status"}, {}},
        {{"Addr"}, {{0, "address"}}},
        {{"Home Addr"}, {}},
        {{"Per"}, {{0, "pay_rate_unit"}}},
        {{"Pay Rate Per"}, {{0, "pay_rate_unit"}}},
        {{"SS"}, {{0, "ssn"}}},
        {{"SS Number"}, {}},
        {{"Employee"}, {{0, "full_name"}}},
        {{"Employee", "Name"}, {{0, "full_name"}}},
        {{"Address", "E-Mail Address"}, {{0, "address"}, {1, "email"}}},
        {{"Employee SSN", "Name"}, {{0, "ssn"}, {1, "full_name"}}},
        {{"Salary (monthly)"}, {}},
        {{"Annual salary per pay period"}, {{0, "salary_per_period"}}},
        {{"Hourly Salary"}, {{0, "hourly_rate"}}},
        {{"First Name", "First"}, {{0, "first_name"}}},
        {{"", "City"}, {{1, "city"}}},
        {{"Prénom"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guess_mapping(c.headers), c.want) << c.headers[0];
    EXPECT_EQ(norm("  Emp. # "), "emp");
    EXPECT_EQ(norm("W-4 Filing Status"), "w 4 filing status");
    EXPECT_EQ(norm("SSN/ITIN"), "ssn itin");
    EXPECT_EQ(norm("Prénom"), "pr nom");
    EXPECT_TRUE(contains_words("home address", "address"));
    EXPECT_FALSE(contains_words("addresses", "address"));
}

TEST(ImportMapping, TakesTheUsersChoicesOncePerField) {
    std::map<std::string, std::string> form = {
        {"col_0", "ssn"}, {"col_1", "ssn"}, {"col_2", "nonsense"}, {"col_3", "city"}};
    auto get = [&](const std::string& k) { return form.count(k) ? form[k] : ""; };
    EXPECT_EQ(mapping_from_form(get, 3), (Mapping{{0, "ssn"}}));
}

// ---- staging ----

class ImportStaging : public ::testing::Test {
protected:
    void SetUp() override {
        clear_all();
        testing::set_clock([this] { return now; });
    }
    void TearDown() override {
        testing::set_clock(nullptr);
        clear_all();
    }
    double now = 1000000;
};

TEST_F(ImportStaging, AFileIsBoundToItsCompanyAndAges) {
    const std::string token = stage(7, "staff.csv", {{"Name"}, {"Ann"}}, {{"rows", "not these"}});
    EXPECT_EQ(token.size(), 24u);
    EXPECT_EQ(
        token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    EXPECT_FALSE(get(token, 8));
    auto rec = get(token, 7);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->filename, "staff.csv");
    EXPECT_EQ(*rec->rows, (Rows{{"Name"}, {"Ann"}}));
    EXPECT_NE(stage(7, "staff.csv", {{"Name"}}), token);
    EXPECT_TRUE(set_extra(token, 7, "mapping", {{"0", "full_name"}}));
    EXPECT_FALSE(set_extra(token, 8, "mapping", json::object()));
    EXPECT_EQ(get(token, 7)->extra["mapping"]["0"], "full_name");
    now += 1800;
    EXPECT_TRUE(get(token, 7));
    now += 0.5;
    EXPECT_FALSE(get(token, 7));
    EXPECT_FALSE(get("", 7));
}

TEST_F(ImportStaging, DropAndClearForgetRecords) {
    const std::string a = stage(1, "a.csv", {{"x"}}), b = stage(1, "b.csv", {{"y"}});
    drop("no such token");
    drop(a);
    EXPECT_FALSE(get(a, 1));
    EXPECT_TRUE(get(b, 1));
    clear_all();
    EXPECT_FALSE(get(b, 1));
}

TEST_F(ImportStaging, TwoPostsForOneTokenNeverBothTakeIt) {
    for (int round = 0; round < 20; ++round) {
        const std::string token = stage(3, "a.csv", {{"x"}});
        std::atomic<int> taken{0};
        std::vector<std::thread> posts;
        for (int i = 0; i < 4; ++i)
            posts.emplace_back([&] {
                if (take(token, 3))
                    ++taken;
            });
        for (auto& t : posts)
            t.join();
        EXPECT_EQ(taken.load(), 1);
    }
    const std::string other = stage(3, "a.csv", {{"x"}});
    EXPECT_FALSE(take(other, 4));
    EXPECT_TRUE(get(other, 3));
    now += 1801;
    EXPECT_FALSE(take(other, 3));
}

TEST_F(ImportStaging, SeveralValuesChangeTogetherAndATakenRecordCanComeBack) {
    const std::string token = stage(5, "pay.csv", {{"Gross"}, {"1"}}, {{"layout", "ytd"}});
    EXPECT_TRUE(set_extras(token, 5, {{"layout", "period"}, {"keep_dups", false}}));
    EXPECT_FALSE(set_extras(token, 6, {{"layout", "paycheck"}}));
    auto rec = get(token, 5);
    EXPECT_EQ(rec->extra, (json{{"layout", "period"}, {"keep_dups", false}}));

    // a save that failed puts its record back with the time it was first staged
    auto taken = take(token, 5);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(get(token, 5));
    put_back(token, std::move(*taken));
    EXPECT_EQ(get(token, 5)->extra["layout"], "period");
    now += 1801;
    EXPECT_FALSE(get(token, 5));

    // nothing is put back over a record staged under the token meanwhile
    const std::string again = stage(5, "new.csv", {{"Gross"}});
    auto old = get(again, 5);
    old->filename = "old.csv";
    put_back(again, *old);
    EXPECT_EQ(get(again, 5)->filename, "new.csv");
}

// A record lives from its staging until it is dropped, cleared or found more than 30 minutes
// old by the next stage or get; reading it neither copies it elsewhere nor extends its life.
TEST_F(ImportStaging, EachRecordLivesUntilDroppedClearedOrFoundTooOld) {
    const struct {
        const char* what;
        std::function<bool()> found; // whether the first record is still there at the end
        bool expected;
    } cases[] = {
        {"read many times in its 30 minutes",
         [&] {
             const std::string t = stage(1, "a.csv", {{"x"}});
             for (int i = 0; i < 6; ++i) {
                 now += 300;
                 if (!get(t, 1))
                     return false;
             }
             return bool(get(t, 1));
         },
         true},
        {"a second past 30 minutes, removed by the next stage before any get",
         [&] {
             const std::string t = stage(1, "a.csv", {{"x"}});
             now += 1801;
             stage(2, "b.csv", {{"y"}});
             now -= 1801; // a get now would still keep it, had the stage not removed it
             return bool(get(t, 1));
         },
         false},
        {"asked for by another company, then by its own",
         [&] {
             const std::string t = stage(1, "a.csv", {{"x"}});
             return !get(t, 2) && !take(t, 2) && get(t, 1);
         },
         true},
        {"an unknown token dropped",
         [&] {
             const std::string t = stage(1, "a.csv", {{"x"}});
             drop("AAAAAAAAAAAAAAAAAAAAAAAA");
             drop("");
             return bool(get(t, 1));
         },
         true},
        {"its own token dropped",
         [&] {
             const std::string t = stage(1, "a.csv", {{"x"}});
             drop(t);
             return bool(get(t, 1));
         },
         false},
        {"every record cleared",
         [&] {
             const std::string t = stage(1, "a.csv", {{"x"}});
             stage(2, "b.csv", {{"y"}});
             clear_all();
             return bool(get(t, 1));
         },
         false},
    };
    for (const auto& c : cases) {
        clear_all();
        EXPECT_EQ(c.found(), c.expected) << c.what;
    }

    // One file staged twice gives two tokens and two records.
    clear_all();
    const std::string a = stage(4, "staff.csv", {{"Name"}, {"Ann"}});
    const std::string b = stage(4, "staff.csv", {{"Name"}, {"Bo"}});
    EXPECT_NE(a, b);
    EXPECT_EQ(*get(a, 4)->rows, (Rows{{"Name"}, {"Ann"}}));
    EXPECT_EQ(*get(b, 4)->rows, (Rows{{"Name"}, {"Bo"}}));
    EXPECT_FALSE(get("", 4));
}

// ---- reading uploads ----

TEST(ImportReadTable, UsesTheImportsLimitsAndSentences) {
    std::string ok = "Name,Notes\n";
    while (ok.size() < 5242880 - 10)
        ok +=
            "Ann," + std::string(std::min<std::size_t>(3000, 5242880 - ok.size() - 6), 'x') + "\n";
    ok += std::string(5242880 - ok.size(), ' ');
    ASSERT_EQ(ok.size(), 5242880u);
    EXPECT_NO_THROW(read_table("staff.csv", ok));
    EXPECT_EQ(refusal([&] { read_table("staff.csv", ok + " "); }),
              "The file is larger than 5 MB. Save only the employee list and try again.");
    EXPECT_EQ(refusal([] { read_table("staff.csv", ""); }),
              "The file needs a header row and at least one employee.");
    EXPECT_EQ(refusal([] { read_table("staff.csv", "Name,SSN\n\n , \n"); }),
              "The file needs a header row and at least one employee.");
    std::string rows = "Name,Rate\n";
    for (int i = 0; i < 2000; ++i)
        rows += "Ann,1\n";
    EXPECT_EQ(read_file("staff.csv", rows).size(), 2001u);
    EXPECT_EQ(refusal([&] { read_table("staff.csv", rows + "Bo,2\n"); }),
              "The file has more than 2000 rows.");
    EXPECT_EQ(read_csv("a,b\n1,2\n"), (Rows{{"a", "b"}, {"1", "2"}}));
}

std::string workbook_of(const std::string& rows, std::size_t padded_to = 0) {
    const std::string part =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData>" +
        rows + "</sheetData></worksheet>";
    std::vector<std::pair<std::string, std::string>> members{{"xl/worksheets/sheet1.xml", part}};
    if (padded_to)
        members.emplace_back("pad.bin", std::string(padded_to - part.size(), '\0'));
    return zip_memory::write(members, zip_memory::Method::deflated);
}

std::string text_row(const std::string& text) {
    return "<row><c t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>";
}

// The import's limits and its three sentences hold for every kind of file read_table takes,
// while read_csv and read_xlsx read past them: no size or row limit of their own, and the
// workbook cap of 100 MiB.
TEST(ImportReadTable, TheImportsLimitsHoldForEveryReaderButTheSimpleOnes) {
    const std::string big = "The file is larger than 5 MB. Save only the employee list and try "
                            "again.";
    const std::string too_many = "The file has more than 2000 rows.";
    const std::string needs = "The file needs a header row and at least one employee.";
    const std::string unpacked = "The Excel file is too large once unpacked. Save only the list "
                                 "you need as .xlsx or CSV and try again.";
    std::string rows_2001 = text_row("Name");
    for (int i = 0; i < 2001; ++i)
        rows_2001 += text_row("Ann");
    const std::string two = text_row("Name") + text_row("Ann");
    const std::string at_cap = workbook_of(two, 20578304), past_cap = workbook_of(two, 20578305);
    // 3,000 rows of 2,000 bytes: past both the byte and the row limit.
    std::string long_csv = "Name,Notes\n";
    for (int i = 0; i < 3000; ++i)
        long_csv += "Ann," + std::string(1995, 'n') + "\n";
    ASSERT_GT(long_csv.size(), 5242881u);

    const struct {
        const char* what;
        std::string name, data;
        std::size_t rows;
        std::string refusal;
    } cases[] = {
        {"a workbook of 2,001 employees", "staff.xlsx", workbook_of(rows_2001), 0, too_many},
        {"a workbook of its header only", "staff.xlsx", workbook_of(text_row("Name")), 0, needs},
        {"a workbook unpacking to the import's cap", "staff.xlsx", at_cap, 1, ""},
        {"a workbook unpacking one byte past it", "staff.xlsx", past_cap, 0, unpacked},
        {"a text file past 5 MB and 2,000 rows", "staff.csv", long_csv, 0, big},
        {"a text file of blank lines, refused by the text reader", "staff.csv", "\n \n\t\n", 0,
         "The file is empty."},
        {"a header over blank rows", "staff.csv", "Name,SSN\r\n,\r\n \r\n", 0, needs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refusal.empty())
            EXPECT_EQ(read_table(c.name, c.data).rows.size(), c.rows);
        else
            EXPECT_EQ(refusal([&] { read_table(c.name, c.data); }), c.refusal);
    }

    // The simple readers: no byte or row limit, and a workbook may unpack to 100 MiB.
    const Rows csv = read_csv(long_csv);
    EXPECT_EQ(csv.size(), 3001u);
    EXPECT_EQ(csv.back()[1], std::string(1995, 'n'));
    EXPECT_EQ(read_xlsx(workbook_of(rows_2001)).size(), 2002u);
    EXPECT_EQ(read_xlsx(past_cap), (Rows{{"Name"}, {"Ann"}}));
    EXPECT_EQ(refusal([&] { read_xlsx(workbook_of(two, 104857601)); }), unpacked);
}

TEST(ImportReadTable, KeepsTheImportsLimits) {
    EXPECT_EQ(MAX_BYTES, 5242880u);
    EXPECT_EQ(MAX_ROWS, 2000);
    EXPECT_EQ(MAX_UNPACKED, 104857600u);
    EXPECT_EQ(KEEP_SECONDS, 1800);
    EXPECT_STREQ(ACCEPT, fileread::ACCEPT);
}

TEST(ImportSsn, DigitsMasksAndShapes) {
    EXPECT_EQ(ssn_digits("123-45 6789"), "123456789");
    EXPECT_EQ(ssn_digits(""), "");
    EXPECT_EQ(ssn_digits("123-45-678901"), "12345678901");
    EXPECT_EQ(masked_ssn("123-45-6789"), "XXX-XX-6789");
    EXPECT_EQ(masked_ssn("6789"), "XXX-XX-6789");
    EXPECT_EQ(masked_ssn("789"), "");
    EXPECT_EQ(masked_ssn(""), "");
    EXPECT_TRUE(looks_sensitive("123-45-6789"));
    EXPECT_TRUE(looks_sensitive("000123456789"));
    EXPECT_FALSE(looks_sensitive("12345678"));
    EXPECT_FALSE(looks_sensitive("Acct 123456789"));
}

// ---- parsers ----

TEST(ImportParsers, DatesInTheirManyWritings) {
    const std::pair<const char*, const char*> ok[] = {{"45658", "2025-01-01"},
                                                      {"45658.000", "2025-01-01"},
                                                      {"1990-5-7", "1990-05-07"},
                                                      {"1990/05/17", "1990-05-17"},
                                                      {"05.17.1990", "1990-05-17"},
                                                      {"1/2/03", "2003-01-02"},
                                                      {"05/17/26", "2026-05-17"},
                                                      {"05/17/27", "1927-05-17"},
                                                      {"05/17/90", "1990-05-17"},
                                                      {"05-17-1990", "1990-05-17"},
                                                      {"1990-05-17 00:00:00", "1990-05-17"},
                                                      {"1990-05-17T08:00", "1990-05-17"},
                                                      {"5/17/1990 12:00 AM", "1990-05-17"},
                                                      {"05/06/2020", "2020-05-06"},
                                                      {"   ", ""},
                                                      {"", ""},
                                                      {"20001", "1954-10-04"},
                                                      {"79999", "2119-01-10"}};
    for (auto [in, out] : ok)
        EXPECT_EQ(parse_date(in, 2026), out) << in;
    for (const char* bad :
         {"45658.5", "20000", "80000", "12345", "05.17.90", "02/30/2020", "17/05/1990", "May 5"})
        EXPECT_EQ(refusal([&] { parse_date(bad, 2026); }),
                  "isn't a date Tallyworth recognizes (use 05/17/1990 or 1990-05-17)")
            << bad;
}

TEST(ImportParsers, WordTables) {
    struct Case {
        std::string (*fn)(std::string_view);
        const char* in;
        const char* out; // nullptr: refused
    };
    const Case cases[] = {
        {filing_status, "Married Filing Separately", "single"},
        {filing_status, "QSS", "married_jointly"},
        {filing_status, "Qualifying widow(er)", "married_jointly"},
        {filing_status, "married separate", "single"},
        {filing_status, "single head of household", "head_of_household"},
        {filing_status, "---", ""},
        {filing_status, "Exempt", nullptr},
        {pay_type, "Non-exempt", "salary_nonexempt"},
        {pay_type, "Hourly non-exempt", "hourly"},
        {pay_type, "S", "salary_exempt"},
        {pay_type, "Wage", "hourly"},
        {pay_type, "W", nullptr},
        {state_code, "ap", "AP"},
        {state_code, "M.I.", "MI"},
        {state_code, "Virgin Islands", "VI"},
        {state_code, "Washington", "WA"},
        {state_code, "Washington, D.C.", "DC"},
        {state_code, "Mich", nullptr},
        {state_code, "M I", nullptr},
        {rate_unit, "Per Pay Period", "period"},
        {rate_unit, "HR", "hour"},
        {rate_unit, "Salary", nullptr},
        {acct_type, "", "checking"},
        {acct_type, "SAV", "savings"},
        {acct_type, "c", "checking"},
        {acct_type, "22", nullptr},
        {acct_type, "Personal checking", nullptr},
    };
    for (const auto& c : cases) {
        if (c.out)
            EXPECT_EQ(c.fn(c.in), c.out) << c.in;
        else
            EXPECT_EQ(refusal([&] { c.fn(c.in); }).substr(0, 5), "isn't") << c.in;
    }
    EXPECT_TRUE(is_usps_code("MI"));
    EXPECT_TRUE(is_usps_code("AE"));
    EXPECT_FALSE(is_usps_code("XX"));
}

TEST(ImportParsers, FlagsMoneyAndFiniteNumbers) {
    for (const char* yes : {"X", "checked", "TRUE", " yes "})
        EXPECT_EQ(flag(yes), "1") << yes;
    for (const char* no : {"no", "0", "", "Yes."})
        EXPECT_EQ(flag(no), "") << no;
    EXPECT_EQ(money(" $ 1,000  "), "1000");
    EXPECT_EQ(money("(12)"), "-12");
    EXPECT_EQ(money("($1,234.50)"), "-1234.50");
    EXPECT_EQ(money("( 12 )"), "- 12 ");
    EXPECT_EQ(money("12.00-"), "12.00-");
    for (const char* f : {"12.5", "abc", ""})
        EXPECT_TRUE(finite(f)) << f;
    for (const char* nf : {"inf", "-Infinity", "NaN", "1e999"})
        EXPECT_FALSE(finite(nf)) << nf;
}

// ---- the employee form ----

Form defaults() {
    Form f;
    for (auto [k, v] : {std::pair{"state", "MI"},
                        {"filing_status", "single"},
                        {"pay_type", "hourly"},
                        {"w4_version", "2020"},
                        {"w4_old_status", "single"},
                        {"w4_children", "0"},
                        {"w4_other_credits", "0"},
                        {"hourly_rate", "0"},
                        {"salary_per_period", "0"}})
        f.set(k, v);
    return f;
}

// Periods per year of a new employee: 26 for salaried, 52 for hourly.
const PeriodsPerYear PPY = [](const std::optional<std::string>& pay_type) {
    return pay_type && pay_type->rfind("salary", 0) == 0 ? 26.0 : 52.0;
};

BuiltForm build(const std::vector<std::string>& row, const Mapping& m) {
    return build_form(row, m, PPY, defaults());
}

TEST(ImportBuildForm, NamesAddressesAndZips) {
    auto r = build({"Smith, Pat", "", "8879", "", "Apt 2"},
                   {{0, "full_name"}, {2, "zip"}, {3, "address"}, {4, "address2"}, {9, "city"}});
    EXPECT_EQ(r.form.get("first_name"), "Pat");
    EXPECT_EQ(r.form.get("last_name"), "Smith");
    EXPECT_EQ(r.form.get("zip"), "08879");
    EXPECT_EQ(r.form.get("address"), "Apt 2");
    EXPECT_FALSE(r.form.has("city"));
    EXPECT_TRUE(r.problems.empty());
    EXPECT_FALSE(r.bank);
    r = build({"Cher"}, {{0, "full_name"}});
    EXPECT_EQ(r.form.get("first_name"), "Cher");
    EXPECT_EQ(r.form.get("last_name"), "");
    r = build({"Pat Smith", "Pat", "", "12345-6789"},
              {{0, "full_name"}, {1, "first_name"}, {2, "last_name"}, {3, "zip"}});
    EXPECT_EQ(r.form.get("first_name"), "Pat");
    EXPECT_EQ(r.form.get("last_name"), "Smith");
    EXPECT_EQ(r.form.get("zip"), "12345-6789");
    r = build({"Mary Ann  Smith"}, {{0, "full_name"}});
    EXPECT_EQ(r.form.get("first_name"), "Mary Ann");
    // An all-blank row is the defaults, with nothing else.
    r = build({"", " "}, {{0, "first_name"}, {1, "ssn"}, {5, "state"}});
    EXPECT_EQ(r.form.items(), defaults().items());
    EXPECT_TRUE(r.problems.empty());
}

TEST(ImportBuildForm, MovesARateWithAUnitToASalary) {
    auto r = build({"52,000", "Year"}, {{0, "hourly_rate"}, {1, "pay_rate_unit"}});
    EXPECT_EQ(r.form.get("pay_type"), "salary_exempt");
    EXPECT_EQ(r.form.get("salary_per_period"), "2000.00");
    EXPECT_EQ(r.form.get("hourly_rate"), "0");
    r = build({"50000", "Year"}, {{0, "hourly_rate"}, {1, "pay_rate_unit"}});
    EXPECT_EQ(r.form.get("salary_per_period"), "1923.08");
    r = build({"1,000", "Week"}, {{0, "hourly_rate"}, {1, "pay_rate_unit"}});
    EXPECT_EQ(r.form.get("salary_per_period"), "2000.00"); // 52000 / 26
    r = build({"4000", "Month"}, {{0, "hourly_rate"}, {1, "pay_rate_unit"}});
    EXPECT_EQ(r.form.get("salary_per_period"), "1846.15"); // 48000 / 26
    r = build({"1500", "Per Pay Period"}, {{0, "hourly_rate"}, {1, "pay_rate_unit"}});
    EXPECT_EQ(r.form.get("salary_per_period"), "1500");
    r = build({"18.50", "Hour"}, {{0, "hourly_rate"}, {1, "pay_rate_unit"}});
    EXPECT_EQ(r.form.get("hourly_rate"), "18.50");
    EXPECT_EQ(r.form.get("pay_type"), "hourly");
    r = build({"52000", "Year", "Hourly"},
              {{0, "hourly_rate"}, {1, "pay_rate_unit"}, {2, "pay_type"}});
    EXPECT_EQ(r.problems,
              std::vector<std::string>{"The pay rate is per year but the pay type is Hourly"});
    EXPECT_EQ(r.form.get("salary_per_period"), "1000.00"); // an hourly new employee's 52
    r = build({"52000", "20"}, {{0, "salary_per_year"}, {1, "hourly_rate"}});
    EXPECT_EQ(r.form.get("pay_type"), "hourly");
    EXPECT_EQ(r.form.get("salary_per_period"), "1000.00");
    EXPECT_EQ(r.form.get("hourly_rate"), "20");
    r = build({"Biweekly", "TBD"}, {{0, "pay_rate_unit"}, {1, "salary_per_year"}});
    EXPECT_EQ(r.problems, (std::vector<std::string>{
                              "Pay rate unit \xE2\x80\x9C"
                              "Biweekly\xE2\x80\x9D isn't Year, Hour, "
                              "Week or Month",
                              "Annual salary \xE2\x80\x9CTBD\xE2\x80\x9D isn't a number"}));
    EXPECT_EQ(r.form.get("salary_per_period"), "0");
    r = build({"1e999"}, {{0, "salary_per_year"}});
    EXPECT_EQ(r.problems, std::vector<std::string>{"Annual salary \xE2\x80\x9C"
                                                   "1e999\xE2\x80\x9D isn't a number"});
    r = build({"inf"}, {{0, "hourly_rate"}});
    EXPECT_EQ(r.problems,
              std::vector<std::string>{"Hourly rate \xE2\x80\x9Cinf\xE2\x80\x9D isn't a number"});
}

TEST(ImportBuildForm, StatusesCountsAndTheOldW4) {
    auto r = build({"2", "Married"}, {{0, "w4_allowances"}, {1, "filing_status"}});
    EXPECT_EQ(r.form.get("w4_version"), "pre2020");
    EXPECT_EQ(r.form.get("w4_old_status"), "married");
    r = build({"2.7", "Head of household"}, {{0, "w4_allowances"}, {1, "filing_status"}});
    EXPECT_EQ(r.form.get("w4_old_status"), "single");
    EXPECT_EQ(r.form.get("w4_allowances"), "2.7");
    for (const char* none : {"0", "", "inf"}) {
        r = build({none}, {{0, "w4_allowances"}});
        EXPECT_EQ(r.form.get("w4_version"), "2020") << none;
    }
    r = build({"$2,000"}, {{0, "w4_dependents_amount"}});
    EXPECT_EQ(r.form.get("w4_other_credits"), "2000");
    r = build({"$2,000", "1"}, {{0, "w4_dependents_amount"}, {1, "w4_children"}});
    EXPECT_EQ(r.form.get("w4_other_credits"), "0");
    r = build({"2.0", "2.5", "$3"},
              {{0, "w4_children"}, {1, "w4_other_deps"}, {2, "mi_exemptions"}});
    EXPECT_EQ(r.form.get("w4_children"), "2");
    EXPECT_EQ(r.form.get("w4_other_deps"), "2.5");
    EXPECT_EQ(r.form.get("mi_exemptions"), "3");
    r = build(
        {"Mich", "13/40/2020", "Exempt", "x", "no"},
        {{0, "state"}, {1, "hire_date"}, {2, "filing_status"}, {3, "step2"}, {4, "fit_exempt"}});
    EXPECT_EQ(r.form.get("state"), "MI");
    EXPECT_EQ(r.form.get("filing_status"), "single");
    EXPECT_EQ(r.form.get("step2"), "1");
    EXPECT_EQ(r.form.get("fit_exempt"), "");
    EXPECT_EQ(r.problems,
              (std::vector<std::string>{
                  "State \xE2\x80\x9CMich\xE2\x80\x9D isn't a US state (use the 2-letter postal "
                  "code, like MI)",
                  "Hire date isn't a date Tallyworth recognizes (use 05/17/1990 or 1990-05-17)",
                  "Federal filing status \xE2\x80\x9C"
                  "Exempt\xE2\x80\x9D isn't a federal filing "
                  "status (Single, Married filing jointly or Head of household)"}));
}

TEST(ImportBuildForm, TakesABankOnlyWithANumber) {
    auto r = build({"072-000 326", "1234 5678-90", "Savings"},
                   {{0, "routing"}, {1, "account"}, {2, "acct_type"}});
    ASSERT_TRUE(r.bank);
    EXPECT_EQ(r.bank->routing, "072000326");
    EXPECT_EQ(r.bank->account, "1234567890");
    EXPECT_EQ(r.bank->acct_type, "savings");
    r = build({"072000326", ""}, {{0, "routing"}, {1, "acct_type"}});
    ASSERT_TRUE(r.bank);
    EXPECT_EQ(r.bank->account, "");
    EXPECT_EQ(r.bank->acct_type, "checking");
    r = build({"072000326", "1", "Money market"},
              {{0, "routing"}, {1, "account"}, {2, "acct_type"}});
    EXPECT_FALSE(r.bank);
    EXPECT_EQ(r.problems, std::vector<std::string>{
                              "Bank account type \xE2\x80\x9CMoney market\xE2\x80\x9D isn't "
                              "Checking or Savings"});
    r = build({"", "", "Savings"}, {{0, "routing"}, {1, "account"}, {2, "acct_type"}});
    EXPECT_FALSE(r.bank);
}

} // namespace
} // namespace tw::emp_import

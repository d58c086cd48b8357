// The employee import: column guessing, the template, the staging table, the import's limits,
// the cell parsers and the employee form built from a row.
#include "core/staged_bytes.hpp"
#include "files/emp_import.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "core/zip_memory.hpp"
#include "support/peak_memory.hpp"
#include "support/test_thread.hpp"

namespace tw::emp_import {
namespace {

// Runs f and hands back the text of the exception it throws, so a test can compare a whole
// sentence at once. Nothing thrown gives "(no refusal)", which matches no expected sentence and
// shows up plainly in the failure. An exception that isn't a std::exception passes through and
// fails the test by itself.
template <class F> std::string refusal(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no refusal)";
}

// ---- mapping ----

// The template's columns with the field each is matched to and its example value; every name
// but "Qualifying children under 17" is one of its field's own aliases.
struct TemplateColumn {
    const char* name;
    const char* key;
    const char* example;
    // True asks that norm(name) stand exactly once among the field's aliases, false that it not
    // stand there once. A change to the aliases that makes the odd column exact must change this
    // flag too.
    bool exact;
};
// The rows follow the column order of template_csv(): the test below compares by position, so a
// column added to or moved in the template must be added or moved here as well. An empty example
// means the template's second line leaves that cell blank.
const TemplateColumn TEMPLATE[] = {
    {"Employee number", "employee_number", "1001", true},
    {"First name", "first_name", "Pat", true},
    {"Middle name", "middle_name", "", true},
    {"Last name", "last_name", "Example", true},
    {"SSN", "ssn", "", true},
    {"Address", "address", "123 Main St", true},
    {"City", "city", "Quillmont", true},
    {"State", "state", "MI", true},
    {"ZIP code", "zip", "49997", true},
    {"Email", "email", "", true},
    {"Hire date", "hire_date", "01/15/2024", true},
    {"Birth date", "birth_date", "", true},
    {"Pay type", "pay_type", "Hourly", true},
    {"Hourly rate", "hourly_rate", "18.50", true},
    {"Annual salary", "salary_per_year", "", true},
    {"Hours per week", "scheduled_hours_week", "40", true},
    {"Filing status", "filing_status", "Single", true},
    {"Multiple jobs", "step2", "No", true},
    {"Qualifying children under 17", "w4_children", "0", false},
    {"Other dependents", "w4_other_deps", "0", true},
    {"Extra withholding", "step4c", "0", true},
    {"Michigan exemptions", "mi_exemptions", "1", true},
    {"Michigan additional withholding", "mi_additional", "0", true},
    {"Routing number", "routing", "", true},
    {"Account number", "account", "", true},
    {"Account type", "acct_type", "Checking", true},
};

// Splits at every comma and knows nothing of quotes, which is enough because the template's cells
// are also checked to need none. "a,,b" gives "a", "" and "b", and an empty line gives one empty
// cell.
std::vector<std::string> split_commas(const std::string& line) {
    std::vector<std::string> out;
    std::size_t b = 0;
    // The loop runs one step past the last character, so the end of the line closes the last cell
    // as a comma would. For "a,b" it cuts at i = 1 and at i = 3; stopping at size() - 1 would lose
    // "b".
    for (std::size_t i = 0; i <= line.size(); ++i)
        if (i == line.size() || line[i] == ',') {
            out.push_back(line.substr(b, i - b));
            b = i + 1;
        }
    return out;
}

// Finds a field by its key in a plain walk through fields(). The reference points into what
// fields() returns, so that has to outlive the call.
const Field& field_of(const std::string& key) {
    for (const auto& f : fields())
        if (f.key == key)
            return f;
    // An unknown key ends the test with the key as the message, so a misspelt key in TEMPLATE
    // names itself.
    throw std::out_of_range(key);
}

TEST(ImportMapping, TheTemplateMapsEveryColumnOnce) {
    const std::string csv = template_csv();
    // The three bytes are the UTF-8 byte order mark. This is an ASSERT because the cuts below
    // count on it: header starts at offset 3.
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    const auto first_end = csv.find("\r\n");
    const std::string header = csv.substr(3, first_end - 3);
    // The length takes off the two line ends, four bytes in all. With a header "A" and an example
    // "1" the text is 9 bytes and first_end is 4, so the example starts at 6 and is 9 - 4 - 4 = 1
    // byte long.
    const std::string example = csv.substr(first_end + 2, csv.size() - first_end - 4);
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
    // Two of each byte mean two lines, both ended by CR LF, and no line break inside a cell.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\r'), 2);
    // 25 commas part 26 cells. A comma inside a cell would raise this count and shift every later
    // cell against TEMPLATE.
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 25);
    EXPECT_EQ(std::count(example.begin(), example.end(), ','), 25);
    const auto names = split_commas(header);
    const auto values = split_commas(example);
    ASSERT_EQ(names.size(), 26u);
    ASSERT_EQ(values.size(), 26u);
    const auto m = guess_mapping(names);
    // With 26 entries, and every index from 0 to 25 looked up below, no column is left unmatched.
    // The keys in TEMPLATE all differ, so no field is taken twice either.
    ASSERT_EQ(m.size(), 26u);
    for (std::size_t i = 0; i < 26; ++i) {
        const auto& want = TEMPLATE[i];
        EXPECT_EQ(names[i], want.name);
        EXPECT_EQ(values[i], want.example) << want.name;
        EXPECT_EQ(m.at(int(i)), want.key) << want.name;
        const auto& aliases = field_of(want.key).aliases;
        // The comparison works both ways: an exact column must be among the aliases, and the
        // inexact one must not be, so it has to be matched by the words within it.
        EXPECT_EQ(std::count(aliases.begin(), aliases.end(), norm(want.name)) == 1, want.exact)
            << want.name;
        // No cell a spreadsheet would take for a formula, and none that needs quoting.
        for (const std::string& cell : {names[i], values[i]}) {
            EXPECT_TRUE(cell.empty() || std::string("=+-@\t\r").find(cell[0]) == std::string::npos)
                << cell;
            EXPECT_EQ(cell.find_first_of("\",\n"), std::string::npos) << cell;
        }
    }
}

TEST(ImportMapping, FieldsLabelsAndMaskedKeys) {
    // Compared with fields() in order as well as in content, so adding, dropping or moving a field
    // fails here. The order matters to guessing: where two fields share an alias, the earlier one
    // gets it.
    const std::vector<std::string> keys = {"first_name",
                                           "middle_name",
                                           "last_name",
                                           "full_name",
                                           "ssn",
                                           "address",
                                           "address2",
                                           "city",
                                           "state",
                                           "zip",
                                           "email",
                                           "employee_number",
                                           "hire_date",
                                           "birth_date",
                                           "pay_type",
                                           "hourly_rate",
                                           "salary_per_year",
                                           "salary_per_period",
                                           "pay_rate_unit",
                                           "filing_status",
                                           "step2",
                                           "w4_children",
                                           "w4_other_deps",
                                           "w4_dependents_amount",
                                           "step4a",
                                           "step4b",
                                           "step4c",
                                           "fit_exempt",
                                           "w4_allowances",
                                           "mi_exemptions",
                                           "mi_additional",
                                           "scheduled_hours_week",
                                           "routing",
                                           "account",
                                           "acct_type"};
    std::vector<std::string> got;
    for (const auto& f : fields())
        got.push_back(f.key);
    EXPECT_EQ(got, keys);
    // One label for each of the 35 keys above.
    EXPECT_EQ(labels().size(), 35u);
    // The labels the problem lines of a row name.
    const std::pair<const char*, const char*> named[] = {
        {"hire_date", "Hire date"},
        {"birth_date", "Birth date"},
        {"filing_status", "Federal filing status"},
        {"pay_type", "Pay type"},
        {"hourly_rate", "Hourly rate"},
        {"salary_per_period", "Salary per pay period"},
        {"step4a", "W-4 Step 4(a) other income"},
        {"step4b", "W-4 Step 4(b) deductions"},
        {"step4c", "W-4 Step 4(c) extra withholding"},
        {"mi_additional", "Michigan additional withholding"},
        {"scheduled_hours_week", "Hours per week"},
        {"full_name", "Full name (one column)"},
        {"pay_rate_unit", "Pay rate is per (Year, Hour, Week, Month)"}};
    for (auto [key, label] : named)
        EXPECT_EQ(labels().at(key), label) << key;
    // w4_other_credits is a field of the form, filled from the w4_dependents_amount column, but
    // not one a column can be matched to. Having no label, it is named in a problem line by its
    // key with spaces, "w4 other credits", as a worked row further down shows.
    EXPECT_FALSE(labels().count("w4_other_credits"));
    // Every alias is kept normalised and, standing alone, finds its own field; "employee" is
    // also the employee number's, and the full name comes first.
    for (const auto& f : fields())
        for (const auto& a : f.aliases) {
            // Headers are normalised before they are compared, so an alias with a capital or a
            // hyphen in it could not be matched exactly.
            EXPECT_EQ(norm(a), a) << f.key;
            EXPECT_EQ(guess_mapping({a}), (Mapping{{0, a == "employee" ? "full_name" : f.key}}))
                << a;
        }
    // These three keys are sensitive and the other 32 are not; a new field holding private numbers
    // has to be added to both sides.
    for (const auto& k : keys)
        EXPECT_EQ(sensitive(k), k == "ssn" || k == "routing" || k == "account") << k;
}

TEST(ImportMapping, GuessesExactFirstThenWholeWords) {
    struct Case {
        // At least one header is needed in each case, because the failure message below prints
        // headers[0].
        std::vector<std::string> headers;
        // Column index to field key. A column with no guess is left out instead of being mapped to
        // an empty key.
        Mapping want;
    };
    // Exact headers claim their fields first, and each field goes to one column. With "Employee
    // Name" and "Employee", the first takes full_name and the second falls to employee_number;
    // with "Employee" and "Name", the first takes full_name and "Name" is left with nothing. Short
    // names such as "Emp", "Addr" and "SS" count only when they are the whole header. A salary
    // whose period is monthly or biweekly gets no guess at all, since neither salary field would
    // fit it, and a blank header still uses up its index.
    const Case cases[] = {
        {{"Emp"}, {{0, "employee_number"}}},
        {{"Emp Status"}, {}},
        {{"Addr"}, {{0, "address"}}},
        {{"Home Addr"}, {}},
        {{"Per"}, {{0, "pay_rate_unit"}}},
        {{"Pay Rate Per"}, {{0, "pay_rate_unit"}}},
        {{"SS"}, {{0, "ssn"}}},
        {{"SS Number"}, {}},
        {{"ID"}, {{0, "employee_number"}}},
        {{"Employee"}, {{0, "full_name"}}},
        {{"Employee", "Name"}, {{0, "full_name"}}},
        {{"Employee Name", "Employee"}, {{0, "full_name"}, {1, "employee_number"}}},
        {{"Address", "E-Mail Address"}, {{0, "address"}, {1, "email"}}},
        {{"Employee SSN", "Name"}, {{0, "ssn"}, {1, "full_name"}}},
        {{"Salary (monthly)"}, {}},
        {{"Biweekly Salary"}, {}},
        {{"Salary Periods"}, {}},
        {{"Yearly Salary Amount"}, {{0, "salary_per_year"}}},
        {{"Annual salary per pay period"}, {{0, "salary_per_period"}}},
        {{"Hourly Salary"}, {{0, "hourly_rate"}}},
        {{"First Name", "First"}, {{0, "first_name"}}},
        {{"ZIP", "Zip Code"}, {{0, "zip"}}},
        {{"Rate", "Hourly Rate"}, {{0, "hourly_rate"}}},
        {{"", "City"}, {{1, "city"}}},
        {{" - ", "E-mail"}, {{1, "email"}}},
        {{"  Emp. # "}, {{0, "employee_number"}}},
        {{"Social Security Number (SSN)"}, {{0, "ssn"}}},
        {{"Prénom"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guess_mapping(c.headers), c.want) << c.headers[0];
    // norm lower-cases, turns each run of other characters into one space and trims the ends. The
    // two bytes of an accented e become a single space, so "Prénom" gives "pr nom", and "---"
    // leaves nothing.
    const std::pair<const char*, const char*> normed[] = {
        {"  Emp. # ", "emp"},
        {"E-mail", "e mail"},
        {"W-4 Filing Status", "w 4 filing status"},
        {"SSN/ITIN", "ssn itin"},
        {"Prénom", "pr nom"},
        {"\xC4\xB0"
         "D",
         "i d"}, // a capital I with a dot lower-cases to i and a dot
        {"\xE2\x84\xAA"
         "ey",
         "key"}, // the Kelvin sign lower-cases to k
        {"", ""},
        {"---", ""}};
    for (auto [in, out] : normed)
        EXPECT_EQ(norm(in), out) << in;
    struct Words {
        const char* h;
        const char* w;
        bool in;
    };
    // The words must begin and end at a space or at an end of the header, so "addresses" doesn't
    // hold "address". The pair "x a.b y" and "x acb y" shows that a dot stands for itself and not
    // for any character.
    for (const Words& c :
         {Words{"home address", "address", true}, Words{"addresses", "address", false},
          Words{"e mail address", "e mail", true}, Words{"address", "address", true},
          Words{"my address book", "address", true}, Words{"x a.b y", "a.b", true},
          Words{"x acb y", "a.b", false}, Words{"emailaddress", "email", false}})
        EXPECT_EQ(contains_words(c.h, c.w), c.in) << c.h << " / " << c.w;
}

TEST(ImportMapping, TakesTheUsersChoicesOncePerField) {
    struct Case {
        std::map<std::string, std::string> form;
        int ncols;
        Mapping want;
    };
    // In the first case two columns ask for ssn and the lower one keeps it, "nonsense" is no
    // field, and col_3 lies past the three columns 0 to 2. The second shows that an empty choice
    // means no field and that keys are matched with their case. In the third, w4_other_credits is
    // refused as no column's field, and zip goes to column 0 instead of column 4.
    const Case cases[] = {
        {{{"col_0", "ssn"}, {"col_1", "ssn"}, {"col_2", "nonsense"}, {"col_3", "city"}},
         3,
         {{0, "ssn"}}},
        {{{"col_0", ""}, {"col_1", "city"}, {"col_2", "City"}}, 3, {{1, "city"}}},
        {{{"col_1", "w4_other_credits"}, {"col_4", "zip"}, {"col_0", "zip"}}, 5, {{0, "zip"}}},
        {{{"col_0", "first_name"}}, 0, {}},
    };
    for (const auto& c : cases) {
        // Stands in for the posted form: a name that was not sent reads as an empty string, the
        // same as a column left without a choice.
        auto get = [&](const std::string& k) {
            const auto it = c.form.find(k);
            return it == c.form.end() ? std::string() : it->second;
        };
        EXPECT_EQ(mapping_from_form(get, c.ncols), c.want);
    }
}

// ---- staging ----

class ImportStaging : public ::testing::Test {
protected:
    void SetUp() override {
        // The staging table outlives a single test, so each one starts by emptying it; leftovers
        // would count toward the five files and the byte bounds.
        clear_all();
        // The clock reads now through this at every call, so a test ages the records by adding to
        // now, without waiting.
        testing::set_clock([this] { return now; });
    }
    void TearDown() override {
        // The clock set above points at this fixture, which is destroyed after the test. It has to
        // be taken out here, or a later call would read a dead object.
        testing::set_clock(nullptr);
        clear_all();
    }
    // In seconds. The start value has no meaning of its own; the tests look only at what is added
    // to it.
    double now = 1000000;
};

TEST_F(ImportStaging, AFileIsBoundToItsCompanyAndAges) {
    // The extra value is named "rows" on purpose: the file's own rows must still come back
    // unchanged below, so extras are kept apart from the record's fields.
    const std::string token = stage(7, "staff.csv", {{"Name"}, {"Ann"}}, {{"rows", "not these"}});
    // The token is 24 characters out of 64 possible ones, 144 bits, and each of them can stand in
    // a URL or a form field without escaping.
    EXPECT_EQ(token.size(), 24u);
    EXPECT_EQ(
        token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    // The wrong company gets nothing, and its asking doesn't use up the record: the right company
    // still finds it on the next line.
    EXPECT_FALSE(get(token, 8));
    auto rec = get(token, 7);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->filename, "staff.csv");
    EXPECT_EQ(*rec->rows, (Rows{{"Name"}, {"Ann"}}));
    EXPECT_NE(stage(7, "staff.csv", {{"Name"}}), token);
    EXPECT_TRUE(set_extra(token, 7, "mapping", {{"0", "full_name"}}));
    // A refused change returns false and leaves the value as it was, so the mapping read below is
    // still the first one and not the empty object.
    EXPECT_FALSE(set_extra(token, 8, "mapping", json::object()));
    EXPECT_EQ(get(token, 7)->extra["mapping"]["0"], "full_name");
    // The age limit is inclusive. At exactly 1,800 seconds the record is still there, and half a
    // second later it is gone; the get at 1,800 did not renew it.
    now += 1800;
    EXPECT_TRUE(get(token, 7));
    now += 0.5;
    EXPECT_FALSE(get(token, 7));
    EXPECT_FALSE(get("", 7));
}

// Each staged file may hold a whole export with its SSNs: a company keeps at most five, and a
// sixth pushes out the one staged first, whatever its age; other companies' files stay.
TEST_F(ImportStaging, AtMostFiveFilesPerCompany) {
    const std::string other = stage(2, "other.csv", {{"x"}});
    std::vector<std::string> mine;
    for (int i = 0; i < 5; ++i)
        mine.push_back(stage(1, "pay.csv", {{"x"}}));
    for (const auto& t : mine)
        EXPECT_TRUE(get(t, 1));

    // the oldest goes although a later one was read more recently and all share one time
    EXPECT_TRUE(get(mine[0], 1));
    // The clock has not moved since the first file, so the times are all equal and the order of
    // staging has to decide which file goes.
    const std::string sixth = stage(1, "pay.csv", {{"x"}});
    EXPECT_FALSE(get(mine[0], 1));
    for (std::size_t i = 1; i < mine.size(); ++i)
        EXPECT_TRUE(get(mine[i], 1)) << i;
    EXPECT_TRUE(get(sixth, 1));
    EXPECT_TRUE(get(other, 2));

    // a file taken out for a save frees its place; put back, it keeps its age
    auto taken = take(mine[1], 1);
    ASSERT_TRUE(taken);
    // After the sixth, the company holds mine[1] to mine[4] and the sixth. With mine[1] taken out
    // that is four, so the seventh fits and mine[2] stays.
    const std::string seventh = stage(1, "pay.csv", {{"x"}});
    EXPECT_TRUE(get(mine[2], 1));
    put_back(mine[1], std::move(*taken));
    // With mine[1] back and an eighth staged there would be seven, two too many. The oldest two
    // go, mine[1] first because it kept its place by age, then mine[2]; the five checked below
    // remain.
    const std::string eighth = stage(1, "pay.csv", {{"x"}});
    EXPECT_FALSE(get(mine[1], 1));
    EXPECT_FALSE(get(mine[2], 1));
    for (const auto& t : {mine[3], mine[4], sixth, seventh, eighth})
        EXPECT_TRUE(get(t, 1));
    EXPECT_TRUE(get(other, 2));
}

// Everything kept between pages counts toward one bound in bytes, whichever company and
// import it belongs to, and what is held in memory toward a smaller one: a file that would pass
// it gives up the oldest kept first, and one larger than the whole bound alone is refused with
// its sentence.
TEST_F(ImportStaging, EveryStagedFileCountsTowardOneBoundInBytes) {
    // Makes a tiny grid that counts as large: room for its text is reserved but not filled. The
    // bounds go by what a grid holds in memory, not by the length of its cells.
    const auto big = [](std::size_t bytes) {
        Grid g{{"Gross"}, {"1"}};
        g.reserve(2, 2, bytes);
        return g;
    };
    // Two fifths of the memory bound each: two files fit at four fifths, a third would make six
    // fifths, and giving up one file brings it back to four.
    const std::size_t part = staged_bytes::MEMORY_BYTES * 2 / 5;
    // The count covers everything that is staged, so the test measures against where it began and
    // not against zero.
    const std::uint64_t at_start = staged_bytes::held();
    const std::string first = stage(1, "a.csv", big(part));
    const std::string second = stage(2, "b.csv", big(part));
    EXPECT_TRUE(get(first, 1));
    EXPECT_GE(staged_bytes::held(), at_start + 2 * part);
    const std::string third = stage(3, "c.csv", big(part));
    // The first file belongs to company 1 and the third to company 3: under the byte bound one
    // company's file can push out another's, unlike the limit of five.
    EXPECT_FALSE(get(first, 1)); // the oldest made way
    EXPECT_TRUE(get(second, 2));
    EXPECT_TRUE(get(third, 3));
    EXPECT_LE(staged_bytes::held_in_memory(), staged_bytes::MEMORY_BYTES);
    EXPECT_LE(staged_bytes::held(), staged_bytes::MAX_BYTES);
    // Taken out for a save it counts no more; dropped or cleared, nothing is left counted.
    auto taken = take(second, 2);
    ASSERT_TRUE(taken);
    // Only the third file is still counted, one part and a little more. The limit of one and a
    // half parts leaves room for that extra yet would catch the second file still being counted.
    EXPECT_LT(staged_bytes::held(), at_start + part + part / 2);
    put_back(second, std::move(*taken));
    drop(third);
    clear_all();
    // Exactly equal, so a file that was taken, put back, dropped or cleared is neither counted
    // twice nor left behind.
    EXPECT_EQ(staged_bytes::held(), at_start);
    // One byte more than the whole bound can't be admitted however many files give way, so it is
    // refused by an exception. The memory bound below has its own limit and its own sentence.
    EXPECT_EQ(refusal([] { staged_bytes::admit("import:x", staged_bytes::MAX_BYTES + 1, {}); }),
              staged_bytes::TOO_LARGE);
    EXPECT_EQ(refusal([] {
                  staged_bytes::admit_in_memory("import:x", staged_bytes::MEMORY_BYTES + 1, {});
              }),
              staged_bytes::TOO_LARGE_TO_HOLD);
    // The reserved text alone fills the memory bound and the grid's cells and rows come on top, so
    // this file is too large even with nothing else staged. The count checked next shows that a
    // refused file leaves no bytes behind.
    EXPECT_EQ(refusal([&] { stage(1, "d.csv", big(staged_bytes::MEMORY_BYTES)); }),
              staged_bytes::TOO_LARGE_TO_HOLD);
    EXPECT_EQ(staged_bytes::held(), at_start);
}

// Files staged at an upload's largest (a dBase table of 50,000 rows of 256 one-letter cells,
// about 64 MB as a grid), five in one company and then five in each of three, hold the program
// within the memory bound of what waits, whatever was sent; given back, the heap is where it
// began.
TEST_F(ImportStaging, StagedFilesHoldTheProgramWithinTheMemoryBound) {
    const auto table = [](std::uint64_t n) {
        // As the grid of 50,000 rows of 256 cells holds them: a place (four bytes) and a letter
        // a cell, a place a row.
        const std::uint64_t cells = 50001ull * 256;
        // The number sets each grid's content apart from the others; the size comes from the
        // reservation that follows.
        Grid g{{"Gross"}, {std::to_string(n)}};
        g.reserve(50001, cells, cells);
        return g;
    };
    // 50,001 rows of 256 cells are 12,800,256 cells; at four bytes and one letter each that makes
    // about 64 million bytes, above the 60 MiB (62,914,560) asked for here. Without this check a
    // grid that reserved little would let the test pass without filling anything.
    ASSERT_GE(table(0).bytes(), 60ull << 20);
    // Taken after the grid made for the check above has been freed, so it doesn't count in the
    // starting heap.
    const std::size_t heap_at_start = tw::testing::live_heap_bytes();
    const std::uint64_t at_start = staged_bytes::held_in_memory();
    std::vector<std::string> tokens;
    // Fifteen files of about 64 MB would come to some 960 MB if all were kept. tokens.size() is
    // read before the new token is added, so the files are numbered 0 to 14.
    for (const std::int64_t company : {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3}) {
        tokens.push_back(stage(company, "pay.dbf", table(tokens.size())));
        const std::size_t heap = tw::testing::live_heap_bytes();
        // The staging table's own count is held to the bound here and the heap itself just below.
        // Both are needed: a file dropped from the count but not freed would show only in the
        // heap.
        EXPECT_LE(staged_bytes::held_in_memory(), at_start + staged_bytes::MEMORY_BYTES);
        // The extra 8 MiB allows for what the program keeps besides the counted grids.
        EXPECT_LE(heap, heap_at_start + staged_bytes::MEMORY_BYTES + (8u << 20))
            << "after " << tokens.size() << " files the heap rose by "
            << (heap - heap_at_start) / 1048576 << " MB";
    }
    // The newest wait; the oldest made way for them.
    EXPECT_TRUE(get(tokens.back(), 3));
    // Company 1 staged exactly five files and the clock stood still, so neither the limit of five
    // nor age took this one out; the bound in bytes did.
    EXPECT_FALSE(get(tokens.front(), 1));
    clear_all();
    // Clearing must free the grids and not only forget their tokens. 1 MiB is allowed for small
    // blocks that stay in use.
    EXPECT_LE(tw::testing::live_heap_bytes(), heap_at_start + (1u << 20));
}

TEST_F(ImportStaging, DropAndClearForgetRecords) {
    const std::string a = stage(1, "a.csv", {{"x"}}), b = stage(1, "b.csv", {{"y"}});
    // Dropping a token that isn't there does nothing and raises nothing, so a second drop of the
    // same file does no harm.
    drop("no such token");
    drop(a);
    EXPECT_FALSE(get(a, 1));
    EXPECT_TRUE(get(b, 1));
    clear_all();
    EXPECT_FALSE(get(b, 1));
}

TEST_F(ImportStaging, TwoPostsForOneTokenNeverBothTakeIt) {
    // One round could pass merely because the threads happened to run one after another; twenty
    // rounds of four threads give a race more chances to show.
    for (int round = 0; round < 20; ++round) {
        const std::string token = stage(3, "a.csv", {{"x"}});
        std::atomic<int> taken{0};
        std::vector<tw::testing::TestThread> posts;
        for (int i = 0; i < 4; ++i)
            posts.emplace_back([&] {
                // Finding the record and removing it has to be one step inside take. If two
                // threads could both find it before either removed it, taken would reach 2 and one
                // upload would be saved twice.
                if (take(token, 3))
                    ++taken;
            });
        for (auto& t : posts)
            t.join();
        EXPECT_EQ(taken.load(), 1);
    }
    const std::string other = stage(3, "a.csv", {{"x"}});
    // A take for the wrong company fails and must not remove the record either.
    EXPECT_FALSE(take(other, 4));
    EXPECT_TRUE(get(other, 3));
    // take keeps to the same age limit as get: 1,801 seconds is past it, so a page left open too
    // long can't save its file.
    now += 1801;
    EXPECT_FALSE(take(other, 3));
}

TEST_F(ImportStaging, SeveralValuesChangeTogetherAndATakenRecordCanComeBack) {
    const std::string token = stage(5, "pay.csv", {{"Gross"}, {"1"}}, {{"layout", "ytd"}});
    // Values are merged by name: "layout" is replaced and "keep_dups" is added in the same call.
    EXPECT_TRUE(set_extras(token, 5, {{"layout", "period"}, {"keep_dups", false}}));
    EXPECT_FALSE(set_extras(token, 6, {{"layout", "paycheck"}}));
    auto rec = get(token, 5);
    // The whole object is compared, so this also shows that the refused call for company 6 changed
    // nothing.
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
    // What get returns is the caller's own copy: the new file name set on it must not reach the
    // staged record, which still reads "new.csv" at the end.
    auto old = get(again, 5);
    old->filename = "old.csv";
    put_back(again, *old);
    EXPECT_EQ(get(again, 5)->filename, "new.csv");
}

// A record lives from its staging until it is dropped, cleared or found more than 30 minutes
// old by the next stage or get; reading it neither copies it elsewhere nor extends its life.
TEST_F(ImportStaging, EachRecordLivesUntilDroppedClearedOrFoundTooOld) {
    // Each case is a function that plays out its own story on the shared table and reports on its
    // first record. They capture the fixture so that they can move now.
    const struct {
        const char* what;
        std::function<bool()> found; // whether the first record is still there at the end
        bool expected;
    } cases[] = {
        {"read many times in its 30 minutes",
         [&] {
             const std::string t = stage(1, "a.csv", {{"x"}});
             // Six steps of 300 seconds end at exactly 1,800, the last moment the record is kept;
             // the final get still finds it.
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
             // Staging sweeps out old records whichever company they belong to: a file of company
             // 2 removes the one company 1 left behind.
             stage(2, "b.csv", {{"y"}});
             now -= 1801; // a get now would still keep it, had the stage not removed it
             return bool(get(t, 1));
         },
         false},
        {"asked for by another company, then by its own",
         [&] {
             const std::string t = stage(1, "a.csv", {{"x"}});
             // True only if both tries by company 2 fail and the owner still finds its record, so
             // a failed take has not removed it.
             return !get(t, 2) && !take(t, 2) && get(t, 1);
         },
         true},
        {"an unknown token dropped",
         [&] {
             const std::string t = stage(1, "a.csv", {{"x"}});
             // A token of the right length and letters that was not handed out, and then the empty
             // one: neither may touch another record.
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
        // The cases share one table, so each starts from an empty one. now is left where the last
        // case put it, which does no harm because ages count from the moment of staging.
        clear_all();
        EXPECT_EQ(c.found(), c.expected) << c.what;
    }

    // One file staged twice gives two tokens and two records.
    clear_all();
    const std::string a = stage(4, "staff.csv", {{"Name"}, {"Ann"}});
    const std::string b = stage(4, "staff.csv", {{"Name"}, {"Bo"}});
    EXPECT_NE(a, b);
    // Same company and same file name, yet each token gives its own rows: records are found by
    // token and not by name.
    EXPECT_EQ(*get(a, 4)->rows, (Rows{{"Name"}, {"Ann"}}));
    EXPECT_EQ(*get(b, 4)->rows, (Rows{{"Name"}, {"Bo"}}));
    EXPECT_FALSE(get("", 4));
}

// ---- reading uploads ----

TEST(ImportReadTable, UsesTheImportsLimitsAndSentences) {
    std::string ok = "Name,Notes\n";
    // Each line adds its x's and five more bytes. With 100 bytes left it takes 94 x's and adds 99,
    // leaving one for the padding below. Stopping within ten bytes of the end keeps the unsigned
    // subtraction from wrapping. Lines of 3,005 bytes make about 1,745 rows, so the row limit of
    // 2,000 stays out of the way.
    while (ok.size() < 5242880 - 10)
        ok +=
            "Ann," + std::string(std::min<std::size_t>(3000, 5242880 - ok.size() - 6), 'x') + "\n";
    ok += std::string(5242880 - ok.size(), ' ');
    ASSERT_EQ(ok.size(), 5242880u);
    EXPECT_NO_THROW(read_table("staff.csv", ok));
    // The limit is inclusive: exactly 5,242,880 bytes are read and one more is refused.
    EXPECT_EQ(refusal([&] { read_table("staff.csv", ok + " "); }),
              "The file is larger than 5 MB. Save only the employee list and try again.");
    EXPECT_EQ(refusal([] { read_table("staff.csv", ""); }),
              "The file needs a header row and at least one employee.");
    // Blank lines and rows of blank cells don't count as employees, so this file has a header and
    // nothing else.
    EXPECT_EQ(refusal([] { read_table("staff.csv", "Name,SSN\n\n , \n"); }),
              "The file needs a header row and at least one employee.");
    std::string rows = "Name,Rate\n";
    for (int i = 0; i < 2000; ++i)
        rows += "Ann,1\n";
    EXPECT_EQ(read_file("staff.csv", rows).size(), 2001u);
    // The header isn't counted toward the 2,000: the file above, 2,001 rows with its header, is
    // within the limit, and one more employee passes it.
    EXPECT_EQ(refusal([&] { read_table("staff.csv", rows + "Bo,2\n"); }),
              "The file has more than 2,000 rows.");
    EXPECT_EQ(read_csv("a,b\n1,2\n"), (Rows{{"a", "b"}, {"1", "2"}}));
}

// Builds a workbook of one sheet. padded_to, when given, is the total size of its parts once
// unpacked, filled up with a part of zero bytes; it must be no smaller than the sheet, or the
// unsigned subtraction would wrap. Zeros pack to very little, so the upload itself stays far below
// 5 MB.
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

// The text goes into the XML as it is, so it must not hold characters such as & or < that would
// need escaping.
std::string text_row(const std::string& text) {
    return "<row><c t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>";
}

// The import's limits and its three sentences hold for every kind of file read_table takes,
// while read_csv and read_xlsx read past them: no size or row limit of their own, and the
// workbook cap of 100 MiB.
TEST(ImportReadTable, TheImportsLimitsHoldForEveryReaderButTheSimpleOnes) {
    const std::string big = "The file is larger than 5 MB. Save only the employee list and try "
                            "again.";
    const std::string too_many = "The file has more than 2,000 rows.";
    const std::string needs = "The file needs a header row and at least one employee.";
    // The import's cap, 4 MiB + 2,000 rows x 48 KiB = 97.75 MiB, said to a tenth cut down; the
    // simple reader's, 100 MiB.
    const auto unpacked = [](const char* mb) {
        return std::string("The Excel file takes more than ") + mb +
               " MB once unpacked. Save only the list you need as .xlsx or CSV and try again.";
    };
    std::string rows_2001 = text_row("Name");
    // With the header this makes 2,002 rows, one employee more than the import takes.
    for (int i = 0; i < 2001; ++i)
        rows_2001 += text_row("Ann");
    const std::string two = text_row("Name") + text_row("Ann");
    // 4,194,304 + 2,000 x 49,152 = 102,498,304 bytes. The second workbook unpacks to one byte
    // more, and that byte decides between reading and refusing.
    const std::string at_cap = workbook_of(two, 102498304), past_cap = workbook_of(two, 102498305);
    // 3,000 rows of 2,000 bytes: past both the byte and the row limit.
    std::string long_csv = "Name,Notes\n";
    // Each line is 4 + 1,995 + 1 = 2,000 bytes, so the text is 6,000,011 bytes with its header.
    // Both limits are passed, and the size sentence is the one expected: size is judged before
    // rows.
    for (int i = 0; i < 3000; ++i)
        long_csv += "Ann," + std::string(1995, 'n') + "\n";
    ASSERT_GT(long_csv.size(), 5242881u);

    const struct {
        const char* what;
        std::string name, data;
        // Rows after the header, as read_table returns them; looked at only when the case is to be
        // read.
        std::size_t rows;
        std::string refusal;
    } cases[] = {
        {"a workbook of 2,001 employees", "staff.xlsx", workbook_of(rows_2001), 0, too_many},
        {"a workbook of its header only", "staff.xlsx", workbook_of(text_row("Name")), 0, needs},
        {"a workbook unpacking to the import's cap", "staff.xlsx", at_cap, 1, ""},
        {"a workbook unpacking one byte past it", "staff.xlsx", past_cap, 0, unpacked("97.7")},
        {"a text file past 5 MB and 2,000 rows", "staff.csv", long_csv, 0, big},
        {"a text file of blank lines, refused by the text reader", "staff.csv", "\n \n\t\n", 0,
         "The file is empty."},
        {"a header over blank rows", "staff.csv", "Name,SSN\r\n,\r\n \r\n", 0, needs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty refusal marks a file that must be read. In the other cases the whole sentence
        // is compared, so a refusal by the wrong limit fails as well.
        if (c.refusal.empty())
            EXPECT_EQ(read_table(c.name, c.data).rows.size(), c.rows);
        else
            EXPECT_EQ(refusal([&] { read_table(c.name, c.data); }), c.refusal);
    }

    // The simple readers: no byte or row limit, and a workbook may unpack to 100 MiB.
    const Rows csv = read_csv(long_csv).rows();
    // read_csv counts the header among its rows, 3,000 + 1, while read_table keeps the header
    // apart.
    EXPECT_EQ(csv.size(), 3001u);
    EXPECT_EQ(csv.back()[1], std::string(1995, 'n'));
    EXPECT_EQ(read_xlsx(workbook_of(rows_2001)).size(), 2002u);
    // The same workbook that read_table refused at 97.75 MiB is read here, because the simple
    // reader's cap is 100 MiB.
    EXPECT_EQ(read_xlsx(past_cap), (Rows{{"Name"}, {"Ann"}}));
    EXPECT_EQ(refusal([&] { read_xlsx(workbook_of(two, 104857601)); }), unpacked("100"));
}

// These numbers are also written into sentences the user reads, such as "larger than 5 MB" and
// "more than 2,000 rows", so a changed limit needs its sentence changed too.
TEST(ImportReadTable, KeepsTheImportsLimits) {
    EXPECT_EQ(MAX_BYTES, 5242880u);
    EXPECT_EQ(MAX_ROWS, 2000);
    EXPECT_EQ(MAX_UNPACKED, 104857600u);
    EXPECT_EQ(KEEP_SECONDS, 1800);
    // Compares the characters and not the two pointers, so the constant may be a separate copy of
    // the same text.
    EXPECT_STREQ(ACCEPT, fileread::ACCEPT);
}

TEST(ImportSsn, DigitsMasksAndShapes) {
    EXPECT_EQ(ssn_digits("123-45 6789"), "123456789");
    EXPECT_EQ(ssn_digits(""), "");
    // Only the non-digits are removed; nothing is cut or refused for its length, so eleven digits
    // stay eleven.
    EXPECT_EQ(ssn_digits("123-45-678901"), "12345678901");
    EXPECT_EQ(masked_ssn("123-45-6789"), "XXX-XX-6789");
    EXPECT_EQ(masked_ssn("6789"), "XXX-XX-6789");
    // At least four digits are needed to show the last four; with fewer the mask is empty and
    // gives away none of them.
    EXPECT_EQ(masked_ssn("789"), "");
    EXPECT_EQ(masked_ssn(""), "");
    // Nine digits or more count as sensitive, dashes aside, and eight don't. A text with a word in
    // it, like "Acct 123456789", is not taken for a bare number.
    EXPECT_TRUE(looks_sensitive("123-45-6789"));
    EXPECT_TRUE(looks_sensitive("000123456789"));
    EXPECT_FALSE(looks_sensitive("12345678"));
    EXPECT_FALSE(looks_sensitive("Acct 123456789"));
}

// ---- parsers ----

TEST(ImportParsers, DatesInTheirManyWritings) {
    struct Case {
        const char* in;
        int year;        // the computer's calendar year
        const char* out; // nullptr: refused
    };
    // A bare number is a spreadsheet day count: day 0 is 1899-12-30, so 45658 is 2025-01-01. Only
    // 20001 to 79999 are taken, which keeps a ZIP code like 12345 from becoming a date, and a part
    // of a day is refused unless it is zero. Slashed dates are month first, and 17/05/1990 is
    // refused, not turned round. A time after a date is dropped.
    const Case cases[] = {
        {"45658", 2026, "2025-01-01"},
        {"45658.000", 2026, "2025-01-01"},
        {" 45658 ", 2026, "2025-01-01"},
        {"20001", 2026, "1954-10-04"},
        {"79999", 2026, "2119-01-10"},
        {"1990-5-7", 2026, "1990-05-07"},
        {"1990/05/17", 2026, "1990-05-17"},
        {"05.17.1990", 2026, "1990-05-17"},
        {"1/2/03", 2026, "2003-01-02"},
        {"5/7/1990", 2026, "1990-05-07"},
        {"05-17-1990", 2026, "1990-05-17"},
        {"05-17-90", 2026, "1990-05-17"},
        {"05/06/2020", 2026, "2020-05-06"},
        {"02/29/2024", 2026, "2024-02-29"},
        {"1990-05-17 00:00:00", 2026, "1990-05-17"},
        {"1990-05-17T08:00", 2026, "1990-05-17"},
        {"5/17/1990 12:00 AM", 2026, "1990-05-17"},
        // Two-digit years: up to the current year stay in this century, later ones go back.
        {"05/17/26", 2026, "2026-05-17"},
        {"05/17/27", 2026, "1927-05-17"},
        {"05/17/90", 2026, "1990-05-17"},
        {"05/17/69", 2026, "1969-05-17"},
        {"05/17/68", 2026, "1968-05-17"},
        {"1/1/30", 2030, "2030-01-01"},
        {"1/1/31", 2030, "1931-01-01"},
        {"12/31/68", 2070, "2068-12-31"},
        {"1/1/00", 2000, "2000-01-01"},
        {"1/1/01", 2000, "1901-01-01"},
        {"", 2026, ""},
        {"   ", 2026, ""},
        {"45658.5", 2026, nullptr},
        {"20000", 2026, nullptr},
        {"80000", 2026, nullptr},
        {"12345", 2026, nullptr},
        {"045658", 2026, nullptr},
        {"05.17.90", 2026, nullptr},
        {"02/30/2020", 2026, nullptr},
        {"02/29/2023", 2026, nullptr},
        {"17/05/1990", 2026, nullptr},
        {"00/10/1990", 2026, nullptr},
        {"05/17/190", 2026, nullptr},
        {"05/17/01990", 2026, nullptr},
        {"1990-05-17x", 2026, nullptr},
        {"May 5", 2026, nullptr},
    };
    for (const auto& c : cases) {
        // An empty result and a refusal differ: a blank cell means no date and gives "", while
        // nullptr marks text that must be refused.
        if (c.out)
            EXPECT_EQ(parse_date(c.in, c.year), c.out) << c.in << " in " << c.year;
        else
            EXPECT_EQ(refusal([&] { parse_date(c.in, c.year); }),
                      "isn't a date Tallyworth recognizes (use 05/17/1990 or 1990-05-17)")
                << c.in;
    }
}

TEST(ImportParsers, WordTables) {
    const char* const NOT_STATUS =
        "isn't a federal filing status (Single, Married filing jointly or Head of household)";
    const char* const NOT_PAY = "isn't a pay type (Hourly, Salary, Salary non-exempt)";
    const char* const NOT_STATE = "isn't a US state (use the 2-letter postal code, like MI)";
    const char* const NOT_UNIT = "isn't Year, Hour, Week or Month";
    const char* const NOT_ACCT = "isn't Checking or Savings";
    struct Case {
        // All five parsers take a cell and return its code, or throw with their sentence, so one
        // table can drive them.
        std::string (*fn)(std::string_view);
        const char* in;
        const char* out; // the value, or the refusal's sentence when `refused`
        bool refused = false;
    };
    // The same letter depends on the column: "S" is single, an exempt salary or savings. Order
    // counts inside a parser: "Hourly non-exempt" is hourly although "Non-exempt" alone is a
    // salary, and "single head of household" is the latter. "M.I." loses its dots and is read,
    // while "M I" is refused. A blank gives "" except for an account type, where it means
    // checking.
    const Case cases[] = {
        {filing_status, "Married Filing Separately", "single"},
        {filing_status, "MFS", "single"},
        {filing_status, "S", "single"},
        {filing_status, "MFJ", "married_jointly"},
        {filing_status, "Married", "married_jointly"},
        {filing_status, "QSS", "married_jointly"},
        {filing_status, "Qualifying widow(er)", "married_jointly"},
        {filing_status, "HOH", "head_of_household"},
        {filing_status, "Head-of-Household", "head_of_household"},
        {filing_status, "married separate", "single"},
        {filing_status, "single head of household", "head_of_household"},
        {filing_status, "Joint", "married_jointly"},
        {filing_status, "---", ""},
        {filing_status, "", ""},
        {filing_status, "Exempt", NOT_STATUS, true},
        {pay_type, "Non-exempt", "salary_nonexempt"},
        {pay_type, "nonexempt salaried", "salary_nonexempt"},
        {pay_type, "Salary non-exempt", "salary_nonexempt"},
        {pay_type, "Hourly non-exempt", "hourly"},
        {pay_type, "H", "hourly"},
        {pay_type, "Wages", "hourly"},
        {pay_type, "S", "salary_exempt"},
        {pay_type, "Salaried", "salary_exempt"},
        {pay_type, "Exempt", "salary_exempt"},
        {pay_type, "Annual", "salary_exempt"},
        {pay_type, "Wage", "hourly"},
        {pay_type, "", ""},
        {pay_type, "W", NOT_PAY, true},
        {pay_type, "Commission", NOT_PAY, true},
        {pay_type, "None", NOT_PAY, true},
        {state_code, "ap", "AP"},
        {state_code, "mi", "MI"},
        {state_code, "Mi.", "MI"},
        {state_code, "M.I.", "MI"},
        {state_code, "Michigan", "MI"},
        {state_code, "NEW YORK", "NY"},
        {state_code, "Virgin Islands", "VI"},
        {state_code, "Washington", "WA"},
        {state_code, "Washington DC", "DC"},
        {state_code, "Washington, D.C.", "DC"},
        {state_code, "m\xC4\xB1", "MI"}, // a dotless i upper-cases to I
        {state_code, " ", ""},
        {state_code, "Mich", NOT_STATE, true},
        {state_code, "XX", NOT_STATE, true},
        {state_code, "M I", NOT_STATE, true},
        {state_code, "FM", NOT_STATE, true},
        {rate_unit, "Per Pay Period", "period"},
        {rate_unit, "Paycheck", "period"},
        {rate_unit, "HR", "hour"},
        {rate_unit, "Hours", "hour"},
        {rate_unit, "Yr", "year"},
        {rate_unit, "Annually", "year"},
        {rate_unit, "wk", "week"},
        {rate_unit, "Per Month", "month"},
        {rate_unit, "", ""},
        {rate_unit, "Salary", NOT_UNIT, true},
        {rate_unit, "Biweekly", NOT_UNIT, true},
        {rate_unit, "Annual salary", NOT_UNIT, true},
        {acct_type, "", "checking"},
        {acct_type, "SAV", "savings"},
        {acct_type, "Savings account", "savings"},
        {acct_type, "s", "savings"},
        {acct_type, "c", "checking"},
        {acct_type, "Checking", "checking"},
        {acct_type, "CHK", "checking"},
        {acct_type, "22", NOT_ACCT, true},
        {acct_type, "Money market", NOT_ACCT, true},
        {acct_type, "DDA", NOT_ACCT, true},
        {acct_type, "Personal checking", NOT_ACCT, true},
    };
    for (const auto& c : cases) {
        if (!c.refused)
            EXPECT_EQ(c.fn(c.in), c.out) << c.in;
        else
            EXPECT_EQ(refusal([&] { c.fn(c.in); }), c.out) << c.in;
    }
}

TEST(ImportParsers, TheStatesTerritoriesAndMilitaryCodes) {
    const char* const codes[] = {
        "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "DC", "FL", "GA", "HI", "ID", "IL", "IN",
        "IA", "KS", "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH",
        "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT",
        "VT", "VA", "WA", "WV", "WI", "WY", "PR", "GU", "VI", "AS", "MP", "AA", "AE", "AP"};
    // 50 states, the District of Columbia, five territories and three military codes make 59.
    ASSERT_EQ(std::size(codes), 59u);
    for (const char* c : codes) {
        // is_usps_code takes a finished code in capitals only, which is why "mi" is refused below;
        // state_code is the one that puts a cell into that form first.
        EXPECT_TRUE(is_usps_code(c)) << c;
        EXPECT_EQ(state_code(c), c);
    }
    for (const char* not_one : {"XX", "FM", "MH", "PW", "UM", "mi", ""})
        EXPECT_FALSE(is_usps_code(not_one)) << not_one;
    // Names match whatever their case, dots or hyphens. "West Virginia" and "Virginia" stand side
    // by side because one name ends in the other, and a match on part of the text would mix them
    // up.
    const std::pair<const char*, const char*> names[] = {
        {"District of Columbia", "DC"}, {"Washington D C", "DC"},
        {"Puerto Rico", "PR"},          {"Guam", "GU"},
        {"American Samoa", "AS"},       {"Northern Mariana Islands", "MP"},
        {"U.S. Virgin Islands", "VI"},  {"US Virgin Islands", "VI"},
        {"West Virginia", "WV"},        {"Virginia", "VA"},
        {"new-mexico", "NM"},           {"Wyoming", "WY"}};
    for (auto [name, code] : names)
        EXPECT_EQ(state_code(name), code) << name;
}

TEST(ImportParsers, FlagsMoneyAndFiniteNumbers) {
    for (const char* yes : {"X", "checked", "TRUE", " yes ", "y", "1", "On",
                            "chec\xE2\x84\xAA"
                            "ed"}) // the Kelvin sign lower-cases to k
        EXPECT_EQ(flag(yes), "1") << yes;
    // flag itself can't tell a plain no from text it doesn't know: both give "". build_form is
    // where "Yes." is named as a problem.
    for (const char* no : {"no", "n", "0", "false", "", "Yes.", "yes please"})
        EXPECT_EQ(flag(no), "") << no;
    // Spaces and the dollar sign go, and brackets or a trailing minus become a leading minus.
    // Commas go only where they part groups of three: "1,000" becomes "1000", but "12,5" stays as
    // written, so that it fails later as a number instead of turning into 125.
    const std::pair<const char*, const char*> cleaned[] = {{" $ 1,000  ", "1000"},
                                                           {"(12)", "-12"},
                                                           {"($1,234.50)", "-1234.50"},
                                                           {"( 12 )", "-12"},
                                                           {"12.00-", "-12.00"},
                                                           {"$12.00-", "-12.00"},
                                                           {"12,5", "12,5"},
                                                           {"$100,00", "100,00"},
                                                           {"1.234,56", "1.234,56"},
                                                           {"1,23,456", "1,23,456"},
                                                           {"\xE2\x82\xAC"
                                                            "12",
                                                            "\xE2\x82\xAC"
                                                            "12"},
                                                           {"1 234", "1234"},
                                                           {"()", "-"},
                                                           {"(", "("},
                                                           {"", ""}};
    for (auto [in, out] : cleaned)
        EXPECT_EQ(money(in), out) << in;
    // finite is no test for a number: "abc" and the empty text pass. It turns down only what reads
    // as infinite or not a number.
    for (const char* f : {"12.5", "abc", "", "1e308", "-0", "1_000"})
        EXPECT_TRUE(finite(f)) << f;
    // "1e999" is here because it is larger than any double and reads as infinity, although it is
    // written as an ordinary number.
    for (const char* nf : {"inf", "-Infinity", "+INF", "NaN", "-nan", "1e999", "-1e999"})
        EXPECT_FALSE(finite(nf)) << nf;
}

TEST(ImportParsers, CellsOfTheLongestLengthAreReadInOneSweep) {
    const std::string digits(100000, '7');
    std::string glued, spaced;
    // 14,286 rounds give a glued text of 100,002 letters without one space, and a spaced one of
    // 114,288. A match that started over at each letter and ran to the end would need some ten
    // thousand million steps on it.
    while (glued.size() < 100000) {
        glued += "address";
        spaced += "address ";
    }
    EXPECT_EQ(refusal([&] { parse_date(digits, 2026); }),
              "isn't a date Tallyworth recognizes (use 05/17/1990 or 1990-05-17)");
    // Only the start is compared, because each parser ends its sentence in its own way.
    for (auto* fn : {filing_status, pay_type, state_code, rate_unit, acct_type})
        EXPECT_EQ(refusal([&] { fn(glued); }).substr(0, 5), "isn't");
    EXPECT_EQ(flag(digits), "");
    EXPECT_EQ(money(digits), digits);
    EXPECT_FALSE(finite(digits)); // 7.7e99999 is past any double
    // The glued text holds "address" thousands of times but not once as a whole word, so column 0
    // gets nothing and the field is free for column 1.
    EXPECT_EQ(guess_mapping({glued, spaced}), (Mapping{{1, "address"}}));
}

// ---- the employee form ----

Form defaults() {
    // What a new employee's form holds before the row is laid over it. A cell that is blank or
    // can't be read leaves these values standing, which many of the tests below rely on. The first
    // pair names its type so that the list has one.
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
    // rfind from position 0 tests only the beginning, so it takes salary_exempt and
    // salary_nonexempt alike. No pay type at all counts as hourly, 52.
    return pay_type && pay_type->rfind("salary", 0) == 0 ? 26.0 : 52.0;
};

BuiltForm build(const std::vector<std::string>& row, const Mapping& m) {
    return build_form(row, m, PPY, defaults());
}

TEST(ImportBuildForm, NamesAddressesAndZips) {
    // Column 9 is mapped although the row has five cells, as when a spreadsheet leaves off
    // trailing blanks: the field must stay unset. The ZIP gets back the zero a spreadsheet drops,
    // and a blank street leaves "Apt 2" without a space in front.
    auto r = build({"Smith, Pat", "", "8879", "", "Apt 2"},
                   {{0, "full_name"}, {2, "zip"}, {3, "address"}, {4, "address2"}, {9, "city"}});
    EXPECT_EQ(r.form.get("first_name"), "Pat");
    EXPECT_EQ(r.form.get("last_name"), "Smith");
    EXPECT_EQ(r.form.get("zip"), "08879");
    EXPECT_EQ(r.form.get("address"), "Apt 2");
    EXPECT_FALSE(r.form.has("city"));
    EXPECT_TRUE(r.problems.empty());
    EXPECT_FALSE(r.bank);
    // A single word is taken as the first name, and the last name is left empty instead of being
    // guessed.
    r = build({"Cher"}, {{0, "full_name"}});
    EXPECT_EQ(r.form.get("first_name"), "Cher");
    EXPECT_EQ(r.form.get("last_name"), "");
    // A blank last-name cell does not erase anything: the name from the full-name column fills it,
    // while the first name comes from its own column.
    r = build({"Pat Smith", "Pat", "", "12345-6789"},
              {{0, "full_name"}, {1, "first_name"}, {2, "last_name"}, {3, "zip"}});
    EXPECT_EQ(r.form.get("first_name"), "Pat");
    EXPECT_EQ(r.form.get("last_name"), "Smith");
    EXPECT_EQ(r.form.get("zip"), "12345-6789");
    // Without a comma the last word is the last name and all before it the first name, with runs
    // of spaces made one.
    r = build({"Mary Ann  Smith"}, {{0, "full_name"}});
    EXPECT_EQ(r.form.get("first_name"), "Mary Ann");
    // An all-blank row is the defaults, with nothing else.
    r = build({"", " "}, {{0, "first_name"}, {1, "ssn"}, {5, "state"}});
    EXPECT_EQ(r.form.items(), defaults().items());
    EXPECT_TRUE(r.problems.empty());
}

// A yearly amount per paycheck is the exact quotient rounded once, half up: 26,000.13 / 26 =
// 1,000.005 -> 1,000.01 (under the half cent in doubles, which gave 1,000.00).
TEST(ImportBuildForm, ASalaryPerPaycheckIsTheExactQuotientRoundedOnce) {
    // The same amount reaches the form by two routes, a rate with the unit Year and a yearly
    // salary column, and both must round alike.
    EXPECT_EQ(build({"26000.13", "Year"}, {{0, "hourly_rate"}, {1, "pay_rate_unit"}})
                  .form.get("salary_per_period"),
              "1000.01");
    EXPECT_EQ(build({"26000.13"}, {{0, "salary_per_year"}}).form.get("salary_per_period"),
              "1000.01");
}

TEST(ImportBuildForm, MovesARateWithAUnitToASalary) {
    // A rate per year can't stay an hourly rate: it becomes a salary, the pay type turns to
    // salary_exempt because the row names none, and hourly_rate reads "0". The amount is 52,000 /
    // 26.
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
    // An amount already per paycheck isn't divided, so it keeps the form it was written in, "1500"
    // and not "1500.00".
    r = build({"1500", "Per Pay Period"}, {{0, "hourly_rate"}, {1, "pay_rate_unit"}});
    EXPECT_EQ(r.form.get("salary_per_period"), "1500");
    r = build({"18.50", "Hour"}, {{0, "hourly_rate"}, {1, "pay_rate_unit"}});
    EXPECT_EQ(r.form.get("hourly_rate"), "18.50");
    EXPECT_EQ(r.form.get("pay_type"), "hourly");
    // The row contradicts itself. The stated pay type is kept and the conflict reported, but the
    // amount is still worked out, over the 52 periods of an hourly employee.
    r = build({"52000", "Year", "Hourly"},
              {{0, "hourly_rate"}, {1, "pay_rate_unit"}, {2, "pay_type"}});
    EXPECT_EQ(r.problems,
              std::vector<std::string>{"The pay rate is per year but the pay type is Hourly"});
    EXPECT_EQ(r.form.get("salary_per_period"), "1000.00"); // an hourly new employee's 52
    // With no unit the rate stays an hourly rate and the pay type stays the default, so the yearly
    // salary is divided by 52, not 26.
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
    // Counting allowances belongs to the W-4 used before 2020, so one or more of them switches the
    // form to it and gives it its own status: married here, single for a head of household.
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
    // When the children have a column of their own the Step 3 total is not carried over, and
    // w4_other_credits keeps its default of "0".
    r = build({"$2,000", "1"}, {{0, "w4_dependents_amount"}, {1, "w4_children"}});
    EXPECT_EQ(r.form.get("w4_other_credits"), "0");
    // A whole number loses its empty decimals, but "2.5" is passed on as written: it is not
    // rounded into a count the row didn't give.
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
    // Column 1 is the blank account type here, so the bank has a routing number only. One of the
    // two numbers is enough, and the missing one is left empty.
    r = build({"072000326", ""}, {{0, "routing"}, {1, "acct_type"}});
    ASSERT_TRUE(r.bank);
    EXPECT_EQ(r.bank->account, "");
    EXPECT_EQ(r.bank->acct_type, "checking");
    // An account type that can't be read drops the whole bank, numbers included, instead of
    // falling back to checking; money would otherwise go to a guessed type of account.
    r = build({"072000326", "1", "Money market"},
              {{0, "routing"}, {1, "account"}, {2, "acct_type"}});
    EXPECT_FALSE(r.bank);
    EXPECT_EQ(r.problems, std::vector<std::string>{
                              "Bank account type \xE2\x80\x9CMoney market\xE2\x80\x9D isn't "
                              "Checking or Savings"});
    r = build({"", "", "Savings"}, {{0, "routing"}, {1, "account"}, {2, "acct_type"}});
    EXPECT_FALSE(r.bank);
}

TEST(ImportBuildForm, EveryStepOnWorkedRows) {
    const std::string L = "\xE2\x80\x9C", R = "\xE2\x80\x9D";
    // Stands for a field the form doesn't have, so that a case can tell an unset field from one
    // set to "".
    const std::string ABSENT = "(absent)";
    // 2 to the 256th, read exactly and far past what the page lets through.
    const std::string TWO_TO_256 =
        "115792089237316195423570985008687907853269984665640564039457584007913129639936";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> cells; // field and cell, column by column
        std::map<std::string, std::string> want;                // form fields
        // Compared whole and in order, so a case that lists none also asserts that there are none.
        std::vector<std::string> problems = {};
        std::optional<Bank> bank = std::nullopt;
        std::optional<double> periods = std::nullopt;       // a number instead of the function
        // The function is asked once where an amount has to be divided and not at all for a rate
        // per paycheck or per hour. A case that gives periods as a number leaves this empty, as no
        // function is there to be asked.
        std::vector<std::optional<std::string>> asked = {}; // the pay types the function was asked
        bool bare = false;                                  // no defaults at all
    };
    // Some rows rest on arithmetic: 800 a week is 41,600 a year, over 26 it is 1,600.00; 0.50 over
    // 4 is 0.125, which rounds up to 0.13. Zero periods end as a problem line instead of a
    // division by zero. The problem quotes the cell as written, "$1e999", not as cleaned. The last
    // case fixes the order of the problem lines, which is the order of the steps and not that of
    // the columns.
    const std::vector<Case> cases = {
        {"full name with a comma",
         {{"full_name", "Smith, Pat Q."}},
         {{"first_name", "Pat Q."}, {"last_name", "Smith"}}},
        {"full name in words",
         {{"full_name", " Mary  Ann\xC2\xA0Smith "}},
         {{"first_name", "Mary Ann"}, {"last_name", "Smith"}}},
        {"first and last columns win over the full name",
         {{"full_name", "Pat Smith"}, {"first_name", "Al"}, {"last_name", "Ames"}},
         {{"first_name", "Al"}, {"last_name", "Ames"}}},
        {"plain texts trimmed, the SSN as written",
         {{"middle_name", " Q "},
          {"city", "Quillmont"},
          {"email", "pat@example.com"},
          {"employee_number", " 007 "},
          {"ssn", "123 45-6789"}},
         {{"middle_name", "Q"},
          {"city", "Quillmont"},
          {"email", "pat@example.com"},
          {"employee_number", "007"},
          {"ssn", "123 45-6789"}}},
        {"four-digit ZIP", {{"zip", "4999"}}, {{"zip", "04999"}}},
        {"short ZIP kept", {{"zip", "123"}}, {{"zip", "123"}}},
        {"street and line 2 joined",
         {{"address", "123 Main St"}, {"address2", "Apt 2"}},
         {{"address", "123 Main St Apt 2"}}},
        {"dates",
         {{"hire_date", "45658"}, {"birth_date", "5/17/1990"}},
         {{"hire_date", "2025-01-01"}, {"birth_date", "1990-05-17"}}},
        {"a yearly 52,000 over 26",
         {{"salary_per_year", "52,000"}},
         {{"pay_type", "salary_exempt"}, {"salary_per_period", "2000.00"}, {"hourly_rate", "0"}},
         {},
         std::nullopt,
         std::nullopt,
         {"salary_exempt"}},
        {"a yearly 50,000 over 26",
         {{"salary_per_year", "$50,000.00"}},
         {{"salary_per_period", "1923.08"}},
         {},
         std::nullopt,
         std::nullopt,
         {"salary_exempt"}},
        {"a yearly 0.50 over 4: 0.125, half up to the cent as every amount",
         {{"salary_per_year", "0.50"}},
         {{"salary_per_period", "0.13"}},
         {},
         std::nullopt,
         4.0},
        {"a weekly 800 over 26",
         {{"hourly_rate", "800"}, {"pay_rate_unit", "week"}},
         {{"pay_type", "salary_exempt"}, {"salary_per_period", "1600.00"}, {"hourly_rate", "0"}},
         {},
         std::nullopt,
         std::nullopt,
         {"salary_exempt"}},
        {"a weekly rate of an hourly employee",
         {{"hourly_rate", "1000"}, {"pay_rate_unit", "Weekly"}, {"pay_type", "Hourly"}},
         {{"pay_type", "hourly"}, {"salary_per_period", "1000.00"}, {"hourly_rate", "0"}},
         {"The pay rate is per week but the pay type is Hourly"},
         std::nullopt,
         std::nullopt,
         {"hourly"}},
        {"a rate per paycheck of a salaried employee",
         {{"hourly_rate", "$1,500.00"}, {"pay_rate_unit", "Paycheck"}, {"pay_type", "Salary"}},
         {{"pay_type", "salary_exempt"}, {"salary_per_period", "1500.00"}, {"hourly_rate", "0"}}},
        {"a salary of a non-exempt employee",
         {{"salary_per_year", "52000"}, {"pay_type", "Salary non-exempt"}},
         {{"pay_type", "salary_nonexempt"}, {"salary_per_period", "2000.00"}},
         {},
         std::nullopt,
         std::nullopt,
         {"salary_nonexempt"}},
        {"an hourly unit leaves the rate and any salary as they are",
         {{"hourly_rate", "18.50"}, {"pay_rate_unit", "Hour"}, {"salary_per_period", "900"}},
         {{"pay_type", "hourly"}, {"hourly_rate", "18.50"}, {"salary_per_period", "900"}}},
        {"a rate per week that is no number",
         {{"hourly_rate", "abc"}, {"pay_rate_unit", "wk"}},
         {{"salary_per_period", "0"}, {"hourly_rate", "0"}},
         {"Pay rate " + L + "abc" + R + " isn't a number"},
         std::nullopt,
         std::nullopt,
         {"salary_exempt"}},
        {"no pay periods",
         {{"salary_per_year", "52000"}},
         {{"salary_per_period", "0"}},
         {"Annual salary " + L + "52000" + R + " isn't a number"},
         std::nullopt,
         0.0},
        {"a salary written with a decimal comma is no amount, never 5,200,000.00",
         {{"salary_per_year", "52.000,00"}},
         {{"salary_per_period", "0"}},
         {"Annual salary " + L + "52.000,00" + R + " isn't a number"},
         std::nullopt,
         std::nullopt,
         {"salary_exempt"}},
        {"the salary's cell as written in its problem",
         {{"salary_per_year", "$1e999"}},
         {{"salary_per_period", "0"}},
         {"Annual salary " + L + "$1e999" + R + " isn't a number"},
         std::nullopt,
         std::nullopt,
         {"salary_exempt"}},
        {"a salary too large for pay is written whole, for the page's bound to refuse",
         {{"salary_per_year", TWO_TO_256}},
         {{"salary_per_period", TWO_TO_256 + ".00"}},
         {},
         std::nullopt,
         1.0},
        {"with no pay type at all the periods are asked with none",
         {{"salary_per_year", "52000"}, {"hourly_rate", "20"}},
         {{"pay_type", ABSENT}, {"salary_per_period", "1000.00"}, {"hourly_rate", "20"}},
         {},
         std::nullopt,
         std::nullopt,
         {std::nullopt},
         true},
        {"a status of punctuation only with no default",
         {{"filing_status", "---"}, {"pay_type", "..."}},
         {{"filing_status", ""}, {"pay_type", ""}},
         {},
         std::nullopt,
         std::nullopt,
         {},
         true},
        {"a status of punctuation only keeps the default",
         {{"filing_status", "---"}},
         {{"filing_status", "single"}}},
        {"money fields cleaned",
         {{"step4a", "$1,200.50"},
          {"step4b", "(300)"},
          {"step4c", " 25 "},
          {"mi_additional", "$5"},
          {"scheduled_hours_week", "40"}},
         {{"step4a", "1200.50"},
          {"step4b", "-300"},
          {"step4c", "25"},
          {"mi_additional", "5"},
          {"scheduled_hours_week", "40"}}},
        {"counts",
         {{"w4_children", "2.00"},
          {"w4_other_deps", "-1"},
          {"mi_exemptions", "two"},
          {"w4_allowances", "$3"}},
         {{"w4_children", "2"},
          {"w4_other_deps", "-1"},
          {"mi_exemptions", "two"},
          {"w4_allowances", "3"},
          {"w4_version", "pre2020"}}},
        {"a Step 3 total that is no finite number",
         {{"w4_dependents_amount", "inf"}},
         {{"w4_other_credits", "inf"}},
         {"w4 other credits " + L + "inf" + R + " isn't a number"}},
        {"allowances cut to their whole part",
         {{"w4_allowances", "2.7"}},
         {{"w4_version", "pre2020"}, {"w4_old_status", "single"}, {"w4_allowances", "2.7"}}},
        {"allowances of a head of household",
         {{"w4_allowances", "1"}, {"filing_status", "HOH"}},
         {{"w4_version", "pre2020"},
          {"w4_old_status", "single"},
          {"filing_status", "head_of_household"}}},
        {"allowances below one",
         {{"w4_allowances", "0.9"}, {"filing_status", "Married"}},
         {{"w4_version", "2020"}, {"w4_old_status", "single"}}},
        {"check boxes",
         {{"step2", "Yes"}, {"fit_exempt", "N"}},
         {{"step2", "1"}, {"fit_exempt", ""}}},
        {"check boxes written no",
         {{"step2", "off"}, {"fit_exempt", "FALSE"}},
         {{"step2", ""}, {"fit_exempt", ""}}},
        {"check boxes neither yes nor no are off and named",
         {{"step2", "Yes."}, {"fit_exempt", "Exempt"}},
         {{"step2", ""}, {"fit_exempt", ""}},
         {"W-4 Step 2 (multiple jobs) " + L + "Yes." + R + " isn't Yes or No",
          "Exempt from federal withholding " + L + "Exempt" + R + " isn't Yes or No"}},
        {"an account number alone",
         {{"account", "12-34 56\xE2\x80\x83"
                      "78"}},
         {},
         {},
         Bank{"", "12345678", "checking"}},
        {"every problem in the order of the steps",
         {{"state", "Mich"},
          {"hire_date", "x"},
          {"birth_date", "31/12/1990"},
          {"pay_rate_unit", "Biweekly"},
          {"filing_status", "Exempt"},
          {"pay_type", "Commission"},
          {"salary_per_year", "TBD"},
          {"step4c", "inf"},
          {"step2", "Maybe"},
          {"routing", "1"},
          {"acct_type", "DDA"}},
         {{"state", "MI"}, {"filing_status", "single"}, {"pay_type", "hourly"}},
         {"State " + L + "Mich" + R + " isn't a US state (use the 2-letter postal code, like MI)",
          "Hire date isn't a date Tallyworth recognizes (use 05/17/1990 or 1990-05-17)",
          "Birth date isn't a date Tallyworth recognizes (use 05/17/1990 or 1990-05-17)",
          "Pay rate unit " + L + "Biweekly" + R + " isn't Year, Hour, Week or Month",
          "Federal filing status " + L + "Exempt" + R +
              " isn't a federal filing status (Single, Married filing jointly or Head of "
              "household)",
          "Pay type " + L + "Commission" + R +
              " isn't a pay type (Hourly, Salary, Salary non-exempt)",
          "W-4 Step 2 (multiple jobs) " + L + "Maybe" + R + " isn't Yes or No",
          "Annual salary " + L + "TBD" + R + " isn't a number",
          "W-4 Step 4(c) extra withholding " + L + "inf" + R + " isn't a number",
          "Bank account type " + L + "DDA" + R + " isn't Checking or Savings"},
         std::nullopt,
         std::nullopt,
         {"hourly"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> row;
        Mapping mapping;
        for (const auto& [field, cell] : c.cells) {
            // The row's length before the cell is added is that cell's column number, so this line
            // has to come before the push.
            mapping[int(row.size())] = field;
            row.push_back(cell);
        }
        std::vector<std::optional<std::string>> asked;
        // The periods per year can be a fixed number or a function of the pay type; the function
        // also writes down each pay type it is asked for.
        const PeriodsPerYear ppy =
            c.periods ? PeriodsPerYear(*c.periods)
                      : PeriodsPerYear([&](const std::optional<std::string>& pay_type) {
                            asked.push_back(pay_type);
                            return pay_type && pay_type->rfind("salary", 0) == 0 ? 26.0 : 52.0;
                        });
        const auto r = build_form(row, mapping, ppy, c.bare ? Form() : defaults());
        // Only the fields a case names are checked; has is asked before get so that an unset field
        // reads as ABSENT.
        for (const auto& [k, v] : c.want)
            EXPECT_EQ(r.form.has(k) ? r.form.get(k) : ABSENT, v) << c.what << ": " << k;
        EXPECT_EQ(r.problems, c.problems) << c.what;
        EXPECT_EQ(r.bank.has_value(), c.bank.has_value()) << c.what;
        // The check before this one reports a bank present on one side only; this guard then keeps
        // the comparison from reading an empty optional.
        if (r.bank && c.bank) {
            EXPECT_EQ(r.bank->routing, c.bank->routing) << c.what;
            EXPECT_EQ(r.bank->account, c.bank->account) << c.what;
            EXPECT_EQ(r.bank->acct_type, c.bank->acct_type) << c.what;
        }
        // Counts the calls as well as their values: a second question for the same salary would
        // make the list longer and fail.
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

} // namespace
} // namespace tw::emp_import

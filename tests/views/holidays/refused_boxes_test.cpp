// Every figure box of the Holidays pages through the real application: the year of the year
// page and of the holiday list, the year of a one-year date change, the birthday holiday's days
// and a custom day's day of the month. Each text its reader refuses comes back beside its box,
// the box marked and holding what was typed, and nothing is saved.
#include <string>
#include <tuple>
#include <vector>

#include "fixture.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// Texts no reader of a whole number takes, and a sign, which none of these boxes takes.
const std::vector<std::string> NOT_WHOLE = {
    "12,50", "1e3", "1.5E+3", "\u0661\u0662", "-0", "+500", std::string(40, '9')};

std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s)
        out += c == '\'' ? std::string("&#39;") : std::string(1, c);
    return out;
}

// The tag of the element whose id is `id`, from its '<' to its '>'; empty when there is none.
std::string tag_of(const std::string& page, const std::string& id) {
    const auto at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return {};
    const auto open = page.rfind('<', at);
    return page.substr(open, page.find('>', at) - open + 1);
}

// The attribute `name` of a tag; empty when it has none.
std::string attr(const std::string& tag, const std::string& name) {
    const auto at = tag.find(" " + name + "=\"");
    if (at == std::string::npos)
        return {};
    const auto from = at + name.size() + 3;
    return tag.substr(from, tag.find('"', from) - from);
}

// The box `id` of `page` refused: marked, holding `typed`, the sentence beside it.
void expect_refused(const std::string& page, const std::string& id, const std::string& typed,
                    const std::string& sentence, const std::string& what) {
    const std::string tag = tag_of(page, id);
    ASSERT_FALSE(tag.empty()) << what << ": no box " << id;
    if (tag.starts_with("<input")) {
        EXPECT_EQ(attr(tag, "value"), typed) << what;
    }
    EXPECT_EQ(attr(tag, "aria-invalid"), "true") << what << ": " << tag;
    // The first of the ids it is described by: the sentence beside it (a help tip may follow).
    const std::string ids = attr(tag, "aria-describedby");
    const std::string said = ids.substr(0, ids.find(' '));
    ASSERT_FALSE(said.empty()) << what;
    EXPECT_TRUE(has(page, "id=\"" + said + "\">" + escaped(sentence) + "</span>"))
        << what << ": " << sentence;
}

void expect_unmarked(const std::string& page, const std::string& id, const std::string& what) {
    EXPECT_EQ(attr(tag_of(page, id), "aria-invalid"), "") << what << ": " << id;
}

class HolidayBoxes : public HolidayPages {
protected:
    std::string year_page_of(const std::string& path) {
        auto r = owner.get(path);
        EXPECT_EQ(r.status, 200) << path;
        return r.body;
    }
    std::int64_t count(const std::string& sql) { return real.count(sql); }
    db::Row company() { return rows("SELECT * FROM companies WHERE id=?", {co})[0]; }
};

// The year the two pages show, typed in their Year box: a year refused shows this year's
// page, the box holding what was typed with the sentence beside it.
TEST_F(HolidayBoxes, TheYearOfBothPagesIsRefusedBesideItsBox) {
    const std::string now = this_year();
    const std::string said = "Type a year from 2000 to 2100. This page shows " + now + ".";
    std::vector<std::string> refused = NOT_WHOLE;
    refused.insert(refused.end(), {"1999", "2101", "0", "abc"});
    for (const auto& [path, box, title] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"/holidays/", "hol-year", "<h1 id=\"hol-title\">Holidays " + now + "</h1>"},
             {"/holidays/library", "hl-year", "Dates are shown for " + now + "."}}) {
        for (const auto& typed : refused) {
            const std::string page = year_page_of(path + "?year=" + web::url_quote(typed));
            EXPECT_TRUE(has(page, title)) << path << " " << typed;
            expect_refused(page, box, typed, said, path + " " + typed);
        }
        // A year taken: that year's page, the box unmarked.
        const std::string page = year_page_of(path + "?year=%202031");
        EXPECT_FALSE(has(page, "aria-invalid")) << path;
        EXPECT_TRUE(has(page, "value=\"2031\"")) << path;
    }
}

// The year of a one-year date change: refused beside its box with the rest of the form as typed,
// and the holiday and the date refused beside theirs; nothing saved.
TEST_F(HolidayBoxes, AOneYearDateChangeIsRefusedBesideEachBox) {
    choose("christmas");
    choose("new_year");
    const std::string year_said = "Type a year from 2000 to 2100.";
    std::vector<std::string> refused = NOT_WHOLE;
    refused.insert(refused.end(), {"", "1999", "2101"});
    for (const auto& typed : refused) {
        const auto r = post(owner, "/holidays/override",
                            form({{"ov_year", typed},
                                  {"ov_key", "new_year"},
                                  {"ov_date", "2027-01-02"},
                                  {"ov_skip", "1"},
                                  {"ov_note", "Plant closed"}}));
        EXPECT_EQ(r.location, "/holidays/#date-changes") << typed;
        EXPECT_EQ(r.flashes, (Flashes{{year_said, "error"}})) << typed;
        const std::string page = year_page_of("/holidays/");
        expect_refused(page, "ov-year", typed, year_said, "year " + typed);
        EXPECT_TRUE(has(page, "<option value=\"new_year\" selected>")) << typed;
        EXPECT_TRUE(has(tag_of(page, "ov-date"), "value=\"2027-01-02\"")) << typed;
        EXPECT_TRUE(has(tag_of(page, "ov-skip"), " checked")) << typed;
        EXPECT_TRUE(has(tag_of(page, "ov-note"), "value=\"Plant closed\"")) << typed;
        expect_unmarked(page, "ov-date", typed);
    }
    // The holiday and the date, each beside its own box.
    post(owner, "/holidays/override",
         form({{"ov_year", "2027"}, {"ov_key", "easter_monday_x"}, {"ov_date", "2027-01-02"}}));
    std::string page = year_page_of("/holidays/");
    expect_unmarked(page, "ov-year", "a year taken");
    EXPECT_EQ(attr(tag_of(page, "ov-year"), "value"), "2027");
    expect_refused(page, "ov-key", "", "Pick the holiday.", "an unknown holiday");
    post(owner, "/holidays/override",
         form({{"ov_year", "2027"}, {"ov_key", "christmas"}, {"ov_date", "2027-W52-1"}}));
    page = year_page_of("/holidays/?year=2027");
    // The forms the box takes named in letters, which the page leaves as they are.
    expect_refused(
        page, "ov-date", "2027-W52-1",
        "Real date" +
            std::string(
                " must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."),
        "a date of another form");
    EXPECT_EQ(count("SELECT COUNT(*) FROM holiday_overrides"), 0) << "nothing saved";
}

// The birthday holiday's days either side and its waiting period: read as whole numbers,
// each refusal beside its box on the holiday list with the form as typed; nothing saved.
TEST_F(HolidayBoxes, TheBirthdayHolidaysDaysAreRefusedBesideTheirBoxes) {
    const std::string window = "Days either side of the birthday must be a whole number from 0 "
                               "to 31.",
                      wait = "Birthday waiting period for new hires (days) must be a whole "
                             "number from 0 to 365.";
    for (const auto& typed : NOT_WHOLE) {
        const auto r = post(owner, "/holidays/birthday",
                            form({{"float_birthday", "1"},
                                  {"float_birthday_rule", "auto"},
                                  {"float_birthday_window", typed},
                                  {"float_birthday_wait", typed}}));
        EXPECT_EQ(r.location, "/holidays/library#birthday-holiday") << typed;
        EXPECT_EQ(r.flashes, (Flashes{{window, "error"}, {wait, "error"}})) << typed;
        const std::string page = year_page_of("/holidays/library");
        expect_refused(page, "bd-window", typed, window, "window " + typed);
        expect_refused(page, "bd-wait", typed, wait, "wait " + typed);
        EXPECT_TRUE(has(tag_of(page, "bd-on"), " checked")) << typed;
        const auto c = company();
        EXPECT_EQ(c.integer("float_birthday"), 0) << "nothing saved: " << typed;
    }
    // A bound: said beside the box it is about, the other box unmarked.
    post(owner, "/holidays/birthday",
         form({{"float_birthday_window", "32"}, {"float_birthday_wait", "90"}}));
    const std::string page = year_page_of("/holidays/library");
    expect_refused(page, "bd-window", "32",
                   "Days either side of the birthday must be from 0 to 31.", "32 days");
    expect_unmarked(page, "bd-wait", "90 days");
    EXPECT_EQ(attr(tag_of(page, "bd-wait"), "value"), "90");
}

// A custom day's day of the month, in any row: read as a whole number from 1 to 31 and refused
// beside its box, the rows as typed; a new row with a day but no name is refused at its name.
TEST_F(HolidayBoxes, ACustomDaysDayIsRefusedBesideItsBox) {
    own_day("Founders Day", "2026-02-12");
    const std::string said = "Type the day of the month, a whole number from 1 to 31.";
    auto sent = [&](const std::string& day1, const std::string& day2) {
        return form(
            {{"cust_id_1", std::to_string(rows("SELECT id FROM custom_holidays")[0].integer("id"))},
             {"cust_name_1", "Founders Day"},
             {"cust_rule_1", "once"},
             {"cust_date_1", "2026-02-12"},
             {"cust_day_1", day1},
             {"cust_paid_1", "1"},
             {"cust_id_2", ""},
             {"cust_name_2", "Plant Day"},
             {"cust_rule_2", "fixed"},
             {"cust_month_2", "6"},
             {"cust_day_2", day2},
             {"cust_premium_2", "1.5"}});
    };
    std::vector<std::string> refused = NOT_WHOLE;
    refused.insert(refused.end(), {"0", "32"});
    for (const auto& typed : refused) {
        const auto r = post(owner, "/holidays/custom", sent(typed, typed));
        EXPECT_EQ(r.location, "/holidays/library#custom-days") << typed;
        EXPECT_EQ(r.flashes, (Flashes{{said, "error"}})) << typed << ": one sentence for both";
        const std::string page = year_page_of("/holidays/library");
        expect_refused(page, "cust_day_1", typed, said, "a saved day's " + typed);
        expect_refused(page, "cust_day_2", typed, said, "a new day's " + typed);
        EXPECT_EQ(attr(tag_of(page, "cust_name_2"), "value"), "Plant Day") << typed;
        EXPECT_TRUE(has(page, "<option value=\"1.5\" selected>")) << typed;
        EXPECT_EQ(count("SELECT COUNT(*) FROM custom_holidays"), 1) << "nothing saved: " << typed;
    }
    // A day that doesn't exist, and a new row with a day and no name, each at its own box.
    post(owner, "/holidays/custom", sent("", "31"));
    std::string page = year_page_of("/holidays/library");
    expect_unmarked(page, "cust_day_1", "a blank day of another rule");
    expect_refused(page, "cust_day_2", "31",
                   "Plant Day: the date isn't complete or doesn't exist (check the month, day, "
                   "weekday or date).",
                   "June 31");
    post(
        owner, "/holidays/custom",
        form(
            {{"cust_id_2", ""}, {"cust_name_2", " "}, {"cust_month_2", "6"}, {"cust_day_2", "4"}}));
    page = year_page_of("/holidays/library");
    expect_refused(page, "cust_name_2", " ", "Name this day, or clear its day and date.",
                   "a day with no name");
    EXPECT_EQ(attr(tag_of(page, "cust_day_2"), "value"), "4");
    EXPECT_EQ(count("SELECT COUNT(*) FROM custom_holidays"), 1) << "nothing saved";
    // Taken: saved, and the page's boxes unmarked.
    const auto taken = post(owner, "/holidays/custom", sent(" ", "4"));
    ASSERT_EQ(taken.flashes.size(), 1u);
    EXPECT_EQ(taken.flashes[0].second, "success") << taken.flashes[0].first;
    EXPECT_EQ(count("SELECT COUNT(*) FROM custom_holidays WHERE name='Plant Day' AND day=4"), 1);
    EXPECT_FALSE(has(year_page_of("/holidays/library"), "aria-invalid"));
}

} // namespace

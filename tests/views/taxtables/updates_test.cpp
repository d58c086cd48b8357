// The automatic-updates page of the Tax Tables group and its actions, driven in-process over a
// real encrypted database.
#include <gtest/gtest.h>

#include "core/digest.hpp"
#include "core/local_time.hpp"
#include "core/stored_json.hpp"
#include "engine/base/pay_schedule.hpp"
#include "fixture.hpp"
#include "output/official/form_updates.hpp"
#include "output/official/forms.hpp"
#include "store/db.hpp"
#include "support/agency_blank.hpp"
#include "support/smtp_server.hpp"
#include "taxes/autoupdate/autoupdate.hpp"
#include "taxes/tables/store.hpp"
#include "views/taxtables/taxtables.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;
using testing_frame::Browser;
using testing_frame::Frame;

using Messages = std::vector<std::pair<std::string, std::string>>;

// Tests make one of these as a local named p, so the constructor has rerouted both checks before
// the first request, and the destructor undoes it even when an ASSERT leaves the test early. The
// database connection, the signed-in browser and the flash reader come from the base.
struct UpdatesPages : testing_views::TaxTablePages {
    // The form check's and the update check's sites are a closed port on this computer: a
    // check is offline at once, and no test ever reaches the agencies.
    UpdatesPages() {
        official_sources::FetchOptions o;
        for (const char* host : {"www.irs.gov", "irs.gov", "www.michigan.gov", "michigan.gov",
                                 "www.ssa.gov", "oui.doleta.gov"})
            o.connect_to.push_back(std::string(host) +
                                   ":443:127.0.0.1:" + std::to_string(tw::testing::closed_port()));
        // The form check and the update check each keep their own override, so both must be set.
        // These settings outlive this constructor, since they sit behind references returned by
        // the two functions.
        form_updates::testing::fetch_options() = o;
        autoupdate::testing::fetch_options() = o;
    }
    // Without the resets, the closed port would stay in force for whichever test runs next in the
    // same process.
    ~UpdatesPages() {
        form_updates::testing::fetch_options().reset();
        autoupdate::testing::fetch_options().reset();
    }
    // Installs the shipped 2026 table with just its version and Social Security wage base changed,
    // and returns the new table's id. The origin matters to the undo tests: tables of origin
    // "official" or "publisher" have their figures remembered when undone. The wage bases passed
    // here keep to the $300 rule that the messages quote: 190200 is 634 x 300 and 190800 is 636 x
    // 300, while the refused 190850 leaves 50 over.
    std::int64_t install(const std::string& version, const std::string& origin = "file",
                         std::int64_t ss_wage_base = 184500) {
        json t = shipped_2026();
        t["version"] = version;
        t["fica"]["ss_wage_base"] = ss_wage_base;
        return taxtables::apply_table(conn, t, origin);
    }
    Browser ready() {
        auto br = f.signed_in();
        br.get("/tax-tables/updates");
        return br;
    }
};

// Checks the pure step from a check's result to its flashes, so it needs neither a database nor a
// browser. The check's own outcome comes first and what the publisher's file brought comes second.
TEST(TaxTableUpdates, ResultMessagesAndTheirCategories) {
    json two = {{"status", "checked"},
                {"installed",
                 {{{"year", 2026}, {"table_id", 5}, {"version", "2026.2"}},
                  {{"year", 2027}, {"table_id", 6}, {"version", "2027.1"}}}}};
    json error = {{"status", "error"}, {"message", "No network."}};
    struct Case {
        json result;
        Messages expected; // (message, category)
    };
    // The status picks both the wording and the category. "up_to_date" and "installed" are
    // successes, "offline", "busy" and "available" are warnings, and "failed" and "unverified" are
    // errors that promise nothing was changed. A result without a status, as in the "Odd." case,
    // is treated as an error too, and a publisher's file that installed nothing adds no second
    // message.
    const std::vector<Case> cases = {
        {{{"status", "up_to_date"}, {"message", "Your 2026 tax table matches."}},
         {{"Up to date. Your 2026 tax table matches.", "success"}}},
        {{{"status", "installed"},
          {"message", "Installed the 2026 tax table."},
          {"publisher", two}},
         {{"Installed the 2026 tax table. See what changed below; you can undo it with one click.",
           "success"},
          {"Also installed from the publisher's signed file: 2026 v2026.2, 2027 v2027.1.",
           "success"}}},
        {{{"status", "offline"}, {"message", "No sites."}},
         {{"Couldn't check: No sites.", "warning"}}},
        {{{"status", "busy"}, {"message", "A check is already running. Try again in a minute."}},
         {{"A check is already running. Try again in a minute.", "warning"}}},
        {{{"status", "failed"}, {"message", "Bad figures."}, {"publisher", error}},
         {{"Couldn't verify: Bad figures. Nothing was changed.", "error"},
          {"Publisher file (optional): No network.", "warning"}}},
        {{{"status", "unverified"}, {"message", "Waiting."}},
         {{"Couldn't verify: Waiting. Nothing was changed.", "error"}}},
        {{{"message", "Odd."},
          {"publisher", {{"status", "checked"}, {"installed", json::array()}}}},
         {{"Couldn't verify: Odd. Nothing was changed.", "error"}}},
        // Figures found but left for the user to install are never a plain success.
        {{{"status", "available"},
          {"message", "An update of the 2026 tax table is available from the official "
                      "publications; automatic installation is off, so review and install it "
                      "on Setup > Tax-table updates."}},
         {{"An update of the 2026 tax table is available from the official publications; "
           "automatic installation is off, so review and install it on Setup > Tax-table updates.",
           "warning"}}},
        // One year installed beside one that could not be verified: the run's status says
        // installed, but the flash warns.
        {{{"status", "installed"},
          {"message", "Could not verify the 2027 tax table: Social Security wage base $190,850 "
                      "is not a multiple of $300."},
          {"years",
           {{{"year", 2026}, {"state", "installed"}}, {{"year", 2027}, {"state", "failed"}}}},
          {"installed", {{{"year", 2026}, {"table_id", 7}, {"version", "2026.2-official"}}}}},
         {{"Could not verify the 2027 tax table: Social Security wage base $190,850 is not a "
           "multiple of $300. See what changed below; you can undo it with one click.",
           "warning"}}},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after one fails, and the streamed
    // result tells which one it was.
    for (const auto& c : cases)
        EXPECT_EQ(views::taxtable_views::result_messages(c.result), c.expected) << c.result;
    // A stamp of the local clock, shown as every moment is: no T, no seconds, the zone named.
    const local_time::ZoneScope michigan("America/Detroit");
    EXPECT_EQ(views::taxtable_views::time_as_shown("2026-12-01T08:05:09"),
              "12/01/2026 8:05 AM EST");
    // An empty stamp, as stored before a first run, gives empty text rather than an error or a
    // made-up date.
    EXPECT_EQ(views::taxtable_views::time_as_shown(""), "");
}

TEST(TaxTableUpdates, FreshDatabaseShowsThePageWithNothingChecked) {
    UpdatesPages p;
    p.install("2026.1");
    // A table of the year the page works with, which it offers to edit.
    const std::string year = engine::iso(engine::local_today()).substr(0, 4);
    json current = shipped_2026();
    // The year comes from today's date, so the test doesn't go stale. On a day in 2026 this makes
    // version 2026.5, effective 2026-01-01, beside the 2026.1 installed above; in a later year it
    // is a table of that year with the figures of 2026.
    current["year"] = std::stoi(year);
    current["version"] = year + ".5";
    current["effective_date"] = year + "-01-01";
    auto id = taxtables::apply_table(p.conn, current, "file");
    auto br = p.f.signed_in();
    auto list = br.get("/tax-tables/");
    EXPECT_NE(list.body.find("href=\"/tax-tables/updates\""), std::string::npos);
    auto r = br.get("/tax-tables/updates");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("No check has run yet."), std::string::npos);
    EXPECT_EQ(r.body.find("Last automatic installation"), std::string::npos);
    EXPECT_EQ(r.body.find("What changed"), std::string::npos);
    // Automatic installation starts switched on: the box is ticked although this test has stored
    // no choice yet.
    EXPECT_NE(r.body.find("name=\"tt_auto_enabled\" value=\"1\" checked"), std::string::npos);
    EXPECT_NE(r.body.find("<dd>never</dd>"), std::string::npos);
    // The interval depends on the date, so the expected text is computed by the same function for
    // the same day. A fixed number of hours could pass in one season and fail in another.
    const int hours = autoupdate::interval_hours(engine::local_today());
    EXPECT_NE(r.body.find("every " + std::to_string(hours) + " hours"), std::string::npos);
    EXPECT_NE(r.body.find("IRS Publication 15-T (federal income tax withholding)"),
              std::string::npos);
    EXPECT_NE(r.body.find("Schedule B (Form 941)"), std::string::npos);
    EXPECT_NE(r.body.find("Check for form updates now"), std::string::npos);
    EXPECT_NE(r.body.find("/tax-tables/" + std::to_string(id) + "/edit"), std::string::npos);

    // Any value but "0" keeps automatic installation on.
    db::set_setting(p.conn, "tt_auto_enabled", db::Value(std::string()));
    EXPECT_NE(br.get("/tax-tables/updates").body.find("value=\"1\" checked"), std::string::npos);
    // Unreadable stored records show as absent.
    db::set_setting(p.conn, "tt_auto_result", db::Value(std::string("{x")));
    // Both records are cut-off JSON that cannot be parsed. The page must still answer 200, as one
    // damaged setting would otherwise shut the user out of the switch and the buttons on it.
    db::set_setting(p.conn, "tt_auto_notice", db::Value(std::string("[")));
    r = br.get("/tax-tables/updates");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("No check has run yet."), std::string::npos);
}

// The list items of the page's first list of the official sources read.
std::vector<std::string> source_items(const std::string& body) {
    std::vector<std::string> out;
    const auto start = body.find("<details class=\"tu-sources\">");
    // If the opening tag was not found, start is npos and this search gives npos as well, so the
    // test below covers a page without the list. The result is then empty, and the caller's check
    // of the size fails with the page's text.
    const auto end = body.find("</details>", start);
    if (start == std::string::npos || end == std::string::npos)
        return out;
    // The loop also ends when no further item exists, because npos is larger than any real
    // position and so not below end. Each piece keeps its leading "<li>" but not its "</li>", so
    // the item's content starts at index 4, which the link check below relies on.
    for (auto at = body.find("<li>", start); at < end; at = body.find("<li>", at + 4))
        out.push_back(body.substr(at, body.find("</li>", at) - at));
    return out;
}

// An item without the attributes of its tags: what the note says, not where the link goes.
std::string without_attributes(const std::string& item) {
    std::string out;
    bool in_tag = false, in_value = false;
    for (char c : item) {
        // This has to come before the tag test: a > inside a quoted value must not end the tag, or
        // the rest of the value would be taken for visible text.
        if (in_value) {
            in_value = c != '"';
            continue;
        }
        if (in_tag && c == '"') {
            in_value = true;
            continue;
        }
        // A < opens the tag and a > closes it. Both characters are still copied, so the words
        // around them stay in place for the search.
        in_tag = (in_tag || c == '<') && c != '>';
        out += c;
    }
    return out;
}

TEST(TaxTableUpdates, StoredResultShowsEachSourceInWordsWithoutAddressesInItsNote) {
    UpdatesPages p;
    p.install("2026.1");
    // One source for each status the page puts into words: "ok" is found, "draft" is draft only,
    // "missing" is not out yet and "offline" is couldn't reach. The messages carry raw addresses
    // on purpose, in brackets for the W-4 and in mid-sentence for the other two, as the page
    // treats these differently.
    const json sources = {
        {"p15t",
         {{"status", "ok"}, {"url", "https://www.irs.gov/pub/irs-pdf/p15t.pdf"}, {"message", ""}}},
        {"w4",
         {{"status", "draft"},
          {"url", "https://www.irs.gov/pub/irs-dft/fw4--dft.pdf"},
          {"message", "Only a DRAFT Form W-4 for 2027 is out (read from "
                      "https://www.irs.gov/pub/irs-dft/fw4--dft.pdf)."}}},
        {"ssa",
         {{"status", "missing"},
          {"url", "https://www.ssa.gov/oact/cola/cbb.html"},
          {"message", "The wage base for 2027 is not on https://www.ssa.gov/oact/cola/cbb.html "
                      "yet."}}},
        {"dol",
         {{"status", "offline"},
          {"url", "file:///etc/passwd"},
          {"message", "Could not reach https://oui.doleta.gov/unemploy/futa_credit.asp"}}},
    };
    // One year installed and the other failed: the page's record of the check is a warning.
    const json result = {
        {"checked_at", "2026-12-01T08:05:09"},
        {"years",
         {{{"year", 2026},
           {"sources", sources},
           {"errors", json::array()},
           {"flags", json::array()},
           {"waiting", json::array()},
           {"state", "installed"},
           {"diff", json::array()}},
          {{"year", 2027},
           {"sources", json::object()},
           {"errors", {"Social Security wage base $190,850 is not a multiple of $300."}},
           {"flags", json::array()},
           {"waiting", json::array()},
           {"state", "failed"},
           {"diff", json::array()}}}},
        {"installed", {{{"year", 2026}, {"table_id", 9}, {"version", "2026.2-official"}}}},
        {"status", "installed"},
        {"message", "Could not verify the 2027 tax table: Social Security wage base $190,850 is "
                    "not a multiple of $300."}};
    db::set_setting(p.conn, "tt_auto_result", stored_json::dumps(result));
    auto br = p.f.signed_in();
    auto r = br.get("/tax-tables/updates");
    ASSERT_EQ(r.status, 200);
    // The stored status says installed, yet the box is a warning, because the 2027 entry failed.
    // The user would otherwise take the whole run for a success.
    EXPECT_NE(r.body.find("<div class=\"flash flash-warning\" role=\"status\">Could not verify "
                          "the 2027 tax table"),
              std::string::npos);
    const auto items = source_items(r.body);
    // This must be an ASSERT, since the loop below uses the same index for expected, which has
    // four entries. Only the list of 2026 is read: source_items stops at the end of the first one,
    // and 2027 has no sources.
    ASSERT_EQ(items.size(), 4u) << r.body;
    struct Shown {
        std::string words;
        bool linked;
    };
    // An empty message leaves nothing after the status words. In the other notes, "(read from
    // ...)" is dropped whole, while an address within a sentence becomes "the official page".
    const std::vector<Shown> expected = {
        {"IRS Publication 15-T</a>: <strong>found</strong>", true},
        {"Form W-4</a>: <strong>draft only, not final yet</strong>. Only a draft Form W-4 for "
         "2027 is out.",
         true},
        {"Social Security wage base (SSA)</a>: <strong>not out yet</strong>. The wage base for "
         "2027 is not on the official page yet.",
         true},
        // An address that isn't a web page is never a link.
        {"<li>FUTA credit reductions (Department of Labor): <strong>couldn&#39;t reach</strong>. "
         "Could not reach the official page",
         false},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_NE(items[i].find(expected[i].words), std::string::npos) << items[i];
        // Index 4 is the place right after "<li>", so a linked item must begin with its link. For
        // the unlinked one, npos means that no https link appears anywhere in the item, not just
        // that it doesn't start with one.
        EXPECT_EQ(items[i].find("<a href=\"https://"), expected[i].linked ? 4u : std::string::npos)
            << items[i];
        // A link may hold an address in its href, so the search for addresses runs on the text
        // without attribute values. Searching the item itself would fail for each linked source.
        const std::string words = without_attributes(items[i]);
        EXPECT_EQ(words.find("https://"), std::string::npos) << items[i];
        EXPECT_EQ(words.find("file://"), std::string::npos) << items[i];
    }
}

TEST(TaxTableUpdates, YearsReadAsWhatHappenedSinceAndAnOfflineCheckClaimsNothing) {
    UpdatesPages p;
    p.install("2026.1");
    auto official = p.install("2026.2-official", "official", 190200);
    // Builds one year's entry with defaults that a case can replace. The diff row has three parts,
    // path, old and new; the JSON library would turn a list of pairs that start with a string into
    // an object, but a row of three stays an array.
    auto year = [](const char* state, json extra = json::object()) {
        json y = {{"year", 2026},
                  {"sources", json::object()},
                  {"errors", json::array()},
                  {"flags", {"A flag."}},
                  {"waiting", json::array()},
                  {"state", state},
                  {"diff", {{"fica.ss_wage_base", 184500, 190200}}}};
        // Keys in extra replace those of the same name and new ones are added. The undo case adds
        // table_id this way, and the offline case swaps out waiting and diff but keeps the flag "A
        // flag.".
        y.update(extra);
        return y;
    };
    // Each call overwrites the whole stored result, so the three stages below don't build on one
    // another. The installed tables and the notice do carry over.
    auto store = [&](const char* status, const json& y) {
        db::set_setting(p.conn, "tt_auto_result",
                        stored_json::dumps(json{{"checked_at", "2026-12-01T08:05:09"},
                                                {"years", {y}},
                                                {"installed", json::array()},
                                                {"status", status},
                                                {"message", "M."}}));
    };
    auto br = p.f.signed_in();
    // Figures left for the user say how to take them; their difference is a table of lines.
    store("available", year("available"));
    auto r = br.get("/tax-tables/updates");
    EXPECT_NE(r.body.find("<td>Available (automatic installation is off)</td>"), std::string::npos);
    EXPECT_NE(r.body.find("To install it, turn automatic installation on below"),
              std::string::npos);
    // The count comes from the one diff row stored above. The page shows that row with the
    // figure's name and as money, so fica.ss_wage_base and 184500 appear as "Social Security wage
    // base" and "$184,500".
    EXPECT_NE(r.body.find("<summary>The figures that differ (1)</summary>"), std::string::npos);
    EXPECT_NE(r.body.find("<tr><td>Social Security wage base</td><td><ul "
                          "class=\"tu-lines\"><li>$184,500</li></ul></td>"),
              std::string::npos);

    // An installed table the user has undone since.
    store("installed", year("installed", {{"table_id", official}}));
    db::set_setting(p.conn, "tt_auto_notice",
                    stored_json::dumps(json{{"table_id", official},
                                            {"year", 2026},
                                            {"version", "2026.2-official"},
                                            {"installed_at", "2026-12-01T08:05:09"},
                                            {"prev_id", nullptr},
                                            {"new_year", false},
                                            {"diff", json::array()},
                                            {"flags", json::array()},
                                            {"dismissed", false}}));
    r = br.get("/tax-tables/updates");
    EXPECT_NE(r.body.find("<td>Installed</td>"), std::string::npos);
    EXPECT_NE(r.body.find("Now: <a href="), std::string::npos);
    // The stored result is not written again by this test between the two page loads. The undo by
    // itself must therefore turn "Installed" into "Installed, then undone" and "Now" into
    // "Undone".
    br.post("/tax-tables/updates/rollback/" + std::to_string(official));
    r = br.get("/tax-tables/updates");
    EXPECT_NE(r.body.find("<td>Installed, then undone</td>"), std::string::npos);
    EXPECT_NE(r.body.find("Undone: <a href="), std::string::npos);
    // A table the user has just undone must not be offered again with advice on how to install it.
    EXPECT_EQ(r.body.find("To install it"), std::string::npos);

    // No site reached: the year's reasons would only repeat the failed downloads.
    store("offline", year("waiting", {{"waiting",
                                       {"Publication 15-T for 2026 is not published "
                                        "yet (Could not reach www.irs.gov)."}},
                                      {"diff", json::array()}}));
    r = br.get("/tax-tables/updates");
    EXPECT_NE(r.body.find("<td>Not checked</td>"), std::string::npos);
    // The check's own message says no site was reached; the year's row doesn't repeat it.
    EXPECT_EQ(r.body.find("couldn&#39;t be reached"), std::string::npos);
    EXPECT_EQ(r.body.find("not published yet"), std::string::npos);
    // The entry stored for the offline check still has its default flag, so its absence shows that
    // the page leaves flags out when nothing was read.
    EXPECT_EQ(r.body.find("A flag."), std::string::npos);
}

TEST(TaxTableUpdates, NoticeWithoutAnEarlierTableShowsOnlyTheNewSide) {
    UpdatesPages p;
    auto id = p.install("2026.1-official", "official", 190200);
    // The record matches a first installation: prev_id is null, new_year is true and the single
    // diff row names no figure.
    db::set_setting(p.conn, "tt_auto_notice",
                    stored_json::dumps(json{{"table_id", id},
                                            {"year", 2026},
                                            {"version", "2026.1-official"},
                                            {"installed_at", "2026-12-01T08:05:09"},
                                            {"prev_id", nullptr},
                                            {"new_year", true},
                                            {"diff", {{"year", "\xe2\x80\x94", "new table"}}},
                                            {"flags", json::array()},
                                            {"dismissed", false}}));
    auto br = p.f.signed_in();
    auto r = br.get("/tax-tables/updates");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("There was no earlier table to compare with."), std::string::npos);
    EXPECT_NE(r.body.find("was installed automatically on "), std::string::npos);
    EXPECT_NE(r.body.find(" 12/01/2026 8:05 AM "), std::string::npos);
    // The stored diff mentions neither the wage base nor a tax bracket, so these figures have to
    // come from the installed table itself: $190,200 from the install call above, and the 37% line
    // from the shipped table it was copied from.
    EXPECT_NE(r.body.find("<td>Social Security wage base</td>"), std::string::npos);
    EXPECT_NE(r.body.find("<li>$190,200</li>"), std::string::npos);
    EXPECT_NE(r.body.find("over $648,100: $192,979.25 plus 37%"), std::string::npos);
    EXPECT_NE(r.body.find("/tax-tables/updates/rollback/" + std::to_string(id)), std::string::npos);

    // Hiding the notice keeps it for the page; the Dashboard stops listing it.
    r = br.post("/tax-tables/updates/dismiss");
    EXPECT_EQ(r.location(), "/");
    // Dismissing sets a mark and keeps the record. The dereference relies on that, as there would
    // be no notice to read if the post had deleted it.
    EXPECT_EQ((*autoupdate::load_notice(p.conn))["dismissed"], true);
    EXPECT_NE(br.get("/tax-tables/updates").body.find("What changed"), std::string::npos);
}

TEST(TaxTableUpdates, UndoRestoresTheEarlierTableOrRefusesTheOnlyOne) {
    UpdatesPages p;
    auto only = p.install("2026.1-official", "official");
    auto br = p.ready();
    auto r = br.post("/tax-tables/updates/rollback/" + std::to_string(only));
    EXPECT_EQ(r.location(), "/tax-tables/updates");
    // Flashes read from the browser are pairs of category and message, the reverse of what
    // result_messages returns, though both use the same type. Swapping the two compiles without
    // complaint and fails only when the test runs.
    EXPECT_EQ(
        p.flashes(br),
        (Messages{{"error", "This is the only installed tax table; it cannot be rolled back."}}));
    EXPECT_EQ(p.status(only), "active");
    // A refused undo must not be remembered as declined. The table stays in use, so its figures
    // cannot also count as ones the user turned down.
    EXPECT_EQ(db::get_setting(p.conn, "tt_auto_declined"), "[]");

    auto official = p.install("2026.2-official", "official", 190200);
    // With a Referer the user returns to the page the undo was pressed on, and only its path is
    // used, not its host and port. The post above sent none and went to the Updates page.
    r = br.post("/tax-tables/updates/rollback/" + std::to_string(official), "",
                {{"Referer", "http://127.0.0.1:5000/tax-tables/"}});
    EXPECT_EQ(r.location(), "/tax-tables/");
    EXPECT_EQ(p.flashes(br),
              (Messages{{"success", "Undone. The previous table is back in use. The same "
                                    "figures won't be installed again automatically."}}));
    EXPECT_EQ(p.status(only), "active");
    EXPECT_EQ(stored_json::loads(db::get_setting(p.conn, "tt_auto_declined")).size(), 1u);

    // The list's own rollback also remembers an automatic table's figures.
    auto again = p.install("2026.3-official", "publisher", 190800);
    // This is the table list's own address, with the id before the word rollback, unlike the
    // Updates page's. The wage base 190800 differs from the 190200 undone before, so these are
    // other figures and the list of declined ones grows from 1 to 2.
    br.post("/tax-tables/" + std::to_string(again) + "/rollback");
    EXPECT_EQ(stored_json::loads(db::get_setting(p.conn, "tt_auto_declined")).size(), 2u);
}

TEST(TaxTableUpdates, SwitchStoresOnlyOneOrZero) {
    UpdatesPages p;
    auto br = p.ready();
    struct Case {
        std::string body, stored, word;
    };
    // A browser leaves an unticked checkbox out of the form, so an empty body means off. Saving is
    // strict, and even "on" is stored as "0", whereas reading treats anything but "0" as on;
    // storing just these two values keeps both sides in agreement.
    const std::vector<Case> cases = {
        {"", "0", "off"}, {"tt_auto_enabled=1", "1", "on"}, {"tt_auto_enabled=on", "0", "off"}};
    // The cases share one database and alternate between off, on and off. A post that saved
    // nothing would leave the previous case's value behind and be noticed.
    for (const auto& c : cases) {
        auto r = br.post("/tax-tables/updates/settings", c.body);
        EXPECT_EQ(r.location(), "/tax-tables/updates");
        EXPECT_EQ(db::get_setting(p.conn, "tt_auto_enabled"), c.stored) << c.body;
        EXPECT_EQ(p.flashes(br),
                  (Messages{{"success", "Automatic installation is " + c.word +
                                            ". The app still checks the official sources and "
                                            "tells you what it finds."}}));
    }
}

TEST(TaxTableUpdates, ChecksReportHonestlyAndAnswerBusyWhileAnotherRuns) {
    UpdatesPages p;
    p.install("2026.1");
    auto br = p.ready();
    auto r = br.post("/tax-tables/update-now");
    EXPECT_EQ(r.location(), "/tax-tables/updates?checked=1");
    // No site answers: the check says so, and the page keeps its word for the last check.
    EXPECT_EQ(p.flashes(br),
              (Messages{{"warning", "Couldn't check: Could not reach the IRS, SSA, Department of "
                                    "Labor or Michigan web sites. Payroll keeps working with the "
                                    "installed tables; the app will try again later."}}));
    // Fetched without the checked=1 of the redirect, and after the flash was read, so the page's
    // own box has to give the outcome.
    r = br.get("/tax-tables/updates");
    EXPECT_NE(r.body.find("<div class=\"flash flash-warning\" role=\"status\">Could not reach "
                          "the IRS, SSA, Department of Labor or Michigan web sites."),
              std::string::npos);
    EXPECT_NE(r.body.find("<td>Not checked</td>"), std::string::npos);
    // A check that reached no site counts as a run but not as a good one: the time of the last run
    // is set, and that of the last success stays empty.
    EXPECT_EQ(db::get_setting(p.conn, "tt_auto_last_ok"), "");
    EXPECT_NE(db::get_setting(p.conn, "tt_auto_last_run"), "");
    {
        // The lock is released at the end of this block, after the post has returned. The action
        // must therefore answer at once when the lock is taken; if it waited for the lock, the
        // test would hang here.
        std::lock_guard held(autoupdate::run_lock());
        br.post("/tax-tables/update-now");
        EXPECT_EQ(p.flashes(br),
                  (Messages{{"warning", "A check is already running. Try again in a minute."}}));
    }
    {
        // The form check has a lock of its own, so each block holds just the one that its action
        // tries to take.
        std::lock_guard held(form_updates::run_lock());
        r = br.post("/tax-tables/forms-check");
        EXPECT_EQ(r.location(), "/tax-tables/updates#forms");
        EXPECT_EQ(
            p.flashes(br),
            (Messages{{"warning", "A form check is already running. Try again in a minute."}}));
    }
    // Being turned away as busy is not a run. No other form check takes place in this test, so the
    // time of the last one must still be empty.
    EXPECT_EQ(db::get_setting(p.conn, "forms_auto_last_run"), "");
}

// A check that reaches no site says so once, in the flash of the page it leads to: neither the
// page's outcome box, nor each year's row, nor a notice at the top says it again.
TEST(TaxTableUpdates, AFailedCheckIsSaidOnceInTheFlash) {
    UpdatesPages p;
    p.install("2026.1");
    auto br = p.ready();
    auto r = br.post("/tax-tables/update-now");
    // Follows the redirect with its checked=1, and this page load shows the flash. Both matter:
    // the mark makes the box point to the message above instead of repeating it.
    r = br.get(r.location());
    ASSERT_EQ(r.status, 200);
    auto count = [](const std::string& body, const std::string& what) {
        int n = 0;
        // Moving on by one character after a hit finds every occurrence, so a sentence printed in
        // two places counts as 2.
        for (auto at = body.find(what); at != std::string::npos; at = body.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(r.body, "Could not reach the IRS"), 1) << r.body;
    // Looks for the apostrophe both escaped and plain, because the sentence could come from stored
    // text or from the page's own wording.
    EXPECT_EQ(count(r.body, "couldn&#39;t be reached") + count(r.body, "couldn't be reached"), 0);
    EXPECT_NE(r.body.find("the outcome is in the message above."), std::string::npos);
    EXPECT_NE(r.body.find("<td>Not checked</td>"), std::string::npos);
    // Seen later, with no flash, the page's box says it, once.
    r = br.get("/tax-tables/updates");
    EXPECT_EQ(count(r.body, "Could not reach the IRS"), 1);
}

TEST(TaxTableUpdates, FormCheckReturnsOnlyToPathsOfThisProgram) {
    UpdatesPages p;
    auto br = p.ready();
    struct Case {
        std::string next, expected;
    };
    // Only a path on this site is followed. Browsers read "//host" as another site and treat a
    // backslash like a slash, so "/\\evil.example", which is /\evil.example once compiled, must
    // fall back too. A path with a space is refused as well, and so is a full address.
    const std::vector<Case> cases = {
        {"", "/tax-tables/updates#forms"},
        {"/tax-tables/", "/tax-tables/"},
        {"https://evil.example/x", "/tax-tables/updates#forms"},
        {"//evil.example/x", "/tax-tables/updates#forms"},
        {"/\\evil.example", "/tax-tables/updates#forms"},
        {"/a b", "/tax-tables/updates#forms"},
    };
    for (const auto& c : cases) {
        // Quoting makes characters such as the backslash and the space arrive exactly as written
        // in the case. The empty case sends no next field at all, as a plain form without one
        // would.
        auto r = br.post("/tax-tables/forms-check",
                         c.next.empty() ? "" : "next=" + web::url_quote(c.next));
        EXPECT_EQ(r.location(), c.expected) << c.next;
        auto msgs = p.flashes(br);
        // The return address must not affect the check itself: each case still runs it and gets
        // exactly one warning, as the sites are offline. The ASSERT also guards the access to
        // msgs[0] below.
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].first, "warning");
    }
    // Unlike a busy answer, a check that ran and reached nothing does record its time.
    EXPECT_NE(db::get_setting(p.conn, "forms_auto_last_run"), "");

    db::set_setting(p.conn, "forms_auto_notices",
                    stored_json::dumps(json::array({{{"level", "info"},
                                                     {"message", "m"},
                                                     {"id", "940-0123456789abcdef"},
                                                     {"kind", "940"},
                                                     {"url", ""},
                                                     {"dismissed", false},
                                                     {"added", "2026-03-01"}}})));
    auto r = br.post("/tax-tables/forms-dismiss", "id=940-0123456789abcdef");
    EXPECT_EQ(r.location(), "/");
    // Tests only that the notice is no longer listed, not whether its record was marked or
    // removed.
    EXPECT_TRUE(form_updates::notices(p.conn).empty());
}

TEST(TaxTableUpdates, PreviewAndTablePagesShowTheirListsOnlyWhenThereIsSomething) {
    UpdatesPages p;
    auto id = p.install("2026.1");
    auto br = p.f.signed_in();
    auto r = br.get("/tax-tables/preview");
    EXPECT_NE(r.body.find("Nothing is waiting to be installed."), std::string::npos);
    json newer = shipped_2026();
    newer["version"] = "2026.2";
    newer["fica"]["ss_wage_base"] = 190200;
    // Stands in for a download that awaits the user's decision. The waiting tables are stored as
    // an array, and the preview compares this one with the installed 2026.1.
    db::set_setting(p.conn, "pending_tables", stored_json::dumps(json::array({newer})));
    db::set_setting(p.conn, "pending_origin", db::Value(std::string("file")));
    r = br.get("/tax-tables/preview");
    // The preview shows a figure's path and its plain number, unlike the Updates page, which gives
    // the name and dollars.
    EXPECT_NE(r.body.find("<td><code>fica.ss_wage_base</code></td><td>184500</td><td>190200</td>"),
              std::string::npos);
    EXPECT_EQ(r.body.find("Nothing is waiting"), std::string::npos);

    r = br.get("/tax-tables/" + std::to_string(id));
    EXPECT_EQ(r.body.find("Your own changes"), std::string::npos);
    json edited = shipped_2026();
    edited["futa"]["wage_base"] = 9000;
    // The edit form takes the whole table as JSON text in one field. It is quoted because
    // characters such as & or + in it would otherwise be misread as part of the form's encoding.
    r = br.post("/tax-tables/" + std::to_string(id) + "/edit",
                "raw=" + web::url_quote(stored_json::dumps(edited)));
    ASSERT_EQ(r.status, 302);
    // The page is taken from the redirect and not rebuilt from id, since saving an edit need not
    // lead back to the same table.
    r = br.get(r.location());
    EXPECT_NE(r.body.find("<h2>Your own changes</h2><ul><li>"), std::string::npos);
}

// The Updates page's own form, posted as the browser sends a file.
testing_frame::Reply post_blank(testing_frame::Browser& b, const std::string& filename,
                                const std::string& bytes) {
    // The part is declared as a PDF whatever the bytes are, so a refusal in the test below has to
    // come from the content and not from the stated type.
    return b.post_file("/tax-tables/forms-add", "blank", filename, bytes, "application/pdf");
}

TEST(TaxTableUpdates, TheOwnersBlankFormIsAddedOnTheUpdatesPageOrRefusedWithASentence) {
    UpdatesPages p;
    auto br = p.f.signed_in();
    auto page = br.get("/tax-tables/updates");
    EXPECT_NE(page.body.find("<h3 id=\"add-blank\">Add a blank form you downloaded from the "
                             "agency</h3>"),
              std::string::npos);
    EXPECT_NE(page.body.find("action=\"/tax-tables/forms-add\" enctype=\"multipart/form-data\""),
              std::string::npos);
    const std::string real = testing::real_schedule_b();
    const auto forms = p.f.dir.path() / "data" / "forms";
    struct Case {
        std::string file, bytes, category, sentence;
    };
    // The three refusals, in order: a genuine form without one of the boxes the program fills in,
    // bytes that are not a PDF, and an empty name with no bytes, which is what a browser sends
    // when no file was chosen. Each has its own sentence, and all lead back to the form's heading.
    const std::vector<Case> refused = {
        {"f941sb.pdf", testing::without_box(real, "f1_33[0]"), "error",
         "That Schedule B (Form 941) (Rev. March 2024) can't be used: it lacks the box f1_33[0] "
         "on page 1 that Tallyworth fills in."},
        {"f941sb.pdf", "not a PDF at all", "error",
         "That file can't be used as a blank form: the file is not a PDF."},
        {"", "", "error", "Choose the PDF of the agency's blank form to add."},
    };
    for (const auto& c : refused) {
        const auto r = post_blank(br, c.file, c.bytes);
        EXPECT_EQ(r.location(), "/tax-tables/updates#add-blank");
        EXPECT_EQ(p.flashes(br), (Messages{{c.category, c.sentence}})) << c.sentence;
    }
    // The folder may be absent or empty, and both mean that nothing was kept. Its existence is
    // tested first because opening an iterator on a missing folder throws. This has to run before
    // the accepted upload below, which may put a file there.
    EXPECT_FALSE(std::filesystem::exists(forms) && std::filesystem::directory_iterator(forms) !=
                                                       std::filesystem::directory_iterator())
        << "nothing kept";

    // The owner's file name is never used: the program names the file it keeps.
    const auto r = post_blank(br, "../../evil.pdf", real);
    EXPECT_EQ(r.location(), "/tax-tables/updates#add-blank");
    // Two outcomes are right, depending on whether the program comes with this blank. As the
    // lookup runs after the upload, finding an entry is not enough: it could be the file just
    // added, so builtin decides.
    const bool shipped = official_forms::entry("941sb", 2026, std::nullopt).has_value() &&
                         official_forms::entry("941sb", 2026, std::nullopt)->builtin;
    if (shipped) {
        EXPECT_EQ(p.flashes(br),
                  (Messages{{"warning", "Tallyworth already has a blank Schedule B (Form 941) for "
                                        "2024, 2025, 2026; nothing was changed."}}));
    } else {
        EXPECT_EQ(p.flashes(br),
                  (Messages{{"success", "Added Schedule B (Form 941) (Rev. March 2024): the "
                                        "Official form button fills it in for 2024, 2025, "
                                        "2026."}}));
        // The kept file's name consists of the form's code, the years it serves and the first 12
        // hex digits of the SHA-256 of its bytes. Comparing the whole content also shows that the
        // upload was stored unchanged.
        const std::string sha = digest::sha256_hex(real);
        EXPECT_EQ(
            testing::read_file(forms / ("941sb_2024-2025-2026_" + sha.substr(0, 12) + ".pdf")),
            real);
        EXPECT_TRUE(br.get("/tax-tables/updates")
                        .body.find("<td>Schedule B (Form 941) (Rev. March "
                                   "2024)</td><td>2024, 2025, 2026</td>") != std::string::npos);
    }
    // Two levels up from data/forms is the test's own folder, which is where "../../evil.pdf"
    // would land if the name were used as given. The next line covers the case where only the last
    // part of the name was used.
    EXPECT_FALSE(std::filesystem::exists(p.f.dir.path() / "evil.pdf"));
    EXPECT_FALSE(std::filesystem::exists(forms / "evil.pdf"));
}

} // namespace
} // namespace tw

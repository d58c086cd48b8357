// The Dashboard's "Worth a look" list: each check's sentence, its link, singular and plural, and
// the fixed order with the snapshot's own items last.
#include <gtest/gtest.h>

#include <optional>

#include "views/main/attention.hpp"

namespace tw::views::main {
namespace {

using json = nlohmann::ordered_json;

// Builds a JSON list of the shape the due-list inputs take, one object for each entry. A null
// pointer stands for an object with no status key at all: {"overdue", nullptr} gives [{"status":
// "overdue"}, {}].
json statuses(std::initializer_list<const char*> list) {
    // Starting from an explicit array keeps the result a list even for an empty argument; a
    // default json value would be null instead.
    json out = json::array();
    for (const char* s : list)
        out.push_back(s ? json{{"status", s}} : json::object());
    return out;
}

// A timeline item; a payroll item with a run is a draft that exists, one without is a pay date
// of the schedule for which no payroll was made.
cashneed::TimelineItem item(const char* kind, bool overdue, std::optional<std::int64_t> run = 7,
                            const char* date = "2026-04-03") {
    cashneed::TimelineItem t;
    t.kind = kind;
    t.overdue = overdue;
    t.date = date;
    // The run is kept for payroll items alone, so item("tax", true) leaves run_id as the type sets
    // it although the parameter defaults to 7. The kind is wrapped in a std::string because
    // comparing two char pointers would compare addresses, not text.
    if (std::string(kind) == "payroll")
        t.run_id = run;
    return t;
}

// Inputs left at their defaults have to be quiet, because the cases below set only the fields they
// are about and compare the complete list. This also pins the default backup level: an empty level
// gives an item, so the default can't be the empty string.
TEST(Attention, NothingGivesAnEmptyList) {
    EXPECT_TRUE(attention(AttentionInputs{}).empty());
}

// Runs a table of cases, each filling in a few inputs and naming the complete list expected. A
// check that speaks up when it shouldn't fails the case just as a missing or misworded sentence
// does.
TEST(Attention, EachCheckAlone) {
    // Has no attention items of its own, so whatever a case gets comes from the checks. The
    // timeline cases need its address all the same: the payroll checks give nothing when the
    // snapshot pointer is left unset.
    snapshot::Snapshot snap;
    // Only the first item is overdue, so the count is 1 and the sentence takes its singular form.
    const std::vector<cashneed::TimelineItem> one_late = {item("payroll", true),
                                                          item("payroll", false)};
    // Four items are overdue but the sentence counts 3, the payroll ones.
    const std::vector<cashneed::TimelineItem> three_late = {
        item("payroll", true), item("payroll", true), item("payroll", true),
        item("tax", true)}; // an overdue tax item is counted from tax_due alone
    // The pay date of 04/03 passed and no payroll was made for it: no draft is "not finalized".
    const std::vector<cashneed::TimelineItem> none_made = {
        item("payroll", true, std::nullopt, "2026-04-03"), item("payroll", false, std::nullopt)};
    // Two different dates are the smallest list that needs the plural wording, joined by "and"
    // without a comma.
    const std::vector<cashneed::TimelineItem> two_groups_none_made = {
        item("payroll", true, std::nullopt, "2026-04-03"),
        item("payroll", true, std::nullopt, "2026-04-10")};
    // Four overdue items fall on three dates, since 2026-04-17 stands twice, and the sentence says
    // 3: it counts dates, not items. 2026-05-01 isn't overdue and must not be named.
    const std::vector<cashneed::TimelineItem> three_none_made = {
        item("payroll", true, std::nullopt, "2026-04-10"),
        item("payroll", true, std::nullopt, "2026-04-17"),
        item("payroll", true, std::nullopt, "2026-04-17"),
        item("payroll", true, std::nullopt, "2026-04-24"),
        item("payroll", false, std::nullopt, "2026-05-01")};
    // Both dates have passed, and the run id alone decides the sentence: the item with run 12 is
    // counted as not finalized and its date isn't named, while the one without a run has its date
    // named.
    const std::vector<cashneed::TimelineItem> draft_and_none_made = {
        item("payroll", true, 12, "2026-04-03"), item("payroll", true, std::nullopt, "2026-04-17")};
    // One row of the table: the label printed on failure, the step that fills in the inputs, and
    // the whole list expected, in order.
    struct Case {
        const char* what;
        std::function<void(AttentionInputs&)> set;
        std::vector<AttentionItem> want;
    };
    // The inputs hold plain pointers to the snapshot and timelines above, and the lambdas capture
    // those locals by reference, so they must stay declared in this function, ahead of the table
    // and outside the loop.
    const std::vector<Case> cases = {
        {"one late payroll",
         [&](AttentionInputs& in) {
             in.snap = &snap;
             in.timeline = &one_late;
         },
         {{"1 payroll with a pay date that has passed is not finalized.", "#dash-cash"}}},
        {"three late payrolls",
         [&](AttentionInputs& in) {
             in.snap = &snap;
             in.timeline = &three_late;
         },
         {{"3 payrolls with a pay date that has passed are not finalized.", "#dash-cash"}}},
        {"a passed pay date with no payroll made is not called a payroll not finalized",
         [&](AttentionInputs& in) {
             in.snap = &snap;
             in.timeline = &none_made;
         },
         {{"No payroll was made for the pay date 2026-04-03, which has passed.", "#dash-cash"}}},
        {"two pay groups' passed pay dates with no payroll made",
         [&](AttentionInputs& in) {
             in.snap = &snap;
             in.timeline = &two_groups_none_made;
         },
         {{"No payroll was made for the 2 pay dates 2026-04-03 and 2026-04-10, which have "
           "passed.",
           "#dash-cash"}}},
        // Every passed pay date is named, not only the first (two groups paid on one day name
        // it once).
        {"three passed pay dates with no payroll made",
         [&](AttentionInputs& in) {
             in.snap = &snap;
             in.timeline = &three_none_made;
         },
         {{"No payroll was made for the 3 pay dates 2026-04-10, 2026-04-17 and 2026-04-24, "
           "which have passed.",
           "#dash-cash"}}},
        {"a late draft and a pay date with none, each said as it is",
         [&](AttentionInputs& in) {
             in.snap = &snap;
             in.timeline = &draft_and_none_made;
         },
         {{"1 payroll with a pay date that has passed is not finalized.", "#dash-cash"},
          {"No payroll was made for the pay date 2026-04-17, which has passed.", "#dash-cash"}}},
        {"late payrolls without a snapshot count for nothing",
         [&](AttentionInputs& in) { in.timeline = &three_late; },
         {}},
        {"overdue tax payments",
         [](AttentionInputs& in) {
             // Two of the three entries are overdue, which gives "2 tax payments"; the one due
             // soon adds nothing.
             in.tax_due = statuses({"overdue", "due_soon", "overdue"});
         },
         {{"2 tax payments overdue.", "#dash-taxpay"}}},
        {"payments only due soon",
         [](AttentionInputs& in) {
             in.tax_due = statuses({"due_soon", "due_soon"});
         },
         {}},
        {"an overdue return",
         [](AttentionInputs& in) {
             in.returns_due = statuses({"overdue", "due_soon"});
         },
         {{"1 tax return overdue.", "#dash-returns"}}},
        {"overdue returns of both cards, each counted once",
         [](AttentionInputs& in) {
             // One overdue here and two in the year end's list add up to 3 in a single item. Its
             // link goes to the returns card, as that card has an overdue return too.
             in.returns_due = statuses({"overdue", "due_soon"});
             in.year_end = statuses({"overdue", "filed", "overdue", "due_soon"});
         },
         {{"3 tax returns overdue.", "#dash-returns"}}},
        {"overdue returns only in the year end's list",
         [](AttentionInputs& in) {
             // With nothing overdue in the returns list, the same sentence links to the year end's
             // card instead, so the link leads to where the overdue returns are.
             in.year_end = statuses({"overdue", "overdue"});
         },
         {{"2 tax returns overdue.", "#dash-year-end"}}},
        {"owner estimates, one without a status",
         [](AttentionInputs& in) {
             // The second entry has no status key, so the check has to read a missing status as
             // not overdue instead of failing on it.
             in.owner_due = statuses({"overdue", nullptr});
         },
         {{"1 owner estimated tax payment overdue.", "#dash-owner-est"}}},
        {"lookback",
         [](AttentionInputs& in) { in.lookback_warn = "Treated as a semiweekly depositor"; },
         {{"Federal deposit schedule: Company Setup doesn't match your lookback period.",
           "#dash-lookback"}}},
        {"backup warning",
         [](AttentionInputs& in) {
             // The message is carried into the item word for word after "Backup: ", so its own
             // full stop ends the sentence.
             in.backup_level = "warning";
             in.backup_message = "No backup has been made yet.";
         },
         {{"Backup: No backup has been made yet.", "#dash-backup"}}},
        {"backup without a level counts as not ok",
         [](AttentionInputs& in) { in.backup_level = ""; },
         {{"Backup: ", "#dash-backup"}}},
        {"the question",
         [](AttentionInputs& in) { in.prior_ask = true; },
         {{"Answer: Did you pay employees this year before Tallyworth?", "#dash-prior-ask"}}},
        {"one missing earlier pay",
         [](AttentionInputs& in) { in.prior_missing = 1; },
         {{"Pay from before Tallyworth isn't entered for 1 employee.", "#dash-prior-missing"}}},
        {"two missing earlier pay",
         [](AttentionInputs& in) { in.prior_missing = 2; },
         {{"Pay from before Tallyworth isn't entered for 2 employees.", "#dash-prior-missing"}}},
        {"the check of earlier pay",
         [](AttentionInputs& in) { in.recon_notice = true; },
         {{"Check your earlier pay against your old system.", "#dash-recon"}}},
        {"sick time left",
         [](AttentionInputs& in) { in.sick_left_due = 3; },
         {{"Sick time left this year to answer for 3 employees.", "#dash-sick-left"}}},
        {"exempt W-4s",
         [](AttentionInputs& in) { in.w4_exempt_due = true; },
         {{"Exempt W-4s end February 15: ask for new W-4s.", "#dash-w4-exempt"}}},
        {"several unresolved holiday collisions make one item",
         [](AttentionInputs& in) {
             in.hol_col = json::array({{{"unresolved", true}}, {{"unresolved", true}}});
         },
         {{"A paid holiday falls on the same day as another: decide how to pay it.",
           "#dash-holidays"}}},
        {"resolved collisions",
         [](AttentionInputs& in) {
             // Neither an explicit false nor a missing key counts as unresolved, so no item is
             // expected.
             in.hol_col = json::array({{{"unresolved", false}}, json::object()});
         },
         {}},
        {"time bank money owed to one who left",
         [](AttentionInputs& in) { in.tb_owed = 1; },
         {{"Time bank money is owed to 1 employee who left: pay it on the final paycheck.",
           "#dash-timebank"}}},
        {"time bank money owed to two who left",
         [](AttentionInputs& in) { in.tb_owed = 2; },
         {{"Time bank money is owed to 2 employees who left: pay it on the final paycheck.",
           "#dash-timebank"}}},
    };
    for (const auto& c : cases) {
        // Fresh inputs for each case, so nothing set by one row carries over into the next.
        AttentionInputs in;
        c.set(in);
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the label
        // tells which row it was.
        EXPECT_EQ(attention(in), c.want) << c.what;
    }
}

// Sets off thirteen checks at once to pin their order, which the table above can't show because
// its rows give two items at most. The wording for pay dates without a payroll and the year end's
// list aren't part of this test.
TEST(Attention, EveryCheckInOrderThenTheSnapshotsOwn) {
    snapshot::Snapshot snap;
    // These two come through with their text and links unchanged, in their own order, after the
    // items of the checks.
    snap.attention = {{"Labor cost note.", "#dash-snapshot"}, {"Overtime note.", "#dash-snapshot"}};
    const std::vector<cashneed::TimelineItem> late = {item("payroll", true)};
    AttentionInputs in;
    in.snap = &snap;
    in.timeline = &late;
    in.tax_due = statuses({"overdue"});
    in.returns_due = statuses({"overdue"});
    in.owner_due = statuses({"overdue"});
    // Any text that isn't empty will do: the item has a fixed sentence and doesn't show this one,
    // unlike the backup message below, which appears as "Backup: m".
    in.lookback_warn = "x";
    in.backup_level = "warning";
    in.backup_message = "m";
    // The order of these assignments has no bearing on the result: this notice is set before the
    // question and the missing pay, yet its item comes after both.
    in.recon_notice = true;
    in.prior_ask = true;
    in.prior_missing = 1;
    in.sick_left_due = 1;
    in.w4_exempt_due = true;
    in.hol_col = json::array({{{"unresolved", true}}});
    in.tb_owed = 1;
    // Fifteen items, thirteen from the checks and two from the snapshot. The comparison is by
    // position, so a check that is added or moved needs its line at the matching place here.
    const std::vector<AttentionItem> want = {
        {"1 payroll with a pay date that has passed is not finalized.", "#dash-cash"},
        {"1 tax payment overdue.", "#dash-taxpay"},
        {"1 tax return overdue.", "#dash-returns"},
        {"1 owner estimated tax payment overdue.", "#dash-owner-est"},
        {"Federal deposit schedule: Company Setup doesn't match your lookback period.",
         "#dash-lookback"},
        {"Backup: m", "#dash-backup"},
        {"Answer: Did you pay employees this year before Tallyworth?", "#dash-prior-ask"},
        {"Pay from before Tallyworth isn't entered for 1 employee.", "#dash-prior-missing"},
        {"Check your earlier pay against your old system.", "#dash-recon"},
        {"Sick time left this year to answer for 1 employee.", "#dash-sick-left"},
        {"Exempt W-4s end February 15: ask for new W-4s.", "#dash-w4-exempt"},
        {"A paid holiday falls on the same day as another: decide how to pay it.",
         "#dash-holidays"},
        {"Time bank money is owed to 1 employee who left: pay it on the final paycheck.",
         "#dash-timebank"},
        {"Labor cost note.", "#dash-snapshot"},
        {"Overtime note.", "#dash-snapshot"},
    };
    EXPECT_EQ(attention(in), want);
}

} // namespace
} // namespace tw::views::main

// The wording of what the update reports: a source's message cleaned of web addresses, the
// sentence of each way a year's check can end, and the words of the five statuses.
#include "taxes/sources/status.hpp"

#include <gtest/gtest.h>

namespace tw::official_sources {
namespace {

// No message and an empty one both give an empty note, so a caller needs no check of its own.
TEST(FriendlyNote, TakesOutWebAddresses) {
    const struct {
        std::optional<std::string> in;
        std::string out;
    } cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {"Not published yet (https://www.irs.gov/pub/irs-prior/p15t--2027.pdf returned 404)",
         "Not published yet"},
        {"Not published yet (https://www.irs.gov/a.pdf redirected to https://www.irs.gov/b.pdf)",
         "Not published yet"},
        {"https://www.ssa.gov/oact/cola/cbb.html returned HTTP 503",
         "the official page returned HTTP 503"},
        {"Could not reach www.irs.gov (Connection refused)",
         "Could not reach www.irs.gov (Connection refused)"},
        {"Refusing a non-https address: http://www.irs.gov/x.pdf",
         "Refusing a non-https address: the official page"},
        {"See https://www.irs.gov/x.pdf. Then", "See the official page Then"},
        {"Publication 15-T for 2027 is not published yet (Not published yet "
         "(https://www.irs.gov/pub/irs-pdf/p15t.pdf returned 404); Could not reach www.irs.gov "
         "(timeout)).",
         "Publication 15-T for 2027 is not published yet (Not published yet; Could not reach "
         "www.irs.gov (timeout))."},
        {"Only an early-release DRAFT of Publication 15-T for 2027 is out. Drafts are never "
         "installed.",
         "Only an early-release draft of Publication 15-T for 2027 is out. Drafts are never "
         "installed."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(friendly_note(c.in), c.out) << c.in.value_or("(none)");
}

// The first year is the one being checked, the last argument the current one. Just the "waiting"
// sentence is shown to depend on how the two compare.
TEST(YearSummary, SaysHowTheCheckEnded) {
    // The checked year lies ahead of the current one, so waiting is normal and December is named.
    // The tables called up to date are those of the year before the checked one, 2027 - 1 = 2026.
    EXPECT_EQ(year_summary(2027, "waiting", 2026),
              "2027 tables: waiting for the IRS and Michigan to publish the final figures (normal "
              "until December). Your 2026 tables are up to date; nothing for you to do.");
    // This year's tables are in use: a check that could not finish doesn't call them up to date.
    EXPECT_EQ(year_summary(2026, "waiting", 2026),
              "2026 tables: the official figures couldn't be checked yet; the installed 2026 "
              "tables stay in use.");
    // Here the checked year is already past, so the remark about December is left out. The tables
    // named are still those of the checked year less one, 2025, and not those of the current year.
    EXPECT_EQ(year_summary(2026, "waiting", 2027),
              "2026 tables: waiting for the IRS and Michigan to publish the final figures. Your "
              "2025 tables are up to date; nothing for you to do.");
    EXPECT_EQ(year_summary(2026, "same", 2026), "2026 tables: up to date.");
    EXPECT_EQ(year_summary(2026, "installed", 2026),
              "2026 tables: installed from the official figures.");
    EXPECT_EQ(year_summary(2026, "failed", 2026),
              "2026 tables: the figures found did not pass the checks, so nothing was changed.");
    EXPECT_EQ(year_summary(2026, "available", 2026),
              "2026 tables: an update is available (automatic install is off).");
    EXPECT_EQ(year_summary(2026, "manual_kept", 2026), "2026 tables: your own edit was kept.");
    EXPECT_EQ(year_summary(2026, "declined", 2026),
              "2026 tables: you undid this update, so it is not installed again.");
    // A status without a sentence of its own is shown as it stands, so an unknown word is visible
    // and nothing throws. An empty one leaves the blank after the colon.
    EXPECT_EQ(year_summary(2026, "odd", 2026), "2026 tables: odd");
    EXPECT_EQ(year_summary(2026, "", 2026), "2026 tables: ");
}

TEST(FriendlyStatus, HasWordsForTheFiveStatuses) {
    const auto& w = FRIENDLY_STATUS();
    // The count catches a status added without its words being checked here; at() below throws for
    // one that was removed or renamed.
    EXPECT_EQ(w.size(), 5u);
    EXPECT_EQ(w.at("ok"), "found");
    EXPECT_EQ(w.at("draft"), "draft only, not final yet");
    EXPECT_EQ(w.at("missing"), "not out yet");
    EXPECT_EQ(w.at("offline"), "couldn't reach");
    EXPECT_EQ(w.at("error"), "problem reading it");
    EXPECT_EQ(w.count("other"), 0u);
}

} // namespace
} // namespace tw::official_sources

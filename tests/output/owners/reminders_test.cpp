// The installments reminded of: the window's edges (30 and 31 days ahead, today, yesterday, 399
// and 400 days overdue), what is paid or needs no payments, and the Dashboard's list of every
// active owner of this year and last, in due-date order, with an owner whose estimate fails
// left out alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/owners/reminders.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::selfemp {
namespace {

// A fixed date, so the day counts and due dates written out below hold whenever the tests run.
const dates::Date TODAY = dates::parse_date("2026-07-10");

// Builds one installment due the given number of days from TODAY: row(-1) is due 2026-07-09 and
// row(30) is due 2026-08-09. The amount stays 100 whatever still_due says, so a case varies only
// what it names.
Installment row(int days_ahead, double still_due = 100, bool needed = true) {
    Installment r;
    r.agency = "irs";
    r.quarter = 1;
    r.due = dates::iso(TODAY + std::chrono::days{days_ahead});
    r.amount = 100;
    r.still_due = still_due;
    r.needed = needed;
    return r;
}

TEST(OwnerReminders, TheWindowAndWhatIsPaid) {
    struct Case {
        const char* what;
        Installment row;
        bool kept;
        // days and status are compared only when kept is true; the dropped cases fill them with
        // placeholders.
        int days;
        const char* status;
    };
    // Each limit is tested from both sides. Rows from 399 days overdue through 30 days ahead are
    // kept, and half a cent still due counts as owed while 0.004 does not. The last row owes 100
    // and is due in 5 days, so only its needed flag can drop it.
    const std::vector<Case> cases = {
        {"due in 30 days", row(30), true, 30, "due_soon"},
        {"due in 31 days", row(31), false, 0, ""},
        {"due today", row(0), true, 0, "due_soon"},
        {"due yesterday", row(-1), true, -1, "overdue"},
        {"399 days overdue", row(-399), true, -399, "overdue"},
        {"400 days overdue", row(-400), false, 0, ""},
        {"0.004 still due", row(5, 0.004), false, 0, ""},
        {"0.005 still due", row(5, 0.005), true, 5, "due_soon"},
        {"no payments needed", row(5, 100, false), false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Estimate est;
        est.schedule = {c.row};
        const auto got = reminders(est, TODAY, 30);
        // ASSERT rather than EXPECT, because got[0] is read next and must exist. A wrong size ends
        // the whole test, so the cases after it don't run.
        ASSERT_EQ(got.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(got[0].days, c.days);
            EXPECT_EQ(got[0].status, c.status);
            EXPECT_EQ(got[0].row.due, c.row.due);
            // An exact comparison of doubles: the 0.005 case must come back as 0.005, not rounded
            // to a cent.
            EXPECT_EQ(got[0].row.still_due, c.row.still_due);
        }
    }
    // Schedule order is kept, and the rows themselves are untouched.
    Estimate est;
    est.schedule = {row(10), row(-10), row(3)};
    const auto got = reminders(est, TODAY);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].days, 10);
    EXPECT_EQ(got[1].days, -10);
    EXPECT_EQ(got[2].days, 3);
}

// The worked owner of 2026 saved as the Owners pages save it.
class CompanyOwners : public testing::EncryptedDb {
protected:
    // The base SetUp has to run first, since the lines after it already use conn_. The tax tables
    // and the company are in place before a test saves an owner.
    void SetUp() override {
        EncryptedDb::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.execute("INSERT INTO companies (name) VALUES ('Hale Design')");
        cid_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Saves an owner with the same books in whichever year is given: income of 6 x 10000 + 5000 =
    // 65000 less expenses of 6 x 2500 = 15000, a net of 50000, plus 1200 of other income. The two
    // IRS payments cover quarter 1 and part of quarter 2. Returns the new owner's id.
    std::int64_t worked_owner(const std::string& name, int year = 2026,
                              const std::string& remind_days = "") {
        Form f = {{"owner_name", name},
                  {"tax_year", std::to_string(year)},
                  {"use_qbi", "1"},
                  {"prior_year_tax", "15000"},
                  {"prior_year_agi", "120000"},
                  {"city_name", "Grand Rapids"},
                  {"city_resident", "1"},
                  {"city_due_dates", "04-30,06-30,09-30,01-31"}};
        // With no value given the key is left out of the form altogether, which is how the tests
        // get an owner that sets no window of its own.
        if (!remind_days.empty())
            f["remind_days"] = remind_days;
        const std::int64_t id = save_owner(conn_, cid_, f);
        const Owner o = *get_owner(conn_, cid_, id);
        const std::string y = std::to_string(year);
        for (int m = 1; m <= 6; ++m) {
            // The "-0" prefix makes a valid date only for months 1 to 9; the loop stops at 6,
            // giving 2026-06-10.
            const std::string day = y + "-0" + std::to_string(m) + "-10";
            add_entry(conn_, o,
                      {{"entry_kind", "income"}, {"entry_date", day}, {"entry_amount", "10000"}});
            add_entry(conn_, o,
                      {{"entry_kind", "expense"}, {"entry_date", day}, {"entry_amount", "2500"}});
        }
        add_entry(
            conn_, o,
            {{"entry_kind", "income"}, {"entry_date", y + "-07-05"}, {"entry_amount", "5000"}});
        add_entry(conn_, o,
                  {{"entry_kind", "other_income"},
                   {"entry_date", y + "-03-01"},
                   {"entry_amount", "1200"}});
        add_payment(conn_, o,
                    {{"pay_agency", "irs"},
                     {"pay_quarter", "1"},
                     {"pay_date", y + "-04-14"},
                     {"pay_amount", "3750"}});
        add_payment(conn_, o,
                    {{"pay_agency", "irs"},
                     {"pay_quarter", "2"},
                     {"pay_date", y + "-06-12"},
                     {"pay_amount", "2000"}});
        return id;
    }
    std::int64_t cid_ = 0;
};

struct Want {
    const char* owner;
    const char* label;
    int quarter;
    const char* due;
    int days;
    double still_due;
};

void expect_reminders(const std::vector<Reminder>& got, const std::vector<Want>& want) {
    // This ASSERT guards the indexing below, but it returns from this helper only; the calling
    // test carries on after a size mismatch.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("reminder " + std::to_string(i));
        EXPECT_EQ(got[i].owner_name, want[i].owner);
        EXPECT_EQ(got[i].agency_label, want[i].label);
        EXPECT_EQ(got[i].row.quarter, want[i].quarter);
        EXPECT_EQ(got[i].row.due, want[i].due);
        EXPECT_EQ(got[i].days, want[i].days);
        // The status follows from the sign of days, so Want has no field for it; an installment
        // due today, at 0 days, counts as due_soon.
        EXPECT_EQ(got[i].status, want[i].days < 0 ? "overdue" : "due_soon");
        EXPECT_EQ(got[i].row.still_due, want[i].still_due);
    }
}

const char* const IRS = "IRS (Form 1040-ES)";
const char* const MI = "Michigan (MI-1040ES)";
const char* const CITY = "City estimate";

// The IRS asks 15000 / 4 = 3750 a quarter. Quarter 1 is paid in full and so is missing from the
// list, and quarter 2 shows 3750 - 2000 = 1750. Nothing was paid to Michigan or the city, so both
// of their past quarters appear. The September dates are more than 30 days after TODAY.
TEST_F(CompanyOwners, TheWorkedOwnersFiveRemindersInDueDateOrder) {
    const std::int64_t id = worked_owner("Robin Hale");
    const auto got = dashboard_reminders(conn_, cid_, TODAY);
    expect_reminders(got, {
                              {"Robin Hale", MI, 1, "2026-04-15", -86, 767.31},
                              {"Robin Hale", CITY, 1, "2026-04-30", -71, 344.25},
                              {"Robin Hale", IRS, 2, "2026-06-15", -25, 1750},
                              {"Robin Hale", MI, 2, "2026-06-15", -25, 767.31},
                              {"Robin Hale", CITY, 2, "2026-06-30", -10, 344.25},
                          });
    for (const auto& r : got)
        EXPECT_EQ(r.owner_id, id);

    // On August 16 the September installments come within the 30 days, the IRS's first.
    const auto later = dashboard_reminders(conn_, cid_, dates::parse_date("2026-08-16"));
    ASSERT_EQ(later.size(), 7u);
    // The five overdue reminders have earlier due dates and fill places 0 to 4. The city's third
    // installment, due September 30, is 45 days off and stays out.
    for (std::size_t i : {5u, 6u}) {
        EXPECT_EQ(later[i].row.due, "2026-09-15");
        EXPECT_EQ(later[i].days, 30);
        EXPECT_EQ(later[i].status, "due_soon");
    }
    EXPECT_EQ(later[5].agency_label, IRS);
    EXPECT_EQ(later[6].agency_label, MI);

    // A retired profile gets none.
    conn_.execute("UPDATE owners SET active = 0 WHERE id = ?", {id});
    conn_.commit();
    EXPECT_TRUE(dashboard_reminders(conn_, cid_, TODAY).empty());
}

// Reminders sort by due date, then owner name, then schedule order, so on June 15 both of Abe's
// rows come before bea's. bea is saved first and "A" sorts before "b" in bytes, so the order can't
// come from the ids. Even the last due date of the 2024 owner, 2025-01-31, is 525 days past on
// TODAY.
TEST_F(CompanyOwners, WhoIsRemindedAndInWhichOrder) {
    // Two owners of 2026 on the same dates: by name in byte order, each in schedule order.
    worked_owner("bea");
    worked_owner("Abe");
    // Two years back, retired, or whose estimate fails: none of theirs.
    worked_owner("Old", 2024);
    const std::int64_t retired = worked_owner("Retired");
    conn_.execute("UPDATE owners SET active = 0 WHERE id = ?", {retired});
    const std::int64_t broken = worked_owner("Broken");
    // Inserted with SQL instead of add_entry, so the row is stored just as written. Broken is
    // otherwise the same worked owner and would be listed beside Abe and bea if its estimate
    // succeeded.
    conn_.execute("INSERT INTO owner_entries (owner_id, entry_date, kind, amount) VALUES (?, "
                  "'2026-02-01', '', 5)",
                  {broken});
    conn_.commit();
    const auto got = dashboard_reminders(conn_, cid_, TODAY);
    expect_reminders(got, {
                              {"Abe", MI, 1, "2026-04-15", -86, 767.31},
                              {"bea", MI, 1, "2026-04-15", -86, 767.31},
                              {"Abe", CITY, 1, "2026-04-30", -71, 344.25},
                              {"bea", CITY, 1, "2026-04-30", -71, 344.25},
                              {"Abe", IRS, 2, "2026-06-15", -25, 1750},
                              {"Abe", MI, 2, "2026-06-15", -25, 767.31},
                              {"bea", IRS, 2, "2026-06-15", -25, 1750},
                              {"bea", MI, 2, "2026-06-15", -25, 767.31},
                              {"Abe", CITY, 2, "2026-06-30", -10, 344.25},
                              {"bea", CITY, 2, "2026-06-30", -10, 344.25},
                          });
}

TEST_F(CompanyOwners, EachOwnersOwnWindowAndLastYearsOwner) {
    // Last year's owner on January 5: its fourth installments, due January 15, are 10 days off.
    worked_owner("Last Year", 2025, "5");
    const dates::Date jan5 = dates::parse_date("2026-01-05");
    // Without this check an empty list would let the loop below pass without testing a single
    // reminder.
    EXPECT_TRUE(dashboard_reminders(conn_, cid_, jan5).size() > 0);
    for (const auto& r : dashboard_reminders(conn_, cid_, jan5))
        EXPECT_LT(r.days, 0) << r.row.due; // a 5-day window: only the overdue ones
    // There is no WHERE because this test saves a single owner. The same January 15 installments,
    // 10 days off, now fall inside the window.
    conn_.execute("UPDATE owners SET remind_days = 0");
    conn_.commit();
    bool january = false;
    for (const auto& r : dashboard_reminders(conn_, cid_, jan5))
        january = january || (r.row.due == "2026-01-15" && r.days == 10);
    EXPECT_TRUE(january); // 0 is the 30 days of a profile that says nothing
}

} // namespace
} // namespace tw::selfemp

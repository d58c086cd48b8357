// The change history: masking, secrets never in clear, the refusing triggers, field-by-field
// logging and the paged reading.
#include "core/local_time.hpp"
#include "core/text.hpp"
#include "store/audit.hpp"
#include "store/schema.hpp"
#include "support/test_db.hpp"

#include <gmock/gmock.h>

using namespace tw;

namespace {
class Audit : public tw::testing::TempFolder {
protected:
    // The base runs first because the connection opens on db_path_, which comes from it. Each test
    // then starts with the full schema, refusing triggers included, and an empty history.
    void SetUp() override {
        TempFolder::SetUp();
        conn_ = db::connect(db_path_);
        conn_.execute_script(schema::script());
    }
    void TearDown() override {
        // The source is set through a free function, not on the connection, so one test's lambda
        // would otherwise still name the user in the next.
        audit::set_session_source(nullptr);
        TempFolder::TearDown();
    }
    db::Connection conn_;
};
const std::string B = "\u2022\u2022\u2022";
} // namespace

// Number-like secrets keep only their last four letters or digits after punctuation is dropped:
// "98 7654321" gives 4321, "A-1" gives A1, and "---" leaves nothing, so no bullets either. A
// masked value passes through unchanged, so masking twice does no harm. PINs and photos keep no
// part of the value, only the word "changed", and an empty photo stays empty. Other text is cut at
// 500 characters.
TEST(AuditMask, Cases) {
    struct Case {
        std::string field;
        db::Value value;
        std::string stored;
    } cases[] = {
        {"ssn", std::string("123-45-6789"), B + "6789"},
        {"ssn", std::string("123456789"), B + "6789"},
        {"spouse_ssn", std::string("98 7654321"), B + "4321"},
        {"routing", std::int64_t(72000326), B + "0326"},
        {"account", std::string("A-1"), B + "A1"},
        {"ssn", std::string("---"), ""},
        {"ssn", db::Value{}, ""},
        {"ssn", B + "6789", B + "6789"},
        {"stub_pin_enc", std::string("4821"), "changed"},
        {"clock_pin", std::string("4821"), "changed"},
        {"efw2_employer_pin", std::string("12345678"), "changed"},
        {"photo", std::string("base64jpeg"), "changed"},
        {"photo", std::string(""), ""},
        {"name", std::string(600, 'x'), std::string(500, 'x')},
        {"hourly_rate", 20.5, "20.5"},
        {"hourly_rate", 40.0, "40.0"},
        // A figure small or large enough for an exponent is kept in plain decimals, as its box
        // draws it: "1e-07" is no figure a person reads back.
        {"pay_x_offset", 0.0000001, "0.0000001"},
        {"weekly_hours", 1e16, "10000000000000000"},
        {"suta_rate", -2.5e-6, "-0.0000025"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(audit::mask(c.field, c.value), c.stored) << c.field;
    // In binary floating point 0.1 + 0.2 is not exactly 0.3, so the comparison must forgive
    // rounding, yet still tell 1 from 1.00001 below.
    EXPECT_TRUE(audit::same(0.1 + 0.2, 0.3));
    EXPECT_TRUE(audit::same(std::int64_t(5), std::string("5.00")));
    EXPECT_FALSE(audit::same(std::int64_t(1), 1.00001));
    EXPECT_FALSE(audit::same(std::string("abc"), std::string("ABC")));
    // A null and an empty text count as the same value here; records_a_change is stricter and
    // looks at whether values are present.
    EXPECT_TRUE(audit::same(db::Value{}, std::string()));
    // Text is read as Python reads a number: hexadecimal is text, an underscore may group digits.
    EXPECT_FALSE(audit::same(std::string("0x10"), std::int64_t(16)));
    EXPECT_TRUE(audit::same(std::string("1_000"), std::int64_t(1000)));
}

TEST_F(Audit, RowsAreWrittenOnlyAddedAndReadBack) {
    EXPECT_TRUE(audit::log(conn_, "employee",
                           {.company_id = 3,
                            .employee_id = 9,
                            .field = "ssn",
                            .old_value = std::string("123-45-6789"),
                            .new_value = std::string("987-65-4321"),
                            .note = std::string(600, 'n')}));
    EXPECT_TRUE(conn_.in_transaction()); // joins the caller's transaction
    // Committed so that the row outlives the rollbacks in the loop below.
    conn_.commit();
    auto row = *conn_.query_one("SELECT * FROM change_log");
    EXPECT_EQ(row.text("old_value"), B + "6789");
    EXPECT_EQ(row.text("new_value"), B + "4321");
    // With no session source set, the entry is put down to the program itself.
    EXPECT_EQ(row.text("who"), "program");
    EXPECT_EQ(text::length(row.text("note")), 500u);

    for (const char* sql : {"UPDATE change_log SET kind='x'", "DELETE FROM change_log"}) {
        try {
            conn_.execute(sql);
            // Reached only if the statement went through, that is, if no trigger refused it.
            ADD_FAILURE() << sql;
        } catch (const db::DatabaseError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr("The change history can only be added to."));
        }
        // Ends any transaction the refused statement opened, so the next one starts afresh.
        conn_.rollback();
    }

    // A session with an empty user name is recorded as "owner"; one with a name, like "amy" below,
    // by that name.
    audit::set_session_source([] { return audit::SessionView{true, true, true, ""}; });
    audit::log(conn_, "company", {.company_id = 4, .commit = true});
    audit::set_session_source([] { return audit::SessionView{true, true, true, "amy"}; });
    audit::log(conn_, "company", {.note = "whole program", .commit = true});
    // An entry without a company shows in every company's history. Company 3 therefore has two
    // rows, its own and the whole-program one, and the newest comes first; company 4 has the same
    // newest row with the owner's behind it.
    auto page = audit::rows(conn_, 3);
    EXPECT_EQ(page.total, 2);
    EXPECT_EQ(page.rows[0].text("who"), "amy");
    EXPECT_EQ(audit::rows(conn_, 4).rows[1].text("who"), "owner");
    // total counts all matching rows, whatever the limit, while rows holds only the page.
    EXPECT_EQ(audit::rows(conn_, 3, {.limit = 1}).total, 2);
    EXPECT_EQ(audit::rows(conn_, 3, {.limit = 1}).rows.size(), 1u);
    // Impossible dates must throw, not quietly match nothing: there is no month 13, and 2026 is
    // not a leap year.
    EXPECT_THROW(audit::rows(conn_, 3, {.end = "2026-13-40"}), std::invalid_argument);
    EXPECT_THROW(audit::rows(conn_, 3, {.end = "2026-02-29"}), std::invalid_argument);
    EXPECT_EQ(audit::rows(conn_, 3, {.end = "2025-12-31"}).total, 0);

    // Four rows sit on either side of two midnights. Asking for 2026-03-05 as both start and end
    // must give the two stamped 00:00:00 and 23:59:59 that day, so both bounds take in whole days.
    conn_.execute(
        "INSERT INTO change_log (at, kind, company_id) VALUES ('2026-03-04 23:59:59', 'x', 3)");
    conn_.execute(
        "INSERT INTO change_log (at, kind, company_id) VALUES ('2026-03-05 00:00:00', 'x', 3)");
    conn_.execute(
        "INSERT INTO change_log (at, kind, company_id) VALUES ('2026-03-05 23:59:59', 'x', 3)");
    conn_.execute(
        "INSERT INTO change_log (at, kind, company_id) VALUES ('2026-03-06 00:00:00', 'x', 3)");
    EXPECT_EQ(audit::rows(conn_, 3, {.start = "2026-03-05", .end = "2026-03-05"}).total, 2);

    // This database has no change_log table, and log answers false instead of throwing.
    auto bare = db::connect(":memory:");
    EXPECT_FALSE(audit::log(bare, "employee"));
}

TEST_F(Audit, LogChangesWritesOnlyRealChanges) {
    conn_.execute("INSERT INTO companies (id, name) VALUES (9, 'A')");
    // Against this row only the name differs: 20 equals "20.00" and company_id is unchanged.
    // step3, which the row has no column for, is not logged either, hence 1.
    auto before = conn_.query_one("SELECT 20 AS hourly_rate, 'A' AS name, 9 AS company_id");
    audit::Fields after = {{"hourly_rate", std::string("20.00")},
                           {"name", std::string("B")},
                           {"company_id", std::int64_t(9)},
                           {"step3", std::int64_t(1)}};
    EXPECT_EQ(
        audit::log_changes(conn_, "employee", 1, before, after, {.kind_of = &audit::EMP_KINDS()}),
        1);
    // With no earlier record there is nothing to compare, yet only two of the four fields are
    // written.
    EXPECT_EQ(audit::log_changes(conn_, "employee", 1, std::nullopt, after,
                                 {.kind_of = &audit::EMP_KINDS()}),
              2);
    conn_.commit();
    // Row 0 comes from the first call, so rows[1] is the first entry of the second call; its kind
    // is looked up in EMP_KINDS.
    auto rows = conn_.query("SELECT kind, field FROM change_log ORDER BY id");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].text("kind"), "pay");
}

// The one writer drops an entry that gives back the very value it replaces, so a form sent back
// as drawn writes no line; an entry without both values records a thing done and is written.
TEST_F(Audit, AnEntryGivingBackTheValueItReplacesWritesNothing) {
    // The numeric cases rule out a simple tolerance. A fixed one of 1e-6 would swallow the step
    // from 0 to 0.0000001, and a relative one would swallow 0.125 on 1e15, where neighbouring
    // doubles are just 0.125 apart. The last four cases are written although two of them hold
    // equal values, so missing or empty values have to be looked at before the comparison.
    const struct {
        const char* called;
        db::Value old_value, new_value;
        bool written;
    } cases[] = {
        {"a rule saved as it was", std::string("on"), std::string("on"), false},
        {"a rule changed", std::string("off"), std::string("on"), true},
        {"the same figure in another form", std::int64_t(5), std::string("5.00"), false},
        {"a figure a ten-millionth apart", 0.0, 0.0000001, true},
        {"a huge figure a cent apart", 1000000000000000.0, 1000000000000000.0 + 0.125, true},
        {"text differing only in case", std::string("abc"), std::string("ABC"), true},
        {"a thing done: no values", db::Value{}, db::Value{}, true},
        {"a password changed: both empty", std::string(), std::string(), true},
        {"a record added: no old value", db::Value{}, std::string("Ann"), true},
        {"a record removed: no new value", std::string("Ann"), db::Value{}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.called);
        const audit::Entry e{.field = "x", .old_value = c.old_value, .new_value = c.new_value};
        EXPECT_EQ(audit::records_a_change(e), c.written);
        // Entries pile up from case to case, so the count is taken afresh each time. The
        // prediction, log's answer and the table must all agree.
        const auto before = conn_.query("SELECT id FROM change_log").size();
        EXPECT_EQ(audit::log(conn_, "settings", e), c.written);
        EXPECT_EQ(conn_.query("SELECT id FROM change_log").size(), before + (c.written ? 1 : 0));
    }
}

// A company's zone changes tell the zone each stamp was written in: a history row by its id, any
// other record's stamp by its moment against each change's own. Eastern until the change of
// 2026-12-22 08:00 EST, Central after: every stamp is rewritten on today's (Central) clock.
TEST_F(Audit, ZoneChangesTellTheClockAStampWasWrittenOn) {
    // Inserts directly because the test has to choose the stamp. new_value is the same zone name
    // in all three rows, but only the tz_name row may count as a zone change, which is why one
    // change is expected below.
    const auto row = [&](const char* at, const char* field, const char* old_value) {
        conn_.execute("INSERT INTO change_log (at, company_id, who, kind, entity, entity_id, "
                      "field, old_value, new_value) VALUES (?, 1, 'owner', 'company', 'company', "
                      "1, ?, ?, 'America/Chicago')",
                      {std::string(at), std::string(field), std::string(old_value)});
        return conn_.last_insert_rowid();
    };
    const auto before = row("2026-12-21 10:09:00", "name", "");
    row("2026-12-22 08:00:00", "tz_name", "");
    const auto after = row("2026-12-23 10:09:00", "name", "");
    conn_.commit();
    // A named object, so that Central stays today's zone until the test ends; the restamping calls
    // below convert to it.
    const local_time::ZoneScope today("America/Chicago");
    const audit::ZoneChanges zones = audit::zone_changes(conn_, 1, "America/Detroit");
    ASSERT_EQ(zones.size(), 1u);
    struct Case {
        const char* stamp;
        // The change falls at 08:00 EST, which is 07:00 CST, so 07:30 can be read both ways: as
        // Eastern it lies before the change, as Central after it. The Eastern reading is expected.
        // For conversion, 10:09 EST is 15:09 UTC, or 09:09 CST. Text that is no stamp comes back
        // untouched.
        const char* written_in; // empty: the default zone
        const char* today;
    } cases[] = {
        {"2026-12-21 10:09:00", "", "2026-12-21 09:09:00"},
        {"2026-12-22 07:59:00", "", "2026-12-22 06:59:00"}, // a minute before the change
        {"2026-12-22 07:30:00", "", "2026-12-22 06:30:00"},
        {"2026-12-23 10:09:00", "now", "2026-12-23 10:09:00"},    // after it: as written
        {"2026-12-21T10:09:00-05:00", "", "2026-12-21 09:09:00"}, // its own offset
        {"not a stamp", "now", "not a stamp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        // "now" is a marker handed in by the caller and returned when no later change applies, so
        // it can't be confused with the empty default zone.
        EXPECT_EQ(audit::written_zone_at(zones, c.stamp, "now", "America/Detroit"), c.written_in);
        EXPECT_EQ(audit::restamped_at(zones, c.stamp, "America/Detroit"), c.today);
    }
    // A row's id tells its place before or after the change without reading the stamp, so the
    // doubtful hour does not arise here.
    EXPECT_EQ(audit::written_zone(zones, before, "now"), "");
    EXPECT_EQ(audit::written_zone(zones, after, "now"), "now");
    EXPECT_EQ(audit::restamped_row(zones, before, "2026-12-21 10:09:00", "America/Detroit"),
              "2026-12-21 09:09:00");
    EXPECT_EQ(audit::restamped_row(zones, after, "2026-12-23 10:09:00", "America/Detroit"),
              "2026-12-23 10:09:00");
}

// The history filters as read from the query, the page arithmetic and a row as it is shown.
#include <gtest/gtest.h>

#include "views/history/filters.hpp"

using namespace tw;
using namespace tw::views::history;

namespace {

TEST(HistoryFilters, CleanValuesAndRefusedOnesWithTheirSentences) {
    // A date comes out as YYYY-MM-DD whichever way it was typed, so 02/29/2024, a real day in a
    // leap year, reads 2024-02-29. Leading zeros do not matter to the employee number: "007" is 7.
    auto r = read_filters(std::string("2024-03-01"), std::string("02/29/2024"), std::string("007"),
                          std::string("bank"));
    EXPECT_EQ(r.filters.from, "2024-03-01");
    EXPECT_EQ(r.filters.to, "2024-02-29");
    EXPECT_EQ(r.filters.employee, 7);
    EXPECT_EQ(r.filters.kind, "bank");
    EXPECT_TRUE(r.errors.empty());

    // Missing and empty values are no filter and no message; 0 is a number that filters nothing.
    r = read_filters(std::nullopt, std::string(""), std::string("0"), std::string(""));
    EXPECT_EQ(r.filters.from, "");
    EXPECT_EQ(r.filters.to, "");
    EXPECT_EQ(r.filters.employee, 0);
    EXPECT_EQ(r.filters.kind, "");
    EXPECT_TRUE(r.errors.empty());
    // value_or(0) makes a missing id and an id of 0 look alike, so this holds whichever of the two
    // audit_filter hands on.
    EXPECT_FALSE(audit_filter(r.filters, 100, 0).employee_id.value_or(0));

    // February 30 is in no calendar, while 2024-W09-4 names a real day in a form that is refused.
    // Kinds are matched by case, so "BANK" is not "bank".
    r = read_filters(std::string("2024-02-30"), std::string("2024-W09-4"), std::string("-3"),
                     std::string("BANK"));
    EXPECT_EQ(r.filters.from, "");
    EXPECT_EQ(r.filters.to, "");
    EXPECT_FALSE(r.filters.employee);
    EXPECT_EQ(r.filters.kind, "");
    // Messages and typed text are keyed by the query's field names. at() throws on a missing key,
    // so a lost message fails the test.
    EXPECT_EQ(r.errors.at("hist_from"), bad_date("From", "2024-02-30"));
    EXPECT_EQ(r.errors.at("hist_to"), bad_date("To", "2024-W09-4"));
    EXPECT_EQ(bad_date("To", "2024-W09-4"),
              "To must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100. The "
              "list is shown without this limit.");
    EXPECT_EQ(r.errors.at("hist_employee"), BAD_EMPLOYEE);
    EXPECT_EQ(r.errors.at("hist_kind"), BAD_KIND);
    EXPECT_EQ(r.typed.at("hist_from"), "2024-02-30");
    EXPECT_EQ(r.typed.at("hist_kind"), "BANK");

    // Only digits may stand in the value, with no space or sign, and the number must fit: twenty
    // nines are past the 64-bit range.
    for (const std::string bad : {" 7", "7a", "+7", "99999999999999999999"}) {
        r = read_filters(std::nullopt, std::nullopt, bad, std::nullopt);
        EXPECT_FALSE(r.filters.employee) << bad;
        EXPECT_EQ(r.errors.count("hist_employee"), 1u) << bad;
    }
    // The label shown for "bank" is not a key, so it is refused too.
    r = read_filters(std::nullopt, std::nullopt, std::nullopt, std::string("Bank accounts"));
    EXPECT_EQ(r.filters.kind, "");
    EXPECT_EQ(r.errors.count("hist_kind"), 1u);
}

TEST(HistoryFilters, LastDayOfTheCalendarSetsNoUpperBound) {
    Filters f;
    f.to = "9999-12-31";
    // An empty end means no upper bound.
    EXPECT_EQ(audit_filter(f, 100, 0).end, "");
    f.to = "2026-03-31";
    // The end is the To day itself, not the day after it.
    EXPECT_EQ(audit_filter(f, 100, 200).end, "2026-03-31");
    EXPECT_EQ(audit_filter(f, 100, 200).offset, 200);
}

TEST(HistoryPaging, CountsAndOffsets) {
    // Pages round up, so 101 rows need 2, and an empty list still has one page.
    EXPECT_EQ(page_count(0), 1);
    EXPECT_EQ(page_count(100), 1);
    EXPECT_EQ(page_count(101), 2);
    EXPECT_EQ(page_count(250), 3);
    // Pages count from 1: page 3 starts after (3 - 1) * 100 = 200 rows.
    EXPECT_EQ(page_offset(1), 0);
    EXPECT_EQ(page_offset(3), 200);
    // (page - 1) * 100 past the 64-bit range is a page past every row, not an overflow.
    EXPECT_EQ(page_offset(std::numeric_limits<std::int64_t>::max()),
              std::numeric_limits<std::int64_t>::max());
    // The last page whose offset still fits, 7 below the 64-bit maximum; one page more would add
    // 100 and pass it, so the maximum is given instead.
    EXPECT_EQ(page_offset(92'233'720'368'547'759), 9'223'372'036'854'775'800);
    EXPECT_EQ(page_offset(92'233'720'368'547'760), std::numeric_limits<std::int64_t>::max());
}

// Builds a row without a database. Names and values are pushed in step, so a value is found at the
// same position as its column name.
db::Row row_of(const std::vector<std::pair<std::string, db::Value>>& cells) {
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<db::Value> values;
    for (const auto& [k, v] : cells) {
        names->push_back(k);
        values.push_back(v);
    }
    return db::Row(names, values);
}

TEST(HistoryLines, WhatKindEmployeeAndMaskedValues) {
    const std::map<std::int64_t, std::string> names = {{12, "Able, Ann"}};
    auto row = [](db::Value entity, db::Value id, db::Value emp, std::string kind,
                  std::string field, db::Value old_v, db::Value new_v) {
        return row_of({{"id", std::int64_t(1)},
                       {"at", std::string("2026-03-01 09:00:00")},
                       {"who", std::string("owner")},
                       {"win_user", std::string("pat")},
                       {"kind", kind},
                       {"entity", entity},
                       {"entity_id", id},
                       {"employee_id", emp},
                       {"field", field},
                       {"old_value", old_v},
                       {"new_value", new_v},
                       {"note", std::string("n")}});
    };
    auto l = line_of(row(std::string("employee"), std::int64_t(12), std::int64_t(12), "bank",
                         "account", std::string("•••6789"), std::string("•••4321")),
                     names);
    EXPECT_EQ(l.what, "employee 12");
    EXPECT_EQ(l.kind, "Bank accounts");
    EXPECT_EQ(l.employee, "Able, Ann");
    EXPECT_EQ(l.old_value, "•••6789");
    EXPECT_EQ(l.new_value, "•••4321");
    // A number that reached the table whole is still shown by its last four alone.
    l = line_of(row(std::string("employee"), db::Value(), std::int64_t(99), "nosuch", "ssn",
                    std::string("123-45-6789"), db::Value()),
                names);
    // A null id leaves nothing after the space that follows the entity.
    EXPECT_EQ(l.what, "employee ");
    // A kind with no label is shown by its key.
    EXPECT_EQ(l.kind, "nosuch");
    // Employee 99 is not in names, so the name stays empty.
    EXPECT_EQ(l.employee, "");
    EXPECT_EQ(l.old_value, "•••6789");
    EXPECT_EQ(l.new_value, "");
    l = line_of(row(std::string(""), std::int64_t(0), db::Value(), "pay", "rate", std::string("20"),
                    std::string("21.5")),
                names);
    // An id of 0 is left out just as a null one is, and with an empty entity only the space
    // remains.
    EXPECT_EQ(l.what, " ");
    EXPECT_EQ(l.new_value, "21.5");
}

} // namespace

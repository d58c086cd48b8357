// The day to act on a tax payment: business days before its due date by payment method and the
// bank's lead time, skipping weekends, federal holidays and the extra holidays.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "output/taxpay/sendby.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

// A company record holding only the bank lead time (none for a monostate).
db::Row company_with(db::Value lead) {
    return db::Row(std::make_shared<const std::vector<std::string>>(
                       std::vector<std::string>{"id", "taxpay_lead_days"}),
                   {std::int64_t{1}, std::move(lead)});
}
db::Row company_without_lead() {
    return db::Row(std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"id"}),
                   {std::int64_t{1}});
}

TEST(SendBy, EachMethodActsItsBusinessDaysBeforeTheDueDate) {
    struct Case {
        const char* due;
        const char* method;
        const char* agency;
        db::Value lead;
        const char* extra;
        const char* send_by;
    };
    const Case cases[] = {
        // Due Friday, June 12, 2026.
        {"2026-06-12", "electronic", "irs", std::int64_t{2}, "", "2026-06-11"},
        {"2026-06-12", "accountant", "mi", std::int64_t{2}, "", "2026-06-11"},
        {"2026-06-12", "ach_file", "irs", std::int64_t{2}, "", "2026-06-10"},
        {"2026-06-12", "bank_slip", "mi", std::int64_t{1}, "", "2026-06-11"},
        {"2026-06-12", "bank_screen", "uia", std::int64_t{3}, "", "2026-06-09"},
        {"2026-06-12", "check", "irs", std::int64_t{2}, "", "2026-06-09"},
        {"2026-06-12", "check", "city_lansing", std::int64_t{2}, "", "2026-06-09"},
        {"2026-06-12", "check", "uia", std::int64_t{2}, "", "2026-06-05"},
        {"2026-06-12", "", "irs", std::int64_t{2}, "", "2026-06-12"},
        {"2026-06-12", "wire", "irs", std::int64_t{2}, "", "2026-06-12"},
        // A lead time below 1 counts as 1.
        {"2026-06-12", "ach_file", "irs", std::int64_t{0}, "", "2026-06-11"},
        {"2026-06-12", "bank_slip", "irs", std::int64_t{-4}, "", "2026-06-11"},
        // A whole number stored as a real or as text reads as that number.
        {"2026-06-12", "ach_file", "irs", 3.0, "", "2026-06-09"},
        {"2026-06-12", "ach_file", "irs", std::string(" 3 "), "", "2026-06-09"},
        // No value counts as 2.
        {"2026-06-12", "ach_file", "irs", std::monostate{}, "", "2026-06-10"},
        {"2026-06-12", "ach_file", "irs", std::string(""), "", "2026-06-10"},
        // Tuesday, September 8, 2026, after Labor Day: the holiday and the weekend are skipped.
        {"2026-09-08", "electronic", "irs", std::int64_t{2}, "", "2026-09-04"},
        // Wednesday, July 8, 2026: Independence Day is observed on Friday, July 3.
        {"2026-07-08", "check", "uia", std::int64_t{2}, "", "2026-06-30"},
        // An extra holiday is skipped like a federal one; other pieces of the text are ignored.
        {"2026-06-12", "electronic", "irs", std::int64_t{2}, "2026-06-11", "2026-06-10"},
        {"2026-06-12", "ach_file", "irs", std::int64_t{2}, "soon, 2026-06-10 ,", "2026-06-09"},
        // A Monday due date goes back over the weekend.
        {"2026-06-15", "electronic", "irs", std::int64_t{2}, "", "2026-06-12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(taxpay::send_by(c.due, c.method, c.agency, company_with(c.lead), c.extra),
                  c.send_by)
            << c.due << " " << c.method << " " << c.agency << " " << c.extra;
}

TEST(SendBy, ACompanyRecordWithoutTheLeadTimeCountsTwoBankDays) {
    EXPECT_EQ(taxpay::lead_days(company_without_lead()), 2);
    EXPECT_EQ(taxpay::send_by("2026-06-12", "ach_file", "irs", company_without_lead()),
              "2026-06-10");
    EXPECT_EQ(taxpay::send_by_days("check", "uia", company_without_lead()), 5);
    EXPECT_EQ(taxpay::send_by(dates::parse_date("2026-06-12"), "electronic", "irs",
                              company_without_lead()),
              dates::parse_date("2026-06-11"));
}

TEST(SendBy, ALeadTimeThatIsNoWholeNumberOfDaysIsRefusedWithASentence) {
    const db::Value bad[] = {std::string("two"),    std::string("2.5"),
                             std::string("2 days"), 2.5,
                             std::int64_t{366},     std::string("99999999999999999999"),
                             db::Blob{"2"}};
    for (const db::Value& lead : bad) {
        try {
            taxpay::send_by("2026-06-12", "ach_file", "irs", company_with(lead));
            ADD_FAILURE() << "accepted";
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), "The bank lead time in Tax payment setup must be a whole "
                                   "number of days from 0 to 365.");
        }
    }
    // Only the bank's methods read it.
    EXPECT_EQ(taxpay::send_by("2026-06-12", "check", "irs", company_with(std::string("two"))),
              "2026-06-09");
    EXPECT_EQ(taxpay::lead_days(company_with(std::int64_t{365})), 365);
}

TEST(SendBy, ADueDateThatIsNoDateIsRefused) {
    EXPECT_THROW(taxpay::send_by("2026-6-12", "electronic", "irs", company_without_lead()),
                 std::invalid_argument);
    EXPECT_THROW(taxpay::send_by("", "electronic", "irs", company_without_lead()),
                 std::invalid_argument);
}

class SendByCompany : public testing::EncryptedDb {};

TEST_F(SendByCompany, ANewCompanyHasTheDefaultLeadTimeOfTwoBusinessDays) {
    conn_.execute("INSERT INTO companies (name) VALUES ('Maple Ridge Bakery LLC')");
    const std::int64_t id = conn_.last_insert_rowid();
    const db::Row company = *db::get_company(conn_, id);
    EXPECT_EQ(taxpay::lead_days(company), 2);
    EXPECT_EQ(taxpay::send_by("2026-06-12", "bank_screen", "mi", company), "2026-06-10");
    conn_.execute("UPDATE companies SET taxpay_lead_days=4 WHERE id=?", {id});
    EXPECT_EQ(taxpay::send_by("2026-06-12", "bank_screen", "mi", *db::get_company(conn_, id)),
              "2026-06-08");
}

} // namespace
} // namespace tw

// The Company Setup field groups of identity, pay frequency, benefits and filing, and the checks
// of the company's numbers, run over a post record on a real database (no tax table installed).
#include "support/test_db.hpp"

#include "core/comma_rule.hpp"
#include "core/text.hpp"

#include <cmath>

#include "views/company/checks.hpp"
#include "views/company/setup.hpp"

using namespace tw;
using namespace tw::views::company_setup;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;
using Errors = std::vector<std::pair<std::string, std::string>>;

// Posts exactly the listed pairs, so a test can leave a field out or send it blank. Several groups
// treat these two cases differently.
web::MultiDict dict(const Fields& fields) {
    web::MultiDict d;
    for (const auto& [k, v] : fields)
        d.add(k, v);
    return d;
}

// Flattens the post's errors to field and message pairs, so one EXPECT_EQ settles their number,
// order, field and wording together.
Errors errors_of(const Post& p) {
    Errors out;
    for (const auto& e : p.errors)
        out.emplace_back(e.field, e.message);
    return out;
}

// A column that was not set reads as "<absent>", while a column set to blank reads as "". Tests
// depend on the difference: absent means the group wrote nothing, and blank means it wrote an
// empty value.
std::string text_at(const Vals& vals, const std::string& column) {
    const db::Value* v = find(vals, column);
    return v ? db::value_text(*v) : "<absent>";
}

// Gives each test its own database with one company in it. The company member is a read of that
// row, and post() hands it to the groups as the stored state, so it has to be read again after any
// change to the table.
struct Groups : tw::testing::EncryptedDb {
    std::int64_t company_id = 0;
    db::Row company;

    void SetUp() override {
        // The base set-up has to come first, because the insert below already uses conn_.
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, ein) VALUES ('Acme Tool', '38-1234567')");
        // Read straight after the insert, before another insert can change the last row id.
        company_id = conn_.last_insert_rowid();
        conn_.commit();
        reload();
    }
    // The result is dereferenced unchecked, so the company row must exist whenever this runs.
    void reload() { company = *db::get_company(conn_, company_id); }
    // Changes the database, commits and reads the company again, so posts built afterwards see the
    // new row. A test that called conn_.execute directly would go on posting against the old
    // company.
    void exec(const std::string& sql, const db::Params& params = {}) {
        conn_.execute(sql, params);
        conn_.commit();
        reload();
    }

    // A post of these fields on `day`, its identity columns started as the flow starts them.
    Post post(const Fields& fields, const std::string& day = "2026-10-22") {
        // This is a positional initialiser: connection, company, day and form, then four members
        // left empty. The order must follow the declaration of Post, and a member added there has
        // to be fitted in here too.
        Post p{conn_, company, dates::parse_date(day), dict(fields), {}, {}, {}, {}};
        // These nine columns are set even when the form doesn't carry them, trimmed at both ends.
        // A post of no fields therefore starts with nine entries in vals, the number
        // SwitchesFollowTheMarker counts.
        for (const char* k : {"name", "address", "city", "state", "zip", "phone", "ein",
                              "mi_withholding_acct", "mi_uia_acct"})
            set(p.vals, k, text::strip(p.f.get_or(k)));
        return p;
    }
};

// ---- the numbers' checks ----

TEST(CompanyChecks, TidiesOrRefusesEachNumber) {
    // Accepted separators differ by field: "517.555.0100" is a good phone, but "38.1234567" is
    // refused as an EIN although it has nine digits. Eleven phone digits pass when the first is
    // the country's 1, which is dropped, so "25175550100" is refused.
    const std::string EIN = "Federal EIN must be 9 digits, like 38-1234567 (it is on your IRS "
                            "letter CP 575).";
    const std::string ZIP = "ZIP must be 5 digits (48933) or ZIP+4 (48933-1234).";
    const std::string PHONE = "Phone must be a 10-digit number with area code, like 517-555-0100.";
    const std::string TR = "Michigan Treasury account must be your 9-digit federal EIN (the usual "
                           "case) or a TR number like TR1234567 from Treasury.";
    const std::string UIA = "Michigan UIA employer account must be 10 digits (older notices show "
                            "7), as printed on your UIA rate notice.";
    // Each row is one typed value. An empty message marks a value that is accepted, and then
    // stored holds its tidied form.
    struct Case {
        std::string field, typed, stored, message; // stored "" when refused
    } cases[] = {
        {"ein", "38 1234567", "38-1234567", ""},
        {"ein", "381234567", "38-1234567", ""},
        {"ein", "38-12345678", "", EIN},
        {"ein", "38.1234567", "", EIN},
        {"zip", "489331234", "48933-1234", ""},
        {"zip", "48933 1234", "48933-1234", ""},
        {"zip", "48933", "48933", ""},
        {"zip", "4893", "", ZIP},
        {"phone", "1 (517) 555-0100", "(517) 555-0100", ""},
        {"phone", "517.555.0100", "(517) 555-0100", ""},
        {"phone", "517-555-CALL", "", PHONE},
        {"phone", "25175550100", "", PHONE},
        {"mi_withholding_acct", "tr 1234567", "TR1234567", ""},
        {"mi_withholding_acct", "38-1234567", "38-1234567", ""},
        {"mi_withholding_acct", "TR12345", "", TR},
        {"mi_withholding_acct", "TR12345678901", "", TR},
        {"mi_uia_acct", "12-345-678-90", "1234567890", ""},
        {"mi_uia_acct", "1234567", "1234567", ""},
        {"mi_uia_acct", "123456789", "", UIA},
    };
    for (const auto& c : cases) {
        // Only the column under test is set, and the absent ones raise no error, so a refused
        // value gives exactly one.
        Vals vals;
        set(vals, c.field, c.typed);
        auto errs = validate_company_ids(vals, std::nullopt);
        if (c.message.empty()) {
            EXPECT_TRUE(errs.empty()) << c.typed;
            EXPECT_EQ(text_at(vals, c.field), c.stored) << c.typed;
        } else {
            // An ASSERT, since the lines below read errs[0] and must not run on an empty list.
            ASSERT_EQ(errs.size(), 1u) << c.typed;
            EXPECT_EQ(errs[0].field, c.field);
            EXPECT_EQ(errs[0].message, c.message);
            EXPECT_EQ(text_at(vals, c.field), c.typed) << "a refused value stays as typed";
        }
    }
    // All five numbers may be blank. The checks apply to what was typed and don't make a number
    // required.
    Vals empty;
    for (const char* k : {"ein", "zip", "phone", "mi_withholding_acct", "mi_uia_acct"})
        set(empty, k, std::string());
    EXPECT_TRUE(validate_company_ids(empty, std::nullopt).empty());
}

TEST(CompanyChecks, UiaRateRangeAllowsBothEndsOfAFractionalMaximum) {
    const std::string msg = "Michigan unemployment (UIA) rate must be from 0% to 10.3%. Use the "
                            "rate on your UIA rate notice (new employers: 2.7%).";
    // The product falls just under 10.3, so a plain "pct > max" would refuse an employer whose
    // rate is exactly the maximum. The check needs a small tolerance, yet one narrow enough that
    // 10.31 is still refused.
    const double table_max = 0.103 * 100; // 10.299999999999999 in binary
    struct Case {
        // In percent, not as a fraction. No value means there is no rate to check, which passes
        // whatever the maximum is.
        std::optional<double> pct;
        double max;
        bool ok;
    } cases[] = {{10.3, table_max, true},   {10.3, UIA_MAX_RATE, true}, {0.0, table_max, true},
                 {10.31, table_max, false}, {-0.1, table_max, false},   {std::nullopt, 1.0, true},
                 {9.0, 9.0, true},          {9.1, 9.0, false}};
    for (const auto& c : cases) {
        Vals vals;
        auto errs = validate_company_ids(vals, c.pct, c.max);
        // The -99 only labels a failure for the row without a rate; it is not passed to the check.
        EXPECT_EQ(errs.empty(), c.ok) << c.pct.value_or(-99);
        // The wording in msg names 10.3%, so the row with a maximum of 9 is left out here and its
        // text is checked below.
        if (!errs.empty() && c.max > 10) {
            EXPECT_EQ(errs[0].message, msg);
        }
    }
    Vals vals;
    auto nine = validate_company_ids(vals, 9.1, 9.0);
    ASSERT_EQ(nine.size(), 1u);
    EXPECT_EQ(nine[0].field, "suta_rate_pct");
    // The limit in the message comes from the maximum passed in, and a whole number is written
    // without decimals: 9.0 reads "9%", not "9.0%".
    EXPECT_NE(nine[0].message.find("from 0% to 9%."), std::string::npos);
}

TEST(CompanyChecks, SickRateWarningBelowOneHourPerThirty) {
    // A null or blank rate means none is set, so there is nothing to warn about. The result is the
    // warning's text, with "" for no warning.
    EXPECT_EQ(sick_rate_warning(db::Value()), "");
    EXPECT_EQ(sick_rate_warning(std::string()), "");
    EXPECT_EQ(sick_rate_warning(1.0 / 30.0), "");
    // A rate a hair under 1/30 gives no warning, so a stored 1/30 that lost its last digits isn't
    // reported as below the minimum.
    EXPECT_EQ(sick_rate_warning(1.0 / 30.0 - 1e-10), "");
    EXPECT_EQ(sick_rate_warning(1.0 / 24.0), "");
    // 0.025 is one hour per 40 exactly, so the rate is written as the fraction 1/40. A rate that
    // doesn't come out at whole hours, like the 0.0333 below, is written as the decimal.
    EXPECT_EQ(sick_rate_warning(0.025),
              "Warning: a sick accrual rate of 1/40 (1 hour per 40 hours worked) is below the "
              "Michigan Earned Sick Time Act minimum of 1 hour per 30 hours worked. The setting "
              "was saved, but Michigan employees must earn at least 1/30.");
    // 1 / 0.0333 = 30.03 hours worked per hour earned
    EXPECT_NE(sick_rate_warning(0.0333).find("of 0.0333 (1 hour per 30.03 hours worked)"),
              std::string::npos);
}

// The whole text must be a plain decimal, apart from spaces around it. Forms that strtod would
// read, such as "1e3", "0x10", "nan" and "inf", give no value, and "12abc" is not cut down to 12.
// A sign is read here, so a box that takes no sign has to refuse it itself.
TEST(CompanyChecks, NumbersAreReadWholeAndFinite) {
    struct Case {
        std::string text;
        std::optional<double> value;
    } cases[] = {{"3.1", 3.1}, {" 3.1 ", 3.1}, {"-1", -1.0},  {"+5", 5.0},
                 {".5", 0.5},  {"2,7", {}},    {"2.7%", {}},  {"nan", {}},
                 {"inf", {}},  {"1e3", {}},    {"12abc", {}}, {".", {}},
                 {"", {}},     {"1.2.3", {}},  {"- 1", {}},   {"0x10", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(plain_decimal(c.text), c.value) << c.text;
    // Keeps the digits in their order and drops everything else, letters included, without
    // reporting it. A caller that cares what stood between the digits must look at the text
    // itself.
    EXPECT_EQ(digits_of("38-12 34x567"), "381234567");
}

// ---- identity and UIA rate ----

TEST_F(Groups, BlankRateIsTheNewEmployerRateAndAbsentRateChangesNothing) {
    // The rate and its year are posted blank, which is an answer: the group fills in the new
    // employer rate of 2.7%, held as the fraction 0.027, and the year of the post's day, 2026.
    auto p = post({{"name", "Acme"}, {"suta_rate_pct", ""}, {"suta_rate_year", ""}});
    identity_group(p);
    EXPECT_TRUE(p.errors.empty());
    ASSERT_TRUE(p.suta_new);
    EXPECT_DOUBLE_EQ(*p.suta_new, 0.027);
    EXPECT_EQ(p.suta_year, 2026);

    // With the fields missing from the form, the group leaves the rate, the year and the three
    // columns below unset. Were they filled as if blank, a form without these boxes would replace
    // what is stored.
    auto absent = post({{"name", "Acme"}});
    identity_group(absent);
    EXPECT_TRUE(absent.errors.empty());
    EXPECT_FALSE(absent.suta_new);
    EXPECT_FALSE(absent.suta_year);
    EXPECT_EQ(text_at(absent.vals, "suta_wage_base_mode"), "<absent>");
    EXPECT_EQ(text_at(absent.vals, "forms_legal_name"), "<absent>");
    EXPECT_EQ(text_at(absent.vals, "business_type"), "<absent>");
}

TEST_F(Groups, RateReadingAndRange) {
    const std::string NUM = "Michigan unemployment (UIA) rate must be a number, like 2.7.";
    const std::string RANGE = "Michigan unemployment (UIA) rate must be from 0% to 10.3%. Use the "
                              "rate on your UIA rate notice (new employers: 2.7%).";
    const std::string SIGN = "Michigan unemployment (UIA) rate must be typed without a plus or "
                             "minus sign, like 2.7.";
    // The typed text is a percent and the result a fraction, so " 3.1 " gives 0.031. "0" gives a
    // real rate of 0.0, which is not the same as having no rate.
    struct Case {
        std::string typed;
        std::optional<double> fraction;
        std::vector<std::string> messages;
    } cases[] = {
        {" 3.1 ", 0.031, {}},
        {"10.3", 0.103, {}}, // no table installed: the limit is 10.3 and it passes
        {"0", 0.0, {}},
        // the comma's rule said beside the box
        {"2,7", {}, {NUM + " " + std::string(numbers::DECIMAL_COMMA_RULE)}},
        {"2.7%", {}, {NUM}},
        {"abc", {}, {NUM}},
        {"nan", {}, {NUM}},
        // a rate takes no sign: "-0" is refused for its sign, never kept as 0%
        {"-0", {}, {SIGN}},
        {"-1", {}, {SIGN}},
        {"+2.7", {}, {SIGN}},
        {"10.31", {}, {RANGE}},
    };
    for (const auto& c : cases) {
        // The year is not posted here, and that adds no error of its own, so the messages listed
        // are those of the rate alone. The sign is judged before the range: "-1" gets the sign
        // message, not the one about 0% to 10.3%.
        auto p = post({{"name", "Acme"}, {"suta_rate_pct", c.typed}});
        identity_group(p);
        std::vector<std::string> got;
        for (const auto& e : p.errors)
            got.push_back(e.message);
        EXPECT_EQ(got, c.messages) << c.typed;
        // Both must have a value or both lack one. Without this line the comparison below would be
        // skipped unnoticed when the group gave no rate.
        EXPECT_EQ(p.suta_new.has_value(), c.fraction.has_value()) << c.typed;
        if (p.suta_new && c.fraction) {
            // Compared with a tolerance, because dividing a decimal percent by 100 need not give
            // the same last bit as the literal.
            EXPECT_NEAR(*p.suta_new, *c.fraction, 1e-12) << c.typed;
        }
    }
}

TEST_F(Groups, YearTheRateStarts) {
    // The post is dated in 2026, and the last year accepted is the one after it, 2027. The first
    // is 2000.
    const std::string MSG = "The year the UIA rate starts must be a year from 2000 to 2027, like "
                            "2026.";
    // Spaces around the year are trimmed, but "20 25", "+2026" and the short "26" are refused
    // rather than repaired. A blank takes the post's year.
    struct Case {
        std::string typed;
        std::optional<int> year;
    } cases[] = {{"", 2026},   {"2027", 2027}, {" 2025 ", 2025}, {"2000", 2000}, {"2028", {}},
                 {"1999", {}}, {"26", {}},     {"20 25", {}},    {"+2026", {}}};
    for (const auto& c : cases) {
        // The name and rate are both good, so a year error stands alone in the list compared
        // below.
        auto p = post({{"name", "Acme"}, {"suta_rate_pct", "2.7"}, {"suta_rate_year", c.typed}});
        identity_group(p);
        EXPECT_EQ(p.suta_year, c.year) << c.typed;
        if (!c.year) {
            EXPECT_EQ(errors_of(p), (Errors{{"suta_rate_year", MSG}})) << c.typed;
        }
    }
}

TEST_F(Groups, EveryProblemOfTheGroupInStepOrder) {
    // Every field here is wrong in its own way; the name is only spaces, which post() has already
    // trimmed to nothing.
    auto p = post({{"name", "  "},
                   {"suta_rate_pct", "2,7"},
                   {"suta_rate_year", "1999"},
                   {"ein", "38-123456"},
                   {"zip", "4893"},
                   {"phone", "517-555-CALL"},
                   {"business_type", "LLC"},
                   {"suta_wage_base_mode", "other"}});
    identity_group(p);
    std::vector<std::string> fields;
    for (const auto& e : p.errors)
        fields.push_back(e.field);
    // One failed check must not end the group: the user gets all eight problems from a single
    // save, in this fixed order. An early return after the name would leave one entry.
    EXPECT_EQ(fields,
              (std::vector<std::string>{"name", "suta_rate_pct", "suta_rate_year", "ein", "zip",
                                        "phone", "business_type", "suta_wage_base_mode"}));
    EXPECT_EQ(p.errors[0].message, "Legal name is required.");
    // A refused choice is left out of vals, unlike a refused number, which stays there as typed.
    EXPECT_EQ(text_at(p.vals, "business_type"), "<absent>");
}

TEST_F(Groups, TaxpayerNameTypeOfBusinessAndWageBase) {
    // Tabs, line breaks and repeated spaces inside the taxpayer name each become one space, and
    // the ends are trimmed.
    auto p = post({{"name", "Acme"},
                   {"forms_legal_name", "  Jane \t Q.   Smith\n "},
                   {"business_type", "smllc"},
                   {"suta_wage_base_mode", "delinquent"}});
    identity_group(p);
    EXPECT_TRUE(p.errors.empty());
    EXPECT_EQ(text_at(p.vals, "forms_legal_name"), "Jane Q. Smith");
    EXPECT_EQ(text_at(p.vals, "business_type"), "smllc");
    EXPECT_EQ(text_at(p.vals, "suta_wage_base_mode"), "delinquent");

    // Choices must match a listed value exactly. Even a leading space is refused, since a value
    // picked from a list arrives unchanged.
    for (const std::string typed : {" smllc", "LLC"}) {
        auto bad = post({{"name", "Acme"}, {"business_type", typed}});
        identity_group(bad);
        EXPECT_EQ(errors_of(bad),
                  (Errors{{"business_type", "Choose the type of business from the list."}}));
    }
    // A blank type of business is allowed and is written as "", which clears the column; a form
    // without the field leaves it alone.
    auto none = post({{"name", "Acme"}, {"business_type", ""}});
    identity_group(none);
    EXPECT_EQ(text_at(none.vals, "business_type"), "");
}

// ---- pay frequency and switches ----

TEST_F(Groups, PayFrequencyOnlyWhenPostedAndKnown) {
    // A typed of nullopt leaves the field out of the form, which is no error. Posting it blank is
    // one, so a frequency can't be cleared. Case counts too: "Weekly" is refused.
    struct Case {
        std::optional<std::string> typed;
        std::string stored;
        bool error;
    } cases[] = {{"biweekly", "biweekly", false},
                 {"monthly", "monthly", false},
                 {std::nullopt, "<absent>", false},
                 {"fortnightly", "<absent>", true},
                 {"", "<absent>", true},
                 {"Weekly", "<absent>", true}};
    for (const auto& c : cases) {
        Fields f;
        if (c.typed)
            f.emplace_back("pay_frequency", *c.typed);
        auto p = post(f);
        frequency_group(p);
        EXPECT_EQ(text_at(p.vals, "pay_frequency"), c.stored);
        const Errors want =
            c.error ? Errors{{"pay_frequency", "Choose how often you pay."}} : Errors{};
        EXPECT_EQ(errors_of(p), want);
    }
}

TEST_F(Groups, SwitchesFollowTheMarker) {
    const char* SWITCHES[] = {"ret_limit_stop",      "min_wage_check",    "feature_tips",
                              "tip_topup",           "nonprofit",         "org_501c3",
                              "salary_full_partial", "feature_reimburse", "feature_time_bank",
                              "feature_certified"};
    // A browser sends nothing for an unticked checkbox, so the form alone can't tell "unticked"
    // from "not on this page". The benefits_shown marker settles it: with it, each switch not
    // posted is written as "0".
    auto none = post({{"benefits_shown", "1"}});
    frequency_group(none);
    for (const char* s : SWITCHES)
        EXPECT_EQ(text_at(none.vals, s), "0") << s;

    // The marker counts by being present, even with a blank value. For a switch, any text that
    // isn't blank means ticked, so "0" turns it on and "" leaves it off.
    auto zero = post({{"benefits_shown", ""}, {"tip_topup", "0"}, {"feature_tips", ""}});
    frequency_group(zero);
    EXPECT_EQ(text_at(zero.vals, "tip_topup"), "1") << "a posted value, even 0, ticks the box";
    EXPECT_EQ(text_at(zero.vals, "feature_tips"), "0");

    // Without the marker, posted ticks are ignored by both groups, so neither adds a column to the
    // nine set by post().
    auto unmarked = post({{"tip_topup", "on"}, {"nonprofit", "on"}});
    frequency_group(unmarked);
    benefits_group(unmarked);
    EXPECT_TRUE(unmarked.vals.size() == 9u) << "only the identity columns";
}

// ---- mileage, SIMPLE plan, 501(c)(3) year ----

TEST_F(Groups, MileageRateInCentsUpToTheIrsRate) {
    // Typed in cents and stored as dollars, so 67.25 becomes "0.6725". An amount under one cent
    // was probably meant as dollars: 0.70 times 100 is 70, within the 72.5 limit, so the message
    // suggests 70. For 0.95 that would be 95, over the limit, and for 0.005 still only half a
    // cent, so neither gets a suggestion.
    const std::string MSG72 = "The mileage rate is cents a mile, more than 0 and at most the IRS "
                              "rate of 72.5 cents; leave it blank to use the IRS rate.";
    const std::string NOT_A_RATE = "The mileage rate is cents a mile, a number like 72.5; leave "
                                   "it blank to use the IRS rate.";
    // The day is part of a row because the limit follows it: 72.5 cents on the 2026 day but 70 on
    // the 2025 one, where 71 is refused.
    struct Case {
        std::string typed, day, stored, message;
    } cases[] = {
        {"72.5", "2026-03-01", "0.725", ""},
        // Below a cent: most likely dollars, so it is said rather than stored as 0.007 $/mile.
        {"0.70", "2026-03-01", "<absent>",
         "The mileage rate is cents a mile, so 0.70 would pay less than 1 cent a mile. For 70 "
         "cents a mile, type 70. Leave it blank to use the IRS rate."},
        {"0.655", "2026-03-01", "<absent>",
         "The mileage rate is cents a mile, so 0.655 would pay less than 1 cent a mile. For 65.5 "
         "cents a mile, type 65.5. Leave it blank to use the IRS rate."},
        // 95 cents would be over the IRS rate, so no such advice
        {"0.95", "2026-03-01", "<absent>",
         "The mileage rate is cents a mile, so 0.95 would pay less than 1 cent a mile. Leave it "
         "blank to use the IRS rate."},
        {"0.005", "2026-03-01", "<absent>",
         "The mileage rate is cents a mile, so 0.005 would pay less than 1 cent a mile. Leave it "
         "blank to use the IRS rate."},
        {"1", "2026-03-01", "0.01", ""},
        {"67.25", "2026-03-01", "0.6725", ""},
        // a third place of a cent can't be stored (four places of a dollar): it is said
        {"67.005", "2026-03-01", "<absent>",
         "The mileage rate is cents a mile with at most two places after the point, like 72.5."},
        {"67.250", "2026-03-01", "0.6725", ""},
        // a comma only between thousands: "1,0" is no number, not 10 cents
        {" 1,0 ", "2026-03-01", "<absent>", NOT_A_RATE},
        {"1e2", "2026-03-01", "<absent>", NOT_A_RATE},
        {"7 2", "2026-03-01", "<absent>", NOT_A_RATE},
        {"", "2026-03-01", "", ""},
        {"72.51", "2026-03-01", "<absent>", MSG72},
        {"0", "2026-03-01", "<absent>", MSG72},
        // a rate takes no sign, as every rate box reads: "+5" is never 5 cents
        {"-5", "2026-03-01", "<absent>", NOT_A_RATE},
        {"+5", "2026-03-01", "<absent>", NOT_A_RATE},
        {"abc", "2026-03-01", "<absent>", NOT_A_RATE},
        {"1,000", "2026-03-01", "<absent>", MSG72},
        {"nan", "2026-03-01", "<absent>", NOT_A_RATE},
        {"71", "2025-06-01", "<absent>",
         "The mileage rate is cents a mile, more than 0 and at most the IRS rate of 70 cents; "
         "leave it blank to use the IRS rate."},
    };
    for (const auto& c : cases) {
        auto p = post({{"benefits_shown", "1"}, {"mileage_rate", c.typed}}, c.day);
        frequency_group(p);
        benefits_group(p);
        // A refused rate must leave the column absent, not blank. Blank is a valid answer that
        // means the IRS rate, so writing it would change the setting without the user asking.
        EXPECT_EQ(text_at(p.vals, "mileage_rate"), c.stored) << c.typed;
        const Errors want = c.message.empty() ? Errors{} : Errors{{"mileage_rate", c.message}};
        EXPECT_EQ(errors_of(p), want) << c.typed;
    }
    auto absent = post({{"benefits_shown", "1"}});
    benefits_group(absent);
    EXPECT_EQ(text_at(absent.vals, "mileage_rate"), "<absent>");
}

TEST_F(Groups, SimplePlanKind) {
    auto ok = post({{"benefits_shown", "1"}, {"simple_plan_kind", "applicable"}});
    benefits_group(ok);
    EXPECT_EQ(text_at(ok.vals, "simple_plan_kind"), "applicable");
    auto absent = post({{"benefits_shown", "1"}});
    benefits_group(absent);
    EXPECT_EQ(text_at(absent.vals, "simple_plan_kind"), "<absent>");
    // The plan kind is matched with its case, so "Standard" is refused.
    auto capital = post({{"benefits_shown", "1"}, {"simple_plan_kind", "Standard"}});
    benefits_group(capital);
    EXPECT_EQ(errors_of(capital),
              (Errors{{"simple_plan_kind", "Choose the SIMPLE IRA plan's limit from the list."}}));
}

TEST_F(Groups, FirstYearAsA501c3) {
    const std::string MSG = "The first year as a 501(c)(3) organization is a year like 2026.";
    // Runs both groups on one post, frequency_group first because it writes the org_501c3 switch
    // the year depends on. The post is built inside the call, so each run sees the company as the
    // last exec left it.
    auto run = [&](const Fields& f) {
        auto p = post(f);
        frequency_group(p);
        benefits_group(p);
        return p;
    };
    // With the switch off, a typed year is dropped and the column is cleared without an error, so
    // no old year lingers behind an unticked box.
    auto off = run({{"benefits_shown", "1"}, {"org_501c3_year", "2019"}});
    EXPECT_EQ(text_at(off.vals, "org_501c3_year"), "");
    EXPECT_TRUE(off.errors.empty());

    auto typed = run({{"benefits_shown", "1"}, {"org_501c3", "on"}, {"org_501c3_year", "2019"}});
    EXPECT_EQ(text_at(typed.vals, "org_501c3_year"), "2019");
    // The year must be four digits and nothing else; 1899 and 2101 fall outside the accepted
    // years.
    for (const std::string bad : {"1899", "19", "2019a", "2101"}) {
        auto p = run({{"benefits_shown", "1"}, {"org_501c3", "on"}, {"org_501c3_year", bad}});
        EXPECT_EQ(errors_of(p), (Errors{{"org_501c3_year", MSG}})) << bad;
        EXPECT_EQ(text_at(p.vals, "org_501c3_year"), "<absent>");
    }

    // A blank year is read against what is stored. A blank result means a 501(c)(3) for every
    // year, while a filled one starts the status in that year, so pay from before isn't treated as
    // a 501(c)(3)'s.
    const Fields blank = {{"benefits_shown", "1"}, {"org_501c3", "on"}, {"org_501c3_year", ""}};
    // Newly on, nothing paid before this year: every year.
    EXPECT_EQ(text_at(run(blank).vals, "org_501c3_year"), "");

    // A draft of last year doesn't count; a finished one does.
    exec("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', 'Lee')",
         {company_id});
    const auto emp = conn_.query("SELECT id FROM employees")[0].integer("id");
    // The pay date is in 2025, the year before the post's 2026, so this run becomes earlier pay as
    // soon as its status counts.
    exec("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status) "
         "VALUES (?, '2025-12-01', '2025-12-14', '2025-12-19', 'draft')",
         {company_id});
    const auto run_id = conn_.query("SELECT id FROM payroll_runs")[0].integer("id");
    exec("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {run_id, emp});
    EXPECT_EQ(text_at(run(blank).vals, "org_501c3_year"), "");
    // Only the status changes here, so it alone moves the result from "" to "2026".
    exec("UPDATE payroll_runs SET status='final'");
    EXPECT_EQ(text_at(run(blank).vals, "org_501c3_year"), "2026");

    // Already a 501(c)(3) for every year: stays so, earlier pay or not.
    exec("UPDATE companies SET org_501c3=1, org_501c3_year=NULL");
    EXPECT_EQ(text_at(run(blank).vals, "org_501c3_year"), "");
    // A stored year cleared by the user: this year, not the old year and not every year.
    exec("UPDATE companies SET org_501c3_year=2020");
    EXPECT_EQ(text_at(run(blank).vals, "org_501c3_year"), "2026");
}

TEST_F(Groups, A501c3QuarterOfEarlierPayCountsAsEarlierPay) {
    // No payroll run exists in this test, so the 2025 quarter entered by hand is the only sign of
    // earlier pay. It alone must turn a blank year into 2026.
    exec("INSERT INTO prior_quarters (company_id, year, quarter, liability_941) VALUES (?, 2025, "
         "4, 100)",
         {company_id});
    auto p = post({{"benefits_shown", "1"}, {"org_501c3", "on"}, {"org_501c3_year", ""}});
    frequency_group(p);
    benefits_group(p);
    EXPECT_EQ(text_at(p.vals, "org_501c3_year"), "2026");
}

// ---- workers' comp, W-2 kind, filing settings ----

TEST_F(Groups, WorkersCompClassesStoredWholeOrNotAtAll) {
    // Without the wc_shown marker the rows are ignored, and the stored classes stay as they are.
    auto unmarked = post({{"wc_code_1", "8832"}});
    filing_groups(unmarked);
    EXPECT_EQ(text_at(unmarked.vals, "wc_classes"), "<absent>");

    // With the marker, rows that hold nothing but spaces count as empty, and having no class at
    // all clears the column to "".
    auto blank = post({{"wc_shown", "1"}, {"wc_code_1", " "}});
    filing_groups(blank);
    EXPECT_EQ(text_at(blank.vals, "wc_classes"), "");

    auto good = post({{"wc_shown", "1"},
                      {"wc_code_1", " 8832 "},
                      {"wc_name_1", "Office   staff"},
                      {"wc_code_2", "5403"},
                      {"wc_name_2", "Carpentry"},
                      {"wc_rate_2", "$12.5"}});
    filing_groups(good);
    EXPECT_TRUE(good.errors.empty());
    // The classes are kept as one JSON text and compared letter by letter, so a change of key
    // order or spacing fails here. A missing rate becomes 0.0, and "$12.5" is read without its
    // dollar sign.
    EXPECT_EQ(text_at(good.vals, "wc_classes"),
              "[{\"code\": \"8832\", \"name\": \"Office staff\", \"rate\": 0.0}, {\"code\": "
              "\"5403\", \"name\": \"Carpentry\", \"rate\": 12.5}]");

    // Row 1 is good, row 2 has a name but no code, row 3 repeats the code of row 1, and the rate
    // in row 4 is over 100. Each error is tied to the box to correct, and the bad efw2_kind is
    // still reported after them.
    auto bad = post({{"wc_shown", "1"},
                     {"wc_code_1", "8832"},
                     {"wc_name_2", "Drivers"},
                     {"wc_code_3", "8832"},
                     {"wc_code_4", "7219"},
                     {"wc_rate_4", "101"},
                     {"efw2_kind", "X"}});
    filing_groups(bad);
    EXPECT_EQ(errors_of(bad),
              (Errors{{"wc_code_2", "Workers' comp row 2: type the class code (like 8832)."},
                      {"wc_code_3", "Workers' comp class code 8832 is typed twice."},
                      {"wc_rate_4", "Workers' comp class 7219: the rate is dollars per $100 of "
                                    "payroll, from 0 to 100 (like 0.35)."},
                      {"efw2_kind", "Choose the kind of employer for the SSA e-file."}}));
    // One bad row keeps the whole list out, the good row 1 included. Storing part of it would drop
    // the classes the user still has to correct.
    EXPECT_EQ(text_at(bad.vals, "wc_classes"), "<absent>");
}

TEST_F(Groups, PolicyYearStart) {
    // Either accepted way of writing a date is stored as YYYY-MM-DD, so "7/1/2026" becomes
    // "2026-07-01". Only spaces clears the column.
    struct Case {
        std::string typed, stored;
        bool error;
    } cases[] = {{"2026-07-01", "2026-07-01", false},
                 // read as every date box is: no week dates, no YYYYMMDD, no far years
                 {"20260701", "<absent>", true},
                 {"2026-W27-3", "<absent>", true},
                 {"2026W273", "<absent>", true},
                 {"2026-W01", "<absent>", true},
                 {"0001-01-05", "<absent>", true},
                 {"9999-01-05", "<absent>", true},
                 {"  ", "", false},
                 // as the pages show dates
                 {"07/01/2026", "2026-07-01", false},
                 {"7/1/2026", "2026-07-01", false},
                 {"13/01/2026", "<absent>", true},
                 {"2026-02-30", "<absent>", true},
                 {"2026-W54-1", "<absent>", true}};
    for (const auto& c : cases) {
        auto p = post({{"wc_shown", "1"}, {"wc_policy_start", c.typed}});
        filing_groups(p);
        EXPECT_EQ(text_at(p.vals, "wc_policy_start"), c.stored) << c.typed;
        // Two messages are possible. A date written the right way that names no real day, like
        // 2026-02-30, is told to check the month and day; a wrong form or a year outside 1900 to
        // 2100 gets the message about both.
        const Errors want =
            c.error
                ? Errors{{"wc_policy_start", c.typed == std::string("2026-02-30") ||
                                                     c.typed == std::string("13/01/2026")
                                                 ? "The policy year start is not a day on the "
                                                   "calendar; check the month and day."
                                                 : "The policy year start must be a date written "
                                                   "MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to "
                                                   "2100."}}
                : Errors{};
        EXPECT_EQ(errors_of(p), want) << c.typed;
    }
}

TEST_F(Groups, FilingChoicesKeepWhatIsNotPostedAndRefuseWhatIsNotAChoice) {
    // An empty form must change none of the filing settings and raise no error, though some of
    // these fields refuse a blank when it is posted.
    auto absent = post({});
    filing_groups(absent);
    for (const char* k : {"efw2_kind", "paid_before_app", "filing_reminders", "depositor_schedule",
                          "mi_filing_frequency", "wc_classes"})
        EXPECT_EQ(text_at(absent.vals, k), "<absent>") << k;
    EXPECT_TRUE(absent.errors.empty());

    // The kind of employer is trimmed and put in capitals, so " t " is stored as "T". The
    // reminders marker comes without its tick, which reads as switched off and is stored as "0".
    auto good = post({{"efw2_kind", " t "},
                      {"paid_before_app", ""},
                      {"filing_reminders_shown", "1"},
                      {"depositor_schedule", "semiweekly"},
                      {"mi_filing_frequency", "quarterly"}});
    filing_groups(good);
    EXPECT_TRUE(good.errors.empty());
    EXPECT_EQ(text_at(good.vals, "efw2_kind"), "T");
    EXPECT_EQ(text_at(good.vals, "paid_before_app"), "");
    EXPECT_EQ(text_at(good.vals, "filing_reminders"), "0");
    EXPECT_EQ(text_at(good.vals, "depositor_schedule"), "semiweekly");
    EXPECT_EQ(text_at(good.vals, "mi_filing_frequency"), "quarterly");

    // A blank is judged field by field: the deposit schedule refuses it, while paid_before_app
    // took one above. "Yes" is refused here because the posted value isn't one of the choices as
    // the form sends them.
    auto bad = post({{"paid_before_app", "Yes"},
                     {"depositor_schedule", ""},
                     {"mi_filing_frequency", "weekly"}});
    filing_groups(bad);
    EXPECT_EQ(errors_of(bad),
              (Errors{{"paid_before_app",
                       "Answer whether you paid employees this year before Tallyworth with Yes or "
                       "No."},
                      {"depositor_schedule",
                       "Choose your federal deposit schedule: monthly or semiweekly."},
                      {"mi_filing_frequency",
                       "Choose how often Michigan has you file withholding returns: monthly, "
                       "quarterly or annual."}}));
    for (const char* k : {"paid_before_app", "depositor_schedule", "mi_filing_frequency"})
        EXPECT_EQ(text_at(bad.vals, k), "<absent>") << k;

    auto ticked = post({{"filing_reminders_shown", "1"}, {"filing_reminders", "on"}});
    filing_groups(ticked);
    EXPECT_EQ(text_at(ticked.vals, "filing_reminders"), "1");
}

TEST_F(Groups, NoTaxTableMeansTheBuiltInUiaMaximumAndNoSickSize) {
    // With no table for the day, the limit falls back to the built-in UIA_MAX_RATE. The 10.3%
    // limit in RateReadingAndRange rests on this, since that test installs no table either.
    EXPECT_EQ(max_uia_rate(conn_, dates::parse_date("2026-10-22")), UIA_MAX_RATE);
    // esta gives an empty result here instead of assuming a size, so a caller has to test it
    // before use.
    EXPECT_FALSE(esta(conn_, company, dates::parse_date("2026-10-22")));
}

} // namespace

// Contractors and their payments: every check of the two forms answered at once and in order,
// typed values normalised and stored as the forms mean them, the TIN sealed at rest (and never
// stored in the clear while locked), pages given only the masked TIN, and a year's payments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/contractors/contractors.hpp"
#include "store/fieldcrypt.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"

namespace tw::contractors {
namespace {

using Errors = std::vector<std::string>;

// Gives each test two companies, so that what belongs to one can be looked for through the other.
// The connection and the database path come from the base class.
class Contractors : public testing::EncryptedDb {
protected:
    void SetUp() override {
        // The base set-up goes first, since the lines below already use its connection and path.
        EncryptedDb::SetUp();
        vault::set_key(db_path_, testing::TEST_DB_KEY); // the program's key, which seals
        conn_.execute("INSERT INTO companies (name) VALUES ('Maple Ridge Bakery LLC')");
        // The row id has to be read before the next insert, which would replace it.
        maple_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO companies (name) VALUES ('Cedar Cafe')");
        cedar_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Builds a form that passes every check, with the given fields laid over it, so that a refusal
    // can come only from what the case changed. A field can be blanked this way but not left out:
    // good({{"tin", ""}}) still sends a "tin".
    static Form good(const Form& changed = {}) {
        Form f = {{"name", "Dana Whitfield"}, {"business_name", "Whitfield Cleaning"},
                  {"kind", "individual"},     {"tin_type", "SSN"},
                  {"tin", "123-45-6789"},     {"address", "412 Elm St"},
                  {"city", "Lansing"},        {"state", "MI"},
                  {"zip", "48933"},           {"email", "dana@example.com"},
                  {"w9_date", "2026-01-15"},  {"note", "Cleans on Fridays"}};
        for (const auto& [k, v] : changed)
            f[k] = v;
        return f;
    }
    // A company of 0 stands for maple_, because a default argument cannot name a non-static
    // member. A failed save is reported with EXPECT and gives 0: ASSERT returns without a value
    // and so cannot be used in a function that returns one.
    std::int64_t add(const Form& f, std::int64_t company = 0) {
        const Saved s = save(conn_, company ? company : maple_, f);
        EXPECT_TRUE(s.errors.empty()) << (s.errors.empty() ? "" : s.errors.front());
        return s.id.value_or(0);
    }
    // Counts the rows of all companies together. The table name is joined into the text because
    // SQL takes bound parameters for values, not for names.
    std::int64_t count(const char* table) {
        return conn_.query_one(std::string("SELECT COUNT(*) AS n FROM ") + table)->integer("n");
    }
    // Reads the row as it lies in the database, with the TIN still sealed. query_one, used
    // elsewhere in these tests, gives the TIN opened, so it could not show whether sealing took
    // place.
    db::Row stored(std::int64_t id) {
        return conn_.query_stored("SELECT * FROM contractors WHERE id=?", {id}).at(0);
    }
    std::int64_t maple_ = 0, cedar_ = 0;
};

TEST_F(Contractors, EveryFailedCheckIsAnsweredInOrderAndNothingIsWritten) {
    struct Case {
        const char* what;
        Form changed;
        Errors errors;
    };
    const std::string name(NEED_NAME), tin(BAD_TIN), zip(BAD_ZIP);
    // The W-9 date has two refusals. This one is for a wrong form or a year out of range, the next
    // for a date of the right form that does not exist: "2025-02-30" gets the second, "0001-01-05"
    // the first.
    const std::string w9 = "The W-9 date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the "
                           "years 1900 to 2100.";
    const std::string w9_day =
        "The W-9 date is not a day on the calendar; check the month and day.";
    // Each list is compared whole, so the order name, TIN, ZIP, W-9 date is part of what is
    // tested. A no-break space counts as blank, and full-width digits do not count as digits of a
    // TIN.
    const std::vector<Case> cases = {
        {"no name", {{"name", ""}}, {name}},
        {"a name of only blanks", {{"name", " \t\u00a0 "}}, {name}},
        {"a TIN of 8 digits", {{"tin", "123-45-678"}}, {tin}},
        {"a TIN of 10 digits", {{"tin", "1234567890"}}, {tin}},
        {"a TIN in full-width digits",
         {{"tin", "\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18\uff19"}},
         {tin}},
        {"a ZIP of 4 digits", {{"zip", "4893"}}, {zip}},
        {"a ZIP of 7 digits", {{"zip", "48933-12"}}, {zip}},
        {"a one-digit month", {{"w9_date", "2025-1-15"}}, {w9}},
        {"a date without dashes", {{"w9_date", "20250105"}}, {w9}},
        {"a week date", {{"w9_date", "2025-W02-1"}}, {w9}},
        {"a year no date of the program has", {{"w9_date", "0001-01-05"}}, {w9}},
        {"a day February lacks", {{"w9_date", "2025-02-30"}}, {w9_day}},
        {"an ordinal date", {{"w9_date", "2025-046"}}, {w9}},
        {"a week 2025 lacks", {{"w9_date", "2025-W53-1"}}, {w9}},
        {"all four at once",
         {{"name", ""}, {"tin", "1234567"}, {"zip", "4893"}, {"w9_date", "soon"}},
         {name, tin, zip, w9}},
    };
    for (const auto& c : cases) {
        const Saved s = save(conn_, maple_, good(c.changed));
        EXPECT_EQ(s.errors, c.errors) << c.what;
        // A refused new contractor has no id, while a refused edit below gives back the id it was
        // called with.
        EXPECT_FALSE(s.id.has_value()) << c.what;
    }
    // Refused on an edit: the id passed comes back, and the stored contractor is unchanged.
    const std::int64_t id = add(good());
    const Saved s = save(conn_, maple_, good({{"name", ""}, {"city", "Detroit"}}), id);
    EXPECT_EQ(s.errors, Errors{name});
    EXPECT_EQ(s.id, id);
    // "Detroit" was valid, yet it was not written: one failed field holds back the whole form.
    EXPECT_EQ(get(conn_, maple_, id)->city, "Lansing");
    // The one row is the contractor added just above, which also shows that none of the refused
    // cases left a row behind.
    EXPECT_EQ(count("contractors"), 1);
}

TEST_F(Contractors, TypedValuesAreStoredAsTheFormMeansThem) {
    struct Case {
        const char* what;
        Form changed;
        const char* column;
        std::string stored;
    };
    // A kind or TIN type outside the list is replaced by the default without an error, unlike a
    // bad ZIP or date, which is refused. Nine-digit ZIPs keep the form they were typed in, with or
    // without the dash, while dates are turned into YYYY-MM-DD.
    const std::vector<Case> cases = {
        {"an empty state", {{"state", ""}}, "state", "MI"},
        {"a state in lower case", {{"state", "oh"}}, "state", "OH"},
        {"a state written out", {{"state", "Mich."}}, "state", "MI"},
        {"a kind not in the list", {{"kind", "llc"}}, "kind", "individual"},
        {"an attorney", {{"kind", "attorney"}}, "kind", "attorney"},
        {"a TIN type not in the list", {{"tin_type", "ITIN"}}, "tin_type", "SSN"},
        {"a ZIP of 9 digits with the dash", {{"zip", "48933-1234"}}, "zip", "48933-1234"},
        {"a ZIP of 9 digits without it", {{"zip", "489331234"}}, "zip", "489331234"},
        {"a W-9 date as a person types it", {{"w9_date", "01/15/2025"}}, "w9_date", "2025-01-15"},
        {"a W-9 date of one-digit parts", {{"w9_date", " 1/5/2026 "}}, "w9_date", "2026-01-05"},
        {"a note on two lines",
         {{"note", " Fridays\r\n  and  Mondays "}},
         "note",
         "Fridays and Mondays"},
        {"a name with a no-break space",
         {{"name", "Dana\u00a0 Whitfield "}},
         "name",
         "Dana Whitfield"},
        {"a name of 100 characters",
         {{"name", std::string(100, 'a')}},
         "name",
         std::string(80, 'a')},
        {"a name of 100 accented letters",
         {{"name",
           [] {
               // The string constructor can repeat only a single char, and this letter takes two
               // bytes in UTF-8, so a loop builds the name.
               std::string s;
               for (int i = 0; i < 100; ++i)
                   s += "\u00e9";
               return s;
           }()}},
         "name",
         [] {
             // The limit of 80 counts characters, not bytes: these 80 letters take 160 bytes. A
             // cut at 80 bytes would leave 40 letters, and at an odd limit it would split one in
             // half.
             std::string s;
             for (int i = 0; i < 80; ++i)
                 s += "\u00e9";
             return s;
         }()},
        {"a TIN with dashes", {{"tin", "12-3456789"}}, "tin", "123456789"},
        {"a TIN with blanks", {{"tin", "123 45 6789"}}, "tin", "123456789"},
        {"no TIN", {{"tin", ""}}, "tin", ""},
        {"no TIN, no last four", {{"tin", ""}}, "tin_last4", ""},
        {"the last four of a TIN", {{"tin", "123-45-6789"}}, "tin_last4", "6789"},
    };
    for (const auto& c : cases) {
        // The rows pile up from case to case, most with the same name and TIN in one company, and
        // each save still succeeds: a repeat is not refused as a duplicate. That is why each row
        // is read back by its id.
        const std::int64_t id = add(good(c.changed));
        const auto row = conn_.query_one("SELECT * FROM contractors WHERE id=?", {id});
        ASSERT_TRUE(row) << c.what;
        EXPECT_EQ(row->text(c.column), c.stored) << c.what;
        // Neither value is in the form: a new contractor starts active, and the company comes from
        // the argument to save.
        EXPECT_EQ(row->integer("active"), 1) << c.what;
        EXPECT_EQ(row->integer("company_id"), maple_) << c.what;
    }
}

TEST_F(Contractors, TheTinIsSealedAtRestAndOpenedWhenRead) {
    const std::int64_t id = add(good({{"tin_type", "EIN"}, {"tin", "12-3456789"}}));
    const db::Row raw = stored(id);
    EXPECT_TRUE(fieldcrypt::is_sealed(raw["tin"]));
    EXPECT_EQ(raw.text("tin").find("123456789"), std::string::npos);
    // The last four digits are kept apart in the clear, so the masked form can be built from them
    // without the whole TIN.
    EXPECT_EQ(raw.text("tin_last4"), "6789");
    const auto c = get(conn_, maple_, id);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->tin, "123456789");
    // The TIN is stored as bare digits; the dashes are put in from the type when it is written
    // out.
    EXPECT_EQ(fmt_tin(c->tin_type, c->tin), "12-3456789");
    // A page gets the masked TIN only.
    const ContractorView v = view(*c);
    EXPECT_EQ(v.masked_tin, "**-***6789");
    EXPECT_TRUE(v.has_tin);
}

TEST_F(Contractors, WhileLockedATinIsRefusedRatherThanStoredInTheClear) {
    // Forgetting the key locks the sealing but leaves the open connection usable, so the row count
    // below still works.
    vault::forget(db_path_);
    const Saved s = save(conn_, maple_, good());
    EXPECT_EQ(s.errors, Errors{vault::LOCKED_MESSAGE});
    EXPECT_FALSE(s.id.has_value());
    EXPECT_EQ(count("contractors"), 0);
    // Nothing needs sealing without a TIN, so that saves.
    const Saved plain = save(conn_, maple_, good({{"tin", ""}}));
    EXPECT_TRUE(plain.errors.empty());
    // Nor does an edit that keeps the stored TIN.
    vault::set_key(db_path_, testing::TEST_DB_KEY);
    // This contractor has a TIN to seal, so the key has to be back before the add and is taken
    // away again after it.
    const std::int64_t id = add(good());
    vault::forget(db_path_);
    // The blank TIN leaves the sealed value as it is, without opening or sealing it again, so no
    // key is needed.
    EXPECT_TRUE(save(conn_, maple_, good({{"tin", ""}, {"city", "Okemos"}}), id).errors.empty());
    EXPECT_EQ(save(conn_, maple_, good({{"tin", "987-65-4321"}}), id).errors,
              Errors{vault::LOCKED_MESSAGE});
    // After the refused edit both parts still belong to the old TIN. Had the last four been
    // written alone, they would read 4321 beside a sealed TIN ending in 6789.
    EXPECT_TRUE(fieldcrypt::is_sealed(stored(id)["tin"]));
    EXPECT_EQ(stored(id).text("tin_last4"), "6789");
}

TEST_F(Contractors, AnEditKeepsABlankTinAndReplacesATypedOne) {
    const std::int64_t id = add(good());
    // A blank TIN keeps the digits; changing the type only changes how they are written.
    Saved s = save(conn_, maple_, good({{"tin", ""}, {"tin_type", "EIN"}, {"city", "Okemos"}}), id);
    ASSERT_TRUE(s.errors.empty());
    EXPECT_EQ(s.id, id);
    auto c = get(conn_, maple_, id);
    EXPECT_EQ(c->tin, "123456789");
    EXPECT_EQ(c->tin_last4, "6789");
    EXPECT_EQ(c->city, "Okemos");
    EXPECT_EQ(fmt_tin(c->tin_type, c->tin), "12-3456789");
    // A typed TIN replaces both.
    s = save(conn_, maple_, good({{"tin", "987654321"}}), id);
    // The digits and the last four are separate columns, so both are checked: updating one without
    // the other would show a mask that does not fit the TIN.
    ASSERT_TRUE(s.errors.empty());
    c = get(conn_, maple_, id);
    EXPECT_EQ(c->tin, "987654321");
    EXPECT_EQ(c->tin_last4, "4321");
    EXPECT_EQ(count("contractors"), 1);
    // Saving never changes whether a contractor is active.
    conn_.execute("UPDATE contractors SET active=0 WHERE id=?", {id});
    conn_.commit();
    ASSERT_TRUE(save(conn_, maple_, good(), id).errors.empty());
    EXPECT_FALSE(get(conn_, maple_, id)->active);
}

TEST_F(Contractors, OneCompanysContractorIsNoneOfAnothers) {
    const std::int64_t theirs = add(good(), cedar_);
    // Looking up another company's contractor gives an empty result, the same as for an id that
    // does not exist.
    EXPECT_FALSE(get(conn_, maple_, theirs));
    // Editing another company's contractor adds one of this company's and leaves theirs.
    const Saved s = save(conn_, maple_, good({{"name", "Pat Lee"}}), theirs);
    ASSERT_TRUE(s.errors.empty());
    ASSERT_TRUE(s.id);
    EXPECT_NE(*s.id, theirs);
    EXPECT_EQ(get(conn_, maple_, *s.id)->name, "Pat Lee");
    EXPECT_EQ(get(conn_, cedar_, theirs)->name, "Dana Whitfield");
    // An id naming nobody adds one too.
    const Saved nobody = save(conn_, maple_, good(), 9999);
    ASSERT_TRUE(nobody.id);
    // The new row gets an id of its own; the unknown one passed in is not taken over.
    EXPECT_NE(*nobody.id, 9999);
    // Deleting a company deletes its contractors and their payments.
    ASSERT_TRUE(add_payment(conn_, cedar_,
                            {{"contractor_id", std::to_string(theirs)},
                             {"pay_date", "2026-03-02"},
                             {"amount", "100"}})
                    .empty());
    // One DELETE on the company is enough: the database itself removes the contractors and,
    // through them, the payments, without a call to this module.
    conn_.execute("DELETE FROM companies WHERE id=?", {cedar_});
    conn_.commit();
    EXPECT_FALSE(get(conn_, cedar_, theirs));
    EXPECT_EQ(count("contractor_payments"), 0);
}

TEST(ContractorTins, WrittenWithDashesOrMasked) {
    struct Case {
        std::string_view type, tin, dashed;
    };
    // The dashes typed are dropped before new ones are placed, so "12-3456789" as an SSN becomes
    // "123-45-6789". Without nine digits the text comes back as it was, its own dashes included:
    // "12-34" stays "12-34".
    for (const Case& c : std::vector<Case>{{"SSN", "123456789", "123-45-6789"},
                                           {"EIN", "123456789", "12-3456789"},
                                           {"SSN", "12-3456789", "123-45-6789"},
                                           {"EIN", "12345678", "12345678"},
                                           {"SSN", "12-34", "12-34"},
                                           {"EIN", "", ""}})
        EXPECT_EQ(fmt_tin(c.type, c.tin), c.dashed) << c.type << " " << c.tin;
    // The mask is made from the type and the last four digits alone. With no digits known,
    // question marks keep the shape of the type.
    EXPECT_EQ(masked_tin("EIN", "6789"), "**-***6789");
    EXPECT_EQ(masked_tin("SSN", "6789"), "***-**-6789");
    EXPECT_EQ(masked_tin("SSN", ""), "***-**-????");
    EXPECT_EQ(masked_tin("EIN", ""), "**-***????");
}

TEST_F(Contractors, ThePaymentAmountIsReadStrictlyInDollarsAndCents) {
    const std::int64_t id = add(good());
    // The default refusal serves the empty amount, which names no message of its own; rows with a
    // stored value never look at it. The other messages are views of the strings below, which
    // outlive the table.
    struct Case {
        std::string typed;
        std::optional<double> stored; // none: refused
        std::string_view refusal = NEED_AMOUNT;
    };
    const std::string not_amount =
        "The amount paid must be an amount in dollars and cents, like 1,234.50.";
    const std::string comma = "The amount paid must be an amount in dollars and cents. A comma "
                              "may only separate thousands: type a decimal point, like 1,234.50.";
    const std::string digits = "The amount paid must be typed with the digits 0 to 9, like "
                               "1,234.50.";
    // Zeros beyond the cents are harmless, so "2.680" is 2.68, while "2.675" is refused. The
    // places are checked before the size: "99,999,999.995" is told about cents, not about the
    // limit, and "0.004" is not reported as zero. Among these cases one misplaced comma, as in
    // "12,5", gets the message about commas, and two, as in "1,2,3", get the general one.
    const std::vector<Case> cases = {
        {"$1,234.50", 1234.5},
        {"1,000", 1000.0},
        {" 250.00 ", 250.0},
        // read as every box of dollars reads: an exponent is written out
        {"1e3", std::nullopt,
         "The amount paid must be written out in digits, like 1500.00, without an exponent."},
        // More than two places after the point is refused, never rounded (1099-NEC box 1 is
        // what was typed).
        {"2.675", std::nullopt, AMOUNT_CENTS()},
        {"0.125", std::nullopt, AMOUNT_CENTS()},
        {"0.005", std::nullopt, AMOUNT_CENTS()},
        {"99,999,999.995", std::nullopt, AMOUNT_CENTS()},
        {"0.004", std::nullopt, AMOUNT_CENTS()},
        {"2.680", 2.68},
        {"$2.60", 2.6},
        {"99,999,999.99", 99999999.99},
        {"0.01", 0.01},
        {"100,000,000", std::nullopt, "The amount paid must be at most $99,999,999.99."},
        {"0", std::nullopt, "The amount paid must be more than $0.00."},
        {"-5", std::nullopt, "The amount paid must be 0 or more, without a minus sign."},
        {"", std::nullopt},
        {"abc", std::nullopt, not_amount},
        {"nan", std::nullopt, not_amount},
        {"inf", std::nullopt, not_amount},
        {"1e400", std::nullopt, not_amount},
        {"1_000", std::nullopt, not_amount},
        {"\uff11\uff12", std::nullopt, digits},
        {"\u0661\u0662", std::nullopt, digits},
        {std::string(400, '9'), std::nullopt, "The amount paid has more digits than any amount."},
        {"12..5", std::nullopt, not_amount},
        // A comma stands only between thousands: no amount is read as another.
        {"12,5", std::nullopt, comma},
        {"100,00", std::nullopt, comma},
        {"1.234,56", std::nullopt, comma},
        {"1,23,456", std::nullopt, not_amount},
        {"1,0000", std::nullopt, comma},
        {"1,2,3", std::nullopt, not_amount},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that one row means this amount was stored and no rows means it
        // was refused.
        conn_.execute("DELETE FROM contractor_payments");
        conn_.commit();
        const Errors errors = add_payment(conn_, maple_,
                                          {{"contractor_id", std::to_string(id)},
                                           {"pay_date", "2026-03-02"},
                                           {"amount", c.typed}});
        // The year must be that of the pay date above, or a stored payment would not be listed.
        const auto rows = payments(conn_, maple_, 2026);
        if (c.stored) {
            EXPECT_TRUE(errors.empty()) << c.typed;
            ASSERT_EQ(rows.size(), 1u) << c.typed;
            // The comparison of doubles is exact, so an amount even one bit away from the literal
            // fails.
            EXPECT_EQ(rows[0].amount, *c.stored) << c.typed;
        } else {
            EXPECT_EQ(errors, Errors{std::string(c.refusal)}) << c.typed;
            EXPECT_TRUE(rows.empty()) << c.typed;
        }
    }
}

TEST_F(Contractors, EveryFailedPaymentCheckIsAnsweredInOrder) {
    const std::int64_t ours = add(good());
    const std::int64_t theirs = add(good(), cedar_);
    // An empty field and a badly typed one get different messages: a missing date is answered with
    // NEED_PAY_DATE, a date in a wrong form with the text below.
    const std::string who(NEED_CONTRACTOR), when(NEED_PAY_DATE), much(NEED_AMOUNT);
    // The range starts at 2000, later than the 1900 of the W-9 date, so "12/31/1999" is refused
    // here although its form is right.
    const std::string listed = "The date paid must be a date written MM/DD/YYYY or YYYY-MM-DD, in "
                               "the years 2000 to 2100.";
    struct Case {
        const char* what;
        Form form;
        Errors errors;
    };
    const std::string mine = std::to_string(ours);
    // Another company's contractor, a missing id and an id of letters share one message, so the
    // answer does not tell that the id exists elsewhere. One-digit parts are refused with dashes,
    // as in "2025-1-5", but accepted with slashes, as in "1/6/2025" in the next test.
    const std::vector<Case> cases = {
        {"another company's contractor",
         {{"contractor_id", std::to_string(theirs)}, {"pay_date", "2026-03-02"}, {"amount", "5"}},
         {who}},
        {"no contractor", {{"pay_date", "2026-03-02"}, {"amount", "5"}}, {who}},
        {"a contractor id of letters",
         {{"contractor_id", "abc"}, {"pay_date", "2026-03-02"}, {"amount", "5"}},
         {who}},
        {"a one-digit month and day",
         {{"contractor_id", mine}, {"pay_date", "2025-1-5"}, {"amount", "5"}},
         {listed}},
        // No year page lists a payment of these years; the other readers' forms are refused.
        {"the year 1",
         {{"contractor_id", mine}, {"pay_date", "0001-01-05"}, {"amount", "5"}},
         {listed}},
        {"the year 9999",
         {{"contractor_id", mine}, {"pay_date", "9999-01-05"}, {"amount", "5"}},
         {listed}},
        {"a year before the pages'",
         {{"contractor_id", mine}, {"pay_date", "12/31/1999"}, {"amount", "5"}},
         {listed}},
        {"a week date",
         {{"contractor_id", mine}, {"pay_date", "2025-W02-1"}, {"amount", "5"}},
         {listed}},
        {"a date without dashes",
         {{"contractor_id", mine}, {"pay_date", "20250105"}, {"amount", "5"}},
         {listed}},
        {"nothing at all", {}, {who, when, much}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(add_payment(conn_, maple_, c.form), c.errors) << c.what;
    // Counted once after the loop, which covers every case, as nothing is deleted between them.
    EXPECT_EQ(count("contractor_payments"), 0);
}

TEST_F(Contractors, APaymentIsStoredAsTheFormMeansIt) {
    const std::int64_t id = add(good());
    conn_.execute("UPDATE contractors SET active=0 WHERE id=?", {id}); // still payable
    conn_.commit();
    // Each field here needs tidying: blanks around the id and date are dropped, the unlisted
    // method "venmo" becomes "check", the check number is cut from 25 to 20 characters, and the
    // line break in the memo becomes a space.
    ASSERT_TRUE(add_payment(conn_, maple_,
                            {{"contractor_id", " " + std::to_string(id) + " "},
                             {"pay_date", " 01/05/2025 "},
                             {"amount", "80"},
                             {"method", "venmo"},
                             {"check_number", std::string(25, '7')},
                             {"memo", "January\ncleaning"}})
                    .empty());
    ASSERT_TRUE(add_payment(conn_, maple_,
                            {{"contractor_id", std::to_string(id)},
                             {"pay_date", "1/6/2025"},
                             {"amount", "90"},
                             {"method", "card"}})
                    .empty());
    // No method is sent at all here, and the result is "check", the same as for an unlisted one.
    ASSERT_TRUE(
        add_payment(
            conn_, maple_,
            {{"contractor_id", std::to_string(id)}, {"pay_date", "2025-02-01"}, {"amount", "70"}})
            .empty());
    // The newest payment comes first, so the untidy one of January 5 is at index 2 although it was
    // recorded first.
    const auto rows = payments(conn_, maple_, 2025);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].pay_date, "2025-01-05");
    EXPECT_EQ(rows[2].method, "check");
    EXPECT_EQ(rows[2].check_number, std::string(20, '7'));
    EXPECT_EQ(rows[2].memo, "January cleaning");
    // The form sent no withholding, and the payment reads back as 0.
    EXPECT_EQ(rows[2].fed_withheld, 0.0);
    // The names are not part of the payment form; the listing takes them from the contractor.
    EXPECT_EQ(rows[2].name, "Dana Whitfield");
    EXPECT_EQ(rows[2].business_name, "Whitfield Cleaning");
    EXPECT_EQ(rows[1].pay_date, "2025-01-06");
    EXPECT_EQ(rows[1].method, "card");
    EXPECT_EQ(rows[0].pay_date, "2025-02-01");
    EXPECT_EQ(rows[0].method, "check");
}

TEST_F(Contractors, AYearsPaymentsComeNewestFirstWithinTheYear) {
    const std::int64_t dana = add(good());
    const std::int64_t pat = add(good({{"name", "Pat Lee"}, {"tin", ""}}));
    const std::int64_t other = add(good(), cedar_);
    // The assertion inside this lambda ends the lambda, not the test, so a failed payment is
    // reported and the later ones are still tried.
    auto pay = [&](std::int64_t company, std::int64_t cid, const char* date, const char* amount) {
        ASSERT_TRUE(
            add_payment(
                conn_, company,
                {{"contractor_id", std::to_string(cid)}, {"pay_date", date}, {"amount", amount}})
                .empty());
    };
    // The amounts serve as labels for the rows. The dates lie on both sides of each end of 2026: 1
    // and 6 are one day outside, 2 and 5 are the first and last day within.
    pay(maple_, dana, "2025-12-31", "1");
    pay(maple_, dana, "2026-01-01", "2");
    pay(maple_, pat, "2026-06-30", "3");
    // On the same day as payment 3 but recorded after it, so it has to come first: within one day
    // the later entry leads.
    pay(maple_, dana, "2026-06-30", "4");
    pay(maple_, pat, "2026-12-31", "5");
    pay(maple_, dana, "2027-01-01", "6");
    pay(cedar_, other, "2026-05-05", "7");
    auto amounts = [](const std::vector<Payment>& rows) {
        std::vector<double> out;
        for (const auto& p : rows)
            out.push_back(p.amount);
        return out;
    };
    EXPECT_EQ(amounts(payments(conn_, maple_, 2026)), (std::vector<double>{5, 4, 3, 2}));
    EXPECT_EQ(amounts(payments(conn_, maple_, 2026, dana)), (std::vector<double>{4, 2}));
    // A contractor id of 0 means no filter, the same as leaving it out.
    EXPECT_EQ(amounts(payments(conn_, maple_, 2026, 0)), (std::vector<double>{5, 4, 3, 2}));
    // The filter works within the company, so Cedar's contractor gives an empty list under Maple,
    // although it has a payment in 2026.
    EXPECT_EQ(amounts(payments(conn_, maple_, 2026, other)), std::vector<double>{});
    EXPECT_EQ(amounts(payments(conn_, maple_, 2025)), std::vector<double>{1});
    EXPECT_EQ(amounts(payments(conn_, cedar_, 2026)), std::vector<double>{7});
}

} // namespace
} // namespace tw::contractors

namespace tw::contractors {
namespace {

// Sends the same form twice, as a double click or a reloaded page would. The second call is not an
// error: it reports the repeat through `again` and writes no row, so a caller must look at `again`
// as well as at the errors to know whether a payment was recorded.
TEST_F(Contractors, OneFormTokenRecordsOnePayment) {
    const std::int64_t cid = add(good());
    const Form form = {{"contractor_id", std::to_string(cid)},
                       {"pay_date", "2026-03-02"},
                       {"amount", "600"},
                       {"form_token", "0123456789abcdef0123456789abcdef"}};
    const PaymentAdded first = record_payment(conn_, maple_, form);
    EXPECT_TRUE(first.errors.empty());
    EXPECT_FALSE(first.again);
    const PaymentAdded second = record_payment(conn_, maple_, form);
    EXPECT_TRUE(second.errors.empty());
    EXPECT_TRUE(second.again);
    EXPECT_EQ(count("contractor_payments"), 1);
    // A post without a token of that shape (a hand-made one) is not guarded.
    Form hand = form;
    // Everything but the token stays the same, and both calls below add a row, taking the count
    // from 1 to 3. The repeat is therefore known by the token, not by equal contents: two equal
    // payments on one day are allowed.
    hand["form_token"] = "";
    EXPECT_FALSE(record_payment(conn_, maple_, hand).again);
    EXPECT_FALSE(record_payment(conn_, maple_, hand).again);
    EXPECT_EQ(count("contractor_payments"), 3);
}

} // namespace
} // namespace tw::contractors

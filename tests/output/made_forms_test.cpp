// Which forms made or marked filed an action changes: the period a day or a payment falls in, the
// payments a 1099-NEC leaves out, and the question's words with one form and with several.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/made_forms.hpp"
#include "support/test_db.hpp"

namespace tw::madeforms {
namespace {

class MadeFormsModel : public testing::EncryptedDb {
public:
    std::int64_t company_ = 0, ann_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                      "'Ann', 'Able')",
                      {company_});
        ann_ = conn_.last_insert_rowid();
        for (const auto& [form, key] : {std::pair{"941", "2026-Q2"},
                                        {"940", "2026"},
                                        {"mi5080", "2026-05"},
                                        {"1099", "2026"}})
            conn_.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                          "(?, ?, ?, '2026-07-31')",
                          {company_, form, key});
        conn_.commit();
    }
    std::vector<std::string> whats(const Changes& changes) {
        std::vector<std::string> out;
        for (const auto& c : changes)
            out.push_back(c.what);
        return out;
    }
};

TEST_F(MadeFormsModel, PayOfADayChangesTheReturnsFiledWhosePeriodHoldsIt) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"2026-05-08",
         {"the 2026 Form 940", "the Form 941 of Q2 2026", "the Michigan Form 5080 of May 2026"}},
        {"2026-06-30", {"the 2026 Form 940", "the Form 941 of Q2 2026"}},
        {"2026-04-01", {"the 2026 Form 940", "the Form 941 of Q2 2026"}},
        {"2026-03-31", {"the 2026 Form 940"}},
        {"2026-07-01", {"the 2026 Form 940"}},
        {"2025-05-08", {}},
    };
    for (const auto& [day, want] : cases)
        EXPECT_EQ(whats(of_pay(conn_, company_, {{ann_, "Ann Able"}}, day)), want) << day;
}

TEST_F(MadeFormsModel, ADepositChangesTheLinesOfItsQuarterOrYearFiled) {
    const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
        {{"941", "2026-Q2"}, "lines 13 and 14 (deposits, balance due) of the Form 941 of Q2 2026"},
        {{"941", "2026-05"}, "lines 13 and 14 (deposits, balance due) of the Form 941 of Q2 2026"},
        {{"941", "2026-06-nd"},
         "lines 13 and 14 (deposits, balance due) of the Form 941 of Q2 2026"},
        {{"941", "2026-04-10"},
         "lines 13 and 14 (deposits, balance due) of the Form 941 of Q2 2026"},
        {{"941", "2026-07"}, ""},
        {{"940", "2026-Q3"}, "line 13 (FUTA deposited) of the 2026 Form 940"},
        // A Michigan payment of May is on May's Form 5080; June's and the quarter's aren't
        // filed.
        {{"mi_wh", "2026-05"},
         "line 10 (payments) and the balance of the Michigan Form 5080 of May 2026"},
        {{"mi_wh", "2026-06"}, ""},
        {{"mi_wh", "2026-Q2"}, ""},
        {{"uia", "2026-Q2"}, ""},
        {{"city", "2026-05-Detroit"}, ""},
    };
    for (const auto& [deposit, want] : cases) {
        const auto got = whats(of_deposit(conn_, company_, deposit.first, deposit.second));
        EXPECT_EQ(got, want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want})
            << deposit.first << " " << deposit.second;
    }
}

TEST_F(MadeFormsModel, ACardPaymentOrACorporationsLeavesTheFiled1099AsItWas) {
    conn_.execute("INSERT INTO contractors (company_id, name, kind) VALUES (?, 'Pat', "
                  "'individual')",
                  {company_});
    const auto pat = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO contractors (company_id, name, kind) VALUES (?, 'Big Co', "
                  "'corporation')",
                  {company_});
    const auto big = conn_.last_insert_rowid();
    EXPECT_EQ(of_contractor_payment(conn_, company_, pat, "2026-12-15", "check").size(), 1u);
    EXPECT_TRUE(of_contractor_payment(conn_, company_, pat, "2026-12-15", "card").empty());
    EXPECT_TRUE(of_contractor_payment(conn_, company_, big, "2026-12-15", "check").empty());
    EXPECT_TRUE(of_contractor_payment(conn_, company_, pat, "2025-12-15", "check").empty());
    EXPECT_TRUE(of_contractor_payment(conn_, company_ + 1, pat, "2026-12-15", "check").empty());
}

TEST_F(MadeFormsModel, TheQuestionNamesEachFormAndTheRefusalItsTick) {
    const Action act{"doing this", "Not done", "do it", "Do", "Do anyway"};
    EXPECT_FALSE(question(act, {}));
    EXPECT_EQ(refusal(act, {}, false), "");
    const Changes one = of_deposit(conn_, company_, "940", "2026-Q1");
    EXPECT_EQ(refusal(act, one, true), "");
    EXPECT_EQ(refusal(act, one, false),
              "Not done: the 2026 Form 940 was marked filed on 07/31/2026, and doing this changes "
              "line 13 (FUTA deposited) of the 2026 Form 940: it no longer matches the return "
              "filed, which needs an amended Form 940. To do it all the same, tick \"Do anyway: "
              "I'll file an amended 2026 Form 940\" beside the Do button.");
    EXPECT_THROW(ask(act, one, false), UserError);
    EXPECT_NO_THROW(ask(act, one, true));
    const Changes two = of_pay(conn_, company_, {{ann_, "Ann Able"}}, "2026-06-30");
    EXPECT_EQ(question(act, two)->said,
              "the 2026 Form 940 was marked filed on 07/31/2026; the Form 941 of Q2 2026 was "
              "marked filed on 07/31/2026, and doing this changes the 2026 Form 940 and the Form "
              "941 of Q2 2026: the 2026 Form 940 needs an amended Form 940; the Form 941 of Q2 "
              "2026 needs a Form 941-X.");
    EXPECT_EQ(done_note(two), "This changed the 2026 Form 940 and the Form 941 of Q2 2026, already "
                              "made or filed: the 2026 Form 940 needs an amended Form 940; the "
                              "Form 941 of Q2 2026 needs a Form 941-X.");
}

} // namespace
} // namespace tw::madeforms

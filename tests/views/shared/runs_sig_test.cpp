// The fingerprint of a draft payroll's figures: what changes it and what leaves it alone.
#include "support/test_db.hpp"

#include "engine/base/run_lifecycle.hpp"
#include "store/fieldcrypt.hpp"
#include "store/schema.hpp"
#include "store/vault.hpp"
#include "views/shared/runs_sig.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace tw;

namespace {

// Fixture with one small draft payroll: a company, two employees with a row of boxes each, and a
// single pay line, Ann's. Tests either put a statement through changes(), which undoes it, or
// write and commit for themselves and then compare sig() before and after. Both ways rest on SetUp
// having committed its rows.
class PreviewSig : public tw::testing::EncryptedDb {
protected:
    // The base SetUp has to run first, since the inserts here go through conn_. Each new id is
    // read straight after its own insert, because last_insert_rowid() only knows the latest one.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'biweekly')");
        company_ = conn_.last_insert_rowid();
        ann_ = employee("Ann", "Able");
        bob_ = employee("Bob", "Baker");
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "run_type, pay_group_id) VALUES (?, '2026-03-02', '2026-03-15', "
                      "'2026-03-20', 'regular', 0)",
                      {company_});
        run_ = conn_.last_insert_rowid();
        for (auto e : {ann_, bob_})
            conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) "
                          "VALUES (?, ?, 40, 38)",
                          {run_, e});
        // Bob stays on the payroll with his boxes filled but unticked, and he gets no pay line.
        // That lets tests show that an employee who is not being paid still counts.
        conn_.execute("UPDATE run_inputs SET include = 0 WHERE employee_id = ?", {bob_});
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, net, detail) VALUES "
                      "(?, ?, 1000, 800, '{\"warnings\": []}')",
                      {run_, ann_});
        line_ = conn_.last_insert_rowid();
        // Without this commit the first rollback in changes() would take the whole payroll away
        // along with the change being tried.
        conn_.commit();
    }

    // The rate of 20 and the address '1 Main St' are the baseline that later tests move away from,
    // so a test's new value must differ from them to prove anything.
    std::int64_t employee(const std::string& first, const std::string& last) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, hourly_rate, "
                      "address) VALUES (?, ?, ?, 20, '1 Main St')",
                      {company_, first, last});
        return conn_.last_insert_rowid();
    }

    // The fingerprint as a page of the payroll draws it from what it read, checked against the
    // one read on its own: the boxes in the page's order with an employee's column after them.
    std::string sig() {
        // Read before the page's rows are, so the two fingerprints come from separate reads of the
        // same data. Descending last names put Baker ahead of Able, so agreement also shows that
        // the order of the rows handed in has no effect.
        const std::string alone = views::runs::preview_sig(conn_, run_);
        const db::Rows inputs =
            conn_.query("SELECT ri.*, e.last_name FROM run_inputs ri JOIN employees e ON e.id = "
                        "ri.employee_id WHERE ri.run_id = ? ORDER BY e.last_name DESC",
                        {run_});
        // The join adds last_name after the columns of run_inputs, so the row's size less one is
        // the number of columns that belong to the boxes. With no rows there is no front() to
        // measure, and 0 is passed.
        const std::size_t own = inputs.empty() ? 0 : inputs.front().size() - 1;
        EXPECT_EQ(views::runs::preview_sig_from(conn_, run_, inputs, own,
                                                views::runs::sig_employees(conn_, run_),
                                                engine::run_lines(conn_, run_)),
                  alone);
        return alone;
    }

    // Whether running `sql` (with the values given) changes the fingerprint; rolled back after.
    bool changes(const std::string& sql, const db::Params& params = {}) {
        // Runs one statement between two fingerprints. The second is taken inside the open
        // transaction, so it has to see uncommitted rows. The rollback undoes everything since the
        // last commit, not just this statement, so a test that needs rows of its own must commit
        // them before calling this.
        const std::string before = sig();
        conn_.execute(sql, params);
        const std::string after = sig();
        conn_.rollback();
        EXPECT_EQ(sig(), before) << "the rollback restored the figures";
        return after != before;
    }

    // Row ids filled by SetUp; line_ is Ann's pay line, the only one there is.
    std::int64_t company_ = 0, ann_ = 0, bob_ = 0, run_ = 0, line_ = 0;
};

TEST_F(PreviewSig, IsStableAndWrittenAs64LowerCaseHexDigits) {
    const std::string a = sig(), b = sig();
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), 64u);
    // The cast matters because std::isdigit is undefined for a negative char. Upper case fails
    // here, since only a to f is let through.
    for (char c : a)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << c;
}

TEST_F(PreviewSig, CheckThisTicksAndNotesLeaveItAlone) {
    EXPECT_FALSE(changes("UPDATE run_inputs SET review_ok = ? WHERE employee_id = ?",
                         {std::string("{\"ok\": [\"w1\"], \"note\": \"seen\"}"), ann_}));
}

// Fourteen boxes are tried for each of two employees, and each try starts from the same rows
// because changes() rolls back. A value must differ from what the row holds, which is why include
// is flipped: a fixed 0 would change nothing for Bob.
TEST_F(PreviewSig, AnyBoxOfAnyLineChangesIt) {
    // Bob is not ticked "Pay?": his boxes count all the same.
    const char* boxes[] = {
        "hours_wk1 = 40.01",       "hours_wk2 = 0",         "sick_hours = 1",
        "vacation_unit = 'days'",  "include = 1 - include", "ot_hours = 0",
        "week_hours = '[40, 38]'", "tips_cash = 0.01",      "reimb_note = 'parking'",
        "tb_take_all = 1",         "salary_full_ok = 1",    "leave_over_holiday_ok = 1",
        "sched_base = '[40]'",     "paid_note = 'x'"};
    for (const char* set : boxes)
        for (auto e : {ann_, bob_}) {
            SCOPED_TRACE(std::string(set) + " for employee " + std::to_string(e));
            EXPECT_TRUE(changes(std::string("UPDATE run_inputs SET ") + set +
                                    " WHERE run_id = ? AND employee_id = ?",
                                {run_, e}));
        }
}

// Near-equal values must stay apart. The last case is the very next double after 40, about 7.1e-15
// higher; written to 15 digits both would read 40, so the fingerprint has to keep more than that.
TEST_F(PreviewSig, TellsNothingFromZeroAndFromEmptyText) {
    // ot_hours starts NULL: a 0 in its place is a different box
    EXPECT_TRUE(changes("UPDATE run_inputs SET ot_hours = 0 WHERE employee_id = ?", {ann_}));
    EXPECT_TRUE(changes("UPDATE run_inputs SET sched_base = '0' WHERE employee_id = ?", {ann_}));
    // SetUp never names paid_note, so this relies on the column starting as something other than
    // NULL.
    EXPECT_TRUE(changes("UPDATE run_inputs SET paid_note = NULL WHERE employee_id = ?", {ann_}));
    // A number the least bit apart is another box too.
    EXPECT_TRUE(changes(
        "UPDATE run_inputs SET hours_wk1 = 40.000000000000007 WHERE employee_id = ?", {ann_}));
}

// Each row pairs an assignment with whether it should count. The ones that count must differ from
// the stored value, as 20.01 does from the rate of 20. Both employees are tried, so Bob's details
// matter though he is unticked.
TEST_F(PreviewSig, EmployeeDetailsCountExceptPhotoStubPinAndW2Consent) {
    struct Case {
        const char* set;
        bool counts;
    } cases[] = {
        {"photo = 'abc'", false},
        {"photo_set = '2026-01-01'", false},
        {"stub_pin_enc = 'x'", false},
        {"stub_pin_set = '2026-01-01'", false},
        {"stub_pin_slip = '1'", false},
        {"stub_pin_kind = 'birth'", false},
        {"email_stubs = 1", false},
        {"w2_consent_date = '2026-01-01'", false},
        {"w2_consent_how = 'paper'", false},
        {"w2_consent_by = 'owner'", false},
        {"w2_consent_withdrawn = '2026-02-01'", false},
        {"hourly_rate = 20.01", true},
        {"w4_children = 1", true},
        {"address = '2 Main St'", true},
        {"clock_pin = '1234'", true},
    };
    for (const auto& c : cases)
        for (auto e : {ann_, bob_}) {
            SCOPED_TRACE(std::string(c.set) + " for employee " + std::to_string(e));
            EXPECT_EQ(changes(std::string("UPDATE employees SET ") + c.set + " WHERE id = ?", {e}),
                      c.counts);
        }
    // An employee not on the payroll never counts.
    EXPECT_FALSE(changes("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                         "'Cy', 'Cole')",
                         {company_}));
}

// Sealed values are sealed afresh (a new token) on every save and on a change of the data key;
// only the opened value counts.
TEST_F(PreviewSig, ASealedValueCountsByWhatItHolds) {
    // Seals the number anew on each call, then stores and commits it for Ann. ASSERT_TRUE leaves
    // only this lambda when it fails, and it needs the void return type.
    auto store_ssn = [&](const std::string& ssn) {
        const db::Value sealed = fieldcrypt::seal_value(db::Value(ssn), tw::testing::TEST_DB_KEY);
        ASSERT_TRUE(fieldcrypt::is_sealed(sealed));
        conn_.execute("UPDATE employees SET ssn = ? WHERE id = ?", {sealed, ann_});
        conn_.commit();
    };
    store_ssn("123-45-6789");
    const std::string before = sig();
    // The same digits under a second sealing: the stored text differs from the first, yet the
    // fingerprint must not.
    store_ssn("123-45-6789");
    EXPECT_EQ(sig(), before);
    // Only the last digit moves, from 9 to 0, which shows the opened value really is compared.
    store_ssn("123-45-6780");
    EXPECT_NE(sig(), before);
}

// An SSN counts by its digits through a keyed digest remembered by its sealed text: sealed or
// plain, before or after the remembered digests are dropped with the keys, the same digits give
// the same fingerprint, and the digest is never the digits themselves.
TEST_F(PreviewSig, AnSsnCountsByItsDigitsSealedOrPlainAndAfterTheKeysAreForgotten) {
    const std::string ssn = "123-45-6789";
    const db::Value sealed = fieldcrypt::seal_value(db::Value(ssn), tw::testing::TEST_DB_KEY);
    const auto store = [&](const db::Value& v) {
        conn_.execute("UPDATE employees SET ssn = ? WHERE id = ?", {v, bob_});
        conn_.commit();
    };
    // The plain number gives the reference that the sealed forms are held against.
    store(db::Value(ssn));
    const std::string plain = sig();
    store(sealed);
    EXPECT_EQ(sig(), plain);
    // With the remembered digests gone, the next fingerprint has to work the digest out again from
    // the sealed text and still arrive at the same result.
    fieldcrypt::forget_keys();
    EXPECT_EQ(sig(), plain);
    store(fieldcrypt::seal_value(db::Value(std::string("123-45-6788")), tw::testing::TEST_DB_KEY));
    EXPECT_NE(sig(), plain);
    store(db::Value(std::string("123-45-6788")));
    EXPECT_NE(sig(), plain);

    const auto& cipher = conn_.cipher();
    ASSERT_TRUE(cipher);
    const std::string& token = std::get<std::string>(sealed);
    const std::string digest = fieldcrypt::held_digest(cipher, token);
    EXPECT_EQ(digest.size(), 32u);
    // With no cipher, the plain number gives the same digest as its sealed form does with one.
    // This is what lets a row change from plain to sealed without altering the fingerprint.
    EXPECT_EQ(digest, fieldcrypt::held_digest(nullptr, ssn));
    EXPECT_EQ(digest, fieldcrypt::held_digest(cipher, token)) << "remembered";
    EXPECT_NE(digest, fieldcrypt::held_digest(nullptr, "123-45-6788"));
    EXPECT_EQ(digest.find("6789"), std::string::npos);
    // Without the cipher a sealed text counts as the text it is.
    EXPECT_NE(fieldcrypt::held_digest(nullptr, token), digest);
    // The rows the fingerprint reads hold the SSN as stored.
    store(sealed);
    // Bob's row was last left holding another plain number, so the sealed one is put back first.
    // The comparison uses that very token, since sealing the same digits again would give a
    // different text.
    for (const auto& row : views::runs::sig_employees(conn_, run_))
        if (row.integer("id") == bob_) {
            EXPECT_EQ(row["ssn"], sealed);
        }
}

// The employees' rows are kept only while the data stands: a write in progress reads its own
// change, a commit reads afresh, and a forgotten key leaves nothing kept.
TEST_F(PreviewSig, KeptEmployeesNeverOutliveTheDataTheyWereReadFrom) {
    // Gives -1 when Ann is not among the rows, a rate no check here expects, so a missing row
    // fails instead of passing unnoticed.
    const auto rate_of = [&](const views::runs::SigEmployees& kept) {
        for (const auto& r : kept.rows)
            if (r.integer("id") == ann_)
                return r.real("hourly_rate");
        return -1.0;
    };
    // The handles are compared, not the rows behind them: a second call with nothing changed must
    // hand back the same object.
    const auto first = views::runs::kept_sig_employees(conn_, run_);
    EXPECT_EQ(views::runs::kept_sig_employees(conn_, run_), first) << "kept while it stands";
    EXPECT_EQ(rate_of(*first), 20.0);
    const std::string before = sig();

    // Not committed yet, so what was kept at rate 20 no longer matches what this connection sees
    // and must not be served.
    conn_.execute("UPDATE employees SET hourly_rate = 21 WHERE id = ?", {ann_});
    EXPECT_EQ(rate_of(*views::runs::kept_sig_employees(conn_, run_)), 21.0) << "in the write";
    const std::string during = sig();
    EXPECT_NE(during, before);
    conn_.commit();
    const auto committed = views::runs::kept_sig_employees(conn_, run_);
    EXPECT_EQ(rate_of(*committed), 21.0);
    // Committing alters no figure, so the fingerprint equals the one drawn in mid-write even
    // though the rows are read afresh.
    EXPECT_EQ(sig(), during);

    // Another connection's commit is another state too.
    {
        // The second connection can write because the first has already committed; SQLite allows
        // one writer at a time. The block closes it before the first connection reads again.
        auto other = db::connect(db_path_, tw::testing::TEST_DB_KEY);
        other.execute("UPDATE employees SET hourly_rate = 22 WHERE id = ?", {ann_});
        other.commit();
    }
    EXPECT_EQ(rate_of(*views::runs::kept_sig_employees(conn_, run_)), 22.0);
    EXPECT_NE(sig(), during);

    // What is kept holds no secret.
    conn_.execute(
        "UPDATE employees SET ssn = ?, clock_pin = '4321' WHERE id = ?",
        {fieldcrypt::seal_value(db::Value(std::string("123-45-6789")), tw::testing::TEST_DB_KEY),
         ann_});
    conn_.commit();
    // Both columns still count towards the fingerprint, as the tests above show, but the kept rows
    // must have them blank.
    const auto held = views::runs::kept_sig_employees(conn_, run_);
    for (const auto& r : held->rows) {
        EXPECT_EQ(r["ssn"], db::Value());
        EXPECT_EQ(r["clock_pin"], db::Value());
    }
    // The data has not changed here, only the key was forgotten, and that alone must make the next
    // call return a different object.
    vault::forget(db_path_);
    EXPECT_NE(views::runs::kept_sig_employees(conn_, run_), held) << "read again after a lock";
}

// Walks the program's own list of numeric fields, so a field added there is covered without
// touching this test. Gross, for one, goes from 1000 to 1000.01. In SQL, NULL plus 0.01 is still
// NULL, so a listed field must not start as NULL.
TEST_F(PreviewSig, OneCentInAnyLineFigureChangesItButDetailAndIdsDoNot) {
    for (auto f : db::PAY_LINE_NUM_FIELDS) {
        SCOPED_TRACE(std::string(f));
        EXPECT_TRUE(changes("UPDATE pay_lines SET " + std::string(f) + " = " + std::string(f) +
                                " + 0.01 WHERE id = ?",
                            {line_}));
    }
    EXPECT_FALSE(changes("UPDATE pay_lines SET detail = ?, city_name = 'Detroit', "
                         "tax_table_version = '2' WHERE id = ?",
                         {std::string("{\"warnings\": [\"new\"], \"fit_worksheet\": {}}"), line_}));
    // Figured again: the same figures under a new id.
    EXPECT_FALSE(changes("UPDATE pay_lines SET id = id + 100 WHERE id = ?", {line_}));
}

TEST_F(PreviewSig, CorrectionLinesCount) {
    const std::string add = "INSERT INTO correction_lines (pay_line_id, run_id, employee_id, kind, "
                            "amount, text) VALUES (?, ?, ?, 'pay', 25, 'Missed shift')";
    EXPECT_TRUE(changes(add, {line_, run_, ann_}));
    // The same insert is now kept: the first one was rolled back inside changes(), and the edits
    // and the delete below need a committed row to work on.
    conn_.execute(add, {line_, run_, ann_});
    conn_.commit();
    EXPECT_TRUE(changes("UPDATE correction_lines SET amount = 25.01"));
    EXPECT_TRUE(changes("UPDATE correction_lines SET text = 'Missed shift.'"));
    EXPECT_TRUE(changes("DELETE FROM correction_lines"));
    // Another payroll's corrections are not this one's.
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date) "
                  "VALUES (?, '2026-03-16', '2026-03-29', '2026-04-03')",
                  {company_});
    const auto other = conn_.last_insert_rowid();
    conn_.commit();
    // The pay line and employee are this payroll's own and only run_id differs, so run_id decides
    // which corrections count.
    EXPECT_FALSE(changes(add, {line_, other, ann_}));
}

// The group starts at 0, so NULL and 2 are both changes, and no group is told apart from group 0.
// Who prepared the payroll and its note are left out.
TEST_F(PreviewSig, ThePayrollsDatesKindAndGroupCount) {
    for (const char* set :
         {"period_start = '2026-03-01'", "period_end = '2026-03-14'", "pay_date = '2026-03-19'",
          "run_type = 'bonus'", "pay_group_id = NULL", "pay_group_id = 2"}) {
        SCOPED_TRACE(set);
        EXPECT_TRUE(
            changes(std::string("UPDATE payroll_runs SET ") + set + " WHERE id = ?", {run_}));
    }
    EXPECT_FALSE(
        changes("UPDATE payroll_runs SET prepared_by = 'bea', note = 'x' WHERE id = ?", {run_}));
}

// Two ids with no payroll behind them agree, so the id itself is not part of the fingerprint. The
// result still has the full 64 characters and differs from that of a real payroll.
TEST_F(PreviewSig, AMissingPayrollHasTheFingerprintOfNothing) {
    const std::string a = views::runs::preview_sig(conn_, 9001);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a, views::runs::preview_sig(conn_, 9002));
    EXPECT_NE(a, sig());
}

TEST_F(PreviewSig, ForgettingDropsOnlyThatPayrollsSetting) {
    EXPECT_EQ(views::runs::sig_key(42), "preview_sig_42");
    db::set_setting(conn_, views::runs::sig_key(run_), db::Value(sig()));
    // A neighbouring payroll's setting, there to show that forgetting one key leaves the next
    // alone.
    db::set_setting(conn_, views::runs::sig_key(run_ + 1), db::Value(std::string("other")));
    views::runs::forget_sig(conn_, run_);
    // The call must leave no transaction open, so its caller has nothing left to commit.
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(db::get_setting(conn_, views::runs::sig_key(run_)), "");
    EXPECT_EQ(db::get_setting(conn_, views::runs::sig_key(run_ + 1)), "other");
}

} // namespace

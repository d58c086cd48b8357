// The check register: printed numbers from the company's series, checks written by hand and their
// refusals, the lines still waiting for a check, voids and reprints, and two payrolls numbering
// their checks at the same moment.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/run/checks.hpp"
#include "store/transaction.hpp"
#include "support/refusal.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"

namespace en = tw::engine;
namespace db = tw::db;

namespace {

// The date reader's sentence, naming the forms in letters no page rewrites as it shows dates.
const char* const CHECK_DATE = "Check date must be a date written MM/DD/YYYY or YYYY-MM-DD, in "
                               "the years 1900 to 2100.";
const char* const NUMBER_HELP =
    "Enter the check number written on the check (a whole number from 1 to 99,999,999).";
const char* const NET_1234_50 =
    "The check amount must equal the net pay of $1,234.50. If the amount is wrong, void and "
    "correct the payroll instead of writing a different amount.";

class CheckRegister : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Main Street Bakery')");
        conn_.execute("INSERT INTO companies (id, name) VALUES (2, 'Other Shop')");
        employee(7, 1, "Ann", "Lee");
        employee(8, 1, "Bob", "Ray");
        employee(9, 1, "Cal", "Lee");
        employee(20, 2, "Dee", "Far");
        conn_.commit();
    }

    void employee(std::int64_t id, std::int64_t company, const char* first, const char* last) {
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                      "VALUES (?,?,?,?)",
                      {id, company, std::string(first), std::string(last)});
    }
    std::int64_t run(std::int64_t company, const char* pay_date, const char* status = "final",
                     const char* run_type = "regular") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, '2026-02-15', '2026-02-28', ?, ?, ?)",
                      {company, std::string(pay_date), std::string(status), std::string(run_type)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    std::int64_t line(std::int64_t run_id, std::int64_t emp, double check_amount,
                      const char* detail = "{}") {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, check_amount, net, detail) "
                      "VALUES (?,?,?,?,?)",
                      {run_id, emp, check_amount, check_amount, std::string(detail)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    // A register row written as it stands, for the cases that need one already there.
    std::int64_t stored_check(std::int64_t company, std::optional<std::int64_t> line_id,
                              std::int64_t number, const char* status, int handwritten = 0,
                              const char* payee = "Bob Ray", double amount = 800.0) {
        db::Value run_id = std::monostate{}, line_value = std::monostate{};
        if (line_id) {
            line_value = *line_id;
            run_id = conn_.query_one("SELECT run_id FROM pay_lines WHERE id=?", {*line_id})
                         ->integer("run_id");
        }
        conn_.execute("INSERT INTO checks (company_id, run_id, line_id, check_number, amount, "
                      "payee, handwritten, issue_date, status) "
                      "VALUES (?,?,?,?,?,?,?,'2026-01-09',?)",
                      {company, run_id, line_value, number, amount, std::string(payee),
                       std::int64_t{handwritten}, std::string(status)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    void set_next(const db::Value& next) {
        conn_.execute("UPDATE companies SET check_next_number=? WHERE id=1", {next});
        conn_.commit();
    }
    db::Value next_number() {
        return (*conn_.query_one("SELECT check_next_number FROM companies WHERE id=1"))[0];
    }
    // The line as the payroll's lines give it to the check printing.
    db::Row line_row(std::int64_t line_id) {
        return *conn_.query_one("SELECT pl.id, pl.employee_id, pl.check_amount, e.first_name, "
                                "e.last_name FROM pay_lines pl JOIN employees e ON "
                                "e.id=pl.employee_id WHERE pl.id=?",
                                {line_id});
    }
    // Issues a printed check the way finishing a payroll does: in its own write transaction.
    std::int64_t issue(db::Connection& c, std::int64_t run_id, const db::Row& l,
                       std::optional<std::string> memo = std::nullopt) {
        return db::in_write_transaction(c, [&](db::Transaction&) {
            return en::issue_check(c, 1, run_id, l, "2026-03-06", std::nullopt, memo);
        });
    }
    db::Row check(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM checks WHERE id=?", {id});
    }
    std::int64_t count_checks() {
        return conn_.query_one("SELECT COUNT(*) AS n FROM checks")->integer("n");
    }
};

std::vector<std::int64_t> pending_ids(const std::vector<en::PendingLine>& pending) {
    std::vector<std::int64_t> out;
    for (const auto& p : pending)
        out.push_back(p.row.integer("id"));
    return out;
}

} // namespace

TEST_F(CheckRegister, PrintedNumbersFollowTheSeriesAndPassOverEveryNumberInTheRegister) {
    struct Existing {
        std::int64_t number;
        const char* status;
        int handwritten;
    };
    struct Case {
        const char* name;
        db::Value next;
        std::vector<Existing> register_rows;
        std::int64_t first, second;
    } cases[] = {
        {"never set", std::monostate{}, {}, 1001, 1002},
        {"zero", std::int64_t{0}, {}, 1001, 1002},
        {"negative", std::int64_t{-4}, {}, 1001, 1002},
        {"plain", std::int64_t{1005}, {}, 1005, 1006},
        {"retired pair",
         std::int64_t{1005},
         {{1005, "deleted", 0}, {1006, "deleted", 0}},
         1007,
         1008},
        {"retired below", std::int64_t{1005}, {{1004, "deleted", 0}}, 1005, 1006},
        // A number already on a check of any kind is never printed on a second one.
        {"printed issued", std::int64_t{1005}, {{1005, "issued", 0}}, 1006, 1007},
        {"printed void", std::int64_t{1005}, {{1005, "void", 0}}, 1006, 1007},
        {"handwritten ahead", std::int64_t{1005}, {{1006, "issued", 1}}, 1005, 1007},
        {"handwritten void", std::int64_t{1005}, {{1005, "void", 1}}, 1006, 1007},
        {"another company's", std::int64_t{1005}, {{-1005, "issued", 0}}, 1005, 1006},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        conn_.execute("DELETE FROM checks");
        conn_.commit();
        set_next(c.next);
        for (const auto& e : c.register_rows) {
            if (e.number < 0)
                stored_check(2, std::nullopt, -e.number, e.status, e.handwritten);
            else
                stored_check(1, std::nullopt, e.number, e.status, e.handwritten);
        }
        const auto r = run(1, "2026-03-06");
        const auto first = issue(conn_, r, line_row(line(r, 7, 500.0)));
        EXPECT_EQ(check(first).integer("check_number"), c.first);
        EXPECT_EQ(db::value_text(next_number()), std::to_string(c.first + 1));
        const auto second = issue(conn_, r, line_row(line(r, 8, 600.0)));
        EXPECT_EQ(check(second).integer("check_number"), c.second);
        EXPECT_EQ(db::value_text(next_number()), std::to_string(c.second + 1));
    }
}

TEST_F(CheckRegister, PrintedCheckCarriesTheLinesAmountPayeeAndThePeriodAsMemo) {
    const auto r = run(1, "2026-03-06");
    const auto l = line(r, 7, 1234.5);
    const auto id = issue(conn_, r, line_row(l));
    const auto c = check(id);
    EXPECT_EQ(c.integer("company_id"), 1);
    EXPECT_EQ(c.integer("run_id"), r);
    EXPECT_EQ(c.integer("line_id"), l);
    EXPECT_EQ(c.integer("employee_id"), 7);
    EXPECT_DOUBLE_EQ(c.real("amount"), 1234.50);
    EXPECT_EQ(c.text("payee"), "Ann Lee");
    EXPECT_EQ(c.text("issue_date"), "2026-03-06");
    EXPECT_EQ(c.text("memo"), "Payroll 2026-02-15 to 2026-02-28");
    EXPECT_EQ(c.text("status"), "issued");
    EXPECT_EQ(c.integer("handwritten"), 0);
    EXPECT_EQ(c.integer("print_count"), 0);
    EXPECT_TRUE(c.is_null("reprint_of"));

    const auto bonus = issue(conn_, r, line_row(line(r, 8, 100.0)), "Year-end bonus");
    EXPECT_EQ(check(bonus).text("memo"), "Year-end bonus");
    const auto empty_memo = issue(conn_, r, line_row(line(r, 9, 100.0)), "");
    EXPECT_EQ(check(empty_memo).text("memo"), "Payroll 2026-02-15 to 2026-02-28");
}

TEST_F(CheckRegister, IssuingOutsideAWriteTransactionIsRefusedAndWritesNothing) {
    const auto r = run(1, "2026-03-06");
    const auto l = line_row(line(r, 7, 500.0));
    EXPECT_THROW(en::issue_check(conn_, 1, r, l, "2026-03-06"), std::logic_error);
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(count_checks(), 0);
    EXPECT_EQ(db::value_text(next_number()), "1001");
}

TEST_F(CheckRegister, AFailedIssueLeavesTheSeriesWhereItWas) {
    const auto r = run(1, "2026-03-06");
    const auto l = line_row(line(r, 7, 500.0));
    conn_.execute("CREATE TRIGGER no_checks BEFORE INSERT ON checks "
                  "BEGIN SELECT RAISE(ABORT, 'register closed'); END");
    conn_.commit();
    EXPECT_THROW(issue(conn_, r, l), db::DatabaseError);
    EXPECT_EQ(db::value_text(next_number()), "1001");
}

TEST_F(CheckRegister, TwoPayrollsNumberedAtOnceNeverShareANumber) {
    constexpr int per_payroll = 25;
    const auto r1 = run(1, "2026-03-06");
    const auto r2 = run(1, "2026-03-06");
    std::vector<db::Row> lines1, lines2;
    for (int i = 0; i < per_payroll; ++i) {
        lines1.push_back(line_row(line(r1, 7, 100.0 + i)));
        lines2.push_back(line_row(line(r2, 8, 200.0 + i)));
    }
    // Each payroll on its own connection, as two requests finishing two pay groups would be.
    auto finish = [&](std::int64_t run_id, const std::vector<db::Row>& lines, std::string& error) {
        try {
            auto c = db::connect(db_path_, tw::testing::TEST_DB_KEY);
            for (const auto& l : lines)
                issue(c, run_id, l);
            c.close();
        } catch (const std::exception& e) {
            error = e.what();
        }
    };
    std::string error1, error2;
    tw::testing::TestThread a(finish, r1, std::cref(lines1), std::ref(error1));
    tw::testing::TestThread b(finish, r2, std::cref(lines2), std::ref(error2));
    a.join();
    b.join();
    EXPECT_EQ(error1, "");
    EXPECT_EQ(error2, "");
    std::set<std::int64_t> numbers;
    for (const auto& c : conn_.query("SELECT check_number FROM checks"))
        numbers.insert(c.integer("check_number"));
    EXPECT_EQ(numbers.size(), 2u * per_payroll);
    EXPECT_EQ(*numbers.begin(), 1001);
    EXPECT_EQ(*numbers.rbegin(), 1000 + 2 * per_payroll);
    EXPECT_EQ(db::value_text(next_number()), std::to_string(1001 + 2 * per_payroll));
}

TEST_F(CheckRegister, HandwrittenRefusalsInTheirOrder) {
    const auto fin = run(1, "2026-03-06");
    const auto ann = line(fin, 7, 1234.5);
    const auto zero = line(fin, 8, 0.0);
    const auto has_check = line(fin, 9, 300.0);
    stored_check(1, has_check, 900, "issued", 0, "Cal Lee", 300.0);
    const auto draft = line(run(1, "2026-03-20", "draft"), 7, 1234.5);
    const auto other = line(run(2, "2026-03-06"), 20, 1234.5);
    // A void check of another payroll holding the number 1042.
    stored_check(1, line(run(1, "2026-01-09"), 8, 800.0), 1042, "void", 0, "Bob Ray", 800.0);
    conn_.execute("UPDATE companies SET check_next_number=1100 WHERE id=1");
    conn_.commit();

    struct Case {
        const char* name;
        std::int64_t line_id;
        const char* number;
        const char* amount;
        const char* date;
        std::string message;
    } cases[] = {
        {"no such line", 999999, "1", "1234.50", "2026-03-06", "Pay line not found."},
        {"another company's line", other, "1", "1234.50", "2026-03-06", "Pay line not found."},
        {"draft payroll", draft, "x", "x", "",
         "Checks can only be recorded for finalized payrolls."},
        {"not paid by check", zero, "x", "", "",
         "This employee is not paid by check in this payroll."},
        {"already has a check", has_check, "x", "", "",
         "A check is already recorded for Cal Lee in this payroll. Void it first to replace it."},
        {"thousands separator", ann, "1,042", "x", "", NUMBER_HELP},
        {"decimals", ann, "10.5", "1234.50", "2026-03-06", NUMBER_HELP},
        {"zero", ann, "0", "1234.50", "2026-03-06", NUMBER_HELP},
        {"negative", ann, "-1", "1234.50", "2026-03-06", NUMBER_HELP},
        {"blank number", ann, "  ", "1234.50", "2026-03-06", NUMBER_HELP},
        {"words", ann, "ten", "1234.50", "2026-03-06", NUMBER_HELP},
        {"too long", ann, "99999999999999999999", "1234.50", "2026-03-06", NUMBER_HELP},
        {"a cent more", ann, "1043", "1234.51", "", NET_1234_50},
        // a blank amount is the net pay: the date is asked for next
        {"no amount", ann, "1043", "  ", "", CHECK_DATE},
        // an amount typed is read as every box of dollars is, each refusal saying why
        {"unreadable amount", ann, "1043", "twelve", "",
         "The check amount must be an amount in dollars and cents, like 1,234.50."},
        {"amount with exponent", ann, "1043", "1.2345e3", "",
         "The check amount must be written out in digits, like 1500.00, without an exponent."},
        {"amount not a number", ann, "1043", "nan", "",
         "The check amount must be an amount in dollars and cents, like 1,234.50."},
        {"negative amount", ann, "1043", "-1234.50", "",
         "The check amount must be 0 or more, without a minus sign."},
        {"decimal comma", ann, "1043", "1234,50", "",
         "The check amount must be an amount in dollars and cents. A comma may only separate "
         "thousands: type a decimal point, like 1,234.50."},
        {"a fraction of a cent", ann, "1043", "1234.505", "",
         "The check amount must be in dollars and cents, at most two places after the point, "
         "like 2.68."},
        {"nine digits", ann, "100000000", "1234.50", "2026-03-06", NUMBER_HELP},
        {"no date", ann, "1043", "$1,234.50", "  ", CHECK_DATE},
        {"no such day", ann, "1043", "$1,234.50", "2026-02-30",
         "Check date is not a day on the calendar; check the month and day."},
        {"a week date", ann, "1043", "$1,234.50", "2026-W10-5", CHECK_DATE},
        {"a slip of the year", ann, "1043", "$1,234.50", "9999-03-06", CHECK_DATE},
        {"words for a date", ann, "1043", "$1,234.50", "next friday", CHECK_DATE},
        {"number in the register", ann, "1042", "1234.50", "2026-03-06",
         "Check #1042 is already in the check register (Bob Ray, 2026-01-09, $800.00, void)."},
    };
    const auto before = count_checks();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            en::record_handwritten_check(conn_, 1, c.line_id, c.number, c.date, c.amount);
            ADD_FAILURE() << "recorded";
        } catch (const en::DuplicateCheckNumber& e) {
            EXPECT_EQ(std::string(c.name), "number in the register");
            EXPECT_EQ(e.what(), c.message);
        } catch (const tw::UserError& e) {
            EXPECT_NE(std::string(c.name), "number in the register");
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_FALSE(conn_.in_transaction());
        EXPECT_EQ(count_checks(), before);
    }
    EXPECT_EQ(db::value_text(next_number()), "1100");
}

TEST_F(CheckRegister, DuplicateNumberIsAnInputErrorAndAllowDuplicateRecordsItAnyway) {
    const auto r = run(1, "2026-03-06");
    const auto ann = line(r, 7, 640.0);
    stored_check(1, line(run(1, "2026-01-09"), 8, 800.0), 1042, "void");
    EXPECT_THROW(en::record_handwritten_check(conn_, 1, ann, "1042", "2026-03-06", "640"),
                 tw::UserError);
    const auto id =
        en::record_handwritten_check(conn_, 1, ann, "1042", "2026-03-06", "640", "", true);
    EXPECT_EQ(check(id).integer("check_number"), 1042);
    EXPECT_EQ(conn_.query("SELECT id FROM checks WHERE check_number=1042").size(), 2u);
}

TEST_F(CheckRegister, HandwrittenCheckRecordsTheLinesAmountAndLeavesTheSeriesAlone) {
    set_next(std::int64_t{1005});
    const auto r = run(1, "2026-03-06");
    const auto ann = line(r, 7, 1234.5);
    // A fraction of a cent is refused, never rounded to the net pay.
    EXPECT_EQ(tw::testing::refusal([&] {
                  en::record_handwritten_check(conn_, 1, ann, "1042", "2026-03-06", "$1,234.504",
                                               "");
              }),
              "The check amount must be in dollars and cents, at most two places after the "
              "point, like 2.68.");
    const auto id =
        en::record_handwritten_check(conn_, 1, ann, " 1042 ", " 2026-03-06 ", "$1,234.50", "   ");
    EXPECT_FALSE(conn_.in_transaction());
    const auto c = check(id);
    EXPECT_EQ(c.integer("check_number"), 1042);
    EXPECT_EQ(c.integer("handwritten"), 1);
    EXPECT_EQ(c.text("status"), "issued");
    EXPECT_DOUBLE_EQ(c.real("amount"), 1234.50);
    EXPECT_EQ(c.text("payee"), "Ann Lee");
    EXPECT_EQ(c.text("issue_date"), "2026-03-06");
    EXPECT_EQ(c.text("memo"), "Payroll 2026-02-15 to 2026-02-28");
    EXPECT_EQ(c.integer("run_id"), r);
    EXPECT_EQ(c.integer("employee_id"), 7);
    EXPECT_TRUE(c.is_null("reprint_of"));
    EXPECT_EQ(db::value_text(next_number()), "1005");

    const auto bob = en::record_handwritten_check(conn_, 1, line(r, 8, 99.0), "+77", "2026-03-07",
                                                  "99", "  Replaces lost check ");
    EXPECT_EQ(check(bob).integer("check_number"), 77);
    // Eight digits is the most a check number has.
    const auto cal =
        en::record_handwritten_check(conn_, 1, line(r, 9, 5.0), "99999999", "2026-03-07", "5");
    EXPECT_EQ(check(cal).integer("check_number"), 99'999'999);
    EXPECT_EQ(check(bob).text("memo"), "Replaces lost check");
    // Amount written left blank: the check's net pay, as the form shows it.
    employee(10, 1, "Dee", "Moe");
    const auto dee =
        en::record_handwritten_check(conn_, 1, line(r, 10, 812.37), "1050", "2026-03-07", " ");
    EXPECT_DOUBLE_EQ(check(dee).real("amount"), 812.37);
}

TEST_F(CheckRegister, ReplacementOfAVoidedCheckPointsToItAndLeavesThePendingList) {
    const auto r = run(1, "2026-03-06");
    const auto ann = line(r, 7, 640.0);
    const auto printed = issue(conn_, r, line_row(ann));
    EXPECT_TRUE(en::handwritten_pending(conn_, 1).empty());
    en::void_check(conn_, printed, "lost in the mail");
    const auto once = en::handwritten_pending(conn_, 1);
    ASSERT_EQ(pending_ids(once), std::vector<std::int64_t>{ann});
    ASSERT_TRUE(once[0].voided_check);
    EXPECT_EQ(once[0].voided_check->integer("id"), printed);
    EXPECT_EQ(once[0].voided_check->text("void_reason"), "lost in the mail");

    const auto id = en::record_handwritten_check(conn_, 1, ann, "5001", "2026-03-06", "640.00");
    EXPECT_EQ(check(id).integer("reprint_of"), printed);
    EXPECT_TRUE(en::handwritten_pending(conn_, 1).empty());
}

TEST_F(CheckRegister, PendingListsCheckPaidLinesOfFinishedPayrollsInPayDateAndNameOrder) {
    const auto late = run(1, "2026-03-20");
    const auto early = run(1, "2026-03-06");
    const auto early_b = run(1, "2026-03-06");
    const auto late_cal = line(late, 9, 50.0, R"({"note": "x", "n": 2})");
    const auto early_bob = line(early, 8, 50.0, "");
    const auto early_cal = line(early, 9, 50.0);
    const auto early_ann = line(early, 7, 50.0);
    const auto b_bob = line(early_b, 8, 50.0);
    line(early, 7, 0.0);                                      // paid by deposit alone
    line(run(1, "2026-03-06", "draft"), 7, 50.0);             // not finished
    line(run(1, "2026-03-06", "void"), 7, 50.0);              // voided
    line(run(1, "2026-03-06", "final", "imported"), 7, 50.0); // the old program paid it
    line(run(2, "2026-03-06"), 20, 50.0);                     // another company
    const auto issued = line(early_b, 7, 50.0);
    stored_check(1, issued, 1001, "issued");
    // An empty run type counts as a regular payroll.
    conn_.execute("UPDATE payroll_runs SET run_type='' WHERE id=?", {early_b});
    // Two void checks on one line: the latest is shown.
    stored_check(1, late_cal, 1002, "void");
    const auto latest_void = stored_check(1, late_cal, 1003, "void");

    const auto all = en::handwritten_pending(conn_, 1);
    // Ann Lee before Cal Lee (same last name), Bob Ray after both.
    EXPECT_EQ(pending_ids(all),
              (std::vector<std::int64_t>{early_ann, early_cal, early_bob, b_bob, late_cal}));
    const auto& cal = all.back();
    EXPECT_EQ(cal.row.text("pay_date"), "2026-03-20");
    EXPECT_EQ(cal.row.text("period_start"), "2026-02-15");
    EXPECT_EQ(cal.row.text("period_end"), "2026-02-28");
    EXPECT_EQ(cal.row.text("first_name"), "Cal");
    EXPECT_EQ(cal.row.text("last_name"), "Lee");
    EXPECT_DOUBLE_EQ(cal.row.real("check_amount"), 50.0);
    EXPECT_EQ(cal.detail, nlohmann::ordered_json::parse(R"({"note": "x", "n": 2})"));
    ASSERT_TRUE(cal.voided_check);
    EXPECT_EQ(cal.voided_check->integer("id"), latest_void);
    EXPECT_EQ(all[2].detail, nlohmann::ordered_json::object()); // stored empty
    EXPECT_FALSE(all[0].voided_check);

    EXPECT_EQ(pending_ids(en::handwritten_pending(conn_, 1, early_b)),
              std::vector<std::int64_t>{b_bob});
    EXPECT_TRUE(en::handwritten_pending(conn_, 2, early).empty());
}

TEST_F(CheckRegister, LastHandwrittenNumberIsTheLatestRecordedEvenWhenVoided) {
    EXPECT_FALSE(en::last_handwritten_check(conn_, 1));
    const auto r = run(1, "2026-03-06");
    en::record_handwritten_check(conn_, 1, line(r, 7, 10.0), "5010", "2026-03-06", "10");
    const auto later =
        en::record_handwritten_check(conn_, 1, line(r, 8, 20.0), "4999", "2026-03-06", "20");
    issue(conn_, r, line_row(line(r, 9, 30.0))); // a printed check is no hint
    en::void_check(conn_, later);
    EXPECT_EQ(en::last_handwritten_check(conn_, 1), 4999);
    EXPECT_FALSE(en::last_handwritten_check(conn_, 2));
}

TEST_F(CheckRegister, VoidingTouchesOnlyAnIssuedCheck) {
    const auto r = run(1, "2026-03-06");
    const auto printed = issue(conn_, r, line_row(line(r, 7, 640.0)));
    en::void_check(conn_, printed);
    EXPECT_FALSE(conn_.in_transaction());
    auto c = check(printed);
    EXPECT_EQ(c.text("status"), "void");
    EXPECT_EQ(c.text("void_reason"), "voided");
    EXPECT_FALSE(c.is_null("voided_at"));
    EXPECT_EQ(conn_.query_one("SELECT status FROM payroll_runs WHERE id=?", {r})->text("status"),
              "final");

    // Voiding again keeps the first reason; a retired check keeps its status, so its number
    // stays out of the printed series.
    const auto retired = stored_check(1, std::nullopt, 1500, "deleted");
    for (auto id : {printed, retired}) {
        const auto before = check(id);
        try {
            en::void_check(conn_, id, "again");
            ADD_FAILURE() << "voided";
        } catch (const tw::UserError& e) {
            EXPECT_STREQ(e.what(), "Check already void.");
        }
        EXPECT_EQ(check(id).text("status"), before.text("status"));
        EXPECT_EQ(check(id).text("void_reason"), before.text("void_reason"));
    }
    EXPECT_THROW(en::void_check(conn_, 424242), tw::UserError);
}

TEST_F(CheckRegister, ReprintVoidsTheCheckAndIssuesTheNextNumberWithItsDateAndMemo) {
    set_next(std::int64_t{1005});
    const auto r = run(1, "2026-03-06");
    const auto l = line(r, 7, 640.0);
    const auto old = db::in_write_transaction(conn_, [&](db::Transaction&) {
        return en::issue_check(conn_, 1, r, line_row(l), "2026-03-05", std::nullopt, "Week 9");
    });
    set_next(std::int64_t{1020});
    // The line was figured again since (a correction): the replacement pays today's amount.
    conn_.execute("UPDATE pay_lines SET check_amount=655.25 WHERE id=?", {l});
    conn_.commit();

    const auto fresh = en::reprint_check(conn_, old, "torn");
    EXPECT_FALSE(conn_.in_transaction());
    const auto was = check(old);
    EXPECT_EQ(was.text("status"), "void");
    EXPECT_EQ(was.text("void_reason"), "torn");
    const auto c = check(fresh);
    EXPECT_EQ(c.integer("check_number"), 1020);
    EXPECT_EQ(c.text("status"), "issued");
    EXPECT_EQ(c.integer("reprint_of"), old);
    EXPECT_EQ(c.text("issue_date"), "2026-03-05");
    EXPECT_EQ(c.text("memo"), "Week 9");
    EXPECT_DOUBLE_EQ(c.real("amount"), 655.25);
    EXPECT_EQ(c.integer("line_id"), l);
    EXPECT_EQ(db::value_text(next_number()), "1021");
    EXPECT_EQ(check(en::reprint_check(conn_, fresh)).text("memo"), "Week 9");
    EXPECT_EQ(check(fresh).text("void_reason"), "reprinted");
}

TEST_F(CheckRegister, ReprintRefusesVoidRetiredAndHandwrittenChecksAndChangesNothing) {
    const auto r = run(1, "2026-03-06");
    const auto voided = stored_check(1, line(r, 7, 10.0), 1001, "void");
    const auto retired = stored_check(1, std::nullopt, 1002, "deleted");
    const auto hand = stored_check(1, line(r, 8, 10.0), 77, "issued", 1);
    struct Case {
        std::int64_t id;
        const char* message;
    } cases[] = {
        {voided, "Check already void."},
        {retired, "Check already void."},
        {hand, "Handwritten checks are replaced by voiding them and recording the new check."},
    };
    const auto before = count_checks();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto status = check(c.id).text("status");
        try {
            en::reprint_check(conn_, c.id);
            ADD_FAILURE() << "reprinted";
        } catch (const tw::UserError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(check(c.id).text("status"), status);
    }
    EXPECT_EQ(count_checks(), before);
    EXPECT_EQ(db::value_text(next_number()), "1001");
}

TEST_F(CheckRegister, AReprintThatCannotIssueLeavesTheOldCheckIssued) {
    const auto r = run(1, "2026-03-06");
    const auto old = issue(conn_, r, line_row(line(r, 7, 640.0)));
    conn_.execute("CREATE TRIGGER no_checks BEFORE INSERT ON checks "
                  "BEGIN SELECT RAISE(ABORT, 'register closed'); END");
    conn_.commit();
    EXPECT_THROW(en::reprint_check(conn_, old), db::DatabaseError);
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(check(old).text("status"), "issued");
    EXPECT_EQ(db::value_text(next_number()), "1002");
}

TEST_F(CheckRegister, ALineHoldsOneIssuedCheckEvenWhenAskedTwice) {
    const auto r = run(1, "2026-03-06");
    const auto l = line_row(line(r, 7, 640.0));
    const auto first = issue(conn_, r, l);
    EXPECT_THROW(issue(conn_, r, l), db::IntegrityError);
    EXPECT_EQ(count_checks(), 1);
    en::void_check(conn_, first);
    EXPECT_NO_THROW(issue(conn_, r, l));
}

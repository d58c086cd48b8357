// Figuring a whole draft payroll: every included employee's line stored with its garnishment
// rows, all of them replaced together or not at all; the warning for drafts not figured again.
#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <thread>
#include <tuple>

#include "core/errors.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/run/compute.hpp"
#include "payroll_fixture.hpp"
#include "store/fieldcrypt.hpp"
#include "store/transaction.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/certified/hours.hpp"
#include "timekeeping/certified/records.hpp"

namespace en = tw::engine;
using namespace payroll_test;

namespace {

class ComputeRun : public PayrollDb {
protected:
    std::int64_t co = 0, lee = 0, ray = 0, adams = 0, run = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company();
        // 401(k) of 5% and union dues of 25.00 after tax.
        lee = employee(co, hourly("Ann", "Lee"));
        insert(
            "deductions",
            {{"employee_id", lee}, {"name", "401(k)"}, {"type", "pretax_401k"}, {"percent", 5.0}});
        insert(
            "deductions",
            {{"employee_id", lee}, {"name", "Union dues"}, {"type", "posttax"}, {"amount", 25.0}});
        // Section 125 health premium of 100.00.
        ray = employee(co, salaried("Bo", "Ray"));
        insert(
            "deductions",
            {{"employee_id", ray}, {"name", "Health"}, {"type", "pretax_125"}, {"amount", 100.0}});
        adams = employee(co, hourly("Cy", "Adams"));
        run = payroll(co);
        input(run, ray);
        input(run, lee);
        input(run, adams, {{"include", std::int64_t{0}}});
    }
    // (employee id, line id) of the payroll's lines in the order stored.
    std::vector<std::pair<std::int64_t, std::int64_t>> stored_lines() {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (const auto& r :
             rows("SELECT employee_id, id FROM pay_lines WHERE run_id=? ORDER BY id", {run}))
            out.emplace_back(r.integer("employee_id"), r.integer("id"));
        return out;
    }
    // Every stored line as (employee, line id, detail, net).
    std::vector<std::tuple<std::int64_t, std::int64_t, std::string, double>> snapshot() {
        std::vector<std::tuple<std::int64_t, std::int64_t, std::string, double>> out;
        for (const auto& r : rows("SELECT * FROM pay_lines ORDER BY id"))
            out.emplace_back(r.integer("employee_id"), r.integer("id"), r.text("detail"),
                             r.real("net"));
        return out;
    }
    // Every stored line of the payroll as (line id, every other column written out), in the
    // order stored; `open` writes each sealed value as the number it opens to.
    std::vector<std::pair<std::int64_t, std::string>> full_rows(bool open = false) {
        std::vector<std::pair<std::int64_t, std::string>> out;
        for (const auto& r : rows("SELECT * FROM pay_lines WHERE run_id=? ORDER BY id", {run})) {
            std::string text;
            for (std::size_t i = 0; i < r.size(); ++i) {
                if (r.columns()[i] == "id")
                    continue;
                const Value& v = r[i];
                std::string shown;
                if (const auto* d = std::get_if<double>(&v))
                    shown = fmt::format("{:.17g}", *d);
                else if (std::holds_alternative<std::monostate>(v))
                    shown = "NULL";
                else
                    shown = tw::db::value_text(v);
                if (open)
                    shown = opened(shown);
                text += r.columns()[i] + "=" + shown + "\n";
            }
            out.emplace_back(r.integer("id"), std::move(text));
        }
        return out;
    }
    // The text with every sealed value in it written as what it opens to.
    std::string opened(const std::string& text) {
        std::string out;
        std::size_t at = 0;
        for (std::size_t mark = text.find("fv1:"); mark != std::string::npos;
             mark = text.find("fv1:", at)) {
            const std::size_t end = std::min(text.find('"', mark), text.size());
            out += text.substr(at, mark - at);
            out += tw::db::value_text(tw::fieldcrypt::open_(conn_, text.substr(mark, end - mark)));
            at = end;
        }
        return out + text.substr(at);
    }
    std::int64_t garnish_rows() { return count("SELECT COUNT(*) AS n FROM garnish_lines"); }
    std::int64_t correction_rows() { return count("SELECT COUNT(*) AS n FROM correction_lines"); }
    // The whole of an employee's net deposited to one account at routing 072000326.
    void deposits_all(std::int64_t emp, const std::string& account) {
        exec("UPDATE companies SET feature_direct_deposit=1 WHERE id=?", {co});
        insert("bank_accounts", {{"employee_id", emp},
                                 {"routing", "072000326"},
                                 {"account", account},
                                 {"split_type", "remainder"},
                                 {"priority", std::int64_t{1}},
                                 {"prenote_status", "none"}});
    }
    // A creditor's order of 50.00 on Ray's pay.
    void garnish_ray() {
        insert(
            "garnishments",
            {{"employee_id", ray}, {"kind", "creditor"}, {"name", "Card debt"}, {"amount", 50.0}});
    }
};

} // namespace

// The figures are those worked by hand in line_golden_test.cpp (no city tax).
TEST_F(ComputeRun, FiguresTheIncludedEmployeesInNameOrderToTheCent) {
    en::compute_run(conn_, run);
    EXPECT_FALSE(conn_.in_transaction());

    const auto stored = stored_lines();
    ASSERT_EQ(stored.size(), 2u); // Adams is left out of this payroll
    EXPECT_EQ(stored[0].first, lee);
    EXPECT_EQ(stored[1].first, ray);

    const auto lines = en::run_lines(conn_, run);
    ASSERT_EQ(lines.size(), 2u);
    struct Want {
        double gross, ded_401k, ded_125, ded_post, fit, ss, medicare, mi, net;
    } want[] = {
        // 1,600.00: federal 98.55, SS 99.20, Medicare 23.20, Michigan 55.12; net 1,218.93
        {1600.00, 80.00, 0.00, 25.00, 98.55, 99.20, 23.20, 55.12, 1218.93},
        // 2,500.00: federal 120.31, SS 148.80, Medicare 34.80, Michigan 83.04; net 2,013.05
        {2500.00, 0.00, 100.00, 0.00, 120.31, 148.80, 34.80, 83.04, 2013.05},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& l = lines[i].row;
        const auto& w = want[i];
        EXPECT_EQ(l.real("gross"), w.gross) << i;
        EXPECT_EQ(l.real("ded_401k"), w.ded_401k) << i;
        EXPECT_EQ(l.real("ded_125"), w.ded_125) << i;
        EXPECT_EQ(l.real("ded_post"), w.ded_post) << i;
        EXPECT_EQ(l.real("fit"), w.fit) << i;
        EXPECT_EQ(l.real("ss"), w.ss) << i;
        EXPECT_EQ(l.real("medicare"), w.medicare) << i;
        EXPECT_EQ(l.real("mi_tax"), w.mi) << i;
        EXPECT_EQ(l.real("net"), w.net) << i;
        EXPECT_EQ(l.real("check_amount"), w.net) << i; // no bank account: all of it by check
        EXPECT_EQ(l.text("tax_table_version"), "2026.1") << i;
        EXPECT_FALSE(l.is_null("tax_table_id")) << i;
        EXPECT_EQ(lines[i].detail.value("tt_mismatch", true), false) << i;
        EXPECT_EQ(lines[i].detail.value("block", std::string("?")), "") << i;
    }
    EXPECT_EQ(lines[0].row.text("first_name"), "Ann");
    EXPECT_EQ(lines[1].row.text("last_name"), "Ray");
}

// A line's detail read once is not read from its text again, but a line whose stored detail
// changed under the same id reads as it is now, and an unreadable one as empty, at once.
TEST_F(ComputeRun, ALinesDetailReadsAsStoredEvenAfterItChanges) {
    en::compute_run(conn_, run);
    auto lines = en::run_lines(conn_, run);
    ASSERT_EQ(lines.size(), 2u);
    const std::int64_t id = lines[0].row.integer("id");
    EXPECT_EQ(lines[0].detail.value("block", std::string("?")), "");
    lines[0].detail["block"] = "changed by one reader only";
    EXPECT_EQ(en::run_lines(conn_, run)[0].detail.value("block", std::string("?")), "");

    conn_.execute(
        "UPDATE pay_lines SET detail=? WHERE id=?",
        {std::string(R"({"block": "Stop: no tax table", "warnings": ["Check hours"]})"), id});
    lines = en::run_lines(conn_, run);
    EXPECT_EQ(lines[0].detail.value("block", std::string()), "Stop: no tax table");
    EXPECT_EQ(lines[0].detail["warnings"], nlohmann::ordered_json::array({"Check hours"}));
    EXPECT_EQ(lines[1].detail.value("block", std::string("?")), "");

    conn_.execute("UPDATE pay_lines SET detail='{not json' WHERE id=?", {id});
    EXPECT_EQ(en::run_lines(conn_, run)[0].detail, nlohmann::ordered_json::object());
}

TEST_F(ComputeRun, EachComputationReplacesTheLinesAndTheirRows) {
    garnish_ray();
    en::compute_run(conn_, run);
    const auto first = stored_lines();
    ASSERT_EQ(garnish_rows(), 1);
    EXPECT_EQ(
        count("SELECT COUNT(*) AS n FROM garnish_lines WHERE pay_line_id=?", {first[1].second}), 1);
    // A correction row of this payroll's line, and rows whose pay line no longer exists
    // (left behind by an older program that did not remove them).
    exec("INSERT INTO correction_lines (pay_line_id, run_id, employee_id, kind) "
         "VALUES (?, ?, ?, 'correction')",
         {first[0].second, run, lee});
    exec("PRAGMA foreign_keys = OFF");
    exec("INSERT INTO garnish_lines (pay_line_id, garnishment_id) VALUES (999999, 1)");
    exec("INSERT INTO correction_lines (pay_line_id, run_id, employee_id, kind) "
         "VALUES (999999, 77, 1, 'correction')");
    exec("PRAGMA foreign_keys = ON");
    ASSERT_EQ(garnish_rows(), 2);
    ASSERT_EQ(correction_rows(), 2);

    // Lee is left out now, Adams put in.
    exec("UPDATE run_inputs SET include=0 WHERE run_id=? AND employee_id=?", {run, lee});
    exec("UPDATE run_inputs SET include=1 WHERE run_id=? AND employee_id=?", {run, adams});
    en::compute_run(conn_, run);
    const auto second = stored_lines();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].first, adams);
    EXPECT_EQ(second[1].first, ray);
    EXPECT_GT(second[0].second, first[1].second); // new rows, not the old ones rewritten
    EXPECT_EQ(garnish_rows(), 1);
    EXPECT_EQ(
        count("SELECT COUNT(*) AS n FROM garnish_lines WHERE pay_line_id=?", {second[1].second}),
        1);
    EXPECT_EQ(correction_rows(), 0);

    // Nobody included: no lines and no rows of them.
    exec("UPDATE run_inputs SET include=0 WHERE run_id=?", {run});
    en::compute_run(conn_, run);
    EXPECT_TRUE(stored_lines().empty());
    EXPECT_EQ(garnish_rows(), 0);
}

// Figured again with nothing changed, every line keeps its row and its stored text byte for
// byte, the sealed bank numbers too; a changed input shows in the stored line at once, and a
// changed bank number is sealed anew while the unchanged one keeps its seal.
TEST_F(ComputeRun, FiguredAgainUnchangedEachLineStaysAsStoredAndAChangeShowsAtOnce) {
    deposits_all(ray, "987654321");
    en::compute_run(conn_, run);
    const auto first = snapshot();
    ASSERT_EQ(first.size(), 2u);
    const auto deposit = [&] {
        const auto detail =
            nlohmann::ordered_json::parse(std::get<2>(snapshot()[1]))["deposits"].at(0);
        return std::make_tuple(
            detail["routing"].get<std::string>(), detail["account"].get<std::string>(),
            detail["account_last4"].get<std::string>(), detail["amount"].get<double>());
    };
    const auto [routing, account, last4, amount] = deposit();
    EXPECT_TRUE(tw::fieldcrypt::is_sealed(routing));
    EXPECT_TRUE(tw::fieldcrypt::is_sealed(account));
    EXPECT_EQ(last4, "4321");
    EXPECT_EQ(amount, 2013.05); // Ray's net, all of it deposited

    en::compute_run(conn_, run);
    EXPECT_EQ(snapshot(), first);

    // Lee works 30 hours the second week: 70 hours at 20.00 is 1,400.00.
    exec("UPDATE run_inputs SET hours_wk2=30 WHERE run_id=? AND employee_id=?", {run, lee});
    exec("UPDATE bank_accounts SET account='123456789' WHERE employee_id=?", {ray});
    en::compute_run(conn_, run);
    const auto second = snapshot();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(std::get<1>(second[0]), std::get<1>(first[0])); // the same rows, written over
    EXPECT_EQ(std::get<1>(second[1]), std::get<1>(first[1]));
    const auto lines = en::run_lines(conn_, run);
    EXPECT_EQ(lines[0].row.real("gross"), 1400.00);
    EXPECT_EQ(lines[0].row.real("reg_hours"), 70.0);
    EXPECT_EQ(lines[1].row.real("net"), 2013.05);
    const auto [routing2, account2, last4_2, amount2] = deposit();
    EXPECT_EQ(routing2, routing);
    EXPECT_NE(account2, account);
    EXPECT_EQ(tw::db::value_text(tw::fieldcrypt::open_(conn_, account2)), "123456789");
    EXPECT_EQ(last4_2, "6789");
    EXPECT_EQ(amount2, 2013.05);
}

// Figured again after each change (and again after the change is undone), every stored line is
// what figuring the payroll from nothing gives, the bank numbers compared as they open: no line
// is left as it was when anything it is figured from changed, another payroll's year to date
// included. A line whose figures are the same keeps its row byte for byte, its seals too.
TEST_F(ComputeRun, FiguredAgainEveryLineIsWhatFiguringFromNothingGives) {
    deposits_all(ray, "987654321");
    // Lee banks at the same bank: the two never share a seal.
    deposits_all(lee, "5550001");
    const auto deposit_of = [&](std::int64_t emp) {
        for (const auto& l : en::run_lines(conn_, run))
            if (l.row.integer("employee_id") == emp)
                return l.detail["deposits"].at(0);
        return nlohmann::ordered_json();
    };
    const auto ray_deposit = [&] { return deposit_of(ray); };
    struct Line {
        std::int64_t employee;
        double gross, ss, net;
    };
    // Lee: 1,600.00, SS 99.20, net 1,218.93; Ray: 2,500.00, SS 148.80, net 2,013.05 (the golden
    // figures); Adams, 80 hours at 20.00 with no deductions: 1,600.00 and SS 99.20.
    const Line lee_line{lee, 1600.00, 99.20, 1218.93}, ray_line{ray, 2500.00, 148.80, 2013.05};
    struct Case {
        const char* name;
        std::vector<std::string> change, undo;
        std::vector<Line> want;              // in name order
        std::vector<std::int64_t> same_rows; // whose stored row stays byte for byte
        std::optional<std::string> account;  // Ray's account as its seal opens, when it changed
    };
    const std::string ids = " WHERE run_id=" + std::to_string(run) + " AND employee_id=";
    const std::string final_run = "INSERT INTO payroll_runs (id, company_id, period_start, "
                                  "period_end, pay_date, pay_group_id, status) VALUES (900, " +
                                  std::to_string(co) +
                                  ", '2026-02-01', '2026-02-14', '2026-02-20', 0, 'final')";
    const Case cases[] = {
        {"nothing changed", {}, {}, {lee_line, ray_line}, {lee, ray}, std::nullopt},
        // 40 + 30 hours at 20.00 is 1,400.00
        {"one input changed",
         {"UPDATE run_inputs SET hours_wk2=30" + ids + std::to_string(lee)},
         {"UPDATE run_inputs SET hours_wk2=40" + ids + std::to_string(lee)},
         {{lee, 1400.00, 86.80, -1}, ray_line},
         {ray},
         std::nullopt},
        {"bank number changed",
         {"UPDATE bank_accounts SET account='123456789' WHERE employee_id=" + std::to_string(ray)},
         {"UPDATE bank_accounts SET account='987654321' WHERE employee_id=" + std::to_string(ray)},
         {lee_line, ray_line},
         {lee},
         "123456789"},
        // An earlier finished payroll brings Ray to 1,000.00 under the wage base of 184,500.00:
        // SS 62.00 on his last 1,000.00, and net 2,013.05 + 148.80 - 62.00 = 2,099.85.
        {"an earlier payroll's year to date",
         {final_run, "INSERT INTO pay_lines (run_id, employee_id, ss_wages, ss) VALUES (900, " +
                         std::to_string(ray) + ", 183500, 11377)"},
         {"DELETE FROM payroll_runs WHERE id=900"},
         {lee_line, {ray, 2500.00, 62.00, 2099.85}},
         {lee},
         std::nullopt},
        {"employee removed",
         {"UPDATE run_inputs SET include=0" + ids + std::to_string(lee)},
         {"UPDATE run_inputs SET include=1" + ids + std::to_string(lee)},
         {ray_line},
         {},
         std::nullopt},
        {"employee added",
         {"UPDATE run_inputs SET include=1" + ids + std::to_string(adams)},
         {"UPDATE run_inputs SET include=0" + ids + std::to_string(adams)},
         {{adams, 1600.00, 99.20, -1}, lee_line, ray_line},
         {},
         std::nullopt},
    };
    const auto check = [&](const std::vector<Line>& want, const std::string& where) {
        const auto lines = en::run_lines(conn_, run);
        ASSERT_EQ(lines.size(), want.size()) << where;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(lines[i].row.integer("employee_id"), want[i].employee) << where << i;
            EXPECT_EQ(lines[i].row.real("gross"), want[i].gross) << where << i;
            EXPECT_EQ(lines[i].row.real("ss"), want[i].ss) << where << i;
            if (want[i].net >= 0) {
                EXPECT_EQ(lines[i].row.real("net"), want[i].net) << where << i;
            }
        }
        // the same lines figured from nothing, with no stored line to keep
        const auto in_place = full_rows(true);
        exec("DELETE FROM pay_lines WHERE run_id=?", {run});
        en::compute_run(conn_, run);
        const auto fresh = full_rows(true);
        ASSERT_EQ(in_place.size(), fresh.size()) << where;
        for (std::size_t i = 0; i < fresh.size(); ++i)
            EXPECT_EQ(in_place[i].second, fresh[i].second) << where << i;
    };
    en::compute_run(conn_, run);
    en::compute_run(conn_, run); // figured twice: what each case starts from
    for (const auto& c : cases) {
        const auto before = full_rows();
        const auto seal_before = ray_deposit();
        for (const auto& sql : c.change)
            exec(sql);
        en::compute_run(conn_, run);
        const auto after = full_rows();
        const auto seal_after = ray_deposit();
        for (const std::int64_t emp : c.same_rows) {
            const auto of = [&](const std::vector<std::pair<std::int64_t, std::string>>& all) {
                for (const auto& [id, text] : all)
                    if (text.find("employee_id=" + std::to_string(emp) + "\n") != std::string::npos)
                        return std::make_pair(id, text);
                return std::make_pair(std::int64_t{0}, std::string());
            };
            EXPECT_EQ(of(after), of(before)) << c.name << " " << emp;
            EXPECT_GT(of(after).first, 0) << c.name << " " << emp;
        }
        EXPECT_EQ(seal_after["routing"], seal_before["routing"]) << c.name;
        if (c.account) {
            EXPECT_NE(seal_after["account"], seal_before["account"]) << c.name;
            EXPECT_EQ(tw::db::value_text(
                          tw::fieldcrypt::open_(conn_, seal_after["account"].get<std::string>())),
                      *c.account)
                << c.name;
            EXPECT_EQ(seal_after["account_last4"], c.account->substr(c.account->size() - 4))
                << c.name;
        } else if (!seal_before.is_null() && !seal_after.is_null()) {
            EXPECT_EQ(seal_after["account"], seal_before["account"]) << c.name;
        }
        if (const auto lees = deposit_of(lee); !lees.is_null() && !seal_after.is_null()) {
            EXPECT_NE(lees["routing"], seal_after["routing"]) << c.name;
        }
        if (!seal_after.is_null()) {
            EXPECT_TRUE(tw::fieldcrypt::is_sealed(seal_after["routing"].get<std::string>()));
            EXPECT_TRUE(tw::fieldcrypt::is_sealed(seal_after["account"].get<std::string>()));
            EXPECT_EQ(tw::db::value_text(
                          tw::fieldcrypt::open_(conn_, seal_after["routing"].get<std::string>())),
                      "072000326");
        }
        check(c.want, c.name);
        for (const auto& sql : c.undo)
            exec(sql);
        en::compute_run(conn_, run);
        check({lee_line, ray_line}, std::string(c.name) + ", undone");
    }
}

// A failure part way through (here the disk refusing a write) leaves the payroll exactly as its
// last successful computation stored it, whichever row the failure hits.
TEST_F(ComputeRun, AFailureMidRunKeepsTheOldLinesAndRows) {
    garnish_ray();
    en::compute_run(conn_, run);
    exec("INSERT INTO correction_lines (pay_line_id, run_id, employee_id, kind) "
         "VALUES (?, ?, ?, 'correction')",
         {stored_lines()[0].second, run, lee});
    const auto before = snapshot();
    // Adams would be figured first (name order), so the failure comes after a line is written.
    exec("UPDATE run_inputs SET include=1 WHERE run_id=? AND employee_id=?", {run, adams});

    const std::pair<const char*, std::string> faults[] = {
        {"the second line", "CREATE TEMP TRIGGER fault BEFORE INSERT ON pay_lines WHEN "
                            "NEW.employee_id=" +
                                std::to_string(lee) + " BEGIN SELECT RAISE(ABORT, 'disk'); END"},
        {"a garnishment row", "CREATE TEMP TRIGGER fault BEFORE INSERT ON garnish_lines "
                              "BEGIN SELECT RAISE(ABORT, 'disk'); END"},
    };
    for (const auto& [where, trigger] : faults) {
        exec(trigger);
        EXPECT_THROW(en::compute_run(conn_, run), tw::db::DatabaseError) << where;
        EXPECT_FALSE(conn_.in_transaction()) << where;
        exec("DROP TRIGGER fault");
        EXPECT_EQ(snapshot(), before) << where;
        EXPECT_EQ(garnish_rows(), 1) << where;
        EXPECT_EQ(correction_rows(), 1) << where;
    }
    // The same employees, Lee with new hours and Ray with a new salary: their rows are written
    // over in name order, and a failure on Ray's, after Lee's was written, leaves both as they
    // were.
    exec("UPDATE run_inputs SET include=0 WHERE run_id=? AND employee_id=?", {run, adams});
    exec("UPDATE run_inputs SET hours_wk2=30 WHERE run_id=? AND employee_id=?", {run, lee});
    exec("UPDATE employees SET salary_per_period=2400 WHERE id=?", {ray});
    exec("CREATE TEMP TRIGGER fault BEFORE UPDATE ON pay_lines WHEN NEW.employee_id=" +
         std::to_string(ray) + " BEGIN SELECT RAISE(ABORT, 'disk'); END");
    EXPECT_THROW(en::compute_run(conn_, run), tw::db::DatabaseError);
    EXPECT_FALSE(conn_.in_transaction());
    exec("DROP TRIGGER fault");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(garnish_rows(), 1);
    EXPECT_EQ(correction_rows(), 1);
}

TEST_F(ComputeRun, OnlyTheStatusItIsCalledForIsFigured) {
    en::compute_run(conn_, run);
    struct Case {
        const char* status;
        bool finalizing, figured;
    } cases[] = {
        {"draft", false, true},       {"draft", true, false},  {"finalizing", true, true},
        {"finalizing", false, false}, {"final", false, false}, {"final", true, false},
        {"void", false, false},
    };
    double hours = 40.0;
    const auto lees_hours = [&] {
        return conn_
            .query_one("SELECT reg_hours + ot_hours AS h FROM pay_lines WHERE run_id=? AND "
                       "employee_id=?",
                       {run, lee})
            ->real("h");
    };
    for (const auto& c : cases) {
        exec("UPDATE payroll_runs SET status=? WHERE id=?", {c.status, run});
        // Lee's hours change before each: a figuring shows in his stored line at once.
        const double figured_hours = lees_hours();
        hours -= 1.0;
        exec("UPDATE run_inputs SET hours_wk2=? WHERE run_id=? AND employee_id=?",
             {hours, run, lee});
        const auto last = stored_lines();
        if (c.figured) {
            en::compute_run(conn_, run, c.finalizing);
            EXPECT_EQ(lees_hours(), 40.0 + hours) << c.status << c.finalizing;
            EXPECT_EQ(stored_lines(), last) << c.status << c.finalizing; // the rows kept
        } else {
            try {
                en::compute_run(conn_, run, c.finalizing);
                ADD_FAILURE() << c.status << " was figured";
            } catch (const tw::UserError& e) {
                EXPECT_STREQ(e.what(), "Only draft payrolls can be recalculated.");
            }
            EXPECT_EQ(stored_lines(), last) << c.status << c.finalizing;
            EXPECT_EQ(lees_hours(), figured_hours) << c.status << c.finalizing;
        }
    }
}

// A Calculate that had to wait for the write lock while another window claimed the payroll
// for finalizing never rewrites the claimed payroll's lines.
TEST_F(ComputeRun, ACalculateThatWaitedNeverRewritesAClaimedRun) {
    en::compute_run(conn_, run);
    // Lee's hours changed: a line written again would show it.
    exec("UPDATE run_inputs SET hours_wk2=30 WHERE run_id=? AND employee_id=?", {run, lee});
    const auto before = full_rows();
    auto other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    other.execute("UPDATE payroll_runs SET status='finalizing' WHERE id=?", {run});

    std::string refused;
    tw::testing::TestThread calc([&] {
        auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        try {
            en::compute_run(mine, run);
        } catch (const tw::UserError& e) {
            refused = e.what();
        }
        mine.close();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.commit();
    calc.join();
    other.close();
    EXPECT_EQ(refused, "Only draft payrolls can be recalculated.");
    EXPECT_EQ(full_rows(), before);
}

TEST_F(ComputeRun, NoTaxTableLeavesTheLinesAsTheyWere) {
    en::compute_run(conn_, run);
    exec("UPDATE run_inputs SET hours_wk2=30 WHERE run_id=? AND employee_id=?", {run, lee});
    const auto before = full_rows();
    exec("UPDATE tax_tables SET status='inactive'");
    try {
        en::compute_run(conn_, run);
        ADD_FAILURE() << "figured without a tax table";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No tax tables installed. Go to Tax Tables and import one.");
    }
    EXPECT_EQ(full_rows(), before);
}

TEST_F(ComputeRun, AnEmployeesDeductionsAndBankAccountsActiveOrNot) {
    const auto late = insert("bank_accounts", {{"employee_id", ray},
                                               {"routing", "072000326"},
                                               {"account", "111"},
                                               {"priority", std::int64_t{2}}});
    const auto first = insert("bank_accounts", {{"employee_id", ray},
                                                {"routing", "072000326"},
                                                {"account", "222"},
                                                {"priority", std::int64_t{1}},
                                                {"active", std::int64_t{0}}});
    const auto tie = insert("bank_accounts", {{"employee_id", ray},
                                              {"routing", "072000326"},
                                              {"account", "333"},
                                              {"priority", std::int64_t{2}}});
    const auto extras = en::emp_extras(conn_, ray);
    ASSERT_EQ(extras.bank_accounts.size(), 3u);
    EXPECT_EQ(extras.bank_accounts[0].integer("id"), first);
    EXPECT_EQ(extras.bank_accounts[1].integer("id"), late);
    EXPECT_EQ(extras.bank_accounts[2].integer("id"), tie);
    EXPECT_EQ(extras.bank_accounts[1].text("account"), "111");
    ASSERT_EQ(extras.deductions.size(), 1u);
    EXPECT_EQ(extras.deductions[0].text("name"), "Health");
    EXPECT_EQ(en::emp_extras(conn_, lee).deductions[1].text("name"), "Union dues");
    EXPECT_TRUE(en::emp_extras(conn_, adams).deductions.empty());
}

TEST_F(ComputeRun, EmployeeCountCountsActiveEmployeesOfTheCompany) {
    employee(co, {{"first_name", "Di"}, {"last_name", "Fox"}, {"active", std::int64_t{0}}});
    employee(company(), hourly("Ed", "Gray"));
    EXPECT_EQ(en::employee_count(conn_, co), 3);
}

TEST(RunTexts, LongDateAndTimeUntil) {
    EXPECT_EQ(en::long_date("2028-01-01"), "January 1, 2028");
    EXPECT_EQ(en::long_date("2026-12-31"), "December 31, 2026");
    EXPECT_EQ(en::long_date(""), "");
    EXPECT_EQ(en::long_date(std::optional<tw::dates::Date>()), "");

    const auto today = tw::dates::parse_date("2026-03-06");
    const struct {
        int days;
        const char* text;
    } cases[] = {{-30, "today"},
                 {0, "today"},
                 {1, "1 day from now"},
                 {2, "2 days from now"},
                 {13, "13 days from now"},
                 {14, "2 weeks from now"},
                 {20, "2 weeks from now"},
                 {21, "3 weeks from now"},
                 {406, "58 weeks from now"}};
    for (const auto& c : cases)
        EXPECT_EQ(en::time_until(today + std::chrono::days{c.days}, today), c.text) << c.days;
}

TEST_F(ComputeRun, AnEmployeeOfAnotherGroupIsFiguredWithThatGroupsFrequency) {
    const auto weekly = insert(
        "pay_groups", {{"company_id", co}, {"name", "Shop floor"}, {"pay_frequency", "weekly"}});
    const auto company_row = *tw::db::get_company(conn_, co);
    std::map<std::int64_t, tw::db::Row> cache;
    const struct {
        Value group;
        const char* freq;
    } cases[] = {{Value(), "biweekly"},
                 {std::int64_t{0}, "biweekly"},
                 {"", "biweekly"},
                 {weekly, "weekly"},
                 {std::int64_t{4242}, "biweekly"}}; // a group that no longer exists
    for (const auto& c : cases) {
        exec("UPDATE employees SET pay_group_id=? WHERE id=?", {c.group, lee});
        const auto emp = *conn_.query_one("SELECT * FROM employees WHERE id=?", {lee});
        EXPECT_EQ(tw::paygroups::company_for_employee(conn_, company_row, emp, cache)
                      .text("pay_frequency"),
                  c.freq);
    }
    EXPECT_EQ(cache.size(), 2u); // once per group named, kept for the whole payroll

    // A bonus for everyone: Lee's line (weekly group) is figured on 52 paychecks a year, Ray's
    // on the company's 26.
    exec("UPDATE employees SET pay_group_id=? WHERE id=?", {weekly, lee});
    const auto bonus = payroll(co, {{"run_type", "bonus"}, {"pay_group_id", Value()}});
    input(bonus, lee, {{"bonus", 1000.0}});
    en::compute_run(conn_, bonus);
    const auto lines = en::run_lines(conn_, bonus);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].row.real("bonus"), 1000.0);
    EXPECT_EQ(lines[0].detail["fit_worksheet"].value("1b", 0.0), 52.0);
}

TEST(DraftsNotFigured, SaysHowManyOfTheDraftsFailed) {
    EXPECT_EQ(en::unfigured_warning(0), "");
    EXPECT_EQ(
        en::unfigured_warning(1),
        "1 draft payroll could not be figured again. Open it and press Calculate to see why.");
    EXPECT_EQ(en::unfigured_warning(2),
              "2 draft payrolls could not be figured again. Open them and press Calculate to see "
              "why.");
}

namespace {

// A payroll of varied employees after an earlier finished payroll of the year (paid February
// 20), so that the year-to-date sums, the leave tallies, the limits and the time bank each come
// from the history read for the whole payroll at once.
class ComputeVariedRun : public PayrollDb {
protected:
    std::int64_t co = 0, able = 0, baker = 0, cole = 0, dunn = 0, ellis = 0, earlier = 0, run = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company();
        able = employee(co, hourly("Ann", "Able"));
        baker = employee(co, salaried("Bo", "Baker"));
        cole = employee(co, hourly("Cy", "Cole"));
        insert("deductions", {{"employee_id", cole},
                              {"name", "401(k)"},
                              {"type", "pretax_401k"},
                              {"percent", 10.0}});
        dunn = employee(co, hourly("Di", "Dunn"));
        ellis = employee(co, hourly("Ed", "Ellis"));
        insert("garnishments", {{"employee_id", baker},
                                {"kind", "creditor"},
                                {"name", "Card debt"},
                                {"amount", 50.0}});

        earlier = payroll(co, {{"period_start", "2026-02-01"},
                               {"period_end", "2026-02-14"},
                               {"pay_date", "2026-02-20"},
                               {"status", "final"}});
        // Baker: a large bonus earlier in the year took him within 1,500.00 of the Social
        // Security base (184,500.00) and past the FUTA (7,000.00) and Michigan (9,000.00) bases.
        insert("pay_lines", {{"run_id", earlier},
                             {"employee_id", baker},
                             {"gross", 183000.0},
                             {"ss_wages", 183000.0},
                             {"ss", 11346.0}, // 183,000.00 x 6.2%
                             {"med_wages", 183000.0},
                             {"medicare", 2653.50},
                             {"futa_subject", 183000.0},
                             {"futa_wages", 7000.0},
                             {"suta_subject", 183000.0},
                             {"suta_wages", 9000.0}});
        // Cole: 24,400.00 deferred of the 24,500.00 limit; 500.00 left of the FUTA base and
        // 200.00 of the Michigan base.
        insert("pay_lines", {{"run_id", earlier},
                             {"employee_id", cole},
                             {"gross", 30000.0},
                             {"ded_401k", 24400.0},
                             {"ss_wages", 30000.0},
                             {"med_wages", 30000.0},
                             {"futa_subject", 6500.0},
                             {"futa_wages", 6500.0},
                             {"suta_subject", 8800.0},
                             {"suta_wages", 8800.0}});
        // Dunn: 16 sick hours earned.
        insert("pay_lines", {{"run_id", earlier},
                             {"employee_id", dunn},
                             {"sick_accrued", 16.0},
                             {"sick_balance", 16.0}});
        // Ellis: 300.00 put in the time bank (15 hours at 20.00).
        insert("pay_lines", {{"run_id", earlier},
                             {"employee_id", ellis},
                             {"tb_in", 300.0},
                             {"tb_in_rate", 20.0},
                             {"tb_in_hours", 15.0}});

        run = payroll(co);
        input(run, able, {{"hours_wk2", 45.0}}); // 5 hours of overtime
        input(run, baker);
        input(run, cole);
        input(run, dunn, {{"hours_wk2", 32.0}, {"sick_hours", 8.0}}); // a sick day
        input(run, ellis, {{"tb_take_all", std::int64_t{1}}});        // the whole bank paid out
    }
    tw::db::Row line_of(std::int64_t emp) {
        return *conn_.query_one("SELECT * FROM pay_lines WHERE run_id=? AND employee_id=?",
                                {run, emp});
    }
};

} // namespace

// Each figure worked by hand at the 2026 rates: Social Security 6.2% up to 184,500.00,
// Medicare 1.45%, FUTA 0.6% of the first 7,000.00, Michigan unemployment 2.7% (a new
// employer) of the first 9,000.00, sick time 1 hour for each 30 worked.
TEST_F(ComputeVariedRun, FiguresEachLineAndEveryLimitCrossingToTheCent) {
    en::compute_run(conn_, run);
    struct Want {
        const char* who;
        std::int64_t emp;
        std::vector<std::pair<const char*, double>> figures;
    };
    const Want want[] = {
        // 80 hours at 20.00 and 5 at 30.00: 1,600.00 + 150.00 = 1,750.00
        {"Able (overtime)",
         able,
         {{"reg_hours", 80.0},
          {"ot_hours", 5.0},
          {"reg_pay", 1600.0},
          {"ot_pay", 150.0},
          {"gross", 1750.0},
          {"ss_wages", 1750.0},
          {"ss", 108.50},      // 1,750.00 x 6.2%
          {"medicare", 25.38}, // 25.375 rounded half up
          {"futa_wages", 1750.0},
          {"futa", 10.50}, // 1,750.00 x 0.6%
          {"suta_wages", 1750.0},
          {"suta", 47.25},                // 1,750.00 x 2.7%
          {"sick_accrued", 2.83333333}}}, // 85 / 30, kept to eight places
        // 183,000.00 before: 1,500.00 left of the Social Security base, none of the others
        {"Baker (Social Security base)",
         baker,
         {{"gross", 2500.0},
          {"ss_wages", 1500.0},
          {"ss", 93.00}, // 184,500.00 x 6.2% = 11,439.00 for the year, less 11,346.00
          {"med_wages", 2500.0},
          {"medicare", 36.25},
          {"addl_medicare", 0.0}, // 185,500.00 is under 200,000.00
          {"futa_wages", 0.0},
          {"futa", 0.0},
          {"suta_wages", 0.0},
          {"suta", 0.0},
          {"garnish", 50.0}}},
        // 10% of 1,600.00 is 160.00, but only 100.00 is left of the 401(k) limit
        {"Cole (401(k) limit)",
         cole,
         {{"gross", 1600.0},
          {"ded_401k", 100.0},
          {"fit_wages", 1500.0},
          {"state_wages", 1500.0},
          {"ss_wages", 1600.0},
          {"ss", 99.20},
          {"medicare", 23.20},
          {"futa_wages", 500.0},
          {"futa", 3.00}, // 500.00 x 0.6%
          {"suta_wages", 200.0},
          {"suta", 5.40}}}, // 200.00 x 2.7%
        // 72 hours worked and 8 sick at 20.00; 16 + 72 / 30 - 8 = 10.4 hours left
        {"Dunn (sick day)",
         dunn,
         {{"reg_hours", 72.0},
          {"reg_pay", 1440.0},
          {"sick_hours", 8.0},
          {"sick_pay", 160.0},
          {"gross", 1600.0},
          {"sick_accrued", 2.4},
          {"sick_used", 8.0},
          {"sick_balance", 10.4}}},
        // the 300.00 banked paid out: 15 hours
        {"Ellis (time bank)",
         ellis,
         {{"gross", 1600.0}, {"tb_out", 300.0}, {"tb_out_hours", 15.0}}},
    };
    for (const auto& w : want) {
        const auto line = line_of(w.emp);
        for (const auto& [column, value] : w.figures)
            EXPECT_NEAR(line.real(column), value, 1e-9) << w.who << ": " << column;
    }
    // the garnishment's row carries the 50.00 too
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM garnish_lines gl JOIN pay_lines pl ON "
                    "pl.id=gl.pay_line_id WHERE pl.run_id=? AND gl.amount=50",
                    {run}),
              1);
}

namespace {

namespace cp = tw::certpay;

// A weekly company with certified payroll on and a workweek from Sunday; the week ending
// Saturday 2026-03-14 figured as one payroll, with the job's hours saved day by day. Dana agreed
// before the job to overtime at the rate of the work done in it.
class CertifiedRun : public PayrollDb {
protected:
    std::int64_t co = 0, dana = 0, lee = 0, run = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company({{"pay_frequency", "weekly"},
                      {"workweek_start_day", std::int64_t{6}},
                      {"feature_certified", std::int64_t{1}}});
        dana = employee(co, with(hourly("Dana", "Kowalski"),
                                 {{"hourly_rate", 32.0}, {"cp_ot_agreed", "2026-01-05"}}));
        lee = employee(co, with(hourly("Lee", "Ortiz"), {{"hourly_rate", 40.0}}));
        run = payroll(co, {{"period_start", "2026-03-08"},
                           {"period_end", "2026-03-14"},
                           {"pay_date", "2026-03-20"}});
        input(run, dana, {{"hours_wk1", 42.0}, {"hours_wk2", 0.0}});
        input(run, lee, {{"hours_wk1", 44.0}, {"hours_wk2", 0.0}});
        const std::int64_t job =
            cp::save_project(conn_, co, {{"name", "Main St Bridge"}, {"wage_det", "MI2026"}});
        const std::int64_t elec = cp::save_class(conn_, job, "Electrician", "38.50", "21.15");
        const std::int64_t lab = cp::save_class(conn_, job, "Laborer", "24.10", "15.40");
        cp::set_credit(conn_, cp::save_plan(conn_, co, "Health", "", "", true), dana, "6.40");
        cp::set_credit(conn_, cp::save_plan(conn_, co, "Pension", "", "", true), dana, "8.20");
        tw::db::in_write_transaction(conn_, [&](tw::db::Transaction&) {
            const tw::db::Row company_row = *tw::db::get_company(conn_, co);
            const auto day = [](const char* d) { return tw::dates::parse_date(d); };
            for (const char* d : {"2026-03-09", "2026-03-10", "2026-03-11", "2026-03-12"}) {
                cp::save_hours(conn_, company_row, job, dana, elec, day(d), "8", "0");
                cp::save_hours(conn_, company_row, job, lee, elec, day(d), "10", "0");
            }
            cp::save_hours(conn_, company_row, job, dana, lab, day("2026-03-13"), "8", "0");
            cp::save_hours(conn_, company_row, job, dana, lab, day("2026-03-14"), "0", "2");
            cp::save_hours(conn_, company_row, job, lee, elec, day("2026-03-13"), "0", "4");
        });
    }
    tw::db::Row line_of(std::int64_t emp) {
        return *conn_.query_one("SELECT * FROM pay_lines WHERE run_id=? AND employee_id=?",
                                {run, emp});
    }
};

} // namespace

TEST_F(CertifiedRun, EachPaycheckStoresItsPrevailingWagePayAndCashInGross) {
    en::compute_run(conn_, run);
    struct Want {
        const char* who;
        std::int64_t emp;
        double pw_pay, pw_cash, gross;
        std::size_t rows;
    } want[] = {
        // 40 x 32.00 + 2 x 48.00 of the payroll's own, 32 x 6.50 and 32 x 6.55 on the job
        {"Dana", dana, 208.00, 209.60, 1793.60, 2},
        // 40 x 40.00 + 4 x 60.00, and 44 x 19.65 in cash: the WH-347's 2,704.60
        {"Lee", lee, 0.0, 864.60, 2704.60, 1},
    };
    for (const auto& w : want) {
        SCOPED_TRACE(w.who);
        const tw::db::Row l = line_of(w.emp);
        EXPECT_DOUBLE_EQ(l.real("pw_pay"), w.pw_pay);
        EXPECT_DOUBLE_EQ(l.real("pw_cash"), w.pw_cash);
        EXPECT_DOUBLE_EQ(l.real("gross"), w.gross);
        EXPECT_DOUBLE_EQ(l.real("ss_wages"), w.gross);
        const auto detail = nlohmann::ordered_json::parse(l.text("detail"));
        ASSERT_TRUE(detail.contains("prevailing"));
        EXPECT_EQ(detail["prevailing"].size(), w.rows);
    }

    // with the switch off the same payroll pays the own rates only, and keeps no detail of it
    exec("UPDATE companies SET feature_certified = 0 WHERE id = ?", {co});
    en::compute_run(conn_, run);
    const double own[] = {1376.0, 1840.0};
    int i = 0;
    for (const std::int64_t emp : {dana, lee}) {
        const tw::db::Row l = line_of(emp);
        EXPECT_DOUBLE_EQ(l.real("pw_pay") + l.real("pw_cash"), 0.0);
        EXPECT_DOUBLE_EQ(l.real("gross"), own[i++]);
        EXPECT_FALSE(nlohmann::ordered_json::parse(l.text("detail")).contains("prevailing"));
    }
}

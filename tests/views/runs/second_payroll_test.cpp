// A second payroll of a period a finished payroll paid ("Yes, start another payroll for these
// days"), through the real pages: whichever way its hours start, it never draws again the time
// the finished check paid, an extra shift of a paid day is still drawn, and its review says
// before the click what Finalize refuses, naming the payroll that paid.
#include "support/real_app.hpp"

#include <fmt/format.h>

#include "../../engine/timeclock/review_fixture.hpp"
#include "core/clock.hpp"
#include "core/errors.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/timesheet.hpp"
#include "engine/timeclock/apply.hpp"
#include "store/row_numbers.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/punchclock/import.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "timekeeping/workweeks/shares.hpp"
#include "views/runs/actions.hpp"
#include "views/runs/boxes.hpp"
#include "views/shared/runs_sig.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace runs = tw::views::runs;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A shift: its day, its hours and the hour it starts (Detroit wall time, EST before 3/8).
struct Shift {
    const char* day;
    double hours;
    int from = 8;
};
using Shifts = std::vector<Shift>;

// E, 3/2-3/8 paid 3/13: 6 + 6 on 3/2, 3/3 (the workweek from Wednesday 2/25) and 8 a day on
// 3/4-3/7 (32 in that from Wednesday 3/4): 44 h at 21.40 = 941.60, no week past 40.
const Shifts E_SHIFTS = {{"2026-03-02", 6}, {"2026-03-03", 6}, {"2026-03-04", 8},
                         {"2026-03-05", 8}, {"2026-03-06", 8}, {"2026-03-07", 8}};
// An extra shift on Thursday 3/5, a paid day, after the paid 08:00-16:00: 18:00-21:00, 3 h.
// Its week then holds 32 + 3 = 35 h, none over 40: 3 x 21.40 = 64.20.
const Shift EXTRA = {"2026-03-05", 3, 18};

// Bo, left out of E: 8 a day 3/2-3/6 08:00-16:00, 40 x 20.00 = 800.00.
const Shifts BO_SHIFTS = {
    {"2026-03-02", 8}, {"2026-03-03", 8}, {"2026-03-04", 8}, {"2026-03-05", 8}, {"2026-03-06", 8}};

Shifts plus(Shifts a, const Shifts& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

enum class Kept { clock_file, punch_clock, timesheet };

class SecondPayroll : public ::testing::Test {
public:
    RealApp real;
    clock::testing::Scope day{"2026-03-10T12:00:00", true};
    std::int64_t co = 0, ann = 0, bo = 0, first = 0;

    void SetUp() override {
        {
            auto c = db::connect(real.db_path);
            taxtables::after_schema(c, TW_SOURCE_DIR "/tax_tables");
            c.commit();
        }
        make_company();
    }
    // Lakeview Diner, weekly, its workweek from Wednesday; Ann Lee at 21.40 and Bo Baker at
    // 20.00, 40 h a week over five days; the company the pages show.
    void make_company() {
        co = real.insert(
            "INSERT INTO companies (name, address, city, state, zip, pay_frequency, "
            "workweek_start_day, tz_name, paid_before_app) VALUES ('Lakeview Diner', '40 Shore "
            "Rd', 'Traverse City', 'MI', '49684', 'weekly', 2, 'America/Detroit', 'no')");
        {
            auto c = db::connect(real.db_path);
            db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
        }
        ann = person("Ann", "Lee", 21.40);
        bo = person("Bo", "Baker", 20.00);
    }

    std::int64_t person(const std::string& first_name, const std::string& last, double rate) {
        return real.insert(
            "INSERT INTO employees (company_id, first_name, last_name, address, city, state, zip, "
            "hire_date, pay_type, hourly_rate, scheduled_hours_week, scheduled_days_week, "
            "filing_status, active) VALUES (?, ?, ?, '1 Oak St', 'Traverse City', 'MI', '49684', "
            "'2020-01-06', 'hourly', ?, 40, 5, 'single', 1)",
            {co, first_name, last, rate});
    }
    db::Row company_row(db::Connection& c) { return *db::get_company(c, co); }

    // A clock file of Ann's shifts (and Bo's), its exceptions approved, sent to draft `run`.
    void send_file(std::int64_t run, const Shifts& shifts, const Shifts& bo_shifts = {}) {
        auto c = db::connect(real.db_path);
        const auto iid = real.insert("INSERT INTO time_imports (company_id, file_name, status, "
                                     "run_id, period_start, period_end) VALUES (?, 'clock.csv', "
                                     "'review', ?, '2026-03-02', '2026-03-08')",
                                     {co, run});
        std::vector<std::pair<std::int64_t, Shift>> rows;
        for (const auto& x : shifts)
            rows.push_back({ann, x});
        for (const auto& x : bo_shifts)
            rows.push_back({bo, x});
        for (const auto& [who, s] : rows) {
            const auto from =
                timeclock::boundary(dates::parse_date(s.day), s.from, 0, "America/Detroit");
            const auto to = from + std::chrono::seconds(static_cast<long long>(s.hours * 3600));
            const int out_min = static_cast<int>(s.from * 60 + s.hours * 60);
            real.insert("INSERT INTO time_entries (import_id, employee_id, work_date, time_in, "
                        "time_out, hours, start_at, end_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                        {iid, who, s.day, fmt::format("{:02d}:00", s.from),
                         fmt::format("{:02d}:{:02d}", out_min / 60 % 24, out_min % 60), s.hours,
                         timeclock::moment_text(from), timeclock::moment_text(to)});
        }
        approve_and_send(c, iid, run);
    }
    void approve_and_send(db::Connection& c, std::int64_t iid, std::int64_t run) {
        timeclock_review::approve_all(c, co, iid);
        c.commit();
        timeclock::apply_to_run(c, company_row(c), iid, run, std::string("add"));
    }
    // The shifts punched In and Out on the built-in clock by `who`.
    void punch(std::int64_t who, const Shifts& shifts) {
        for (const auto& s : shifts) {
            const int in = s.from * 60, out = in + static_cast<int>(s.hours * 60);
            for (const auto& [when, kind] : {std::pair{in, "in"}, std::pair{out, "out"}})
                real.insert("INSERT INTO clock_punches (company_id, employee_id, punch_at, kind) "
                            "VALUES (?, ?, ?, ?)",
                            {co, who,
                             fmt::format("{}T{:02d}:{:02d}:00-05:00", s.day, when / 60, when % 60),
                             kind});
        }
    }
    // The period's punches made into an import for draft `run` and sent.
    void send_punches(std::int64_t run) {
        auto c = db::connect(real.db_path);
        const auto made =
            punchclock::make_import(c, company_row(c), "2026-03-02", "2026-03-08", run);
        approve_and_send(c, made.import_id, run);
    }
    void on_timesheet(const Shifts& shifts) {
        auto c = db::connect(real.db_path);
        const db::Row row = company_row(c);
        for (const auto& s : shifts)
            db::in_write_transaction(c, [&](db::Transaction&) {
                timesheet::save_day(c, row, users::SignedIn{}, ann, dates::parse_date(s.day),
                                    {fmt::format("{}", s.hours), {}, {}});
            });
    }

    // E: Ann's 44 h from `kept`, Bo left out of it; finished.
    void pay_first(Kept kept) {
        first = real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                            "pay_date) VALUES (?, '2026-03-02', '2026-03-08', '2026-03-13')",
                            {co});
        real.insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 0)",
                    {first, ann});
        real.insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, include) VALUES (?, "
                    "?, 0, 0)",
                    {first, bo});
        if (kept == Kept::clock_file)
            send_file(first, E_SHIFTS);
        if (kept == Kept::punch_clock) {
            punch(ann, E_SHIFTS);
            send_punches(first);
        }
        auto c = db::connect(real.db_path);
        if (kept == Kept::timesheet) {
            on_timesheet(E_SHIFTS);
            engine::apply_timesheet_to_drafts(c, company_row(c), "2026-03-02", "2026-03-08");
        }
        engine::finalize_run(c, first, true);
        ASSERT_NEAR(c.query_one("SELECT gross FROM pay_lines WHERE run_id=? AND employee_id=?",
                                {first, ann})
                        ->real("gross"),
                    941.60, 0.001);
        if (kept == Kept::punch_clock)
            punch(bo, BO_SHIFTS); // on no finished payroll yet
    }

    // "New payroll" for 3/2-3/8 again, paid 3/20, "Yes, start another payroll for these days".
    std::int64_t start_again(Browser& b, const std::string& prefill) {
        Fields fields = {{"period_start", "2026-03-02"}, {"period_end", "2026-03-08"},
                         {"pay_date", "2026-03-20"},     {"prefill", prefill},
                         {"default_hours", "40"},        {"overlap_ok", "1"}};
        const Reply r = b.post("/payroll/new", body(fields));
        real.flashes(b);
        const std::string loc = r.location();
        EXPECT_EQ(loc.rfind("/payroll/", 0), 0u) << loc;
        return std::stoll(loc.substr(std::string("/payroll/").size()));
    }
    static std::string body(const Fields& fields) {
        std::string out;
        for (const auto& [k, v] : fields)
            out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        return out;
    }
    // The payroll page as its window shows it, then `action` posted from it; answers the first
    // message flashed.
    std::pair<std::string, std::string> click(Browser& b, std::int64_t run,
                                              const std::string& action) {
        real.flashes(b);
        const std::string url = "/payroll/" + std::to_string(run);
        const Reply page = b.get(url);
        EXPECT_EQ(page.status, 200);
        const std::string marker = "name=\"" + std::string(runs::SHOWN_SIG_FIELD) + "\" value=\"";
        const auto at = page.body.find(marker);
        EXPECT_NE(at, std::string::npos);
        Fields fields;
        auto c = db::connect(real.db_path);
        for (const auto& line : c.query("SELECT employee_id, hours_wk1, include FROM run_inputs "
                                        "WHERE run_id=? ORDER BY employee_id",
                                        {run})) {
            const std::int64_t emp = line.integer("employee_id");
            fields.push_back({runs::line_marker(emp), "1"});
            fields.push_back({runs::box_name("hours_wk1", emp), db::value_text(line["hours_wk1"])});
            if (line.integer("include"))
                fields.push_back({runs::box_name("include", emp), "1"});
        }
        fields.push_back({"action", action});
        fields.push_back({runs::SHOWN_SIG_FIELD, page.body.substr(at + marker.size(), 64)});
        if (action == "finalize")
            fields.push_back({runs::FINALIZE_CONFIRMED_FIELD, "1"});
        const Reply r = b.post(url, body(fields));
        EXPECT_EQ(r.status, 302) << r.body.substr(0, 2000);
        auto said = real.flashes(b);
        return said.empty() ? std::pair<std::string, std::string>{} : said.front();
    }
    std::string page(Browser& b, std::int64_t run) {
        real.flashes(b);
        return b.get("/payroll/" + std::to_string(run)).body;
    }
    db::Row input(std::int64_t run, std::int64_t emp) {
        auto c = db::connect(real.db_path);
        return *c.query_one("SELECT * FROM run_inputs WHERE run_id=? AND employee_id=?",
                            {run, emp});
    }
    double gross(std::int64_t run, std::int64_t emp) {
        auto c = db::connect(real.db_path);
        const auto r =
            c.query_one("SELECT gross FROM pay_lines WHERE run_id=? AND employee_id=?", {run, emp});
        return r ? r->real("gross") : 0.0;
    }
    std::string refusal() const {
        return fmt::format("ayroll #{} (pay date 03/13/2026) already paid Ann Lee for 03/02/2026 "
                           "to 03/08/2026. Leave Ann Lee out of this payroll (untick Pay?), or "
                           "delete this payroll if it was started twice.",
                           first);
    }
};

// A second payroll from each way its hours start. Ann's 44 h of E are paid; Bo was left out of E
// and is paid here his 40 h (his schedule, or his rows of the file or the clock): 800.00.
TEST_F(SecondPayroll, NoPrefillDrawsTimeAFinishedCheckPaid) {
    struct Case {
        const char* what;
        Kept kept;           // where E's hours came from
        const char* prefill; // how the second payroll's hours start
        std::function<void(SecondPayroll&, std::int64_t)> then;
        double hours;   // Ann's hours worked drawn
        bool included;  // Ann ticked to be paid
        double ann_pay; // her gross, worked by hand
    };
    const auto none = [](SecondPayroll&, std::int64_t) {};
    const std::vector<Case> cases = {
        {"each employee's schedule: her 40 h are E's days", Kept::clock_file, "schedule", none, 0,
         false, 0},
        {"the same 40 h for everyone", Kept::clock_file, "same", none, 0, false, 0},
        {"the same as the last payroll: E's 44 h", Kept::clock_file, "last", none, 0, false, 0},
        {"the same clock file sent again: every row is time E paid", Kept::clock_file, "schedule",
         [](SecondPayroll& t, std::int64_t r) { t.send_file(r, E_SHIFTS, BO_SHIFTS); }, 0, false,
         0},
        {"the clock file again with an extra shift on Thursday 3/5 18:00-21:00: that shift "
         "alone, 3 x 21.40 = 64.20",
         Kept::clock_file, "schedule",
         [](SecondPayroll& t, std::int64_t r) {
             t.send_file(r, plus(E_SHIFTS, {EXTRA}), BO_SHIFTS);
         },
         3, true, 64.20},
        {"a file of the extra shift alone, after E from the built-in clock: 64.20",
         Kept::punch_clock, "schedule",
         [](SecondPayroll& t, std::int64_t r) { t.send_file(r, {EXTRA}, BO_SHIFTS); }, 3, true,
         64.20},
        {"the built-in clock's punches again: every shift of Ann's E paid, only Bo's taken",
         Kept::punch_clock, "schedule", [](SecondPayroll& t, std::int64_t r) { t.send_punches(r); },
         0, false, 0},
        {"the built-in clock with the extra shift punched too: that shift alone, 64.20",
         Kept::punch_clock, "schedule",
         [](SecondPayroll& t, std::int64_t r) {
             t.punch(t.ann, {EXTRA});
             t.send_punches(r);
         },
         3, true, 64.20},
        {"the Timesheet: E's days are its days, none taken again", Kept::timesheet, "schedule",
         none, 0, false, 0},
        {"a clock file with the extra shift after E from the Timesheet: a day paid without the "
         "time of day can't tell a shift from what was paid, so none of 3/5 is drawn",
         Kept::timesheet, "schedule",
         [](SecondPayroll& t, std::int64_t r) {
             t.send_file(r, plus(E_SHIFTS, {EXTRA}), BO_SHIFTS);
         },
         0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make_company(); // each case in a company of its own
        pay_first(c.kept);
        auto b = real.with_token(real.as("owner", "owner"), "token-for-the-payroll-page");
        const std::int64_t again = start_again(b, c.prefill);
        c.then(*this, again);
        EXPECT_EQ(click(b, again, "calculate").second, "success");
        const db::Row line = input(again, ann);
        EXPECT_NEAR(db::number_or_zero(line, "hours_wk1") + db::number_or_zero(line, "hours_wk2"),
                    c.hours, 0.001);
        EXPECT_EQ(line.integer("include") != 0, c.included);
        EXPECT_NEAR(gross(again, ann), c.ann_pay, 0.001);
        EXPECT_NEAR(gross(again, bo), 800.00, 0.001);
        const std::string shown = page(b, again);
        // the review says what Finalize will do
        EXPECT_EQ(has(shown, "Ready: click 3. Finalize payroll."), !c.included);
        EXPECT_EQ(has(shown, "P" + refusal()), c.included);
        const auto said = click(b, again, "finalize");
        auto conn = db::connect(real.db_path);
        EXPECT_EQ(db::column_text(*engine::get_run(conn, again), "status"),
                  c.included ? "draft" : "final")
            << said.first;
    }
}

// The review and Finalize share one check: the review names the payroll that paid Ann for the line
// Finalize refuses, never "Ready", and Finalize refuses with the same words; left out, the rest
// is ready and is paid.
TEST_F(SecondPayroll, TheReviewSaysWhatFinalizeRefuses) {
    pay_first(Kept::clock_file);
    auto b = real.with_token(real.as("owner", "owner"), "token-for-the-payroll-page");
    const std::int64_t again = start_again(b, "schedule");
    send_file(again, plus(E_SHIFTS, {EXTRA}), BO_SHIFTS);
    click(b, again, "calculate");
    std::string shown = page(b, again);
    EXPECT_TRUE(has(shown, "P" + refusal())) << shown.substr(0, 200);
    EXPECT_FALSE(has(shown, "Ready: click 3. Finalize payroll."));

    const auto said = click(b, again, "finalize");
    // the flash keeps the dates as stored; the page shows them in the display format
    std::string raw = refusal();
    for (const auto& [shown_as, stored] :
         std::vector<std::pair<std::string, std::string>>{{"03/13/2026", "2026-03-13"},
                                                          {"03/02/2026", "2026-03-02"},
                                                          {"03/08/2026", "2026-03-08"}})
        raw.replace(raw.find(shown_as), shown_as.size(), stored);
    EXPECT_EQ(said.first, "Not finalized: p" + raw);
    {
        auto conn = db::connect(real.db_path);
        EXPECT_EQ(db::column_text(*engine::get_run(conn, again), "status"), "draft");
        EXPECT_EQ(engine::paid_twice(conn, *engine::get_run(conn, again)), "p" + raw);
    }

    // Ann left out (Pay? unticked): nothing is refused, and Bo's 800.00 is paid.
    real.insert("UPDATE run_inputs SET include=0 WHERE run_id=? AND employee_id=?", {again, ann});
    click(b, again, "calculate");
    shown = page(b, again);
    EXPECT_FALSE(has(shown, "already paid Ann Lee"));
    EXPECT_TRUE(has(shown, "Ready: click 3. Finalize payroll."));
    click(b, again, "finalize");
    auto conn = db::connect(real.db_path);
    EXPECT_EQ(db::column_text(*engine::get_run(conn, again), "status"), "final");
    EXPECT_NEAR(gross(again, bo), 800.00, 0.001);
    EXPECT_NEAR(gross(again, ann), 0.0, 0.001);
}

} // namespace

// A round stopped after its set-up, over its own database, for the leave steps: the company,
// the employee and earlier payrolls are written to the database as a test needs them, and each
// leave step runs by itself on the state a test sets up.
#pragma once

#include <cstdint>
#include <string>

#include "engine/line/line.hpp"
#include "fixture.hpp"

struct LeaveRound {
    LineInputs in;
    tw::engine::LineState st;
    tw::engine::PendingCorrections corr;
    bool with_corr = false;

    LeaveRound() {
        in.sick.method = "accrue";
        in.sick.min_rate = 1.0 / 30.0;
        in.sick.usage_cap = {40.0, false};
        in.conn.execute("INSERT INTO companies (id, name) VALUES (1, 'Co')");
        in.conn.execute("INSERT INTO employees (id, company_id, first_name, last_name) VALUES "
                        "(7, 1, 'Ann', 'Lee')");
    }
    // Runs the set-up again (after a test changed the inputs), keeping nothing of before.
    void set_up() {
        st = tw::engine::LineState{};
        tw::engine::ROUND_STEPS[0].run(in.args(), tw::engine::RoundArgs{}, st);
        st.ytd["n"] = 0;
    }
    tw::engine::RoundArgs round() const {
        tw::engine::RoundArgs r;
        r.corr = with_corr ? &corr : nullptr;
        return r;
    }
    void step(std::size_t i) { tw::engine::ROUND_STEPS[i].run(in.args(), round(), st); }
    void sick() { step(23); }
    void vacation() { step(24); }
    void limits() { step(25); }
    void split() { step(26); }

    // A finished payroll of the company paid on `pay_date` with one line for the employee.
    std::int64_t paid(const std::string& pay_date, const std::string& figures,
                      const std::string& detail = "{}", const std::string& run_type = "regular",
                      const std::string& status = "final") {
        in.conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                        "status, run_type) VALUES (1, ?, ?, ?, ?, ?)",
                        {pay_date, pay_date, pay_date, status, run_type});
        const std::int64_t run_id = in.conn.last_insert_rowid();
        std::string cols, vals;
        std::string rest = figures;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            std::string pair = rest.substr(0, comma);
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
            auto eq = pair.find('=');
            cols += ", " + pair.substr(0, eq);
            vals += ", " + pair.substr(eq + 1);
        }
        in.conn.execute("INSERT INTO pay_lines (run_id, employee_id, detail" + cols +
                            ") VALUES (?, 7, ?" + vals + ")",
                        {run_id, detail});
        return run_id;
    }
};

// The time clock pages' fixture: the real application over a company of two employees paid
// every two weeks, with a draft payroll of 2026-03-01 to 03-14 and a bonus payroll; an owner
// signed in who uploads clock files and saves their columns.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/base/paygroups.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"
#include "timekeeping/timeclock/exceptions.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "web/request.hpp"

namespace tw::testing_views {

using Fields = std::vector<std::pair<std::string, std::string>>;

inline std::string flash_list(const std::vector<std::pair<std::string, std::string>>& f) {
    std::string out;
    for (const auto& [message, category] : f)
        out += category + ": " + message + "\n";
    return out;
}

inline const std::string CLOCK_CSV = "ID,Name,Date,In,Out\n"
                                     "101,Ann Lee,2026-03-02,08:00,16:00\n"
                                     "102,Bob Ray,2026-03-02,08:00,12:00\n"
                                     "999,Zed Quill,2026-03-03,08:00,12:00\n"
                                     "101,Ann Lee,2026-03-10,08:00,12:30\n";

inline std::string body_of(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    return out;
}

class TimeClockPages : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t co = 0, other = 0, run = 0, bonus = 0;
    Browser owner;

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'biweekly')");
        other =
            real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Other', 'weekly')");
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
        for (const auto& [id, first, last] :
             std::vector<std::tuple<std::string, std::string, std::string>>{{"101", "Ann", "Lee"},
                                                                            {"102", "Bob", "Ray"}})
            real.insert("INSERT INTO employees (company_id, first_name, last_name, active, "
                        "timeclock_id, ssn, hourly_rate) VALUES (?, ?, ?, 1, ?, '123-45-6789', 20)",
                        {co, first, last, id});
        run = real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                          "pay_date) VALUES (?, '2026-03-01', '2026-03-14', '2026-03-20')",
                          {co});
        bonus = real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                            "pay_date, run_type) VALUES (?, '2026-02-01', '2026-02-14', "
                            "'2026-02-20', 'bonus')",
                            {co});
        owner = real.with_token(real.as("owner", "owner"), "token-for-the-clock-pages");
    }

    // A multipart upload of the import form.
    Reply upload(Browser& b, const std::string& filename, const std::string& content,
                 const Fields& fields) {
        httplib::Request req;
        req.method = "POST";
        req.target = req.path = "/timeclock/";
        req.remote_addr = b.remote;
        req.headers.emplace("Host", b.host);
        req.headers.emplace("Cookie", "ledgerbay_session=" + b.cookie);
        req.headers.emplace("Content-Type", "multipart/form-data; boundary=x");
        req.body = "multipart";
        req.files.emplace("csrf_token", httplib::MultipartFormData{"csrf_token", b.csrf(), "", ""});
        for (const auto& [k, v] : fields)
            req.files.emplace(k, httplib::MultipartFormData{k, v, "", ""});
        req.files.emplace("time_file",
                          httplib::MultipartFormData{"time_file", content, filename, "text/csv"});
        httplib::Response res;
        b.app->handle(req, res);
        for (auto [it, end] = res.headers.equal_range("Set-Cookie"); it != end; ++it) {
            const std::string& c = it->second;
            const auto eq = c.find('='), semi = c.find(';');
            b.cookie = c.substr(eq + 1, semi - eq - 1);
        }
        return {res.status, res.body, res.headers};
    }
    Reply upload(const std::string& filename, const std::string& content, const Fields& fields) {
        return upload(owner, filename, content, fields);
    }
    Fields for_run(const std::string& source = "") {
        return {{"time_run", std::to_string(run)},
                {"time_period_start", ""},
                {"time_period_end", ""},
                {"time_source", source}};
    }
    std::optional<db::Row> newest() {
        auto c = db::connect(real.db_path);
        return c.query_one("SELECT * FROM time_imports ORDER BY id DESC LIMIT 1");
    }
    std::int64_t imports() { return real.count("SELECT COUNT(*) FROM time_imports"); }
    Fields columns(const std::string& name) {
        return {{"col_emp_id", "0"},
                {"col_name", "1"},
                {"col_first", ""},
                {"col_last", ""},
                {"col_date", "2"},
                {"col_in", "3"},
                {"col_out", "4"},
                {"col_hours", ""},
                {"col_ot_hours", ""},
                {"map_header", "1"},
                {"map_layout", "punches"},
                {"map_date_format", "auto"},
                {"map_name_format", "auto"},
                {"map_skip_rows", "0"},
                {"map_source_name", name}};
    }
    std::string path_of(std::int64_t iid, const std::string& tail = "") {
        return "/timeclock/" + std::to_string(iid) + tail;
    }
    // Uploads the CSV for the draft payroll and saves its columns: the import, under review.
    std::int64_t reviewed(const std::string& name = "Acme Clock",
                          const std::string& csv = CLOCK_CSV,
                          const std::string& file = "clock.csv") {
        const auto up = upload(file, csv, for_run());
        const auto iid = newest()->integer("id");
        EXPECT_EQ(up.location(), path_of(iid, "/columns"));
        const auto saved = owner.post(path_of(iid, "/columns"), body_of(columns(name)));
        const auto f = real.flashes(owner);
        EXPECT_EQ(saved.location(), path_of(iid)) << flash_list(f);
        return iid;
    }
    // The import's exceptions as the review page works them out.
    std::vector<timeclock::ImportException> exceptions_of(std::int64_t iid) {
        auto c = db::connect(real.db_path);
        const auto company = db::get_company(c, co);
        const auto imp = timeclock::get_import(c, co, iid, false);
        return timeclock::exceptions(c, *company, *imp, [&](std::int64_t gid) {
            return paygroups::group_name(c, *company, gid);
        });
    }
    // The first exception of the kind, or none.
    std::optional<timeclock::ImportException> exception_of(std::int64_t iid,
                                                           const std::string& kind) {
        for (auto& x : exceptions_of(iid))
            if (x.kind == kind)
                return x;
        return std::nullopt;
    }
    // The owner approves, through the page, every exception that may be approved.
    void approve_all(std::int64_t iid) {
        Fields keys;
        for (const auto& x : exceptions_of(iid))
            if (x.approvable && !x.approved)
                keys.emplace_back("ex_key", x.key);
        if (!keys.empty())
            owner.post(path_of(iid, "/approve"), body_of(keys));
        real.flashes(owner);
    }
    // The id of the import's first entry that meets the condition (SQL over time_entries).
    std::int64_t entry_where(std::int64_t iid, const std::string& condition) {
        return real.count("SELECT id FROM time_entries WHERE import_id = " + std::to_string(iid) +
                          " AND " + condition + " ORDER BY id LIMIT 1");
    }
    std::string status_of(std::int64_t iid) {
        auto c = db::connect(real.db_path);
        return c.query_one("SELECT status FROM time_imports WHERE id = ?", {iid})->text("status");
    }
};

} // namespace tw::testing_views

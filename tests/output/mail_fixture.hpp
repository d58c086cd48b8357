// What the mailer's tests share: rows made by hand, locked PDFs opened with qpdf, a sealed
// database with a company, and a finished payroll whose stubs go to a real mail server on
// loopback.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <qpdf/qpdf-c.h>

#include "output/mail/mailer.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/secretbox.hpp"
#include "store/vault.hpp"
#include "support/smtp_server.hpp"
#include "support/test_db.hpp"

namespace tw::mail_fixture {

// A row of named values, as the mailer reads a company or an employee.
inline db::Row row(const std::vector<std::pair<std::string, db::Value>>& values) {
    auto cols = std::make_shared<std::vector<std::string>>();
    std::vector<db::Value> vals;
    for (const auto& [k, v] : values) {
        cols->push_back(k);
        vals.push_back(v);
    }
    return db::Row(cols, vals);
}

// The number of pages qpdf reads from the PDF with the password; none when it can't open it.
inline std::optional<int> pages_with(const std::string& pdf, const std::string& password) {
    qpdf_data q = qpdf_init();
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    std::optional<int> pages;
    if (!(qpdf_read_memory(q, "pdf", pdf.data(), pdf.size(), password.c_str()) & QPDF_ERRORS)) {
        const int n = qpdf_get_num_pages(q);
        if (n >= 0)
            pages = n;
    }
    while (qpdf_has_error(q))
        qpdf_get_error(q); // a refused password is the answer, not a warning
    qpdf_cleanup(&q);
    return pages;
}

inline bool opens_with(const std::string& pdf, const std::string& password) {
    const auto n = pages_with(pdf, password);
    return n && *n >= 1;
}

// The PDF opened with the password and written out unlocked, its streams plain so that the
// drawn texts can be read; none when the password doesn't open it.
inline std::optional<std::string> unlocked(const std::string& pdf, const std::string& password) {
    qpdf_data q = qpdf_init();
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    std::optional<std::string> out;
    if (!(qpdf_read_memory(q, "pdf", pdf.data(), pdf.size(), password.c_str()) & QPDF_ERRORS) &&
        !(qpdf_init_write_memory(q) & QPDF_ERRORS)) {
        qpdf_set_preserve_encryption(q, QPDF_FALSE);
        qpdf_set_compress_streams(q, QPDF_FALSE);
        qpdf_set_decode_level(q, qpdf_dl_generalized);
        if (!(qpdf_write(q) & QPDF_ERRORS))
            out = std::string(reinterpret_cast<const char*>(qpdf_get_buffer(q)),
                              qpdf_get_buffer_length(q));
    }
    while (qpdf_has_error(q))
        qpdf_get_error(q);
    qpdf_cleanup(&q);
    return out;
}

inline bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// A sealed database (its data key in memory) with one company whose stubs open with the SSN or
// ZIP code.
class Sealed : public testing::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        vault::set_key(db_path_, crypto::random_bytes(32));
        conn_ = db::connect(db_path_);
        db::init_db(conn_);
        company_ = insert("INSERT INTO companies (name, pay_frequency, email_pin_kind) VALUES "
                          "('Acme', 'weekly', 'ssn_zip')");
    }
    void TearDown() override {
        conn_.close();
        TempFolder::TearDown();
    }
    std::int64_t insert(const std::string& sql, const db::Params& p = {}) {
        conn_.execute(sql, p);
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    db::Row employee(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM employees WHERE id=?", {id});
    }
    db::Row company() { return *db::get_company(conn_, company_); }
    db::Connection conn_;
    std::int64_t company_ = 0;
};

// A finished payroll of that company paid 2026-01-15, its employees and the company's mail
// settings, and its log read back.
class StubMail : public Sealed {
protected:
    std::int64_t run_ = 0;

    void SetUp() override {
        Sealed::SetUp();
        run_ = make_run("final", "2026-01-15");
    }
    std::int64_t make_run(const std::string& status, const std::string& pay_date,
                          const std::string& type = "regular", std::int64_t company = 0) {
        return insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, '2026-01-05', '2026-01-11', ?, ?, ?)",
                      {company ? company : company_, pay_date, status, type});
    }
    // An opted-in employee with a 9-digit SSN (password: its last 4) and a line on the payroll.
    std::int64_t person(const std::string& first, const std::string& last, const std::string& email,
                        const std::string& ssn = "123-45-6789", int opted = 1,
                        std::int64_t run = 0) {
        const auto id = insert("INSERT INTO employees (company_id, first_name, last_name, email, "
                               "email_stubs, ssn, zip) VALUES (?, ?, ?, ?, ?, ?, '')",
                               {company_, first, last, email, std::int64_t(opted), ssn});
        insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount) VALUES "
               "(?, ?, 1000, 800, 800)",
               {run ? run : run_, id});
        return id;
    }
    void mail_settings(int port, const std::string& security = "none",
                       const std::string& user = "payroll", const std::string& password = "pw1",
                       const std::string& host = "127.0.0.1") {
        conn_.execute("UPDATE companies SET email_smtp_host=?, email_smtp_port=?, "
                      "email_security=?, email_username=?, email_password_enc=?, "
                      "email_from_address='payroll@acme.example', email_from_name='Acme Payroll' "
                      "WHERE id=?",
                      {host, std::int64_t(port), security, user,
                       secretbox::encrypt(conn_, password), company_});
        conn_.commit();
    }
    mailer::SendResult send(mailer::SendOptions o = {}) {
        return mailer::send_run(conn_, company(), run_, o);
    }
    // (employee id, status, error, protected, corrected) of every log row, oldest first.
    std::vector<std::tuple<std::int64_t, std::string, std::string, int, int>> log() {
        std::vector<std::tuple<std::int64_t, std::string, std::string, int, int>> out;
        for (const auto& r :
             conn_.query("SELECT * FROM email_log WHERE run_id=? ORDER BY id", {run_}))
            out.emplace_back(r.integer("employee_id"), r.text("status"), r.text("error"),
                             int(r.integer("protected")), int(r.integer("corrected")));
        return out;
    }
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (const auto& r : log())
            out.push_back(std::get<1>(r));
        return out;
    }
};

// Opens sessions that check the test server's certificate against its own test authority.
inline mailer::Connect trusting(const std::string& ca_file) {
    return [ca_file](db::Connection& c, const db::Row& co) {
        return mailer::connect(c, co, mailer::TIMEOUT_SECONDS, ca_file);
    };
}

// A session that looks at the log from another connection before each message goes out.
class Watching : public mailer::Session {
public:
    Watching(mailer::SessionPtr inner, std::function<void()> before)
        : inner_(std::move(inner)), before_(std::move(before)) {}
    void send(const mailer::Message& m) override {
        before_();
        inner_->send(m);
    }
    void close() override { inner_->close(); }

private:
    mailer::SessionPtr inner_;
    std::function<void()> before_;
};

} // namespace tw::mail_fixture

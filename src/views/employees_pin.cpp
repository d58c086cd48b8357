#include "views/employees_pin.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/local_time.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "output/pdf/page_writer.hpp"
#include "store/row_numbers.hpp"
#include "store/secretbox.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"
#include "views/employees.hpp"

namespace tw::views::employees_pin {

namespace {

using json = nlohmann::ordered_json;

const char* const SLIP_EXPIRED =
    "That PIN slip link has expired. Use Reset PIN to make a new PIN and slip.";

std::string random_bytes(std::size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("The computer's secure random source failed.");
    return out;
}

// URL-safe Base64 without padding.
std::string base64url(const std::string& bytes) {
    static const char* const ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (unsigned(static_cast<unsigned char>(bytes[i])) << 16) |
                           (unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                           unsigned(static_cast<unsigned char>(bytes[i + 2]));
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        if (i + 1 < bytes.size())
            out += ALPHABET[(v >> 6) & 63];
    }
    return out;
}

std::string now_text(std::optional<std::time_t> now, const char* format, int plus_minutes = 0) {
    return local_time::at(now.value_or(std::time(nullptr)) + std::time_t(plus_minutes) * 60,
                          format);
}

std::string full_name(const db::Row& emp) {
    return db::column_text(emp, "first_name") + " " + db::column_text(emp, "last_name");
}

web::Response back(web::Request& rq, std::int64_t emp_id) {
    return employees::back_to_card(rq, emp_id, "#stub-pin");
}

const std::string* kind_label(const std::string& kind) {
    for (const auto& [key, label] : pin_kinds())
        if (key == kind)
            return &label;
    return nullptr;
}

web::Response stub_pin(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    const db::Row emp = employees::get_emp(rq, emp_id);
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::string action = rq.form().get("action").value_or("make");

    if (action == "kind") {
        const std::string kind = rq.form().get_or("stub_pin_kind");
        const std::string* label = kind_label(kind);
        if (!kind.empty() && !label) {
            rq.flash("Choose a password kind from the list.", "error");
            return back(rq, emp_id);
        }
        db::in_write_transaction(conn, [&](db::Transaction& tx) {
            tx.execute("UPDATE employees SET stub_pin_kind = ? WHERE id = ? AND company_id = ?",
                       {kind, emp_id, company.integer("id")});
        });
        rq.flash(fmt::format("Stub password saved: {}.", label ? *label : "the company setting"),
                 "success");
        return back(rq, emp_id);
    }
    if (action == "remove") {
        clear_pin(conn, emp_id);
        rq.flash("Stub PIN removed.", "success");
        return back(rq, emp_id);
    }

    const bool reset = !db::column_text(emp, "stub_pin_enc").empty();
    std::pair<std::string, std::string> made;
    try {
        made = set_random_pin(conn, emp_id, pin_length(company));
    } catch (const secretbox::ValueError& e) {
        rq.flash(e.what(), "error");
        return back(rq, emp_id);
    }
    // Only the name: the page that shows the PIN holds nothing else of the employee.
    const json view = {
        {"title", "Pay stub PIN"},
        {"e",
         {{"first_name", db::column_text(emp, "first_name")},
          {"last_name", db::column_text(emp, "last_name")},
          {"name", full_name(emp)}}},
        {"pin", made.first},
        {"pin_groups", pin_groups(made.first)},
        {"token", made.second},
        {"reset", reset},
        {"minutes", SLIP_MINUTES},
        {"urls",
         {{"slip", rq.url_for("employees.stub_pin_slip", {{"emp_id", emp_id}})},
          {"back", rq.url_for("employees.edit_employee", {{"emp_id", emp_id}}) + "#stub-pin"}}},
    };
    web::Response r = rq.render("stub_pin.html", view);
    r.set_header("Cache-Control", "no-store");
    return r;
}

web::Response stub_pin_slip(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    db::Row emp = employees::get_emp(rq, emp_id);
    auto& conn = *rq.g.conn;
    const auto pin = slip_pin(conn, emp, rq.form().get_or("slip_token"));
    if (!pin) {
        rq.flash(SLIP_EXPIRED, "error");
        return back(rq, emp_id);
    }
    std::string app_name = "Tallyworth";
    if (auto it = rq.g.settings.find(setting_keys::APP_NAME);
        it != rq.g.settings.end() && !it->second.empty())
        app_name = it->second;
    web::Response r;
    r.body = pin_slip_pdf(db::column_text(*rq.g.company, "name"), full_name(emp), *pin, app_name);
    r.set_header("Content-Type", "application/pdf");
    r.set_header("Content-Disposition", "inline; filename=\"stub-pin-slip.pdf\"");
    r.set_header("Cache-Control", "no-store");
    return r;
}

} // namespace

const std::vector<std::pair<std::string, std::string>>& pin_kinds() {
    static const std::vector<std::pair<std::string, std::string>> kinds = {
        {"ssn_zip", "Last 4 of SSN (or ZIP code)"},
        {"random", "A random PIN for each employee"},
    };
    return kinds;
}

std::string pin_kind_for(const db::Row& company, const db::Row& emp) {
    const std::string own = text::strip(db::column_text(emp, "stub_pin_kind"));
    if (kind_label(own))
        return own;
    const std::string theirs = db::column_text(company, "email_pin_kind");
    return theirs.empty() ? "ssn_zip" : theirs;
}

int pin_length(const db::Row& company) {
    std::int64_t n = PIN_MAX;
    if (company.has("email_pin_length")) {
        const db::Value& v = company["email_pin_length"];
        if (const auto* i = std::get_if<std::int64_t>(&v))
            n = *i;
        else if (const auto* d = std::get_if<double>(&v))
            n = std::isfinite(*d) && std::fabs(*d) < 1e6 ? static_cast<std::int64_t>(*d) : PIN_MAX;
        else if (const auto* s = std::get_if<std::string>(&v))
            n = numbers::read_int(*s).value_or(PIN_MAX);
    }
    if (n == 0)
        n = PIN_MAX;
    return static_cast<int>(std::clamp<std::int64_t>(n, PIN_MIN, PIN_MAX));
}

std::string make_pin(int length) {
    std::string pin;
    while (static_cast<int>(pin.size()) < length) {
        // Bytes of 250 and above are dropped so each of the ten digits has 25 byte values.
        for (unsigned char c : random_bytes(32)) {
            if (c >= 250 || static_cast<int>(pin.size()) >= length)
                continue;
            pin += static_cast<char>('0' + c / 25);
        }
    }
    return pin;
}

std::string make_slip_token() {
    return base64url(random_bytes(18));
}

std::pair<std::string, std::string> set_random_pin(db::Connection& conn, std::int64_t emp_id,
                                                   int length, std::optional<std::time_t> now) {
    const std::time_t at = now.value_or(std::time(nullptr));
    std::string pin = make_pin(length);
    std::string token = make_slip_token();
    const std::string sealed = secretbox::encrypt(conn, pin);
    db::in_write_transaction(conn, [&](db::Transaction& tx) {
        tx.execute("UPDATE employees SET stub_pin_enc = ?, stub_pin_set = ?, stub_pin_slip = ? "
                   "WHERE id = ?",
                   {sealed, now_text(at, "%Y-%m-%d %H:%M"),
                    token + "|" + now_text(at, "%Y-%m-%dT%H:%M:%S", SLIP_MINUTES), emp_id});
    });
    return {pin, token};
}

void clear_pin(db::Connection& conn, std::int64_t emp_id) {
    db::in_write_transaction(conn, [&](db::Transaction& tx) {
        tx.execute("UPDATE employees SET stub_pin_enc = '', stub_pin_set = '', stub_pin_slip = '' "
                   "WHERE id = ?",
                   {emp_id});
    });
}

std::optional<std::string> employee_pin(db::Connection& conn, const db::Row& emp) {
    const std::string sealed = db::column_text(emp, "stub_pin_enc");
    if (sealed.empty())
        return std::nullopt;
    try {
        std::string pin = secretbox::decrypt(conn, sealed);
        if (pin.empty())
            return std::nullopt;
        return pin;
    } catch (const secretbox::ValueError&) {
        return std::nullopt;
    }
}

std::optional<std::string> slip_pin(db::Connection& conn, db::Row& emp, const std::string& token,
                                    std::optional<std::time_t> now) {
    const std::string stored = db::column_text(emp, "stub_pin_slip");
    const auto bar = stored.find('|');
    if (bar == std::string::npos || stored.find('|', bar + 1) != std::string::npos)
        return std::nullopt;
    const std::string want = stored.substr(0, bar);
    const std::string expiry = stored.substr(bar + 1);
    if (token.empty() || token.size() != want.size() ||
        CRYPTO_memcmp(token.data(), want.data(), want.size()) != 0)
        return std::nullopt;
    if (now_text(now, "%Y-%m-%dT%H:%M:%S") > expiry)
        return std::nullopt;
    auto pin = employee_pin(conn, emp);
    if (!pin)
        return std::nullopt;
    // The slip is cleared only while it is still the one read, so of two uses at once one wins.
    const int cleared = db::in_write_transaction(conn, [&](db::Transaction& tx) {
        return tx.execute("UPDATE employees SET stub_pin_slip = '' WHERE id = ? AND "
                          "stub_pin_slip = ?",
                          {emp.integer("id"), stored});
    });
    if (cleared != 1)
        return std::nullopt;
    emp.at("stub_pin_slip") = std::string();
    return pin;
}

std::string pin_groups(const std::string& pin) {
    std::string out;
    for (std::size_t i = 0; i < pin.size(); i += 4)
        out += (out.empty() ? "" : " ") + pin.substr(i, 4);
    return out;
}

std::string pin_slip_pdf(const std::string& company_name, const std::string& emp_name,
                         const std::string& pin, const std::string& app_name) {
    pdf::PageWriter w;
    w.new_page();
    w.down(24);
    w.text(72, "Pay stub PIN for " + text::truncate(emp_name, 60), 16, true);
    w.down(16);
    w.text(72, text::truncate(company_name, 70) + "  -  made " + local_time::now("%Y-%m-%d"), 10);
    w.down(56);
    w.text(96, pin_groups(pin), 26, true);
    w.down(48);
    for (const char* line :
         {"Your emailed pay stubs are PDF files locked with this PIN. Type it without spaces to "
          "open them.",
          "The PIN is never sent by email. Keep this slip private, like a bank PIN.",
          "Anyone who has both your email and this PIN can open your stubs. If you lose it, ask "
          "for a new one;",
          "the old PIN then stops working for new stubs (stubs already sent still open with the "
          "old PIN)."}) {
        w.text(72, line, 10);
        w.down(14);
    }
    w.down(10);
    w.rule(36, w.width() - 36, 0.5f, true);
    w.down(12);
    w.text(72, "Cut here and give the top part to the employee. " + app_name, 8);
    return w.bytes();
}

void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx) {
    if (!rq.g.company || !emp.has("id") || emp.is_null("id"))
        return;
    const std::int64_t id = emp.integer("id");
    const std::string own = db::column_text(emp, "stub_pin_kind");
    json kinds = json::array();
    kinds.push_back({{"key", ""}, {"label", "Company setting"}, {"selected", own.empty()}});
    for (const auto& [key, label] : pin_kinds())
        kinds.push_back({{"key", key}, {"label", label}, {"selected", own == key}});
    const std::string in_force = pin_kind_for(*rq.g.company, emp);
    const std::string* in_force_label = kind_label(in_force);
    const std::string set = db::column_text(emp, "stub_pin_set");
    ctx["stub_pin"] = {
        {"kinds", kinds},
        {"in_force", in_force},
        {"in_force_label", in_force_label ? *in_force_label : in_force},
        {"random", in_force == "random"},
        {"has_pin", !db::column_text(emp, "stub_pin_enc").empty()},
        {"pin_set", set},
        {"length", pin_length(*rq.g.company)},
        {"url", rq.url_for("employees.stub_pin", {{"emp_id", id}})},
    };
}

void register_routes(web::Blueprint& bp) {
    bp.route("/<int:emp_id>/stub-pin", {"POST"}, "stub_pin", stub_pin);
    bp.route("/<int:emp_id>/stub-pin/slip", {"POST"}, "stub_pin_slip", stub_pin_slip);
}

} // namespace tw::views::employees_pin

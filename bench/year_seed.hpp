// A year of an office of the size users have, made as the program makes it: the companies and
// their people written as the Company and Employee pages store them, then every payroll made
// through the pages in-process (New payroll, Calculate, Finalize), every return marked filed on
// the Returns page and the W-2 copies made on the W-2 page, each on a day of its own on the
// program's clock. What the year benches share.
#pragma once

#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "engine/run/delete_final.hpp"
#include "store/companies.hpp"
#include "store/db.hpp"
#include "store/fieldcrypt.hpp"
#include "store/transaction.hpp"
#include "web/application.hpp"
#include "web/request.hpp"
#include "web/security.hpp"
#include "web/session.hpp"

namespace tw::bench::year {

// ---------------------------------------------------------------------------------------------
// A browser in-process: keeps its session cookie, sends its form token with each post.

struct Reply {
    int status = 0;
    std::string body;
    std::string location;
};

struct Client {
    std::shared_ptr<web::Application> app;
    std::string cookie;

    Reply send(const std::string& method, const std::string& target, const std::string& body) {
        httplib::Request req;
        req.method = method;
        req.target = target;
        const auto q = target.find('?');
        req.path = httplib::detail::decode_url(target.substr(0, q), false);
        if (q != std::string::npos)
            httplib::detail::parse_query_text(target.substr(q + 1), req.params);
        req.body = body;
        req.remote_addr = "127.0.0.1";
        req.headers.emplace("Host", "127.0.0.1:5000");
        req.headers.emplace("Cookie", "ledgerbay_session=" + cookie);
        req.headers.emplace("Sec-Fetch-Site", "same-origin");
        if (method == "POST")
            req.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
        httplib::Response res;
        app->handle(req, res);
        for (auto [it, end] = res.headers.equal_range("Set-Cookie"); it != end; ++it) {
            const std::string& c = it->second;
            const auto eq = c.find('='), semi = c.find(';');
            cookie =
                c.find("Max-Age=0") != std::string::npos ? "" : c.substr(eq + 1, semi - eq - 1);
        }
        Reply out{res.status, std::move(res.body), {}};
        if (auto it = res.headers.find("Location"); it != res.headers.end())
            out.location = it->second;
        return out;
    }
    Reply get(const std::string& target) { return send("GET", target, ""); }
    // A fresh sign-in of the owner on the program's clock as it stands, as after a lock; then
    // `company` chosen on the Companies page.
    void sign_in(std::int64_t company) {
        httplib::Request raw;
        raw.method = "GET";
        raw.path = "/";
        raw.remote_addr = "127.0.0.1";
        web::Request rq(*app, raw);
        security::sign_in(rq, "owner", "owner");
        cookie = web::session_cookie::encode(rq.session.data(), app->secret_key);
        post("/company/switch", {{"company_id", std::to_string(company)}});
        no_error("Choosing the company");
    }
    nlohmann::ordered_json session() {
        auto data = web::session_cookie::decode(cookie, app->secret_key);
        return data ? *data : nlohmann::ordered_json::object();
    }
    std::string csrf() {
        auto s = session();
        return s.contains(web::session_keys::CSRF) ? s[web::session_keys::CSRF].get<std::string>()
                                                   : "";
    }
    // `fields` posted as a browser posts a form, with the session's form token.
    Reply post(const std::string& target, std::vector<std::pair<std::string, std::string>> fields) {
        if (csrf().empty())
            get("/help"); // a page drawn makes the session's token
        fields.emplace_back("csrf_token", csrf());
        std::string body;
        for (const auto& [k, v] : fields)
            body += (body.empty() ? "" : "&") + web::url_quote(k) + "=" + web::url_quote(v);
        return send("POST", target, body);
    }
    // The messages flashed for the next page, as (category, message), taken.
    std::vector<std::pair<std::string, std::string>> flashes() {
        auto s = session();
        if (!s.contains("_fid"))
            return {};
        return app->flashes.take(s["_fid"].get<std::string>());
    }
    // Refuses to go on when the last post flashed an error.
    void no_error(const std::string& doing) {
        for (const auto& [category, message] : flashes())
            if (category == "error")
                throw std::runtime_error(doing + ": " + message);
    }
};

// ---------------------------------------------------------------------------------------------
// Forms read off a page as a browser reads them.

inline std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const auto semi = s.find(';', i);
        if (semi == std::string_view::npos || semi - i > 10) {
            out += s[i];
            continue;
        }
        const std::string_view name = s.substr(i + 1, semi - i - 1);
        std::uint32_t cp = 0;
        if (name == "amp")
            cp = '&';
        else if (name == "lt")
            cp = '<';
        else if (name == "gt")
            cp = '>';
        else if (name == "quot")
            cp = '"';
        else if (name == "apos")
            cp = '\'';
        else if (!name.empty() && name[0] == '#')
            cp = static_cast<std::uint32_t>(
                name.size() > 1 && (name[1] == 'x' || name[1] == 'X')
                    ? std::stoul(std::string(name.substr(2)), nullptr, 16)
                    : std::stoul(std::string(name.substr(1))));
        else {
            out += s[i];
            continue;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        i = semi;
    }
    return out;
}

// The value of attribute `name` in the tag text, if present (a bare attribute reads as "").
inline std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    std::size_t at = 0;
    while ((at = tag.find(name, at)) != std::string_view::npos) {
        const bool starts = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\n');
        const std::size_t after = at + name.size();
        if (!starts || after >= tag.size() ||
            (tag[after] != '=' && tag[after] != ' ' && tag[after] != '>' && tag[after] != '/')) {
            at = after;
            continue;
        }
        if (tag[after] != '=')
            return std::string();
        const char quote = tag[after + 1];
        if (quote == '"' || quote == '\'') {
            const auto close = tag.find(quote, after + 2);
            return unescape(tag.substr(after + 2, close - after - 2));
        }
        const auto end = tag.find_first_of(" >", after + 1);
        return unescape(tag.substr(after + 1, end - after - 1));
    }
    return std::nullopt;
}

struct Form {
    std::string tag;                                         // the <form ...> tag itself
    std::string action;                                      // where it posts
    std::vector<std::pair<std::string, std::string>> fields; // what it posts, submit buttons aside
    void set(const std::string& name, const std::string& value) {
        for (auto& f : fields)
            if (f.first == name) {
                f.second = value;
                return;
            }
        fields.emplace_back(name, value);
    }
};

// Every form of the page with the fields a browser would send, in page order.
inline std::vector<Form> forms_of(const std::string& html) {
    std::vector<Form> out;
    std::size_t at = 0;
    while ((at = html.find("<form", at)) != std::string::npos) {
        const auto tag_end = html.find('>', at);
        const auto end = html.find("</form>", tag_end);
        Form f;
        f.tag = html.substr(at, tag_end - at + 1);
        f.action = attribute(f.tag, "action").value_or("");
        const std::string_view body(html.data() + tag_end + 1, end - tag_end - 1);
        std::size_t p = 0;
        while ((p = body.find('<', p)) != std::string_view::npos) {
            const auto close = body.find('>', p);
            const std::string_view tag = body.substr(p, close - p + 1);
            if (tag.starts_with("<input")) {
                const auto name = attribute(tag, "name");
                const std::string type = attribute(tag, "type").value_or("text");
                const bool ticked = attribute(tag, "checked").has_value();
                if (name && type != "submit" && type != "button" && type != "file" &&
                    ((type != "checkbox" && type != "radio") || ticked))
                    f.fields.emplace_back(
                        *name, attribute(tag, "value").value_or(type == "checkbox" ? "on" : ""));
            } else if (tag.starts_with("<textarea")) {
                const auto stop = body.find("</textarea>", close);
                if (const auto name = attribute(tag, "name"))
                    f.fields.emplace_back(*name,
                                          unescape(body.substr(close + 1, stop - close - 1)));
            } else if (tag.starts_with("<select")) {
                const auto stop = body.find("</select>", close);
                const std::string_view options = body.substr(close + 1, stop - close - 1);
                std::optional<std::string> first, chosen;
                std::size_t o = 0;
                while ((o = options.find("<option", o)) != std::string_view::npos) {
                    const auto oc = options.find('>', o);
                    const std::string_view otag = options.substr(o, oc - o + 1);
                    auto value = attribute(otag, "value");
                    if (!value) {
                        const auto text_end = options.find('<', oc);
                        value = unescape(options.substr(oc + 1, text_end - oc - 1));
                    }
                    if (!first)
                        first = value;
                    if (attribute(otag, "selected"))
                        chosen = value;
                    o = oc;
                }
                if (const auto name = attribute(tag, "name"); name && (chosen || first))
                    f.fields.emplace_back(*name, chosen ? *chosen : *first);
            }
            p = close;
        }
        out.push_back(std::move(f));
        at = end;
    }
    return out;
}

// The page's form whose tag holds `marker` (an id="..." say); throws when there is none.
inline Form form_with(const std::string& html, const std::string& marker) {
    for (auto& f : forms_of(html))
        if (f.tag.find(marker) != std::string::npos)
            return f;
    throw std::runtime_error("no form " + marker + " on the page");
}

// ---------------------------------------------------------------------------------------------
// The companies and their people.

// The program's clock stands at 9 in the morning of `day` and runs on from there.
inline void set_day(dates::Date day) {
    clock::testing::set_moving(*clock::testing::parse(dates::iso(day) + "T09:00:00"));
}

inline constexpr const char* EIN = "38-1234567";

// A biweekly Michigan company of `employees` people, as the Companies page adds it and Company
// Setup fills it in; answers its id. `n0` numbers its people apart from another company's.
inline std::int64_t add_company(db::Connection& conn, const std::string& name, int employees,
                                int n0) {
    const auto dk = fieldcrypt::dk_of(conn).value_or("");
    auto sealed = [&](const std::string& plain) {
        return fieldcrypt::seal_value(db::Value(plain), dk);
    };
    db::Transaction tx(conn);
    const std::int64_t co = companies::add(conn, name);
    tx.execute("UPDATE companies SET ein=?, address='410 Birch St', city='Lansing', zip='48933', "
               "phone='(517) 555-0100', mi_withholding_acct='38-1234567', "
               "mi_uia_acct='0123456789', suta_rate=0.027, pay_frequency='biweekly', "
               "payday_day=4, depositor_schedule='semiweekly', mi_filing_frequency='monthly', "
               "paid_before_app='no', feature_city_tax=1, feature_direct_deposit=1, "
               "feature_checks=1, ach_immediate_destination='072000326', "
               "ach_destination_name='FIRST BANK', ach_immediate_origin='1381234567', "
               "ach_origin_name='BIRCH', ach_company_id='1381234567', "
               "ach_odfi_routing='072000326', check_next_number=1001, "
               "check_bank_name='First Bank', check_routing=?, check_account=? WHERE id=?",
               {db::Value(std::string(EIN)), sealed("072000326"), sealed("123456789"), co});
    for (int i = 0; i < employees; ++i) {
        const int n = n0 + i;
        // Nine in ten hourly at rates from $16 to $34.50, one in ten salaried; one in twelve a
        // Lansing resident and one in twelve working there from outside; one in twenty married.
        const bool salaried = i % 10 == 9;
        const std::string ssn =
            fmt::format("{:03d}-{:02d}-{:04d}", 100 + n % 500, 10 + n % 80, 1000 + n);
        tx.execute(
            "INSERT INTO employees (company_id, first_name, last_name, address, city, zip, ssn, "
            "ssn_last4, employee_number, hire_date, pay_type, hourly_rate, salary_per_period, "
            "filing_status, mi_exemptions, city_name, city_resident, city_exemptions) VALUES "
            "(?, ?, ?, ?, 'Lansing', '48912', ?, ?, ?, '2021-03-01', ?, ?, ?, ?, 1, ?, ?, 1)",
            {co, fmt::format("Pat{:04d}", n), fmt::format("Worker{:04d}", n),
             fmt::format("{} Elm St", 10 + n), sealed(ssn), ssn.substr(7), std::to_string(n),
             std::string(salaried ? "salary_exempt" : "hourly"), 16.0 + (i % 38) * 0.5,
             salaried ? 2600.0 + (i % 7) * 100 : 0.0,
             std::string(i % 20 == 3 ? "married_jointly" : "single"),
             std::string(i % 12 == 1 || i % 12 == 5 ? "Lansing" : ""),
             std::int64_t{i % 12 == 1 ? 1 : 0}});
        const std::int64_t emp = conn.last_insert_rowid();
        if (i % 8 == 0)
            tx.execute("INSERT INTO deductions (employee_id, name, type, percent) VALUES "
                       "(?, '401(k)', 'pretax_401k', 4)",
                       {emp});
        if (i % 10 == 4)
            tx.execute("INSERT INTO deductions (employee_id, name, type, amount) VALUES "
                       "(?, 'Health (Sec 125)', 'pretax_125', 85)",
                       {emp});
        if (i % 5 == 2)
            tx.execute("INSERT INTO bank_accounts (employee_id, routing, account, acct_type, "
                       "split_type, split_value, priority, prenote_status) VALUES (?, ?, ?, "
                       "'checking', 'remainder', 0, 1, 'verified')",
                       {emp, sealed("072000326"), sealed(fmt::format("55{:06d}", n))});
    }
    tx.commit();
    return co;
}

// ---------------------------------------------------------------------------------------------
// Payrolls made through the pages.

// The k-th (from 0) biweekly Friday pay date from 2026-01-09, and the fortnight it pays (Sunday
// to Saturday, ending the Saturday before).
struct Fortnight {
    dates::Date start, end, pay;
};
inline Fortnight fortnight(int k) {
    const dates::Date pay =
        dates::Date{std::chrono::year{2026} / 1 / 9} + std::chrono::days{14 * k};
    return {pay - std::chrono::days{19}, pay - std::chrono::days{6}, pay};
}

// The id in a payroll page's address.
inline std::int64_t run_of(const std::string& location) {
    const auto slash = location.rfind('/');
    return std::stoll(location.substr(slash + 1));
}

// New payroll for the fortnight, everyone on 40 hours a week; answers the draft's id.
inline std::int64_t new_payroll(Client& b, const Fortnight& f) {
    const std::string page = b.get("/payroll/new").body;
    const Form form = form_with(page, "action=\"/payroll/new\"");
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [k, v] : form.fields)
        if (k == "form_token" || k == "pay_group" || k == "run_type")
            fields.emplace_back(k, v);
    fields.emplace_back("period_start", dates::iso(f.start));
    fields.emplace_back("period_end", dates::iso(f.end));
    fields.emplace_back("pay_date", dates::iso(f.pay));
    fields.emplace_back("prefill", "same");
    fields.emplace_back("default_hours", "40");
    const Reply r = b.post("/payroll/new", fields);
    b.no_error("New payroll " + dates::iso(f.pay));
    if (r.status != 302 || r.location.find("/payroll/") == std::string::npos ||
        r.location.find("/payroll/new") != std::string::npos)
        throw std::runtime_error("New payroll " + dates::iso(f.pay) + " went to " + r.location);
    return run_of(r.location);
}

// The payroll page's own form, as drawn now, with the button `action` pressed.
inline Form run_form(Client& b, std::int64_t run) {
    const std::string page = b.get(fmt::format("/payroll/{}", run)).body;
    return form_with(page, "id=\"run-form\"");
}

inline Reply press(Client& b, std::int64_t run, Form form, const std::string& action) {
    form.set("action", action);
    if (action == "finalize")
        form.set("finalize_confirmed", "1"); // the dialog's Yes
    return b.post(fmt::format("/payroll/{}", run), form.fields);
}

// How long one step took, in seconds.
template <class Step> double timed(Step&& step) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct PayrollTimes {
    double calculate = 0;
    std::vector<double> finalize; // each Finalize of the payroll, the kept one last
};

// Says what the last post flashed, and throws unless the payroll is finished.
inline void must_be_final(Client& b, db::Connection& conn, std::int64_t run,
                          const std::string& what) {
    std::string said;
    for (const auto& [category, message] : b.flashes())
        said += " [" + category + "] " + message;
    const auto status = conn.query_one("SELECT status FROM payroll_runs WHERE id=?", {run});
    if (!status || status->text("status") != "final")
        throw std::runtime_error(what + " not finalized:" + said);
}

// One payroll from New payroll to Finalize, as the owner clicks it: Calculate on the page as
// drawn, then Finalize on the page drawn after it. With `trials` above 1 the finished payroll is
// deleted (as Delete this payroll does) and made again that many times, so its Finalize is timed
// more than once on the same history; the last one is kept. Throws when it did not end finished.
inline PayrollTimes make_payroll(Client& b, db::Connection& conn, const Fortnight& f,
                                 int trials = 1) {
    PayrollTimes t;
    for (int trial = 0; trial < trials; ++trial) {
        const std::int64_t run = new_payroll(b, f);
        Form form = run_form(b, run);
        // One in seven hourly people, a different seven each payroll, works 45 hours in the
        // second week.
        const int k = static_cast<int>((f.pay - fortnight(0).pay).count() / 14);
        for (auto& [name, value] : form.fields)
            if (name.starts_with("hours_wk2_") && std::stoll(name.substr(10)) % 7 == k % 7)
                value = "45";
        t.calculate = timed([&] { press(b, run, form, "calculate"); });
        b.no_error("Calculate " + dates::iso(f.pay));
        form = run_form(b, run);
        t.finalize.push_back(timed([&] { press(b, run, form, "finalize"); }));
        must_be_final(b, conn, run, "Payroll of " + dates::iso(f.pay));
        if (trial + 1 < trials)
            engine::delete_final_run(conn, run, "timed again", true);
    }
    return t;
}

} // namespace tw::bench::year

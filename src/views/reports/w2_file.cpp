#include "views/reports/w2_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/prior/prior.hpp"
#include "output/figures/employer.hpp"
#include "output/figures/kept.hpp"
#include "output/figures/record.hpp"
#include "output/figures/scope.hpp"
#include "output/made_forms_watch.hpp"
#include "output/w2/copies/notice.hpp"
#include "output/w2/copies/w2_copies.hpp"
#include "output/w2/efw2/contact.hpp"
#include "output/w2/efw2/efw2.hpp"
#include "output/w2/efw2/values.hpp"
#include "output/w2/made.hpp"
#include "store/audit.hpp"
#include "store/fieldcrypt.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "views/reports/w2_copies.hpp"
#include "views/shared/acctsend_buttons.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "views/shared/w2_season.hpp"

namespace tw::views::reports_w2file {

namespace {

using json = nlohmann::ordered_json;

const char* const PIN_FIELD = "efw2_signature_pin";
const char* const EXAMPLE_PIN = "S-123456-6";
const char* const TICK_LABEL = "Make the file anyway";
const char* const OPEN_TICK_LABEL = "Make the file without the open payrolls";
// The submitter's details refused by a press of the EFW2 button, for the page to show again.
const char* const SUBMITTER_FORM = "efw2_submitter";

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The query string and the form taken together, the form winning.
std::function<std::string(const std::string&)> values_of(web::Request& rq) {
    return [&rq](const std::string& name) {
        if (rq.method == "POST" && rq.form().has(name))
            return rq.form().get_or(name);
        return rq.args.get_or(name);
    };
}

int this_year(const web::Request& rq) {
    const auto ymd = std::chrono::year_month_day(today_of(rq));
    return static_cast<int>(ymd.year());
}

// The year a request without one opens on: the year just ended in January and February.
int default_year(const web::Request& rq) {
    return w2_season::w2_year(today_of(rq));
}

// The years the page offers: from the company's first year of pay to this year, and the one
// shown even when it lies outside them.
json year_choices(web::Request& rq, db::Connection& conn, const db::Row& co, int shown) {
    const int now = this_year(rq);
    const int first =
        tw::reports::first_pay_year(conn, tw::reports::ids(co.integer("id")), now - 3);
    json out = json::array();
    for (int y = std::max(now, shown); y >= std::min(first, shown); --y)
        out.push_back({{"year", y}, {"selected", y == shown}});
    return out;
}

bool year_has_pay(db::Connection& conn, std::int64_t company_id, int year) {
    return conn.query_one("SELECT 1 FROM payroll_runs WHERE company_id = ? AND status = 'final' "
                          "AND pay_date >= ? AND pay_date <= ? LIMIT 1",
                          {company_id, fmt::format("{:04d}-01-01", year),
                           fmt::format("{:04d}-12-31", year)})
               .has_value() ||
           prior::has_any(conn, company_id, year);
}

// The data's state each company's year of files was last kept on (made_forms_watch's keep).
struct KeptOn {
    std::mutex mutex;
    std::map<std::pair<std::int64_t, int>, std::string> state;
};
KeptOn& kept_on() {
    static KeptOn k;
    return k;
}

web::Response back(web::Request& rq, int year, bool cut = false) {
    json v = {{"year", year}};
    if (cut)
        v["cut"] = 1;
    return web::redirect(rq.url_for("reports.w2_file", v));
}

web::Response download(const std::string& text, int year) {
    web::Response r;
    r.body = text;
    r.set_header("Content-Type", "text/plain");
    // The year is a whole number of four digits, so the name is of a safe alphabet.
    r.set_header("Content-Disposition", fmt::format("attachment; filename=W2REPORT_{}.txt", year));
    r.set_header("Cache-Control", "no-store");
    return r;
}

// The year's social security wage base the file is checked against: the one of the table the
// year's paychecks were figured with.
std::optional<double> wage_base(db::Connection& conn, const db::Row& company, int year) {
    try {
        const auto [first, last] = reports::year_range(year);
        const auto t = reports::tt_for_span(conn, reports::tax_ids(conn, company), first, last);
        const auto fica = t.data.find("fica");
        if (fica == t.data.end() || !fica->is_object())
            return std::nullopt;
        const auto base = fica->find("ss_wage_base");
        if (base == fica->end() || !base->is_number())
            return std::nullopt;
        const double b = base->get<double>();
        return std::isfinite(b) ? std::optional<double>(b) : std::nullopt;
    } catch (const taxtables::NoTaxTable&) {
        return std::nullopt;
    }
}

// The page's record: the stored choices with the PIN masked, the offsets and the employee
// list; never the company row (it holds opened bank numbers and the PIN) nor an SSN.
json page_view(web::Request& rq, db::Connection& conn, const db::Row& co, int year) {
    const json copies = reports_w2copies::copies_form(rq, co, year);
    const std::string chosen = copies.value("employee", "");
    json emp_opts = json::array({{{"value", ""}, {"label", "All employees"}, {"selected", false}}});
    for (const db::Row& e :
         conn.query("SELECT id, first_name, last_name, employee_number FROM employees WHERE "
                    "company_id=? ORDER BY last_name",
                    {co.integer("id")})) {
        std::string label = e.text("last_name") + ", " + e.text("first_name");
        if (!e.text("employee_number").empty())
            label += fmt::format(" (#{})", e.text("employee_number"));
        const std::string value = std::to_string(e.integer("id"));
        emp_opts.push_back({{"value", value}, {"label", label}, {"selected", value == chosen}});
    }
    const std::string pin = co.text("efw2_employer_pin");
    const std::string preparer = co.text("efw2_preparer");
    json preparers = json::array();
    for (auto p : w2forms::PREPARER_CODES)
        preparers.push_back(
            {{"code", std::string(p)}, {"selected", p == (preparer.empty() ? "L" : preparer)}});
    const std::string open_runs = w2forms::open_payrolls_message(conn, co.integer("id"), year);
    // What SSA needs of the submitter, checked on what is stored, so the page asks for it
    // before the button is pressed.
    // After a refused press of the button, what was typed and its sentences.
    const auto kept = typed_form::take(rq, SUBMITTER_FORM);
    const auto shown = [&](const char* field) {
        return kept ? kept->typed(field).value_or("") : co.text(field);
    };
    json needs = json::object();
    for (const auto& [field, sentence] :
         submitter_problems(shown("bso_user_id"), shown("efw2_contact_name"),
                            shown("efw2_contact_phone"), shown("efw2_contact_email")))
        needs[field] = sentence;
    const auto need = [&](const char* field) {
        const auto it = needs.find(field);
        return it == needs.end() ? json("") : *it;
    };
    const bool has_pay = year_has_pay(conn, co.integer("id"), year);
    // Names and addresses too long for SSA's fields, said before the button is pressed, with
    // where each is typed.
    json too_long = json::array();
    if (has_pay)
        for (const std::string& w :
             w2forms::fit_warnings(conn, co, co.text("efw2_contact_name"), year))
            too_long.push_back(w);
    // The year's copies, and the file once SSA's submitter details are in, may go to the
    // accountant as they download.
    json acct_send = nullptr;
    if (has_pay && acctsend_views::buttons_shown(rq)) {
        json buttons = json::array({acctsend_views::send_button(
            rq, "reports.w2_copies", rq.url_for("reports.w2_copies", {{"year", year}}),
            "Employee copies (PDF)")});
        if (needs.empty())
            buttons.push_back(acctsend_views::send_button(
                rq, "reports.efw2_file", rq.url_for("reports.efw2_file", {{"year", year}}),
                "W-2 file (EFW2)"));
        acct_send = {{"buttons", buttons}, {"dialog", acctsend_views::send_dialog(rq)}};
    }
    return {{"year", year},
            {"acct_send", acct_send},
            {"years", year_choices(rq, conn, co, year)},
            {"no_pay", !has_pay},
            {"emp_opts", emp_opts},
            {"efw2",
             {{"bso_user_id", shown("bso_user_id")},
              {"contact_name", shown("efw2_contact_name")},
              {"contact_phone", shown("efw2_contact_phone")},
              {"contact_email", shown("efw2_contact_email")},
              {"bso_user_id_need", need("bso_user_id")},
              {"contact_name_need", need("efw2_contact_name")},
              {"contact_phone_need", need("efw2_contact_phone")},
              {"contact_email_need", need("efw2_contact_email")},
              {"needs_any", !needs.empty()},
              {"pin_masked", masked_pin(pin)},
              {"has_pin", !pin.empty()},
              {"preparers", preparers}}},
            {"copies", copies},
            // The plain-paper notice carries the IRS's own wording only for a year it holds.
            {"irs_notice_held", w2forms::employee_text(year).has_value()},
            {"too_long", too_long},
            {"has_too_long", !too_long.empty()},
            {"cut_warned", !rq.args.get_or("cut").empty()},
            {"open_runs", open_runs},
            {"has_open_runs", !open_runs.empty()},
            {"tick_label", TICK_LABEL},
            {"open_tick_label", OPEN_TICK_LABEL},
            {"urls",
             {{"action", rq.url_for("reports.w2_file", {{"year", year}})},
              {"choose", rq.url_for("reports.w2_file")},
              {"w2_email", rq.url_for("reports.w2_email", {{"year", year}})}}}};
}

web::Response w2_file(web::Request& rq) {
    if (auto r = require_company(rq))
        return *r;
    const auto get = values_of(rq);
    const int year = year_of(get("year"), default_year(rq));
    const db::Row& co = *rq.g.company;
    if (rq.method == "POST" && get("action") == "efw2") {
        Efw2Step step = efw2_step(rq, get, co, year, true);
        if (step.stop)
            return *step.stop;
        return download(step.text, year);
    }
    if (rq.method == "POST" && get("action") == "copies")
        return reports_w2copies::copies_action(rq, get, co, year);
    return rq.render("w2_file.html", page_view(rq, *rq.g.conn, co, year));
}

web::Response efw2_file(web::Request& rq) {
    if (auto r = require_company(rq))
        return *r;
    const auto get = [&rq](const std::string& name) { return rq.args.get_or(name); };
    const int year = year_of(get("year"), default_year(rq));
    Efw2Step step = efw2_step(rq, get, *rq.g.company, year, false);
    if (step.stop)
        return *step.stop;
    return download(step.text, year);
}

} // namespace

int year_of(const std::string& typed, int this_year) {
    return views::w2_season::typed_w2_year(typed).value_or(this_year);
}

std::vector<std::pair<std::string, std::string>> submitter_problems(const std::string& bso_user_id,
                                                                    const std::string& name,
                                                                    const std::string& phone,
                                                                    const std::string& email) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string id = trim(bso_user_id);
    bool id_ok = id.size() == 8;
    for (const char ch : id)
        id_ok = id_ok && std::isalnum(static_cast<unsigned char>(ch));
    if (id.empty())
        out.emplace_back("bso_user_id", "Type the 8-character User ID of your SSA Business "
                                        "Services Online account.");
    else if (!id_ok)
        out.emplace_back("bso_user_id", "The BSO User ID is the 8 letters and digits SSA gave "
                                        "you.");
    if (trim(name).empty())
        out.emplace_back("efw2_contact_name", "Type the name of the person SSA may call about "
                                              "the file.");
    const std::string digits = w2forms::split_phone(trim(phone)).first;
    if (digits.empty())
        out.emplace_back("efw2_contact_phone", "Type the phone number SSA may call, with its "
                                               "area code.");
    else if (digits.size() != 10)
        out.emplace_back("efw2_contact_phone",
                         fmt::format("The phone number needs 10 digits with the area code (it "
                                     "has {}).",
                                     digits.size()));
    if (const std::string p = w2forms::email_problem(trim(email)); !p.empty())
        out.emplace_back("efw2_contact_email", p);
    return out;
}

std::string masked_pin(const std::string& pin) {
    return pin.empty() ? "" : "\u2022\u2022\u2022" + pin.substr(pin.size() - 1);
}

Efw2Step efw2_step(web::Request& rq, const std::function<std::string(const std::string&)>& get,
                   const db::Row& company, int year, bool save) {
    auto stop = [&](web::Response r) { return Efw2Step{"", std::move(r)}; };
    w2forms::Efw2Choices c;
    c.bso_user_id = trim(get("bso_user_id"));
    c.contact_name = trim(get("efw2_contact_name"));
    c.contact_phone = trim(get("efw2_contact_phone"));
    c.contact_email = trim(get("efw2_contact_email"));
    c.employer_pin = trim(get(PIN_FIELD));
    c.wfid = trim(get("efw2_wfid"));
    if (save) {
        // The submitter's details are judged as typed, before anything is saved: each
        // refusal goes beside its box, with what was typed kept in it.
        const auto problems =
            submitter_problems(c.bso_user_id, c.contact_name, c.contact_phone, c.contact_email);
        if (!problems.empty()) {
            rq.flash("EFW2 file not made: correct the details marked below (nothing was saved).",
                     "error");
            std::vector<std::string> sentences;
            for (const auto& [field, sentence] : problems)
                sentences.push_back(sentence);
            typed_form::keep(rq, SUBMITTER_FORM,
                             {{"bso_user_id", c.bso_user_id},
                              {"efw2_contact_name", c.contact_name},
                              {"efw2_contact_phone", c.contact_phone},
                              {"efw2_contact_email", c.contact_email}},
                             sentences, problems);
            return stop(back(rq, year));
        }
    }
    if (!c.employer_pin.empty() && !w2forms::signature_pin_ok(c.employer_pin)) {
        rq.flash(fmt::format("EFW2 file not made: the SSA Employer Signature PIN must be exactly "
                             "S-XXXXXX-Y (capital S, six digits, check digit, hyphens included), "
                             "e.g. {}. Leave it blank if you don't have one.",
                             EXAMPLE_PIN),
                 "error");
        return stop(back(rq, year));
    }
    c.preparer = text::upper(trim(get("efw2_preparer")));
    if (c.preparer.empty())
        c.preparer = company.text("efw2_preparer");
    if (c.preparer.empty())
        c.preparer = "L";
    bool known = false;
    for (auto p : w2forms::PREPARER_CODES)
        known = known || p == c.preparer;
    if (!known) {
        rq.flash("EFW2 file not made: choose who prepared the file (A, L, S, P or O).", "error");
        return stop(back(rq, year));
    }
    auto& conn = *rq.g.conn;
    // The file is made from the choices as stored now: a PIN just removed must not come back
    // from the row read before the save.
    std::optional<db::Row> saved;
    if (save) {
        // The PIN is a secret: it is stored sealed, as every sealed column is.
        db::in_write_transaction(conn, [&](db::Transaction& tx) {
            tx.execute("UPDATE companies SET bso_user_id=?, efw2_contact_name=?, "
                       "efw2_contact_phone=?, efw2_contact_email=?, efw2_employer_pin=?, "
                       "efw2_preparer=? WHERE id=?",
                       {c.bso_user_id, c.contact_name, c.contact_phone, c.contact_email,
                        fieldcrypt::seal(conn, db::Value(c.employer_pin)), c.preparer,
                        company.integer("id")});
        });
        saved = db::get_company(conn, company.integer("id"));
    }
    const db::Row& current = saved ? *saved : company;
    // A payroll of the year left open would leave its pay out of what goes to SSA.
    const std::string open_runs = w2forms::open_payrolls_message(conn, company.integer("id"), year);
    if (!open_runs.empty() && get("accept_open").empty()) {
        rq.flash(fmt::format("EFW2 file not made: {} Or tick \"{}\" and press the button again.",
                             open_runs, OPEN_TICK_LABEL),
                 "error");
        return stop(back(rq, year));
    }
    std::vector<std::string> warnings;
    std::string text;
    try {
        text = w2forms::efw2(conn, current, year, c, &warnings);
    } catch (const UserError& e) {
        rq.flash(fmt::format("EFW2 file not made: {}", e.what()), "error");
        return stop(back(rq, year));
    }
    const auto problems = w2forms::validate(text, year, wage_base(conn, current, year));
    if (!problems.empty()) {
        std::string msg = "EFW2 check found problems - fix them before uploading:";
        for (std::size_t i = 0; i < problems.size() && i < 8; ++i)
            msg += " " + problems[i];
        rq.flash(msg, "error");
        return stop(back(rq, year));
    }
    if (!warnings.empty() && get("accept_cut").empty()) {
        for (const auto& w : warnings)
            rq.flash(w, "warning");
        rq.flash(fmt::format("The EFW2 file was not made yet: the values above don't fit SSA's "
                             "fields. Fix them, or tick \"{}\" and press the button again.",
                             TICK_LABEL),
                 "error");
        return stop(back(rq, year, true));
    }
    if (!open_runs.empty())
        rq.flash(open_runs, "warning");
    const std::int64_t cid = company.integer("id");
    const reports::OwnWrites before = reports::before_own_writes(conn);
    const w2forms::Made was = w2forms::made(conn, cid, year);
    // The file holds every full SSN: the history says who made it, as for any full SSN shown.
    audit::log(conn, "viewed",
               {.company_id = cid,
                .entity = "company",
                .entity_id = cid,
                .note = w2forms::efw2_log_note(year),
                .commit = true});
    // Kept as made, so a later write is compared with what was handed out: a file made on data
    // changed since the last keep, or a making that changes what was made (a new day's, the
    // first). The same file made again on the same data has nothing new to keep.
    auto& on = kept_on();
    const std::pair key{cid, year};
    bool standing = false;
    {
        std::lock_guard lock(on.mutex);
        const auto it = on.state.find(key);
        standing = before.state && it != on.state.end() && it->second == *before.state;
    }
    if (!standing || w2forms::made(conn, cid, year) != was)
        madeforms::keep_now(conn, cid, today_of(rq));
    // The lines this wrote change nothing kept: the state they left stands for the next file.
    const auto now = reports::after_own_writes(conn, before);
    std::lock_guard lock(on.mutex);
    if (now)
        on.state[key] = *now;
    else
        on.state.erase(key);
    return {text, std::nullopt};
}

void register_routes(web::Blueprint& bp) {
    bp.route("/w2-file", {"GET", "POST"}, "w2_file", w2_file);
    bp.route("/efw2", {"GET"}, "efw2_file", efw2_file);
}

} // namespace tw::views::reports_w2file

#include "views/taxpay/taxpay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "output/taxpay/carried.hpp"
#include "output/taxpay/checklist.hpp"
#include "output/taxpay/log.hpp"
#include "output/taxpay/reminders.hpp"
#include "output/taxpay/slip.hpp"
#include "output/taxpay/taxpay.hpp"
#include "output/taxpay/txp.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/taxpay/facts.hpp"
#include "views/shared/acctsend_buttons.hpp"
#include "views/shared/date_boxes.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "views/taxpay/common.hpp"
#include "web/security.hpp"

namespace tw::views::taxpay {

namespace tp = ::tw::taxpay;

namespace {

// The 20 newest tax files of the company itself (test files too), newest first.
json recent_files(web::Request& rq) {
    json out = json::array();
    for (const auto& r : rq.g.conn->query(
             "SELECT id, file_name, entry_count, total_credit, created_at FROM ach_files WHERE "
             "company_id=? AND substr(kind, 1, 3)='tax' ORDER BY id DESC LIMIT 20",
             {rq.g.company->integer("id")}))
        out.push_back({{"id", r.integer("id")},
                       {"file_name", r.text("file_name")},
                       {"entry_count", r.integer("entry_count")},
                       {"total_credit", money::dollars(db::number_or_zero(r, "total_credit"))},
                       {"created_at", local_time(r.text("created_at"))}});
    return out;
}

std::string kind_words(const std::string& kind) {
    for (const auto& k : tp::KINDS)
        if (k.key == kind)
            return k.label;
    return kind;
}

// Recording or removing a federal deposit of a quarter or year whose return was marked filed, in
// the pages' words.
const madeforms::Action RECORD_DEPOSIT{"recording this payment", "Not recorded", "record it",
                                       "Record payment", "Record it anyway"};
const madeforms::Action RECORD_EARLIER{"recording this payment", "Not recorded", "record it",
                                       "Record what it paid", "Record it anyway"};
const madeforms::Action REMOVE_DEPOSIT{"removing this entry", "Not removed", "remove it", "Remove",
                                       "Remove it anyway"};

// One logged payment: the columns the log shows, never the whole row; with the returns marked
// filed of its company, its Delete link and what removing it changes.
json log_row(web::Request& rq, const db::Row& r, const madeforms::Filed* marks = nullptr) {
    json row = {{"id", r.integer("id")},
                {"kind", r.text("kind")},
                {"kind_label", kind_words(r.text("kind"))},
                {"period_key", r.text("period_key")},
                // rows recorded without the words show the period's key
                {"period_label", db::column_text(r, "period_label").empty()
                                     ? r.text("period_key")
                                     : db::column_text(r, "period_label")},
                {"amount", money::dollars(db::number_or_zero(r, "amount"))},
                {"method", short_method(r.text("method"))},
                {"paid_date", r.text("paid_date")},
                {"confirmation", r.text("confirmation")},
                {"note", r.text("note")},
                {"href", rq.url_for("taxpay.detail",
                                    {{"kind", r.text("kind")}, {"key", r.text("period_key")}})}};
    if (marks) {
        row["delete_href"] = rq.url_for("taxpay.log_delete", {{"pid", r.integer("id")}});
        row["ask_remove"] = made_ask::view(
            rq, REMOVE_DEPOSIT,
            madeforms::of_deposit(*marks, r.text("kind"), r.text("period_key"), r.text("method")));
    }
    return row;
}

// The form that records what an earlier provider paid toward a payment: its boxes as they were
// typed when a post was refused, each with the sentence that refused it.
constexpr const char* EARLIER_AMOUNT = "earlier_amount";
constexpr const char* EARLIER_DATE = "earlier_paid_date";

std::string earlier_form_name(const std::string& kind, const std::string& key) {
    return "taxpay_earlier:" + kind + "|" + key;
}

json earlier_box(const char* name, const char* label, const std::optional<typed_form::Kept>& kept) {
    std::string value, error;
    if (kept) {
        for (const auto& [field, typed] : kept->fields)
            if (field == name)
                value = typed;
        // Each sentence is kept after the name of the box it refuses and a tab.
        const std::string prefix = std::string(name) + "\t";
        for (const auto& sentence : kept->refused)
            if (error.empty() && sentence.rfind(prefix, 0) == 0)
                error = sentence.substr(prefix.size());
    }
    return {{"name", name},   {"id", std::string("f_") + name}, {"label", label},
            {"value", value}, {"invalid", !error.empty()},      {"error", error}};
}

// The payment form: its place on the page, the name a refused post of it is kept under, and
// its boxes, each with what was typed after a refusal and the sentence beside it.
constexpr const char* RECORD_ANCHOR = "record";
constexpr const char* EARLIER_ANCHOR = "earlier";
constexpr std::array<const char*, 5> LOG_FIELDS = {"log_method", "paid_date", "paid_amount",
                                                   "confirmation", "log_note"};

std::string log_form_name(const std::string& kind, const std::string& key) {
    return "taxpay_log:" + kind + "|" + key;
}

const char* log_field(tp::PaymentBox box) {
    switch (box) {
    case tp::PaymentBox::paid_date:
        return "paid_date";
    case tp::PaymentBox::amount:
        return "paid_amount";
    case tp::PaymentBox::method:
        return "log_method";
    }
    return "paid_amount";
}

// The payment form's boxes after a refused post: what was typed in each and its sentence; none
// when nothing was kept.
json log_form(web::Request& rq, const tp::Obligation& o) {
    const auto kept = typed_form::take(rq, log_form_name(o.kind, o.period_key));
    json out = json::object();
    if (!kept)
        return out;
    for (const char* name : LOG_FIELDS) {
        const std::string error = kept->beside(name);
        out[name] = {{"value", kept->typed(name).value_or("")},
                     {"invalid", !error.empty()},
                     {"error", error}};
    }
    return out;
}

json earlier_form(web::Request& rq, const tp::Obligation& o) {
    const auto kept = typed_form::take(rq, earlier_form_name(o.kind, o.period_key));
    if (!tp::takes_earlier_payment(*rq.g.conn, group_ids(rq), o))
        return nullptr;
    return {{"href", rq.url_for("taxpay.earlier_add", {{"kind", o.kind}, {"key", o.period_key}})},
            {"amount", earlier_box(EARLIER_AMOUNT, "Amount it paid", kept)},
            {"date", earlier_box(EARLIER_DATE, "Paid date (if you know it)", kept)},
            // The tick its refusal names, beside its button.
            {"ask_earlier",
             made_ask::view(rq, RECORD_EARLIER,
                            madeforms::of_deposit(*rq.g.conn, rq.g.company->integer("id"), o.kind,
                                                  o.period_key))}};
}

web::Response index(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t cid = company.integer("id");
    const int year = year_of(rq);
    const dates::Date today = today_of(rq);
    const auto f = tp::facts(conn);
    tp::Schedule schedule(conn, company, today);
    const std::vector<tp::Obligation> list = tp::obligations(schedule, year, today, &f);
    // Matched by what the files paid, not by kind and period alone: a tax that grew since, or
    // whose period a new depositor schedule cut another way, still shows what a file carries.
    const std::vector<tp::Pending> carried = tp::pending(conn, group_ids(rq), list);

    json obs = json::array();
    bool any_owed = false;
    // The periods an earlier provider files and pays, by kind in the list's order.
    std::vector<std::pair<std::string, std::vector<std::string>>> earlier;
    for (const tp::Obligation& o : list) {
        if (o.status != tp::EARLIER_STATUS)
            continue;
        auto it = std::find_if(earlier.begin(), earlier.end(),
                               [&](const auto& e) { return e.first == o.kind_label; });
        if (it == earlier.end())
            it = earlier.insert(earlier.end(), {o.kind_label, {}});
        it->second.push_back(o.period_label);
    }
    json earlier_periods = json::array();
    for (const auto& [label, periods] : earlier)
        earlier_periods.push_back(label + ": " + text::join(periods, ", "));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const tp::Obligation& o = list[i];
        // Nothing owed is left out, unless a note says how the period's pay before this program
        // counts on its return.
        if (o.status == "none" && !o.earlier)
            continue;
        json v = obligation_view(rq, o);
        const tp::Pending& p = carried[i];
        const bool in_file = p.unknown || p.amount > 0;
        v["in_file"] = in_file ? json(local_time(p.made_at)) : json(nullptr);
        v["in_file_amount"] = in_file && !p.unknown && p.amount + 0.004 < o.remaining
                                  ? json(money::dollars(p.amount))
                                  : json(nullptr);
        v["tickable"] = o.kind != "city" && o.remaining > 0;
        any_owed = any_owed || o.remaining > 0;
        obs.push_back(std::move(v));
    }
    json reminders = json::array();
    for (const auto& o : tp::reminders(conn, company, today))
        reminders.push_back(obligation_view(rq, o));
    // Opened on this year while last year's payments are still owed (the fourth quarter's are
    // due in the new year): they are named here, not only under last year.
    json last_year_owed = json::array();
    const int this_year = static_cast<int>(std::chrono::year_month_day{today}.year());
    if (year == this_year)
        for (const auto& o : tp::obligations(schedule, year - 1, today, &f))
            if (o.remaining > 0)
                last_year_owed.push_back(obligation_view(rq, o));
    json todo = json::array();
    for (const auto& item : tp::checklist(conn, company))
        if (!item.done)
            todo.push_back({{"key", item.key}, {"label", item.label}});
    const auto bank = picked_bank(rq);
    json banks = json::array();
    for (const auto& b : tp::banks(conn, cid, true)) {
        json v = bank_json(b);
        v["selected"] = bank && bank->id == b.id;
        banks.push_back(std::move(v));
    }
    const auto warn = tp::lookback_warning(conn, company, year);
    json years = json::array();
    for (int y = this_year + 1; y >= this_year - 3; --y)
        years.push_back({{"year", y}, {"selected", y == year}});
    json files = recent_files(rq);
    const bool has_files = !files.empty();
    // A settlement date the ACH form refused, as typed, its sentence beside it.
    const auto ach_kept = typed_form::take(rq, std::string(ACH_FORM));
    const json ach = {{"date", ach_kept ? ach_kept->typed("ach_effective_date").value_or("") : ""},
                      {"date_said", ach_kept ? ach_kept->beside("ach_effective_date") : ""}};
    return rq.render(
        "taxpay.html",
        {{"obs", obs},
         {"ach", ach},
         {"has_reminders", !reminders.empty()},
         {"has_todo", !todo.empty()},
         {"has_files", has_files},
         {"has_obs", !obs.empty()},
         {"earlier_periods", earlier_periods},
         {"has_earlier", !earlier_periods.empty()},
         {"last_year_owed", last_year_owed},
         {"has_last_year_owed", !last_year_owed.empty()},
         {"last_year", year - 1},
         {"last_year_href", rq.url_for("taxpay.index", {{"year", std::to_string(year - 1)}})},
         {"any_owed", any_owed},
         {"year", year},
         {"years", years},
         {"files", files},
         {"bank", bank ? bank_json(*bank) : json(nullptr)},
         {"today_iso", dates::iso(today)},
         {"lookback_warn", warn ? json(*warn) : json(nullptr)},
         {"banks", banks},
         {"has_banks", !banks.empty()},
         {"todo", todo},
         {"reminders", reminders},
         {"log_href", rq.url_for("taxpay.log")},
         {"setup_href", rq.url_for("taxpay.setup")},
         {"agencies_href", rq.url_for("taxpay.agencies")},
         {"receiving_warnings", tp::receiving_warnings(f)},
         {"ach_href", rq.url_for("taxpay.ach")}});
}

web::Response detail(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    const std::string kind = rq.view_args.at("kind");
    const std::string key = rq.view_args.at("key");
    const tp::Obligation o = ob(rq, kind, key);
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const auto f = tp::facts(conn);
    const auto bank = picked_bank(rq);
    json log = json::array();
    for (const auto& r : tp::payment_log(conn, group_ids(rq)))
        if (r.text("kind") == kind && r.text("period_key") == key)
            log.push_back(log_row(rq, r));
    const tp::CheckInstructions chk = tp::check_instructions(company, o, f);
    const tp::Destination dest = tp::destination(o, f);
    json problems = json::array();
    for (const auto& p : tp::validate_payment(company, o))
        problems.push_back(p);
    const json typed = log_form(rq, o);
    const auto typed_text = [&](const char* name) -> std::optional<std::string> {
        if (!typed.contains(name))
            return std::nullopt;
        return typed[name]["value"].get<std::string>();
    };
    const std::string chosen = typed_text("log_method").value_or(o.method);
    json methods = json::array();
    for (const auto& [k, words] : tp::METHODS)
        methods.push_back({{"key", k}, {"words", words}, {"selected", k == chosen}});
    const std::string txp = tp::txp(company, o, f);
    const json ov = obligation_view(rq, o);
    // The slip and the check instructions may go to the accountant as they download.
    json acct_send = nullptr;
    if (acctsend_views::buttons_shown(rq))
        acct_send = {{"slip", acctsend_views::send_button(rq, "taxpay.slip_pdf",
                                                          ov.value("slip_href", ""), "PDF")},
                     {"check", acctsend_views::send_button(rq, "taxpay.check_pdf",
                                                           ov.value("check_href", ""), "PDF")},
                     {"dialog", acctsend_views::send_dialog(rq)}};
    return rq.render(
        "taxpay_detail.html",
        {{"o", ov},
         {"acct_send", acct_send},
         {"bank", bank ? bank_json(*bank) : json(nullptr)},
         {"chk",
          {{"payee", chk.payee},
           {"memo", chk.memo},
           {"voucher", chk.voucher},
           {"address", chk.address},
           {"address_alt", chk.address_alt ? json(*chk.address_alt) : json(nullptr)},
           {"deadline", chk.deadline},
           {"allowed", chk.allowed},
           {"warning", chk.warning ? json(*chk.warning) : json(nullptr)}}},
         {"txp", txp},
         {"receiving_warnings", tp::receiving_warnings(f, o.kind == "city" ? "-" : o.agency)},
         {"dest",
          {{"routing", dest.routing},
           {"account", dest.account},
           {"name", dest.name},
           {"agency_name", dest.agency_name},
           {"by_ach", !dest.routing.empty()}}},
         {"log", log},
         {"has_log", !log.empty()},
         {"earlier", earlier_form(rq, o)},
         {"ident", tp::ident_number(company, o)},
         {"has_problems", !problems.empty()},
         {"problems", problems},
         {"methods", methods},
         {"typed", typed},
         {"paid_date", typed_text("paid_date").value_or(rq.g.today)},
         {"today_iso", rq.g.today},
         {"back", rq.full_path()},
         {"log_add_href", rq.url_for("taxpay.log_add", {{"kind", kind}, {"key", key}})},
         {"ask_deposit",
          made_ask::view(rq, RECORD_DEPOSIT,
                         madeforms::of_deposit(*rq.g.conn, rq.g.company->integer("id"), o.kind,
                                               o.period_key))},
         {"list_href", rq.url_for("taxpay.index", {{"year", o.period_key.substr(0, 4)}})}});
}

web::Response log_add(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    const std::string kind = rq.view_args.at("kind");
    const std::string key = rq.view_args.at("key");
    const tp::Obligation o = ob(rq, kind, key);
    const auto& form = rq.form();
    const std::string typed_method = form.get_or("log_method");
    const std::string method = typed_method.empty() ? o.method : typed_method;
    const auto confirmation = form.get("confirmation");
    madeforms::Changes changed;
    try {
        // The claim and the payment are one write: the same form posted again records nothing.
        db::Transaction tx(*rq.g.conn);
        if (!form_once::claim(rq, "tax_payment")) {
            rq.flash(form_once::again("payment"), "info");
            return web::redirect(rq.url_for("taxpay.detail", {{"kind", kind}, {"key", key}}));
        }
        // A return marked filed is asked about under the payment's own lock.
        changed = madeforms::of_deposit(*rq.g.conn, rq.g.company->integer("id"), o.kind,
                                        o.period_key, method);
        if (const std::string why = made_ask::refusal(rq, RECORD_DEPOSIT, changed); !why.empty()) {
            typed_form::Fields fields;
            for (const char* name : LOG_FIELDS)
                fields.emplace_back(name, form.get_or(name));
            typed_form::keep(rq, log_form_name(kind, key), fields, {why});
            rq.flash(why, "error");
            return web::redirect(rq.url_for("taxpay.detail", {{"kind", kind}, {"key", key}}) + "#" +
                                 RECORD_ANCHOR);
        }
        tp::log_payment(*rq.g.conn, rq.g.company->integer("id"), o, method,
                        text::strip(form.get_or("paid_date")), confirmation,
                        form.get("paid_amount"), form.get("log_note"), today_of(rq));
        tx.commit();
        const std::string conf = confirmation ? text::strip(*confirmation) : "";
        rq.flash(fmt::format("Payment recorded{}.",
                             conf.empty() ? "" : fmt::format(" (confirmation {})", conf)),
                 "success");
        made_ask::say_done(rq, changed);
    } catch (const tp::PaymentRefused& e) {
        // The form comes back as typed, each sentence beside its box, the page opened at it.
        typed_form::Fields fields, beside;
        for (const char* name : LOG_FIELDS)
            fields.emplace_back(name, form.get_or(name));
        std::vector<std::string> sentences;
        for (const auto& b : e.boxes()) {
            sentences.push_back(b.sentence);
            beside.emplace_back(log_field(b.box), b.sentence);
        }
        typed_form::keep(rq, log_form_name(kind, key), fields, sentences, beside);
        return web::redirect(rq.url_for("taxpay.detail", {{"kind", kind}, {"key", key}}) + "#" +
                             RECORD_ANCHOR);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    if (auto back = security::safe_next(form.get_or("back")))
        return web::redirect(*back);
    return web::redirect(rq.url_for("taxpay.detail", {{"kind", kind}, {"key", key}}));
}

// What an earlier provider paid toward a payment of a quarter that holds pay before this
// program. Each box is read or refused with its sentence beside it, keeping what was typed; the
// claim of the form's token and the payment are one write, so the form posted twice records once.
web::Response earlier_add(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    const std::string kind = rq.view_args.at("kind");
    const std::string key = rq.view_args.at("key");
    const tp::Obligation o = ob(rq, kind, key);
    const auto& form = rq.form();
    const std::string amount = form.get_or(EARLIER_AMOUNT), day = form.get_or(EARLIER_DATE);
    const std::string page = rq.url_for("taxpay.detail", {{"kind", kind}, {"key", key}});
    // A payment without the form has no box to show a sentence beside.
    if (!tp::takes_earlier_payment(*rq.g.conn, group_ids(rq), o)) {
        rq.flash(tp::takes_no_earlier_payment(o), "error");
        return web::redirect(page);
    }
    // The page opens at the form, where the sentences stand beside their boxes.
    const auto refuse = [&](std::vector<std::string> sentences) {
        typed_form::keep(rq, earlier_form_name(kind, key),
                         {{EARLIER_AMOUNT, amount}, {EARLIER_DATE, day}}, sentences);
        return web::redirect(page + "#" + EARLIER_ANCHOR);
    };
    // The paid date may be left empty; typed, it is a day in either form the pages show.
    const auto iso = typed_date_or_blank(day);
    std::optional<dates::Date> paid_on;
    if (iso && !iso->empty())
        paid_on = dates::read_date(*iso);
    tp::EarlierTyped typed = tp::read_earlier(o, amount, paid_on, today_of(rq));
    if (!iso)
        typed.date_refused =
            date_refusal("Paid date", day) + " Leave it empty if you don't know it.";
    if (!typed.read()) {
        std::vector<std::string> sentences;
        if (!typed.amount_refused.empty())
            sentences.push_back(std::string(EARLIER_AMOUNT) + "\t" + typed.amount_refused);
        if (!typed.date_refused.empty())
            sentences.push_back(std::string(EARLIER_DATE) + "\t" + typed.date_refused);
        return refuse(std::move(sentences));
    }
    madeforms::Changes changed;
    try {
        db::Transaction tx(*rq.g.conn);
        if (!form_once::claim(rq, "tax_earlier_payment")) {
            rq.flash(form_once::again("payment"), "info");
            return web::redirect(page);
        }
        changed =
            madeforms::of_deposit(*rq.g.conn, rq.g.company->integer("id"), o.kind, o.period_key);
        if (const std::string why = made_ask::refusal(rq, RECORD_EARLIER, changed); !why.empty()) {
            rq.flash(why, "error");
            return refuse({});
        }
        tp::log_earlier_payment(*rq.g.conn, rq.g.company->integer("id"), o, *typed.amount,
                                typed.paid_date);
        tx.commit();
    } catch (const UserError& e) {
        return refuse({std::string(EARLIER_AMOUNT) + "\t" + e.what()});
    }
    made_ask::say_done(rq, changed);
    rq.flash(fmt::format("Recorded: your earlier provider paid {} toward {}.",
                         money::dollars(*typed.amount),
                         o.period_label.empty() ? o.period_key : o.period_label),
             "success");
    return web::redirect(page);
}

web::Response log_page(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    json rows = json::array();
    // Each company's returns marked filed are read once for all its payments.
    std::map<std::int64_t, madeforms::Filed> marks;
    for (const auto& r : tp::payment_log(*rq.g.conn, group_ids(rq))) {
        const std::int64_t cid = r.integer("company_id");
        auto it = marks.find(cid);
        if (it == marks.end())
            it = marks.emplace(cid, madeforms::filed(*rq.g.conn, cid)).first;
        rows.push_back(log_row(rq, r, &it->second));
    }
    return rq.render(
        "taxpay_log.html",
        {{"rows", rows}, {"has_rows", !rows.empty()}, {"list_href", rq.url_for("taxpay.index")}});
}

web::Response log_delete(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    const std::int64_t pid = rq.arg_int("pid");
    // Only a row of the employer's own companies; the same words whether or not one was there.
    const auto scope = tp::in(group_ids(rq));
    db::Params params{pid};
    params.insert(params.end(), scope.params.begin(), scope.params.end());
    db::Transaction tx(*rq.g.conn);
    // A return marked filed is asked about under the removal's own lock.
    madeforms::Changes changed;
    if (const auto r = rq.g.conn->query_one(
            "SELECT company_id, kind, period_key, method FROM tax_payments WHERE id=? AND "
            "company_id " +
                scope.sql,
            params))
        changed = madeforms::of_deposit(*rq.g.conn, r->integer("company_id"), r->text("kind"),
                                        r->text("period_key"), db::column_text(*r, "method"));
    if (const std::string why = made_ask::refusal(rq, REMOVE_DEPOSIT, changed); !why.empty()) {
        rq.flash(why, "error");
        return web::redirect(rq.url_for("taxpay.log"));
    }
    tx.execute("DELETE FROM tax_payments WHERE id=? AND company_id " + scope.sql, params);
    tx.commit();
    rq.flash("Log entry removed (only from Tallyworth's log; nothing at the agency changes).",
             "success");
    made_ask::say_done(rq, changed);
    return web::redirect(rq.url_for("taxpay.log"));
}

} // namespace

void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET"}, "index", index);
    bp.route("/pay/<kind>/<key>", {"GET"}, "detail", detail);
    bp.route("/pay/<kind>/<key>/log", {"POST"}, "log_add", log_add);
    bp.route("/pay/<kind>/<key>/earlier", {"POST"}, "earlier_add", earlier_add);
    bp.route("/log", {"GET"}, "log", log_page);
    bp.route("/log/<int:pid>/delete", {"POST"}, "log_delete", log_delete);
}

} // namespace tw::views::taxpay

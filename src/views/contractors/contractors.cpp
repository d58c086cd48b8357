#include "views/contractors/contractors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "output/contractors/contractors.hpp"
#include "output/contractors/nec.hpp"
#include "output/contractors/nec_form.hpp"
#include "output/made_forms_boxes.hpp"
#include "output/made_forms_watch.hpp"
#include "output/official/forms.hpp"
#include "output/pdf/printing.hpp"
#include "output/pdf/report_pdf.hpp"
#include "output/reports/filings.hpp"
#include "store/audit.hpp"
#include "store/row_numbers.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/report_page.hpp"
#include "views/shared/typed_form.hpp"

namespace tw::views::contractors_views {

namespace {

namespace cm = tw::contractors;
using json = web::json;

// Recording or deleting a payment of a year whose 1099-NEC was marked filed, in the page's words.
const madeforms::Action RECORD_PAYMENT{"recording this payment", "Not recorded", "record it",
                                       "Record payment", "Record it anyway"};
const madeforms::Action DELETE_PAYMENT{"deleting this payment", "Not deleted", "delete it",
                                       "Delete", "Delete it anyway"};
const madeforms::Action SAVE_CONTRACTOR{"saving this", "Not saved", "save it", "Save contractor",
                                        "Save anyway"};
const madeforms::Action SAVE_CONTRACTOR_PAGE{"saving a new name, TIN or kind", "Not saved",
                                             "save it", "Save contractor", "Save anyway"};
const madeforms::Action PAYMENTS_PAGE{"recording or deleting a payment dated in that year",
                                      "Not recorded", "record it", "Record payment",
                                      "Record or delete it anyway"};

// The payment form refused on the page's post, kept for the page it redirects to.
constexpr char PAYMENT_FORM[] = "contractor_payment";
// The answer to the same payment form sent a second time (a double click): the first recorded it.
const std::string PAYMENT_AGAIN = form_once::again("payment");
// The answer to a payment alike in every way to one recorded a moment before (another window).
constexpr char PAYMENT_REPEAT[] =
    "Payment recorded. It repeats one recorded a moment ago (same contractor, date, amount and "
    "check number); if it was recorded twice, delete it.";

// The fields of the contractor form, as the model reads them (the TIN apart: never shown again).
constexpr std::string_view CONTRACTOR_FIELDS[] = {"name",    "business_name", "kind",  "tin_type",
                                                  "address", "city",          "state", "zip",
                                                  "email",   "w9_date",       "note"};
constexpr std::string_view PAYMENT_FIELDS[] = {"contractor_id", "pay_date",     "amount",
                                               "method",        "check_number", "memo"};

// Which box each of the model's sentences is about, so the page shows it beside that box.
const std::map<std::string_view, std::string_view>& ERROR_FIELD() {
    static const std::map<std::string_view, std::string_view> fields = {
        {cm::NEED_NAME, "name"},
        {cm::BAD_TIN, "tin"},
        {cm::BAD_ZIP, "zip"},
        {cm::NEED_CONTRACTOR, "contractor_id"},
        {cm::NEED_PAY_DATE, "pay_date"},
        {cm::NEED_AMOUNT, "amount"},
        {cm::AMOUNT_CENTS(), "amount"}};
    return fields;
}

// The sentences by the box they are about; one that names no box goes under "form".
json errors_by_field(const std::vector<std::string>& errors) {
    json out = json::object();
    for (const auto& e : errors) {
        const auto it = ERROR_FIELD().find(e);
        // Every refusal of the amount box names it first, as every box of dollars does.
        const std::string field = it != ERROR_FIELD().end()           ? std::string(it->second)
                                  : e.starts_with(cm::AMOUNT_LABEL)   ? "amount"
                                  : e.starts_with(cm::W9_DATE_LABEL)  ? "w9_date"
                                  : e.starts_with(cm::PAY_DATE_LABEL) ? "pay_date"
                                                                      : "form";
        out[field] = out.contains(field) ? out[field].get<std::string>() + " " + e : e;
    }
    return out;
}

int year_of(dates::Date d) {
    return static_cast<int>(std::chrono::year_month_day{d}.year());
}
unsigned month_of(dates::Date d) {
    return static_cast<unsigned>(std::chrono::year_month_day{d}.month());
}

// The year a page works on: the one asked for when it is a year from 2000 to 2100, else the
// year whose forms are being made (last year through March, this year from April).
int page_year(web::Request& rq) {
    std::optional<std::string> asked = rq.args.get("year");
    if (!asked && rq.method == "POST")
        asked = rq.form().get("year");
    if (asked) {
        const auto n = numbers::read_id(text::strip(*asked));
        if (n && *n >= dates::LISTED_YEARS.first && *n <= dates::LISTED_YEARS.last)
            return static_cast<int>(*n);
    }
    const dates::Date today = today_of(rq);
    return month_of(today) <= 3 ? year_of(today) - 1 : year_of(today);
}

// The day the contractors' copies must be given or mailed: January 31 of the next year, moved
// to the next business day as every due date is.
dates::Date furnish_by(int year) {
    return filings::due(dates::parse_date(fmt::format("{}-01-31", year + 1)));
}

// The contractors page, of the year or the default one, at an anchor when given.
std::string index_url(web::Request& rq, std::optional<int> year, const std::string& anchor = "") {
    json args = json::object();
    if (year)
        args["year"] = *year;
    return rq.url_for("contractors.index", args) + anchor;
}

std::optional<std::string> data_dir(const web::Request& rq) {
    return official_forms::app_data_dir(rq.app.db_path());
}

cm::Form form_of(web::Request& rq) {
    cm::Form out;
    for (const auto& [k, v] : rq.form().items())
        out.emplace(k, v); // the first of a repeated field, as the form reads it
    return out;
}

std::string label_of(const auto& list, std::string_view code) {
    for (const auto& c : list)
        if (c.code == code)
            return std::string(c.label);
    return std::string(code);
}

json choices(const auto& list, std::string_view chosen) {
    json out = json::array();
    for (const auto& c : list)
        out.push_back({{"value", c.code}, {"label", c.label}, {"selected", c.code == chosen}});
    return out;
}

std::string limit_text(double limit) {
    return "$" + text::group_thousands(fmt::format("{:.0f}", limit));
}

// Why no Form 1099-NEC of the year can be filled here, in the words the download would use.
std::string no_blank_sentence(int year, const std::optional<std::string>& folder) {
    try {
        official_forms::blank(cm::NEC_FORM, year, folder);
    } catch (const official_forms::FormError& e) {
        return e.what();
    }
    return fmt::format("Tallyworth can't fill in the {} Form 1099-NEC on this computer.", year);
}

// The page's view of one contractor of the year: the TIN masked, amounts as the page shows them.
json row_view(web::Request& rq, const cm::YearEntry& r, int year, bool form_ok) {
    json problems = json::array();
    for (const auto& p : r.problems)
        problems.push_back(p);
    json also = json::array();
    for (const auto& a : r.also_paid)
        also.push_back(a);
    json v = {{"id", r.c.id},
              {"name", r.c.name},
              {"business_name", r.c.business_name},
              {"kind", label_of(cm::KINDS, r.c.kind)},
              {"masked_tin", r.c.masked_tin},
              {"active", r.c.active},
              {"paid", money::dollars(r.paid)},
              {"card", money::dollars(r.card)},
              {"has_card", r.card != 0},
              {"nec", money::dollars(r.nec)},
              {"fw", money::dollars(r.fw)},
              {"has_fw", r.fw != 0},
              {"needs", r.needs},
              {"why", r.why},
              {"problems", problems},
              {"has_problems", !problems.empty()},
              {"also_paid", also},
              {"edit_href", rq.url_for("contractors.edit", {{"cid", r.c.id}})}};
    if (r.needs && r.problems.empty() && form_ok) {
        v["recipient_href"] =
            rq.url_for("contractors.forms_pdf",
                       {{"year", year}, {"copies", "recipient"}, {"contractor", r.c.id}});
        v["state_href"] = rq.url_for("contractors.forms_pdf",
                                     {{"year", year}, {"copies", "state"}, {"contractor", r.c.id}});
    }
    return v;
}

// The year's Forms 1099-NEC as they were marked filed, when a box of this company's reads
// otherwise now: its recipients as filed (of the payer's, those of its own contractors, and any
// no company of the EIN has on file), the payer's TIN and state number as filed, each box that
// differs, the day filed and the correction they need.
struct NecAsFiled {
    std::vector<madeforms::NecDrawn> filed;
    std::string payer_tin, state_no;
    std::vector<std::string> differs;
    std::string filed_on, fix;
};

std::optional<NecAsFiled> nec_as_filed(db::Connection& conn, const db::Row& company, int year) {
    const auto kept = madeforms::kept_boxes(conn, company, "1099", std::to_string(year));
    if (!kept)
        return std::nullopt;
    auto filed = madeforms::read_nec(kept->filed), now = madeforms::read_nec(kept->now);
    if (!filed || !now)
        return std::nullopt;
    const std::int64_t company_id = company.integer("id");
    std::vector<cm::Contractor> mine, others;
    db::Rows group = employer::group_rows(conn, company);
    if (group.empty())
        group.push_back(company);
    for (const auto& c : group)
        for (const auto& r :
             conn.query("SELECT * FROM contractors WHERE company_id = ?", {c.integer("id")}))
            (c.integer("id") == company_id ? mine : others).push_back(cm::from_row(r));
    const auto matches = [](const std::vector<cm::Contractor>& list,
                            const madeforms::NecRecipient& r) {
        return std::any_of(list.begin(), list.end(), [&](const cm::Contractor& c) {
            return madeforms::same_recipient(r, c);
        });
    };
    const auto not_own = [&](const madeforms::NecRecipient& r) {
        return !matches(mine, r) && matches(others, r);
    };
    std::erase_if(filed->recipients, not_own);
    std::erase_if(now->recipients, not_own);
    NecAsFiled out;
    out.differs = madeforms::nec_differences(*filed, *now);
    if (out.differs.empty())
        return std::nullopt;
    for (const auto& r : filed->recipients)
        out.filed.push_back(madeforms::drawn(r));
    out.payer_tin = filed->payer_tin;
    out.state_no = filed->state_no;
    out.filed_on = kept->filed_on;
    out.fix = kept->fix;
    return out;
}

// What a page or file of the forms says first of the forms as filed: drawn as filed, or today's.
std::string filed_lead(const NecAsFiled& f, int year, bool showing_now) {
    const std::string what = text::join(f.differs, "; ");
    const std::string day = dates::us(f.filed_on);
    if (showing_now)
        return fmt::format("These are today's figures, not the {} Forms 1099-NEC marked filed on "
                           "{}, which said otherwise: {}. They need {}.",
                           year, day, what, f.fix);
    return fmt::format("These are the {} Forms 1099-NEC as marked filed on {}. Today's figures "
                       "differ: {}. They need {}: open today's figures to prepare them.",
                       year, day, what, f.fix);
}

// What the year's page says of the forms filed that read otherwise now, with today's downloads.
json as_filed_view(web::Request& rq, const NecAsFiled& f, int year) {
    return {{"lead", fmt::format("The {} Forms 1099-NEC were marked filed on {}, and today's "
                                 "figures differ: {}. They need {}. The downloads below draw "
                                 "the forms as filed; today's figures are drawn here.",
                                 year, dates::us(f.filed_on), text::join(f.differs, "; "), f.fix)},
            {"recipient_href", rq.url_for("contractors.forms_pdf",
                                          {{"year", year}, {"copies", "recipient"}, {"now", "1"}})},
            {"state_href", rq.url_for("contractors.forms_pdf",
                                      {{"year", year}, {"copies", "state"}, {"now", "1"}})},
            {"worksheet_href",
             rq.url_for("contractors.worksheet_pdf", {{"year", year}, {"now", "1"}})}};
}

// A contractor's row beside their form as filed: its box 1 as filed, when it reads otherwise.
void add_filed(db::Connection& conn, std::int64_t company_id, const NecAsFiled& f,
               const cm::YearEntry& r, json& v) {
    const auto c = cm::get(conn, company_id, r.c.id);
    if (!c)
        return;
    for (const auto& d : f.filed)
        if (madeforms::same_recipient(madeforms::nec_recipient(d.record, d.entry), *c)) {
            if (money::format_cents(d.entry.nec) != money::format_cents(r.nec) || !r.needs)
                v["filed_nec"] = money::dollars(d.entry.nec);
            return;
        }
}

// The company as the forms filed named the payer: its TIN and state number as they were.
db::Row payer_as_filed(const db::Row& company, const NecAsFiled& f) {
    db::Row out = company;
    const std::string& d = f.payer_tin;
    if (out.has("ein"))
        out.at("ein") = db::Value(d.size() == 9 ? d.substr(0, 2) + "-" + d.substr(2) : d);
    if (out.has("mi_withholding_acct"))
        out.at("mi_withholding_acct") = db::Value(f.state_no);
    return out;
}

web::Response index(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t company_id = company.integer("id");
    const dates::Date today = today_of(rq);
    const int year = page_year(rq);
    const auto folder = data_dir(rq);
    const bool form_ok = official_forms::available(cm::NEC_FORM, year, folder);

    const auto rows = cm::year_list(conn, company, year);
    // The forms marked filed that read otherwise now: said first, each one's box 1 as filed.
    const auto filed = nec_as_filed(conn, company, year);
    json rows_v = json::array(), due_v = json::array();
    std::vector<const cm::YearEntry*> active;
    for (const auto& r : rows) {
        json v = row_view(rq, r, year, form_ok);
        if (filed)
            add_filed(conn, company_id, *filed, r, v);
        if (r.needs)
            due_v.push_back(v);
        rows_v.push_back(std::move(v));
        if (r.c.active)
            active.push_back(&r);
    }

    // A refused payment comes back with what was typed and why, beside its boxes.
    const auto kept = typed_form::take(rq, PAYMENT_FORM);
    std::map<std::string, std::string> typed;
    if (kept)
        for (const auto& [k, v] : kept->fields)
            typed.emplace(k, v);
    auto typed_or = [&typed](const std::string& field, const std::string& fallback) {
        const auto it = typed.find(field);
        return it == typed.end() ? fallback : it->second;
    };
    const std::string chosen = typed_or("contractor_id", "");
    json active_v = json::array();
    for (const auto* r : active)
        active_v.push_back({{"id", r->c.id},
                            {"name", r->c.name},
                            {"business_name", r->c.business_name},
                            {"selected", std::to_string(r->c.id) == chosen}});

    json pays_v = json::array();
    for (const auto& p : cm::payments(conn, company_id, year))
        pays_v.push_back(
            {{"id", p.id},
             {"pay_date", p.pay_date},
             {"name", p.name},
             {"business_name", p.business_name},
             {"amount", money::dollars(p.amount)},
             {"method", label_of(cm::METHODS, p.method)},
             {"check_number", p.check_number},
             {"memo", p.memo},
             {"repeat", p.repeat},
             {"delete_url", rq.url_for("contractors.delete_payment", {{"pid", p.id}})}});

    json years = json::array();
    for (int y = year_of(today) - 2; y <= year_of(today); ++y)
        years.push_back({{"value", y}, {"selected", y == year}});
    if (year < year_of(today) - 2 || year > year_of(today))
        years.push_back({{"value", year}, {"selected", true}});

    const double limit = cm::threshold(conn, year);
    json v = {
        {"year", year},
        {"years", years},
        {"rows", rows_v},
        {"has_rows", !rows_v.empty()},
        {"due", due_v},
        {"has_due", !due_v.empty()},
        {"due_count", due_v.size()},
        {"due_text", text::counted(static_cast<long long>(due_v.size()), "contractor") +
                         (due_v.size() == 1 ? " gets" : " get")},
        {"pays", pays_v},
        {"has_pays", !pays_v.empty()},
        {"active", active_v},
        {"has_active", !active_v.empty()},
        {"methods", choices(cm::METHODS, typed_or("method", "check"))},
        {"limit", limit_text(limit)},
        {"today", dates::iso(today)},
        {"pay_date", typed_or("pay_date", dates::iso(today))},
        {"amount", typed_or("amount", "")},
        {"check_number", typed_or("check_number", "")},
        {"memo", typed_or("memo", "")},
        {"errors", errors_by_field(kept ? kept->refused : std::vector<std::string>{})},
        {"form_ok", form_ok},
        {"state_no", cm::state_no(company)},
        {"furnish", dates::iso(furnish_by(year))},
        {"new_href", rq.url_for("contractors.new")},
        {"payment_action", rq.url_for("contractors.add_payment")},
        {"ask_payment",
         made_ask::view(rq, PAYMENTS_PAGE, madeforms::of_contractor_year(conn, company_id, year))},
        // A refused delete's own tick, in the words its refusal named.
        {"ask_delete", made_ask::view(rq, DELETE_PAYMENT, {})},
        {"index_action", rq.url_for("contractors.index")},
        {"setup_href", rq.app.router.has_endpoint("main.company_settings")
                           ? rq.url_for("main.company_settings")
                           : std::string()}};
    v["as_filed"] = filed ? as_filed_view(rq, *filed, year) : json(nullptr);
    if (form_ok) {
        v["recipient_href"] =
            rq.url_for("contractors.forms_pdf", {{"year", year}, {"copies", "recipient"}});
        v["state_href"] =
            rq.url_for("contractors.forms_pdf", {{"year", year}, {"copies", "state"}});
    } else {
        v["no_blank"] = no_blank_sentence(year, folder);
        v["worksheet_href"] = rq.url_for("contractors.worksheet_pdf", {{"year", year}});
    }
    return rq.render("contractors.html", v);
}

// The contractor form's view: the stored record (masked TIN) with what was typed laid over it.
json form_view(web::Request& rq, const std::optional<cm::Contractor>& stored,
               const std::map<std::string, std::string>& typed,
               const std::vector<std::string>& errors) {
    cm::ContractorView c = stored ? cm::view(*stored) : cm::ContractorView{};
    if (!stored) {
        c.state = "MI";
        c.kind = "individual";
        c.tin_type = "SSN";
    }
    json f = {{"name", c.name},       {"business_name", c.business_name},
              {"kind", c.kind},       {"tin_type", c.tin_type},
              {"address", c.address}, {"city", c.city},
              {"state", c.state},     {"zip", c.zip},
              {"email", c.email},     {"w9_date", c.w9_date},
              {"note", c.note}};
    if (!errors.empty())
        for (const auto& field : CONTRACTOR_FIELDS) {
            const std::string key(field);
            const auto it = typed.find(key);
            f[key] = it == typed.end() ? std::string() : it->second;
        }
    const std::string kind = f["kind"].get<std::string>();
    const std::string tin_type = f["tin_type"].get<std::string>();
    json v = {{"c", f},
              {"is_new", !stored},
              {"active", c.active},
              {"masked_tin", stored ? c.masked_tin : std::string()},
              {"has_tin", stored && c.has_tin},
              {"kinds", choices(cm::KINDS, kind)},
              {"tin_types", choices(cm::TIN_TYPES, tin_type)},
              {"errors", errors_by_field(errors)},
              {"back_href", index_url(rq, std::nullopt)}};
    v["action"] =
        stored ? rq.url_for("contractors.edit", {{"cid", c.id}}) : rq.url_for("contractors.new");
    if (stored)
        v["ask_identity"] = made_ask::view(
            rq, SAVE_CONTRACTOR_PAGE,
            madeforms::of_contractor_identity(*rq.g.conn, rq.g.company->integer("id"), stored->id,
                                              stored->name, "name, TIN or kind"));
    return v;
}

web::Response edit(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    auto& conn = *rq.g.conn;
    const std::int64_t company_id = rq.g.company->integer("id");
    std::optional<std::int64_t> cid;
    if (rq.view_args.count("cid") && rq.arg_int("cid") != 0)
        cid = rq.arg_int("cid");
    std::optional<cm::Contractor> stored;
    if (cid) {
        stored = cm::get(conn, company_id, *cid);
        if (!stored) {
            rq.flash("That contractor isn't in this company.", "error");
            return web::redirect(index_url(rq, std::nullopt));
        }
    }
    if (rq.method != "POST")
        return rq.render("contractor_form.html", form_view(rq, stored, {}, {}));

    const auto& form = rq.form();
    if (stored && form.get_or("action") == "deactivate") {
        // One statement turns it over, so two presses at once can't both read the old state.
        bool now_active = false;
        {
            db::Transaction tx(conn);
            const int changed =
                tx.execute("UPDATE contractors SET active = CASE WHEN active = 1 THEN 0 ELSE 1 END "
                           "WHERE id = ? AND company_id = ?",
                           {*cid, company_id});
            const auto after = conn.query("SELECT active FROM contractors WHERE id = ?", {*cid});
            if (changed != 1 || after.empty()) {
                rq.flash("That contractor isn't in this company.", "error");
                return web::redirect(index_url(rq, std::nullopt));
            }
            now_active = db::number_or_zero(after[0], "active") == 1;
            tx.commit();
        }
        rq.flash(fmt::format("{} is {}.", stored->name,
                             now_active ? "back on the list"
                                        : "no longer on the list of people you pay"),
                 "success");
        return web::redirect(index_url(rq, std::nullopt));
    }

    const cm::Form posted = form_of(rq);
    // A new name, TIN or kind of a contractor on a 1099-NEC marked filed is asked about under the
    // save's own lock, once the save says what it changes.
    madeforms::Changes changed;
    cm::Saved saved;
    // The row as stored, so a form sent back as drawn writes no history line.
    const auto row_text = [&](std::int64_t id) {
        std::string out;
        if (const auto r = conn.query_one("SELECT * FROM contractors WHERE id = ?", {id}))
            for (std::size_t i = 0; i < r->size(); ++i)
                out += db::value_text((*r)[i]) + ";";
        return out;
    };
    const std::string row_before = stored ? row_text(stored->id) : std::string();
    {
        db::Transaction tx(conn);
        // Whatever else of theirs a Form 1099-NEC filed carries (the address) is compared with
        // what the save leaves.
        std::optional<madeforms::Watch> watch;
        if (stored)
            watch.emplace(conn, company_id, today_of(rq));
        saved = cm::save(conn, company_id, posted, cid);
        if (stored && saved.errors.empty())
            if (const auto now = cm::get(conn, company_id, stored->id)) {
                std::vector<std::string> what;
                if (now->name != stored->name || now->business_name != stored->business_name)
                    what.emplace_back("name");
                if (now->tin != stored->tin || now->tin_type != stored->tin_type)
                    what.emplace_back("TIN");
                if (now->kind != stored->kind)
                    what.emplace_back("kind");
                if (!what.empty()) {
                    // Named as the filed form names them.
                    changed = madeforms::of_contractor_identity(
                        conn, company_id, stored->id, stored->name, text::join(what, " and "));
                    if (const std::string why = made_ask::refusal(rq, SAVE_CONTRACTOR, changed);
                        !why.empty())
                        saved.errors = {why};
                }
            }
        if (watch && saved.errors.empty()) {
            const madeforms::Changes found = watch->changed();
            madeforms::merge(changed, found);
            if (const std::string why = made_ask::refusal(rq, SAVE_CONTRACTOR, found); !why.empty())
                saved.errors = {why};
        }
        if (saved.errors.empty())
            tx.commit();
    }
    if (saved.again) {
        rq.flash(form_once::again("contractor"), "info");
        return web::redirect(index_url(rq, std::nullopt));
    }
    if (!saved.errors.empty()) {
        for (const auto& e : saved.errors)
            rq.flash(e, "error");
        std::map<std::string, std::string> typed(posted.begin(), posted.end());
        return rq.render("contractor_form.html", form_view(rq, stored, typed, saved.errors));
    }
    const std::string name = text::strip(form.get_or("name"));
    audit::Entry e;
    e.company_id = company_id;
    e.entity = "contractor";
    e.entity_id = saved.id;
    e.note = fmt::format("Contractor {} {}", name, stored ? "changed" : "added");
    e.commit = true;
    if (!stored || !saved.id || row_text(*saved.id) != row_before)
        audit::log(conn, "contractor", e);
    rq.flash(fmt::format("Saved {}.", name), "success");
    made_ask::say_done(rq, changed);
    return web::redirect(index_url(rq, std::nullopt));
}

// The year a pay date names (typed, in either form, or as stored) when the year pages list it.
std::optional<int> year_typed(const std::string& pay_date) {
    if (const auto d = dates::read_typed(pay_date, dates::LISTED_YEARS))
        return year_of(*d);
    return std::nullopt;
}

// What a payment posted changes of a 1099-NEC marked filed, read by the payment's own readers.
madeforms::Changes posted_changes(db::Connection& conn, std::int64_t company_id,
                                  const cm::Form& posted) {
    const auto at = [&](const char* k) {
        const auto it = posted.find(k);
        return it == posted.end() ? std::string() : it->second;
    };
    const auto date = dates::read_typed(at("pay_date"), dates::LISTED_YEARS);
    const auto cid = numbers::read_typed_whole(at("contractor_id"), true);
    if (!date || !cid)
        return {};
    return madeforms::of_contractor_payment(conn, company_id, *cid, dates::iso(*date),
                                            at("method"));
}

web::Response add_payment(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    const cm::Form posted = form_of(rq);
    auto& conn = *rq.g.conn;
    const std::int64_t company_id = rq.g.company->integer("id");
    // A 1099-NEC marked filed is asked about under the payment's own lock.
    madeforms::Changes changed;
    cm::PaymentAdded added;
    std::string refused;
    {
        db::Transaction tx(conn);
        changed = posted_changes(conn, company_id, posted);
        refused = made_ask::refusal(rq, RECORD_PAYMENT, changed);
        if (refused.empty()) {
            added = cm::record_payment(conn, company_id, posted);
            // A refused payment wrote nothing: nothing is committed either.
            if (added.errors.empty() && !added.again)
                tx.commit();
        }
    }
    if (!refused.empty())
        added.errors = {refused};
    const auto& errors = added.errors;
    if (added.again) {
        rq.flash(PAYMENT_AGAIN, "info");
    } else if (errors.empty() && added.repeat) {
        // Kept (two real payments can look alike), and said so beside the payment.
        const auto day = posted.count("pay_date") ? posted.at("pay_date") : std::string();
        rq.flash_link(PAYMENT_REPEAT,
                      index_url(rq, year_typed(text::strip(day)), fmt::format("#pay-{}", added.id)),
                      "See it in the list", "warning");
    } else if (errors.empty()) {
        rq.flash("Payment recorded.", "success");
        made_ask::say_done(rq, changed);
    } else {
        for (const auto& e : errors)
            rq.flash(e, "error");
        typed_form::Fields fields;
        for (const auto& field : PAYMENT_FIELDS) {
            const auto it = posted.find(std::string(field));
            fields.emplace_back(std::string(field), it == posted.end() ? "" : it->second);
        }
        typed_form::keep(rq, PAYMENT_FORM, fields, errors);
    }
    const auto pay_date = posted.count("pay_date") ? posted.at("pay_date") : std::string();
    return web::redirect(index_url(rq, year_typed(text::strip(pay_date)), "#pay-form"));
}

web::Response delete_payment(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    auto& conn = *rq.g.conn;
    const std::int64_t company_id = rq.g.company->integer("id");
    const std::int64_t pid = rq.arg_int("pid");
    std::optional<std::pair<double, std::string>> gone;
    madeforms::Changes changed;
    {
        db::Transaction tx(conn);
        const auto found =
            conn.query("SELECT amount, pay_date, contractor_id, method FROM contractor_payments "
                       "WHERE id = ? AND company_id = ?",
                       {pid, company_id});
        if (!found.empty())
            changed = madeforms::of_contractor_payment(
                conn, company_id, found[0].integer("contractor_id"),
                db::column_text(found[0], "pay_date"), db::column_text(found[0], "method"));
        if (const std::string why = made_ask::refusal(rq, DELETE_PAYMENT, changed); !why.empty()) {
            rq.flash(why, "error");
            return web::redirect(index_url(rq, year_typed(db::column_text(found[0], "pay_date")),
                                           fmt::format("#pay-{}", pid)));
        }
        if (!found.empty() &&
            tx.execute("DELETE FROM contractor_payments WHERE id = ? AND company_id = ?",
                       {pid, company_id}) == 1) {
            gone.emplace(db::number_or_zero(found[0], "amount"),
                         db::column_text(found[0], "pay_date"));
            tx.commit();
        }
    }
    if (!gone)
        return web::redirect(index_url(rq, std::nullopt));
    rq.flash(fmt::format("Payment of {} on {} deleted.", money::dollars(gone->first), gone->second),
             "success");
    made_ask::say_done(rq, changed);
    return web::redirect(index_url(rq, year_typed(gone->second)));
}

// The contractor a download asks for alone, when it names one.
std::optional<std::int64_t> asked_contractor(web::Request& rq) {
    if (const auto asked = rq.args.get("contractor")) {
        const auto n = numbers::read_id(text::strip(*asked));
        if (n && *n != 0)
            return *n;
    }
    return std::nullopt;
}

// The rows of the year that a download is for: those due, of one contractor when asked.
std::vector<cm::YearEntry> due_rows(web::Request& rq, int year) {
    const auto only = asked_contractor(rq);
    std::vector<cm::YearEntry> out;
    for (auto& r : cm::year_list(*rq.g.conn, *rq.g.company, year))
        if (r.needs && (!only || r.c.id == *only))
            out.push_back(std::move(r));
    return out;
}

// What a download of the forms draws: the forms as they were marked filed when a box reads
// otherwise now (of one contractor when asked, whose form was filed), unless today's are asked
// for ("now=1"); today's due rows otherwise. The lead says which, and what differs.
struct Drawing {
    std::optional<NecAsFiled> filed;
    bool as_filed = false;
    std::vector<madeforms::NecDrawn> recipients; // as filed
    std::vector<cm::YearEntry> rows;             // today's
    std::string lead;
};

Drawing drawing(web::Request& rq, int year) {
    Drawing out;
    out.filed = nec_as_filed(*rq.g.conn, *rq.g.company, year);
    const bool now_asked = rq.args.get_or("now") == "1";
    if (out.filed && !now_asked) {
        out.recipients = out.filed->filed;
        if (const auto only = asked_contractor(rq)) {
            const auto c = cm::get(*rq.g.conn, rq.g.company->integer("id"), *only);
            std::erase_if(out.recipients, [&](const madeforms::NecDrawn& d) {
                return !c ||
                       !madeforms::same_recipient(madeforms::nec_recipient(d.record, d.entry), *c);
            });
        }
        out.as_filed = !out.recipients.empty();
    }
    if (!out.as_filed)
        out.rows = due_rows(rq, year);
    if (out.filed)
        out.lead = filed_lead(*out.filed, year, !out.as_filed);
    return out;
}

std::size_t digit_count(const std::string& s) {
    std::size_t n = 0;
    for (char ch : s)
        n += ch >= '0' && ch <= '9';
    return n;
}

web::Response forms_pdf(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const int year = page_year(rq);
    const bool state = rq.args.get_or("copies", "recipient") == "state";
    const auto back = index_url(rq, year);

    const Drawing drawn = drawing(rq, year);
    const auto& rows = drawn.rows;
    if (rows.empty() && !drawn.as_filed) {
        rq.flash(fmt::format("No contractor needs a {} Form 1099-NEC.", year), "warning");
        return web::redirect(back);
    }
    if (!drawn.as_filed && digit_count(db::column_text(company, "ein")) != 9) {
        rq.flash("Type your federal EIN in Company Setup first: it goes on every Form 1099-NEC as "
                 "the payer's TIN.",
                 "error");
        return web::redirect(back);
    }
    std::vector<std::string> problems;
    for (const auto& r : rows)
        if (!r.problems.empty())
            problems.push_back(r.c.name + ": " + text::join(r.problems, " "));
    if (!problems.empty()) {
        rq.flash("Fix these first: " + text::join(problems, "; "), "error");
        return web::redirect(back);
    }
    std::string pdf;
    const std::vector<std::string> copies =
        state ? std::vector<std::string>{std::string(cm::COPY_STATE)}
              : std::vector<std::string>{std::string(cm::COPY_RECIPIENT),
                                         std::string(cm::COPY_RECIPIENT_2)};
    try {
        if (drawn.as_filed) {
            // The copies as they were given, read back from the forms kept as filed.
            std::vector<cm::Recipient> filed;
            for (const auto& d : drawn.recipients)
                filed.emplace_back(d.record, d.entry);
            pdf = cm::build_pdf(payer_as_filed(company, *drawn.filed), year, filed, copies,
                                data_dir(rq));
        } else {
            pdf = cm::build_pdf(conn, company, year, rows, copies, data_dir(rq));
        }
    } catch (const official_forms::FormError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(back);
    }
    if (state) {
        // Full SSNs and EINs leave the program only once the history says so.
        audit::Entry e;
        e.company_id = company.integer("id");
        e.entity = "contractor";
        e.field = "tin";
        e.note =
            fmt::format("Full contractor SSNs/EINs on the {} 1099-NEC Copy 1 (Michigan)", year);
        e.commit = true;
        try {
            audit::log_or_throw(conn, "viewed", e);
        } catch (const std::exception&) {
            tw::log_ignored("writing the history row of a Copy 1 download");
            rq.flash("The forms weren't given out: the change history couldn't record that they "
                     "show full SSNs and EINs. Try again.",
                     "error");
            return web::redirect(back);
        }
    }
    // A download, not a page: the full TINs are kept out of the browser's viewer and history.
    return pdf_response(pdf,
                        fmt::format("1099-NEC_{}_{}{}.pdf", year,
                                    state ? "Copy1_Michigan" : "CopyB_and_2_for_contractors",
                                    drawn.filed && !drawn.as_filed ? "_now" : ""),
                        false);
}

web::Response worksheet_pdf(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    const db::Row& company = *rq.g.company;
    const int year = page_year(rq);
    const Drawing drawn = drawing(rq, year);
    if (drawn.rows.empty() && !drawn.as_filed) {
        rq.flash(fmt::format("No contractor needs a {} Form 1099-NEC.", year), "warning");
        return web::redirect(index_url(rq, year));
    }
    json rep;
    if (drawn.as_filed) {
        std::vector<cm::YearEntry> filed;
        for (const auto& d : drawn.recipients)
            filed.push_back(d.entry);
        rep = worksheet(payer_as_filed(company, *drawn.filed), year, drawn.filed->state_no, filed);
    } else {
        rep = worksheet(company, year, cm::state_no(company), drawn.rows);
    }
    // Said above its sections: drawn as filed, or today's beside the forms filed.
    if (!drawn.lead.empty())
        rep["lead"] = json::array({drawn.lead});
    rep["generated"] = dates::iso(today_of(rq));
    const auto style = pdf::date_style(db::get_setting(*rq.g.conn, setting_keys::DATE_FORMAT));
    return pdf_response(pdf::render_report(rep, program_name(rq), style),
                        fmt::format("1099-NEC_{}_worksheet{}.pdf", year,
                                    drawn.filed && !drawn.as_filed ? "_now" : ""));
}

} // namespace

void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET"}, "index", index);
    // The rule with the id first: an address built with an id is the contractor's own page.
    bp.route("/<int:cid>", {"GET", "POST"}, "edit", edit);
    bp.route("/new", {"GET", "POST"}, "new", edit);
    bp.route("/payment", {"POST"}, "add_payment", add_payment);
    bp.route("/payment/<int:pid>/delete", {"POST"}, "delete_payment", delete_payment);
    bp.route("/1099.pdf", {"GET"}, "forms_pdf", forms_pdf);
    bp.route("/1099-worksheet.pdf", {"GET"}, "worksheet_pdf", worksheet_pdf);
}

} // namespace tw::views::contractors_views

// The record page's values: the correction, its overpayment and where it stands, the employee,
// the letters kept, the repayments outside payroll, the evidence of a dispute and the history,
// each as an allow-listed record with its figures already written as text (never a whole row,
// never an SSN or an account number).
#include <map>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/corrections/standing.hpp"
#include "engine/run/correct.hpp"
#include "engine/run/correction_history.hpp"
#include "engine/run/overpay_actions.hpp"
#include "output/corrections/notices.hpp"
#include "output/mail/mailer.hpp"
#include "output/pdf/printing.hpp"
#include "views/corrections/corrections.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::corrections_views {

namespace c = tw::corrections;

namespace {

// A stamp of the company's clock as every moment is shown; a date alone as dates are. The
// history's stamps come on today's clock; a letter's is read in the zone it was made in.
std::string when_shown(const std::string& stamp) {
    // Ten characters is exactly a plain date such as "2024-03-05"; anything longer carries a time
    // and goes through the clock. An empty stamp takes the date branch.
    return stamp.size() > 10 ? local_stamp(stamp) : dates::us(stamp);
}
// The caller passes the zone changes in, so a whole list of letters is written from a single
// reading of them.
std::string when_shown(const audit::ZoneChanges& zones, const std::string& stamp) {
    return stamp.size() > 10 ? company_stamp(zones, stamp) : dates::us(stamp);
}

// A figure that is missing, null or not a number becomes empty text, which keeps "nothing stored"
// apart from a stored zero.
std::string optional_hours(const json& v) {
    return v.is_number() ? c::hrs(v.get<double>()) : std::string();
}

// One row of the difference as the correction stored it.
json diff_rows(const c::Correction& cor) {
    json out = json::array();
    // The correction is const here, and operator[] on a const json must not be given a missing
    // key, so contains() has to come first. A difference without an array of rows gives an empty
    // list.
    const json rows =
        cor.diff.contains("rows") && cor.diff["rows"].is_array() ? cor.diff["rows"] : json::array();
    for (const auto& r : rows) {
        // value() throws on anything but an object, so a stray entry is passed over before the
        // fields are read.
        if (!r.is_object())
            continue;
        // Fetched as json rather than double: value() with a double default throws when the key
        // holds null, while this lets the is_number() tests below turn a null into empty text.
        const json delta = r.value("delta", json());
        const json rate = r.value("rate", json());
        out.push_back({{"label", r.value("label", std::string())},
                       {"paid", optional_hours(r.value("paid", json()))},
                       {"want", optional_hours(r.value("want", json()))},
                       {"delta", delta.is_number() ? c::signed_h(delta.get<double>()) : ""},
                       {"rate", rate.is_number() ? pdf::trim_rate(rate.get<double>()) : ""},
                       {"dollars", money::signed_dollars(r.value("dollars", 0.0))}});
    }
    return out;
}

// What the correction pays: + owed, − overpaid, $0.00 for hours moved.
std::string signed_amount(const c::Correction& cor) {
    // The direction comes from the kind and not from the stored amount: 125.00 stored on an "over"
    // goes out as -125.00, the same 125.00 on an "owed" as +125.00. Any other kind shows zero
    // whatever its amount is.
    if (cor.kind == "over")
        return money::signed_dollars(-cor.amount);
    if (cor.kind == "owed")
        return money::signed_dollars(cor.amount);
    return money::signed_dollars(0);
}

// "open" and "cancelled" are each compared with the status on their own, so a status that is
// neither leaves both false; neither one can be taken as the opposite of the other.
json correction_json(const c::Correction& cor) {
    return {{"id", cor.id},
            {"kind", cor.kind},
            {"kind_words", std::string(c::words_of(c::KINDS, cor.kind))},
            {"reason", cor.reason},
            {"check_label", cor.check_label},
            {"pay_date", dates::us(cor.orig_pay_date)},
            {"amount", signed_amount(cor)},
            {"status", cor.status},
            {"open", cor.status == "open"},
            {"cancelled", cor.status == "cancelled"},
            {"created_at", dates::us(cor.created_at)},
            {"created_by", cor.created_by},
            {"rows", diff_rows(cor)}};
}

// An overpayment decided to stand keeps an empty decision, so it gets no words here, and neither
// does a code this list does not know.
std::string decision_words(const std::string& decision) {
    if (decision == "cancel")
        return "Cancelled: the employee was right";
    if (decision == "forgive")
        return "Forgiven (let go)";
    if (decision == "withdrawn")
        return "Withdrawn with the correction";
    return "";
}

// "has_notice" follows the day the notice was received, while "mailed" needs the mail method and
// the day it was given. A mailed notice with no received day yet is therefore "mailed" without
// "has_notice". The optional mail days and consent amount become empty text when unset, so a
// stored 0 days still shows as "0".
json op_json(db::Connection& conn, const c::Overpayment& op) {
    const std::string method = op.notice_method;
    return {
        {"id", op.id},
        {"amount", money::dollars(op.amount)},
        {"pay_date", dates::us(op.orig_pay_date)},
        {"deadline", dates::us(op.deadline)},
        {"notice_method", method},
        {"notice_words", std::string(c::words_of(c::NOTICE_METHODS, method))},
        {"notice_given", dates::us(op.notice_given)},
        {"notice_received", dates::us(op.notice_received)},
        {"has_notice", !op.notice_received.empty()},
        {"mailed", method == "mail" && !op.notice_given.empty()},
        {"mail_days", op.mail_days ? std::to_string(*op.mail_days) : std::string()},
        {"consent_date", dates::us(op.consent_date)},
        {"consent_amount", op.consent_amount ? money::dollars(*op.consent_amount) : std::string()},
        {"has_consent", !op.consent_date.empty()},
        {"consent_terms", c::consent_terms(op)},
        {"disputed", !op.disputed_at.empty()},
        {"disputed_at", dates::us(op.disputed_at)},
        {"notes", op.notes},
        {"decision", op.decision},
        {"decision_words", decision_words(op.decision)},
        {"decision_reason", op.decision_reason},
        {"decided_at", dates::us(op.decided_at)},
        {"decided", !op.decision.empty()},
        {"clerical", op.clerical},
        {"cash_note", c::cash_note(conn, op)}};
}

// Balances are doubles in dollars, so the flags compare with 0.004 instead of zero: a rounding
// remainder such as 0.0000001 counts as nothing, while a single cent, 0.01, still counts.
// record_view uses the same limit for what it offers, and the two must stay alike or the page
// would show a debt without its forms.
json state_json(const c::Standing& st) {
    return {{"stage", st.stage},
            {"text", st.text},
            {"balance", money::dollars(st.balance)},
            {"deducted", money::dollars(st.deducted)},
            {"cash", money::dollars(st.cash)},
            {"refunded", money::dollars(st.refunded)},
            {"held", money::dollars(st.held)},
            {"has_held", st.held > 0.004},
            {"refund_owed", money::dollars(st.refund_owed)},
            {"has_refund", st.refund_owed > 0.004},
            {"can_deduct", st.can_deduct},
            {"why", st.why},
            // No payroll may take it at all: no first deduction to name.
            {"first_after",
             st.first_after && st.why != "year" ? dates::us(*st.first_after) : std::string()},
            {"deadline", dates::us(st.deadline)},
            {"consent", st.consent},
            {"owes", st.balance > 0.004}};
}

// Every kind other than "notice" and "cancel" falls through to the last wording, so a new kind of
// letter needs its own branch here or it will be listed as one saying the overpayment stands.
std::string letter_kind_words(const std::string& kind) {
    if (kind == "notice")
        return "Notice of overpayment";
    if (kind == "cancel")
        return "Letter: notice cancelled";
    return "Letter: the overpayment stands";
}

// Words for a kept letter's status. The table is built once, on the first call.
std::string status_words(const std::string& status) {
    static const std::map<std::string, std::string> words = {
        {"signed", "Signed copy received"}, {"mailed", "Mailed"}, {"printed", "Printed"},
        {"sending", "Being emailed"},       {"sent", "Emailed"},  {"failed", "Email failed"}};
    const auto it = words.find(status);
    // A status without words is shown as its own code, so a new one stays visible in the list
    // instead of turning blank.
    return it == words.end() ? status : it->second;
}

// Lists the kept letters in the order they are given. The request must already have its connection
// and company, as both are dereferenced without a test.
json letters_json(web::Request& rq, const std::vector<letters::Kept>& kept) {
    json out = json::array();
    // Read once before the loop and shared by all the letters, each of which is then shown in the
    // zone that applied when it was made.
    const audit::ZoneChanges zones = company_zones(*rq.g.conn, rq.g.company->integer("id"));
    for (const auto& l : kept)
        out.push_back({{"id", l.id},
                       {"kind", letter_kind_words(l.kind)},
                       {"method", std::string(c::words_of(c::NOTICE_METHODS, l.method))},
                       {"made_at", when_shown(zones, l.made_at)},
                       {"sent_to", l.sent_to},
                       {"status", status_words(l.status)},
                       {"failed", l.status == "failed"},
                       {"note", l.note},
                       {"href", rq.url_for("corrections.stored_letter", {{"lid", l.id}})}});
    return out;
}

// The query filters by overpayment alone and not by company, so the overpayment must come from a
// correction already read through the current company. Repayments of the same day are put in order
// by their id, which keeps the list steady from one view to the next.
json cash_json(db::Connection& conn, const c::Overpayment& op) {
    json out = json::array();
    for (const auto& r : conn.query("SELECT amount, paid_date, method, note, created_by FROM "
                                    "overpayment_cash WHERE overpayment_id=? ORDER BY paid_date, "
                                    "id",
                                    {op.id}))
        out.push_back({{"amount", money::dollars(r.real("amount"))},
                       {"paid_date", dates::us(r.text("paid_date"))},
                       {"method", std::string(c::words_of(c::CASH_METHODS, r.text("method")))},
                       {"note", r.text("note")},
                       {"created_by", r.text("created_by")}});
    return out;
}

// Turns the gathered evidence into text. The has_ flags are taken from the finished lists, so they
// have to be worked out after the loops.
json evidence_json(const c::Evidence& ev) {
    json punches = json::array();
    for (const auto& p : ev.punches)
        punches.push_back({{"work_date", dates::us(p.work_date)},
                           {"time_in", p.time_in},
                           {"time_out", p.time_out},
                           {"hours", c::hrs(p.hours)},
                           {"fixed", p.fixed},
                           {"excluded", p.excluded},
                           {"note", p.note},
                           {"fixed_by", p.fixed_by},
                           {"fixed_at", p.fixed_at},
                           {"file_name", p.file_name}});
    json timeoff = json::array();
    // Time off that starts and ends on the same day shows that one date; a longer one shows "first
    // to last".
    for (const auto& t : ev.timeoff)
        timeoff.push_back({{"kind", t.kind},
                           {"dates", t.start_date == t.end_date ? dates::us(t.start_date)
                                                                : dates::us(t.start_date) + " to " +
                                                                      dates::us(t.end_date)},
                           {"amount", c::hrs(t.amount) + " " + t.unit},
                           {"status", t.status},
                           {"source", t.source},
                           {"note", t.note}});
    json hours = json::array();
    // Labels and hours are matched by position alone, so the stored hours must follow the order of
    // c::TYPES and have an entry for each type. Without stored hours the list stays empty instead
    // of showing zeros.
    if (ev.hours)
        for (std::size_t i = 0; i < c::TYPES.size(); ++i)
            hours.push_back({{"label", c::TYPES[i].label}, {"hours", c::hrs((*ev.hours)[i])}});
    return {{"period", dates::us(ev.period_start) + " to " + dates::us(ev.period_end)},
            {"punches", punches},
            {"has_punches", !punches.empty()},
            {"timeoff", timeoff},
            {"has_timeoff", !timeoff.empty()},
            {"hours", hours}};
}

json history_json(const std::vector<c::HistoryEntry>& entries) {
    json out = json::array();
    for (const auto& h : entries)
        out.push_back({{"when", when_shown(h.when)}, {"who", h.who}, {"what", h.what}});
    return out;
}

// The employee as the pages show them: names, number and whether letters can be e-mailed.
json employee_json(db::Connection& conn, const db::Row& company, const std::optional<db::Row>& emp,
                   bool& can_email, bool& has_email) {
    // Both flags are set before the early return, so a caller never reads a leftover value when
    // the correction's employee is not found.
    has_email = false;
    can_email = false;
    // This record has no "id" key, unlike the full one below, so whoever reads it must not count
    // on an id being there.
    if (!emp)
        return {{"name", ""}, {"first_name", ""}, {"employee_number", ""}, {"email", ""}};
    const std::string email = text::strip(emp->text("email"));
    // The address is stripped of outer spaces before the check, and the page gets only one that
    // passes; an invalid address is shown as none at all.
    has_email = mailer::valid_email(email);
    // A valid address is not enough to e-mail a letter: a password must also be found for this
    // employee. It is looked up only once the address has passed.
    can_email = has_email && mailer::stub_password_for(conn, company, *emp).has_value();
    return {{"id", emp->integer("id")},
            {"name", emp->text("first_name") + " " + emp->text("last_name")},
            {"first_name", emp->text("first_name")},
            {"employee_number", emp->text("employee_number")},
            {"email", has_email ? email : std::string()}};
}

// Takes lists of exactly three choices, so a fourth method in either list means changing this
// signature too. With nothing chosen, no choice with a key is marked.
json choices_json(const std::array<c::Choice, 3>& choices, const std::string& chosen = "") {
    json out = json::array();
    for (const auto& ch : choices)
        out.push_back({{"key", ch.key}, {"words", ch.words}, {"selected", chosen == ch.key}});
    return out;
}

// The record page's boxes: their usual values, or the values of a refused form of this
// correction as typed, with the sentence it was refused with under the form's name.
std::pair<json, json> boxes_json(const c::Correction& cor, const std::optional<c::Overpayment>& op,
                                 const std::string& today,
                                 const std::optional<typed_form::Kept>& refused) {
    // These keys are also the list of boxes a refused form may fill again: a typed value under a
    // name that is not here is dropped, so a new box on the page needs its line here to keep what
    // was typed.
    json f = {{"how", ""},
              {"notice_signed", ""},
              {"notice_signed_date", ""},
              {"notice_mailed_date", ""},
              {"notice_mail_days", op && op->mail_days ? std::to_string(*op->mail_days) : ""},
              {"consent_date", ""},
              {"consent_amount", ""},
              {"cash_amount", ""},
              {"cash_date", today},
              {"cash_method", "cash"},
              {"cash_note", ""},
              {"dispute_notes", op ? op->notes : std::string()},
              {"decision", ""},
              {"decision_reason", ""}};
    json why = json::object();
    if (refused && !refused->refused.empty()) {
        std::string cid, form;
        // The kept form names its correction and itself in two extra fields, which are looked for
        // first because their place among the others is not fixed.
        for (const auto& [k, v] : refused->fields) {
            if (k == "_cid")
                cid = v;
            else if (k == "_form")
                form = v;
        }
        // The form is kept across a redirect and may belong to another correction's page. Without
        // this test, what was typed for correction 7 would appear in the boxes of correction 9.
        if (cid == std::to_string(cor.id) && !form.empty()) {
            // Only the first sentence is shown under the form's name; the others can still appear
            // beside their boxes.
            why[form] = refused->refused.front();
            for (const auto& [k, v] : refused->fields)
                if (f.contains(k))
                    f[k] = v;
            // Each box a sentence is about, marked with it and saying it.
            for (const auto& [box, sentence] : refused->boxes) {
                // The marks are added as new keys: a refused "cash_amount" gains
                // "cash_amount_refused" and "cash_amount_why". Boxes that were not refused have
                // neither key.
                f[box + "_refused"] = true;
                f[box + "_why"] = refused->beside(box);
            }
        }
    }
    // Read only now, after the refused values have been copied in, so that the flags below follow
    // what the user picked. With the usual empty values all of the how_ and decision_ flags are
    // false.
    const std::string how = f["how"].get<std::string>();
    const std::string decision = f["decision"].get<std::string>();
    f["how_hand"] = how == "hand";
    f["how_mail"] = how == "mail";
    f["how_email"] = how == "email";
    f["signed_ticked"] = !f["notice_signed"].get<std::string>().empty();
    f["decision_cancel"] = decision == "cancel";
    f["decision_stands"] = decision == "stands";
    f["decision_forgive"] = decision == "forgive";
    return {f, why};
}

} // namespace

// Builds the whole view in one pass. Without an overpayment, "op" and "st" stay null, the letters
// and repayments are empty lists, and "offer", "urls" and the two ask_ keys are not set, so a
// template must test "op" before using them. The request must already have its connection and
// company.
json record_view(web::Request& rq, const c::Correction& cor,
                 const std::optional<typed_form::Kept>& refused) {
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const dates::Date today = today_of(rq);
    const auto op = c::overpayment_for(conn, cor.id);
    const auto emp = c::employee_row(conn, cor.employee_id);
    bool can_email = false, has_email = false;
    json view = {{"c", correction_json(cor)},
                 {"op", nullptr},
                 {"st", nullptr},
                 {"emp", employee_json(conn, company, emp, can_email, has_email)}};
    std::optional<c::Standing> st;
    if (op) {
        // The standing is filled exactly when there is an overpayment, which is what lets the
        // offers further down read st->balance inside their own test of op.
        st = c::state(conn, company, *op, today, std::nullopt, emp);
        view["op"] = op_json(conn, *op);
        view["st"] = state_json(*st);
    }
    // Where the correction stands in payroll; its word also decides below whether the correction
    // can still be cancelled, which ends once it is "paid".
    const engine::Place place = engine::where(conn, cor.id);
    view["where"] = engine::where_text(conn, cor.id);
    view["where_kind"] = place.word;
    view["text"] = c::correction_text(cor);
    view["history"] = history_json(c::history(conn, company, cor));
    view["letters"] = op ? letters_json(rq, letters::letters(conn, op->id)) : json::array();
    view["cash"] = op ? cash_json(conn, *op) : json::array();
    if (op)
        view["ask_cancel"] = made_ask::view(rq, CANCEL_ACTION,
                                            madeforms::of_repayments(conn, op->company_id, op->id));
    // A repayment dated in the check's year takes its wages off that year's W-2s already made.
    if (op && op->orig_pay_date.size() >= 4)
        if (const auto who = madeforms::person(conn, op->company_id, op->employee_id)) {
            // The year is the first four characters of the check's date, "2024-12-20" giving 2024;
            // the length test above makes sure they are there before stoi reads them.
            view["ask_cash"] =
                made_ask::view(rq, CASH_ACTION,
                               madeforms::of_w2(conn, op->company_id, {*who},
                                                std::stoi(op->orig_pay_date.substr(0, 4))));
            // The question can come back as something other than an object, and then there is no
            // sentence to put the year in front of. Otherwise it reads "Repaid in 2024: " followed
            // by its own words.
            if (view["ask_cash"].is_object())
                view["ask_cash"]["said"] = "Repaid in " + op->orig_pay_date.substr(0, 4) + ": " +
                                           view["ask_cash"]["said"].get<std::string>();
        }
    view["has_cash"] = !view["cash"].empty();
    view["has_letters"] = !view["letters"].empty();
    // Gathered only once there is a dispute or a stored decision. An overpayment decided to stand,
    // with an empty decision and no dispute day, gets null like one never disputed.
    view["evidence"] = op && (!op->disputed_at.empty() || !op->decision.empty())
                           ? evidence_json(c::evidence(conn, company, cor))
                           : json(nullptr);
    view["can_email"] = can_email;
    view["has_email"] = has_email;
    view["notice_words"] = choices_json(c::NOTICE_METHODS);
    view["today_iso"] = dates::iso(today);
    auto [boxes, why] = boxes_json(cor, op, dates::iso(today), refused);
    // Must come before the boxes are moved into the view on the next line. A method picked in a
    // refused form stays selected; otherwise it is "cash".
    view["cash_methods"] = choices_json(c::CASH_METHODS, boxes["cash_method"].get<std::string>());
    view["f"] = std::move(boxes);
    view["why"] = std::move(why);

    // What the page offers, by where the overpayment stands.
    const bool open = cor.status == "open";
    // A decided overpayment is past cancelling the correction: its decision says what is owed.
    view["can_cancel"] = open && place.word != "paid" && (!op || op->decision.empty());
    if (op) {
        // Also true after a decision that the overpayment stands, since that leaves the decision
        // empty: consent and repayment are then offered again as long as money is owed.
        const bool undecided = op->decision.empty();
        const bool disputed = !op->disputed_at.empty();
        const bool owes = st->balance > 0.004;
        // A decided "stands" keeps an empty decision with its day; "cancel" is the other letter.
        const std::string letter = op->decision == "cancel"                            ? "cancel"
                                   : undecided && !op->decided_at.empty() && !disputed ? "stands"
                                                                                       : "";
        // With $200.00 owed and no dispute, everything but "stands" is offered, the notice only
        // while the stage is not "paid". A dispute takes away "notice" and "dispute" and adds
        // "stands", and keeps "decide" open even when nothing is owed any more. Any stored
        // decision turns all six off, leaving at most the cancel letter.
        view["offer"] = {
            {"notice", undecided && !disputed && st->stage != "paid"},
            {"consent", undecided && owes},
            {"cash", undecided && owes},
            {"dispute", undecided && !disputed && owes},
            {"decide", undecided && (disputed || owes)},
            {"stands", undecided && disputed},
            {"letter", letter},
            {"has_letter", !letter.empty()},
            {"letter_cancel", letter == "cancel"},
        };
        // The addresses are given whatever the offers say, so the page has to go by "offer" when
        // it picks which forms to show.
        view["urls"] = {{"notice", rq.url_for("corrections.notice", {{"cid", cor.id}})},
                        {"mail_days", rq.url_for("corrections.mail_days", {{"cid", cor.id}})},
                        {"consent", rq.url_for("corrections.consent", {{"cid", cor.id}})},
                        {"cash", rq.url_for("corrections.cash", {{"cid", cor.id}})},
                        {"dispute", rq.url_for("corrections.dispute", {{"cid", cor.id}})},
                        {"notes", rq.url_for("corrections.notes", {{"cid", cor.id}})},
                        {"decide", rq.url_for("corrections.decide", {{"cid", cor.id}})},
                        {"letter_email", rq.url_for("corrections.letter_email", {{"cid", cor.id}})},
                        {"notice_hand",
                         rq.url_for("corrections.notice_pdf", {{"cid", cor.id}, {"how", "hand"}})},
                        {"notice_mail",
                         rq.url_for("corrections.notice_pdf", {{"cid", cor.id}, {"how", "mail"}})},
                        {"notice_email",
                         rq.url_for("corrections.notice_pdf", {{"cid", cor.id}, {"how", "email"}})},
                        {"letter_hand",
                         rq.url_for("corrections.letter_pdf", {{"cid", cor.id}, {"how", "hand"}})},
                        {"letter_mail",
                         rq.url_for("corrections.letter_pdf", {{"cid", cor.id}, {"how", "mail"}})}};
    }
    // Set outside the overpayment's block because these addresses belong to the correction itself
    // and are needed when it has no overpayment.
    view["cancel_url"] = rq.url_for("corrections.cancel", {{"cid", cor.id}});
    view["record_url"] = rq.url_for("corrections.record", {{"cid", cor.id}});
    view["print_url"] = rq.url_for("corrections.print_page", {{"cid", cor.id}});
    view["list_url"] = rq.url_for("corrections.index");
    view["title"] = "Correction #" + std::to_string(cor.id);
    return view;
}

} // namespace tw::views::corrections_views

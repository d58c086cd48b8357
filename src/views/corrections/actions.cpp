// The record page's actions: cancelling a correction, the written notice (printed, recorded,
// mail days), the signed consent, a repayment outside payroll, a dispute with its notes, the
// decision and its letter (printed or e-mailed), and opening a kept letter. Each action is one
// call of the model, which checks and writes in one transaction; the page flashes the model's
// sentence or its own success message and goes back to the section used.
#include <ctime>
#include <string>

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/text.hpp"
#include "engine/corrections/standing.hpp"
#include "engine/run/correct.hpp"
#include "engine/run/overpay_actions.hpp"
#include "output/corrections/notices.hpp"
#include "output/corrections/overpayment_letters.hpp"
#include "store/form_token.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"
#include "views/corrections/corrections.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::corrections_views {

namespace c = tw::corrections;

namespace {

// A decision letter printed again this soon after a copy of the same kind and method is a
// reload or a prefetch, not a print: the copy kept then is served, and nothing is kept again.
constexpr int REPRINT_SECONDS = 60;
// The form name the notice form's token is claimed under.
constexpr std::string_view NOTICE_FORM = "correction_notice";

pdf::DateStyle printed_dates(db::Connection& conn) {
    return pdf::date_style(db::get_setting(conn, setting_keys::DATE_FORMAT));
}

// The method's words as a sentence carries them: "hand it to them", "mail".
std::string method_words(const std::string& how) {
    return text::lower(std::string(c::words_of(c::NOTICE_METHODS, how)));
}

// The letter the decision calls for: "cancel" when the employee was right, else "stands".
std::string decision_kind(const c::Overpayment& op) {
    return op.decision == "cancel" ? "cancel" : "stands";
}

// A refusal about one box of a form, said beside that box.
struct BoxRefused : UserError {
    std::string box;
    BoxRefused(std::string field, const std::string& sentence)
        : UserError(sentence), box(std::move(field)) {}
};

// Runs one action; a refusal is flashed as it stands and its form kept as typed, with the
// sentence to show beside it, then back to the section.
template <typename Action>
web::Response act(web::Request& rq, std::int64_t cid, const std::string& anchor,
                  const std::string& form_name, Action action, const char* amount_box = nullptr,
                  const char* date_box = nullptr) {
    auto refused = [&](const UserError& e, const typed_form::Fields& boxes) {
        rq.flash(e.what(), "error");
        typed_form::Fields fields = {{"_cid", std::to_string(cid)}, {"_form", form_name}};
        if (rq.method == "POST")
            for (const auto& item : rq.form().items())
                fields.push_back(item);
        typed_form::keep(rq, REFUSED_FORM, fields, {e.what()}, boxes);
    };
    try {
        rq.flash(action(), "success");
    } catch (const c::DatedAmountRefused& e) {
        // Each refused box of the form marked with its own sentence.
        typed_form::Fields boxes;
        for (const auto& b : e.boxes())
            if (const char* box = b.box == c::DatedAmountBox::date ? date_box : amount_box)
                boxes.emplace_back(box, b.sentence);
        refused(e, boxes);
    } catch (const letters::MailDaysRefused& e) {
        // Said beside the days box of the form.
        refused(e, typed_form::Fields{{"notice_mail_days", e.what()}});
    } catch (const BoxRefused& e) {
        refused(e, typed_form::Fields{{e.box, e.what()}});
    } catch (const c::AmountRefused& e) {
        // Said about the form's amount box, which is marked with it.
        refused(e, amount_box ? typed_form::Fields{{amount_box, e.what()}} : typed_form::Fields{});
    } catch (const UserError& e) {
        refused(e, {});
    }
    return back(rq, cid, anchor);
}

std::string the_time(std::time_t moment) {
    return local_time::at(moment, "%Y-%m-%d %H:%M:%S");
}

web::Response cancel(web::Request& rq) {
    const c::Correction cor = record_of(rq, rq.arg_int("cid"));
    return act(rq, cor.id, "", "cancel", [&] {
        engine::cancel_correction(*rq.g.conn, *rq.g.company, cor.id, today_of(rq));
        return std::string("Correction cancelled.");
    });
}

web::Response notice_pdf(web::Request& rq) {
    const c::Correction cor = record_of(rq, rq.arg_int("cid"));
    const c::Overpayment op = op_of(rq, cor);
    // The method reaches the file name only once it is one of the known words.
    std::string how = rq.args.get_or("how");
    if (c::words_of(c::NOTICE_METHODS, how).empty())
        how = "hand";
    auto& conn = *rq.g.conn;
    try {
        return pdf_response(
            letters::notice_pdf(conn, *rq.g.company, op, how, today_of(rq), printed_dates(conn)),
            "overpayment_notice_" + std::to_string(cor.id) + "_" + how + ".pdf");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return back(rq, cor.id, "#notice");
    }
}

web::Response notice(web::Request& rq) {
    const c::Correction cor = record_of(rq, rq.arg_int("cid"));
    const c::Overpayment op = op_of(rq, cor);
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const auto& form = rq.form();
    const dates::Date today = today_of(rq);
    // Days typed are read whatever the method chosen, never dropped unread, and before the
    // form's claim is taken: their refusal writes nothing.
    if (const auto days = form.get("notice_mail_days"); days && !text::strip(*days).empty())
        try {
            letters::read_mail_days(*days);
        } catch (const letters::MailDaysRefused&) {
            return act(rq, cor.id, "#notice", "notice", [&]() -> std::string {
                return std::to_string(letters::read_mail_days(*days));
            });
        }
    // A notice given is committed as it goes (an e-mailed one is logged before it is sent), so
    // the form's claim is committed ahead: the form sent twice gives one notice. A notice not
    // given hands the claim back, so the form may be sent again.
    form_once::Ahead claim(rq, NOTICE_FORM);
    if (!claim.taken()) {
        rq.flash(form_once::again("notice"), "info");
        return back(rq, cor.id, "#notice");
    }
    return act(rq, cor.id, "#notice", "notice", [&] {
        const std::string how = form.get_or("how");
        // A second click of the same notice is told what the first recorded.
        if (how == "hand" || how == "mail") {
            const char* box = how == "hand" ? "notice_signed_date" : "notice_mailed_date";
            const auto typed = dates::read_typed(form.get_or(box));
            if (!typed)
                throw BoxRefused(
                    box, dates::typed_refusal(how == "hand" ? "Date it came back" : "Date mailed",
                                              form.get_or(box)));
            if (typed && op.notice_method == how && op.notice_given == dates::iso(*typed) &&
                !op.notice_received.empty())
                throw UserError("This notice was already recorded (" + method_words(how) + " " +
                                dates::us(op.notice_given) + "); it counts as received " +
                                dates::us(op.notice_received) + ".");
        }
        std::string received;
        if (how == "hand") {
            if (form.get_or("notice_signed").empty())
                throw UserError("Tick Signed copy received once the employee has signed and "
                                "given back their copy.");
            received =
                letters::give_notice(conn, company, op, "hand", form.get_or("notice_signed_date"),
                                     std::nullopt, nullptr, today);
        } else if (how == "mail") {
            received =
                letters::give_notice(conn, company, op, "mail", form.get_or("notice_mailed_date"),
                                     form.get("notice_mail_days"), nullptr, today);
        } else if (how == "email") {
            received =
                letters::give_notice(conn, company, op, "email", "", std::nullopt, nullptr, today);
        } else {
            throw UserError("Pick how the notice is given.");
        }
        claim.made();
        const auto again = c::overpayment_for(conn, cor.id);
        std::string first_after = received;
        if (again) {
            const c::Standing st = c::state(conn, company, *again, today);
            // No payroll of the check's year left after the notice period: only the
            // employee can repay it.
            if (st.why == "year")
                return "Notice recorded (" + method_words(how) + "). It counts as received " +
                       dates::us(received) + ". " + st.text;
            if (st.first_after)
                first_after = *st.first_after;
        }
        return "Notice recorded (" + method_words(how) + "). It counts as received " +
               dates::us(received) +
               ", so the first deduction can be taken from a paycheck dated " + "after " +
               dates::us(first_after) + ".";
    });
}

web::Response mail_days(web::Request& rq) {
    const c::Correction cor = record_of(rq, rq.arg_int("cid"));
    const c::Overpayment op = op_of(rq, cor);
    return act(rq, cor.id, "#notice", "mail_days", [&] {
        letters::set_mail_days(*rq.g.conn, *rq.g.company, op, rq.form().get_or("notice_mail_days"));
        return std::string("Saved.");
    });
}

web::Response consent(web::Request& rq) {
    const c::Correction cor = record_of(rq, rq.arg_int("cid"));
    const c::Overpayment op = op_of(rq, cor);
    const auto& form = rq.form();
    return act(
        rq, cor.id, "#consent", "consent",
        [&] {
            c::record_consent(*rq.g.conn, *rq.g.company, op, form.get("consent_date"),
                              form.get("consent_amount"), today_of(rq));
            return std::string("Signed consent recorded: deductions continue.");
        },
        "consent_amount", "consent_date");
}

web::Response cash(web::Request& rq) {
    const c::Correction cor = record_of(rq, rq.arg_int("cid"));
    const c::Overpayment op = op_of(rq, cor);
    const auto& form = rq.form();
    try {
        return act(
            rq, cor.id, "#cash", "cash",
            [&] {
                // The forms already made it changes are asked about under the repayment's lock.
                madeforms::Changes changed;
                const bool ticked = made_ask::ticked(rq);
                const std::string warning = c::record_cash(
                    *rq.g.conn, *rq.g.company, op, form.get("cash_amount"), form.get("cash_date"),
                    form.get_or("cash_method"), form.get_or("cash_note"), today_of(rq),
                    form_token::read(form.get_or(std::string(form_token::FIELD))),
                    [&](db::Connection& conn, const std::string& paid_on) {
                        changed = madeforms::of_repayment(conn, op.company_id, op.employee_id,
                                                          op.orig_pay_date, paid_on);
                        made_ask::ask(rq, CASH_ACTION, changed, ticked);
                    });
                if (!warning.empty())
                    rq.flash(warning, "warning");
                made_ask::say_done(rq, changed);
                return std::string("Repayment recorded.");
            },
            "cash_amount", "cash_date");
    } catch (const form_token::SentTwice&) {
        rq.flash(form_once::again("repayment"), "info");
        return back(rq, cor.id, "#cash");
    }
}

web::Response dispute(web::Request& rq) {
    const c::Correction cor = record_of(rq, rq.arg_int("cid"));
    const c::Overpayment op = op_of(rq, cor);
    return act(rq, cor.id, "#dispute", "dispute", [&] {
        c::mark_disputed(*rq.g.conn, *rq.g.company, op, today_of(rq));
        return std::string(
            "Marked disputed: deductions are paused. The 6-month limit keeps running.");
    });
}

web::Response notes(web::Request& rq) {
    const c::Correction cor = record_of(rq, rq.arg_int("cid"));
    const c::Overpayment op = op_of(rq, cor);
    return act(rq, cor.id, "#dispute", "notes", [&] {
        c::save_notes(*rq.g.conn, *rq.g.company, op, rq.form().get_or("dispute_notes"));
        return std::string("Notes saved.");
    });
}

web::Response decide(web::Request& rq) {
    const c::Correction cor = record_of(rq, rq.arg_int("cid"));
    const c::Overpayment op = op_of(rq, cor);
    const auto& form = rq.form();
    return act(rq, cor.id, "#dispute", "decide", [&] {
        // A cancel counts the wages repaid outside payroll again, on forms already made.
        madeforms::Changes changed;
        const bool ticked = made_ask::ticked(rq);
        const std::string letter =
            c::decide(*rq.g.conn, *rq.g.company, op, form.get_or("decision"),
                      form.get_or("decision_reason"), today_of(rq), [&](db::Connection& conn) {
                          if (form.get_or("decision") != "cancel")
                              return;
                          changed = madeforms::of_repayments(conn, op.company_id, op.id);
                          made_ask::ask(rq, CANCEL_ACTION, changed, ticked);
                      });
        made_ask::say_done(rq, changed);
        if (letter == "cancel")
            return std::string("Cancelled: anything already deducted is paid back on the next "
                               "payroll. Give the employee the letter below.");
        if (letter == "stands")
            return std::string("The overpayment stands: deductions resume. Give the employee the "
                               "letter below.");
        return std::string("Forgiven: no more deductions.");
    });
}

web::Response letter_pdf(web::Request& rq) {
    const c::Correction cor = record_of(rq, rq.arg_int("cid"));
    const c::Overpayment op = op_of(rq, cor);
    auto& conn = *rq.g.conn;
    std::string how = rq.args.get_or("how");
    if (how != "hand" && how != "mail")
        how = "hand";
    const std::string kind = decision_kind(op);
    const std::string name = "overpayment_letter_" + std::to_string(cor.id) + ".pdf";
    std::string pdf;
    {
        // The look for a fresh copy and the keeping of a new one are one write, so two requests
        // at once keep one copy.
        db::Transaction tx(conn);
        const auto fresh = conn.query_one(
            "SELECT pdf FROM correction_letters WHERE overpayment_id=? AND kind=? AND method=? "
            "AND status='printed' AND made_at>=? ORDER BY id DESC LIMIT 1",
            {op.id, kind, how, the_time(tw::clock::seconds_now() - REPRINT_SECONDS)});
        if (fresh && !fresh->text("pdf").empty())
            return pdf_response(fresh->text("pdf"), name);
        pdf = letters::decision_pdf(conn, *rq.g.company, op, kind, how, today_of(rq),
                                    printed_dates(conn));
        letters::keep_letter(conn, op, kind, how, pdf, "", "printed");
        c::log_change(conn, *rq.g.company, op, kind + "_letter", db::Value(),
                      std::string("printed"),
                      "Decision letter printed (" + method_words(how) + ")");
        tx.commit();
    }
    return pdf_response(pdf, name);
}

web::Response letter_email(web::Request& rq) {
    const c::Correction cor = record_of(rq, rq.arg_int("cid"));
    const c::Overpayment op = op_of(rq, cor);
    auto& conn = *rq.g.conn;
    return act(rq, cor.id, "#dispute", "letter", [&] {
        const std::string kind = decision_kind(op);
        const std::string pdf = letters::decision_pdf(conn, *rq.g.company, op, kind, "email",
                                                      today_of(rq), printed_dates(conn));
        // A second click while the first is being sent, or a moment after, is refused there.
        const std::string to = letters::email_letter(conn, *rq.g.company, op, kind, pdf);
        return "Letter emailed to " + to + " (password-protected PDF).";
    });
}

web::Response stored_letter(web::Request& rq) {
    const std::int64_t lid = rq.arg_int("lid");
    if (!rq.g.company || !rq.g.conn)
        throw web::HttpError(404);
    const auto row = rq.g.conn->query_one(
        "SELECT l.pdf, o.company_id FROM correction_letters l JOIN overpayments o ON "
        "o.id=l.overpayment_id WHERE l.id=?",
        {lid});
    if (!row || row->integer("company_id") != rq.g.company->integer("id") ||
        row->text("pdf").empty())
        throw web::HttpError(404);
    return pdf_response(row->text("pdf"), "letter_" + std::to_string(lid) + ".pdf");
}

} // namespace

void register_action_routes(web::Blueprint& bp) {
    bp.route("/<int:cid>/cancel", {"POST"}, "cancel", cancel);
    bp.route("/<int:cid>/notice.pdf", {"GET"}, "notice_pdf", notice_pdf);
    bp.route("/<int:cid>/notice", {"POST"}, "notice", notice);
    bp.route("/<int:cid>/mail-days", {"POST"}, "mail_days", mail_days);
    bp.route("/<int:cid>/consent", {"POST"}, "consent", consent);
    bp.route("/<int:cid>/cash", {"POST"}, "cash", cash);
    bp.route("/<int:cid>/dispute", {"POST"}, "dispute", dispute);
    bp.route("/<int:cid>/notes", {"POST"}, "notes", notes);
    bp.route("/<int:cid>/decide", {"POST"}, "decide", decide);
    bp.route("/<int:cid>/letter.pdf", {"GET"}, "letter_pdf", letter_pdf);
    bp.route("/<int:cid>/letter-email", {"POST"}, "letter_email", letter_email);
    bp.route("/letter/<int:lid>.pdf", {"GET"}, "stored_letter", stored_letter);
}

} // namespace tw::views::corrections_views

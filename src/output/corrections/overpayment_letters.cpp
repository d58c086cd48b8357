/*
 * Builds each overpayment letter in two steps: a paragraphs function reads the correction, the
 * employee and the company and answers the body as a list of strings, and the matching PDF
 * function sets that list on a Page for letter_pdf. The notice follows one chain of dates, from
 * the day it counts as received to the end of the waiting period to the first pay date after it,
 * and picks one of two texts by whether a paycheck of the overpaid year is left. The decision
 * letter takes its amounts from c::state instead. Dates stay ISO text until they are printed,
 * which lets years be compared as strings.
 */
#include "output/corrections/overpayment_letters.hpp"

#include "core/dates.hpp"
#include "core/money.hpp"
#include "engine/corrections/recovery.hpp"
#include "engine/corrections/standing.hpp"
#include "output/corrections/letters.hpp"
#include "store/row_numbers.hpp"

namespace tw::letters {

namespace c = corrections;

namespace {

// An employee who isn't found becomes an empty Row, so the letter functions pass the row on
// without a check of their own.
db::Row employee_of(db::Connection& conn, const c::Overpayment& op) {
    return c::employee_row(conn, op.employee_id).value_or(db::Row());
}

// The stub's name of the corrected check: "check #1234", or "the paycheck of 10/02/2026".
std::string stub_ref(const c::Correction& corr) {
    // Cuts the label at its first " (", so "check #1234 (10/02/2026)" gives "check #1234". With no
    // " (" in it, find answers npos and substr keeps the whole label.
    return corr.check_label.substr(0, corr.check_label.find(" ("));
}

} // namespace

std::string expected_received(const c::Overpayment& op, const std::string& how, dates::Date today) {
    // Only a mailed notice has days added before it counts as received; any other way counts the
    // same day. Days stored on the overpayment win over the default.
    if (how == "mail")
        return c::received_date("mail", dates::iso(today),
                                op.mail_days.value_or(c::DEFAULT_MAIL_DAYS));
    return dates::iso(today);
}

std::string paren(const c::Correction& corr) {
    const std::string ref = stub_ref(corr);
    // The leading space belongs to the answer because callers join it straight onto the date: "of
    // 10/02/2026 (check #1234) paid you", or "of 10/02/2026 paid you" when it is empty.
    return ref.starts_with("check #") ? " (" + ref + ")" : std::string();
}

std::vector<std::string> notice_paragraphs(db::Connection& conn, const db::Row& company,
                                           const c::Overpayment& op, const std::string& how,
                                           dates::Date today) {
    const c::Correction corr = c::correction(conn, op.correction_id).value_or(c::Correction());
    const db::Row emp = employee_of(conn, op);
    // The line is read for its gross alone, which feeds the worked example of the 15% limit. With
    // no line id, or no such line, gross is 0 and the example is figured on zero.
    const auto line =
        corr.line_id ? conn.query_one("SELECT gross FROM pay_lines WHERE id=?", {*corr.line_id})
                     : std::nullopt;
    const double gross = line ? line->real("gross") : 0.0;
    // A received day already on record wins over one reckoned from today, so a notice printed
    // again later names the same dates as the one that was given.
    const std::string received =
        !op.notice_received.empty() ? op.notice_received : expected_received(op, how, today);
    const std::string earliest = dates::iso(
        c::period_after(c::frequency_for(conn, company, emp), dates::parse_date(received)));
    // This can come back empty; the texts below then say "after" the earliest day instead of
    // naming a pay date.
    const auto first_pay = c::next_pay_date_after(conn, company, emp, earliest);
    const auto h = corr.diff.find("hours");
    const std::string changed = c::hours_text(h != corr.diff.end() ? c::hours_of(*h) : c::Hours{});
    // Phone and address are joined with " or " only when both are there, and the reply-to address
    // wins over the from address. If all are empty, the questions paragraph leaves out its
    // brackets.
    std::string contact = db::column_text(company, "phone");
    std::string address = db::column_text(company, "email_reply_to");
    if (address.empty())
        address = db::column_text(company, "email_from_address");
    if (!address.empty())
        contact += (contact.empty() ? "" : " or ") + address;
    const std::string paid_on = dates::us(corr.orig_pay_date);
    // The first four characters of an ISO date are its year. For a check of 2026-12-18 with an
    // earliest day of 2026-12-30 and a next pay date of 2027-01-08, the first test below is false
    // but the second compares "2027" with "2026" and chooses the employee-only text.
    const std::string paid_year = op.orig_pay_date.substr(0, 4);
    // No paycheck of the overpaid check's year is left once the notice period is over: a later
    // year's pay can't take back this year's wages, so only the employee can repay it.
    const bool employee_only =
        earliest.substr(0, 4) > paid_year || (first_pay && first_pay->substr(0, 4) > paid_year);
    const std::string greeting = "Dear " + db::column_text(emp, "first_name") + ",";
    const std::string what = "Your paycheck of " + paid_on + paren(corr) + " paid you " +
                             money::dollars(op.amount) + " more than it should have: " + changed +
                             ". Why: " + corr.reason + ".";
    const std::string questions =
        "If you think this is wrong or have questions, please contact payroll" +
        (contact.empty() ? std::string() : " (" + contact + ")") +
        " before then. If you dispute it, nothing more is taken until we have looked at it "
        "with you.";
    if (employee_only) {
        // The pay date is named only when there is one and it falls in a later year; otherwise the
        // sentence rests on the earliest day.
        const std::string first = first_pay && first_pay->substr(0, 4) > paid_year
                                      ? "dated " + dates::us(*first_pay)
                                      : "dated after " + dates::us(earliest);
        const std::string later_year = (first_pay ? *first_pay : earliest).substr(0, 4);
        return {
            greeting,
            what,
            std::string("Under Michigan law (") + c::MCL_4 +
                ") an overpayment can be taken back only from a paycheck at least one full pay "
                "period after you receive this notice. The first such paycheck is the one " +
                first + ", and wages of " + paid_year + " can't be taken back from pay of " +
                later_year + ", so nothing will be taken from your paychecks.",
            "The overpayment can only be repaid by you: please repay the " +
                money::dollars(op.amount) + " to payroll.",
            questions,
            "Sincerely,",
            db::column_text(company, "name"),
        };
    }
    // The limits are written out in words here ("15%", "6 months") while the amount and the last
    // day come from c::MAX_PCT and op.deadline. A change to either rule needs these sentences
    // changed too, and the matching ones in decision_paragraphs.
    return {
        greeting,
        what,
        std::string("Under Michigan law (") + c::MCL_4 +
            ") we will take this amount back from your future paychecks. Each deduction is at "
            "most 15% of that paycheck's gross pay (" +
            money::dollars(c::MAX_PCT * gross) + " on a " + money::dollars(gross) +
            " paycheck like the one of " + paid_on +
            "), never so much that your pay for the hours you work falls below minimum wage, "
            "and only after every other deduction and tax. It shows on your pay stub as "
            "\"Overpayment repayment\".",
        "The first deduction can be taken from the paycheck dated " +
            (first_pay ? dates::us(*first_pay) : "after " + dates::us(earliest)) +
            ", at least one full pay period after you receive this notice. Deductions can only "
            "be taken until " +
            dates::us(op.deadline) +
            " (6 months after the overpaid check); after that, only with your written consent. "
            "You may also repay it yourself at any time.",
        questions,
        "Sincerely,",
        db::column_text(company, "name"),
    };
}

std::string notice_pdf(db::Connection& conn, const db::Row& company, const c::Overpayment& op,
                       const std::string& how, dates::Date today, pdf::DateStyle dates) {
    Page page{company,
              employee_of(conn, op),
              dates::iso(today),
              "Notice of overpayment of wages",
              notice_paragraphs(conn, company, op, how, today),
              how,
              false,
              ""};
    if (how != "hand")
        return letter_pdf({page}, dates);
    // The acknowledgment is switched on before the page is copied, so both copies carry it; the
    // copy notes are set after, so each page has its own.
    page.ack = true;
    Page back = page;
    page.copy_note = "Copy 1 of 2: for the employee";
    back.copy_note = "Copy 2 of 2: sign and give back to payroll";
    return letter_pdf({page, back}, dates);
}

std::vector<std::string> decision_paragraphs(db::Connection& conn, const db::Row& company,
                                             const c::Overpayment& op, const std::string& decision,
                                             dates::Date today) {
    const c::Correction corr = c::correction(conn, op.correction_id).value_or(c::Correction());
    const db::Row emp = employee_of(conn, op);
    // Every balance, refund and cash amount in this letter is read from this one state as of
    // today, so its paragraphs can't disagree with each other.
    const c::Standing st = c::state(conn, company, op, today, std::nullopt, emp);
    const std::string paid_on = dates::us(corr.orig_pay_date);
    std::vector<std::string> paras{"Dear " + db::column_text(emp, "first_name") + ","};
    if (decision == "cancel") {
        paras.push_back("We looked again at the overpayment of " + money::dollars(op.amount) +
                        " on your paycheck of " + paid_on + paren(corr) +
                        " that we wrote to you about. You were right: there was no "
                        "overpayment, and we have cancelled it.");
        // Less than 0.004 would print as no cents at all and counts as nothing taken. The amount
        // still owed is named first; when that is 0, the one already refunded is named, so a
        // letter made after the refund still says how much it was.
        if (st.refund_owed > 0.004 || st.refunded > 0.004)
            paras.push_back("The " +
                            money::dollars(st.refund_owed != 0 ? st.refund_owed : st.refunded) +
                            " already taken from your pay is paid back on your next paycheck, "
                            "shown as \"Repayment of overpayment deduction, " +
                            stub_ref(corr) + "\".");
        // Money the employee handed back is told apart from what was deducted, as it isn't
        // returned through the paycheck.
        if (st.cash != 0)
            paras.push_back("The " + money::dollars(st.cash) +
                            " you repaid yourself will be given back to you.");
    } else {
        paras.push_back("We looked again at the overpayment of " + money::dollars(op.amount) +
                        " on your paycheck of " + paid_on + paren(corr) +
                        ", as you asked. The overpayment stands: " + op.decision_reason + ".");
        const std::string paid_year = op.orig_pay_date.substr(0, 4);
        // Here the stage from c::state decides whether the year is over, not the date comparison
        // the notice makes for itself.
        if (st.stage == "prior_year")
            paras.push_back("No paycheck of " + paid_year +
                            " is left to take it from, and wages of " + paid_year +
                            " can't be taken back from pay of a later year, so it can only be "
                            "repaid by you. " +
                            money::dollars(st.balance) + " is left to repay.");
        else
            paras.push_back(
                "Deductions start again on your next paycheck, with the same limits: at "
                "most 15% of that paycheck's gross pay, never below minimum wage for the "
                "hours you work, and only until " +
                dates::us(op.deadline) + " unless you agree in writing to more time. " +
                money::dollars(st.balance) + " is left to repay.");
    }
    paras.push_back("If you have questions, please contact payroll.");
    paras.push_back("Sincerely,");
    paras.push_back(db::column_text(company, "name"));
    return paras;
}

std::string decision_pdf(db::Connection& conn, const db::Row& company, const c::Overpayment& op,
                         const std::string& decision, const std::string& how, dates::Date today,
                         pdf::DateStyle dates) {
    // One page whichever way it goes out: no acknowledgment to sign and no copy note, unlike a
    // notice given by hand.
    return letter_pdf(
        {Page{company, employee_of(conn, op), dates::iso(today),
              decision == "cancel" ? "Your overpayment notice is cancelled"
                                   : "Decision on your overpayment question",
              decision_paragraphs(conn, company, op, decision, today), how, false, ""}},
        dates);
}

} // namespace tw::letters

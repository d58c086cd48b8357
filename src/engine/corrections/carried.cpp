/*
 * Gathers what one employee's payroll line takes over from corrections of earlier checks. pending
 * first turns open corrections into items, then asks for each overpayment's standing, which makes
 * it a refund item, an entry that may be deducted, a note, or nothing. The totals are summed from
 * the items last, so a new kind of item must use the same key names to be counted.
 */
#include "engine/corrections/carried.hpp"

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"

namespace tw::corrections {

using rounding::r2;
using rounding::r4;

namespace {

// A missing key counts as 0, which the totals in pending rely on: refund items have no "sick" or
// "vac".
double number_in(const json& item, const char* key) {
    const auto it = item.find(key);
    return it != item.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Only a correction of kind "owed" brings money; another kind carries 0.0 for both amounts but
// still moves its leave hours.
json correction_item(const Correction& c) {
    const bool owed = c.kind == "owed";
    return json{{"kind", "correction"},
                {"id", c.id},
                {"ref", ref_of(c)},
                {"text", correction_text(c)},
                {"amount", owed ? r2(c.amount) : 0.0},
                {"ot_premium", owed ? r2(c.ot_premium) : 0.0},
                {"sick", c.sick_hours},
                {"vac", c.vac_hours},
                {"hol", c.hol_hours},
                {"used_date", c.orig_pay_date}};
}

} // namespace

// An overpayment of 0 is divided by 1 instead, to avoid a zero divisor. With a premium of 30
// inside an overpayment of 200, an amount of 50 holds 7.50.
double premium_share(const Overpayment& op, double amount) {
    const double whole = op.amount != 0 ? op.amount : 1.0;
    return rounding::r2_share(op.ot_premium, amount, whole);
}

// A label without " (" comes back whole.
std::string ref_of(const Correction& c) {
    const auto cut = c.check_label.find(" (");
    return cut == std::string::npos ? c.check_label : c.check_label.substr(0, cut);
}

// An empty run type counts as regular. Without the correction tables the answer is nothing, before
// any query touches them.
std::optional<Carried> pending(db::Connection& conn, const db::Row& company, const db::Row& emp,
                               const db::Row& run) {
    const std::string run_type = run.text("run_type");
    if ((!run_type.empty() && run_type != "regular") || !has_tables(conn))
        return std::nullopt;
    const std::int64_t emp_id = emp.integer("id");
    const std::int64_t company_id = run.integer("company_id");
    const std::int64_t run_id = run.integer("id");
    const std::string pay_date = run.text("pay_date");

    Carried out;
    // A correction another live payroll carries stays there; this payroll's own earlier
    // figuring doesn't count, since its rows are replaced.
    const db::Rows open = conn.query(
        "SELECT c.* FROM pay_corrections c WHERE c.employee_id=? AND c.company_id=? AND "
        "c.status='open' AND c.orig_pay_date<? AND NOT EXISTS (SELECT 1 FROM correction_lines "
        "cl JOIN payroll_runs r ON r.id=cl.run_id WHERE cl.kind='correction' AND "
        "cl.correction_id=c.id AND r.status IN ('draft','finalizing','final') AND cl.run_id<>?) "
        "ORDER BY c.id",
        {emp_id, company_id, pay_date, run_id});
    for (const auto& row : open) {
        const Correction c = correction_of(row);
        // A correction whose original payroll is no longer final adds no pay or hours, only a
        // note. The note opens with the correction's text up to its first colon, or all of it when
        // there is none.
        if (!orig_final(conn, c.id)) {
            const std::string text = correction_text(c);
            out.notes.push_back(
                text.substr(0, text.find(':')) +
                ": not on this check, because the corrected check's payroll was "
                "voided or deleted. Cancel the correction (on the Corrections page) if "
                "the new payroll already fixed it.");
            continue;
        }
        out.items.push_back(correction_item(c));
    }

    const db::Rows ops = conn.query(
        "SELECT o.*, c.check_label AS corr_label FROM overpayments o JOIN pay_corrections c ON "
        "c.id=o.correction_id WHERE o.employee_id=? AND o.company_id=? AND c.status='open' "
        "ORDER BY o.orig_pay_date, o.id",
        {emp_id, company_id});
    for (const auto& row : ops) {
        const Overpayment op = overpayment_of(row);
        const Standing st = state(conn, company, op, std::nullopt, ForRun{run_id, pay_date}, emp);
        // Only the label is filled in, so that ref_of can shorten it; this object must not be used
        // as a real correction.
        Correction label;
        label.check_label = row.text("corr_label");
        const std::string ref = label.check_label.empty() ? "an earlier check" : ref_of(label);
        // The tolerance is under half a cent: residue from binary sums is ignored, while a real
        // cent still counts.
        if (st.stage == "cancelled" && st.refund_owed > 0.004) {
            const double amount = st.refund_owed;
            out.items.push_back(json{{"kind", "refund"},
                                     {"op", op.id},
                                     {"ref", ref},
                                     {"amount", amount},
                                     {"ot_premium", premium_share(op, amount)},
                                     {"text", "Repayment of overpayment deduction, " + ref + ": " +
                                                  money::signed_dollars(amount)}});
        } else if (st.can_deduct) {
            OverpaymentEntry e{op, ref, st.balance, st, std::nullopt};
            // The limit is set only where consent governs. Consent recorded without an amount
            // gives a limit of 0, not an unset one, because unset means the 15% rule applies.
            if (st.consent && (pay_date > op.deadline || !op.clerical))
                e.limit = op.consent_amount.value_or(0.0);
            out.overpayments.push_back(std::move(e));
        } else if ((st.stage == "notice" || st.stage == "consent" || st.stage == "disputed" ||
                    st.stage == "prior_year") &&
                   st.balance > 0.004) {
            // Other stages, and balances within the tolerance, are left out without a note.
            out.notes.push_back("Overpayment (" + ref + "): nothing taken on this check. " +
                                st.text);
        }
    }
    // A note alone is enough to return a record, so its reason reaches the line even when no money
    // moves.
    if (out.items.empty() && out.overpayments.empty() && out.notes.empty())
        return std::nullopt;
    // Only items are summed. Overpayments that may be deducted are passed on in their own list and
    // do not lower `pay` here.
    double pay = 0, premium = 0, sick = 0, vac = 0;
    for (const auto& item : out.items) {
        pay += number_in(item, "amount");
        premium += number_in(item, "ot_premium");
        sick += number_in(item, "sick");
        vac += number_in(item, "vac");
    }
    // Money is rounded to cents and leave hours to four places, once, after the whole sum.
    out.pay = r2(pay);
    out.ot_premium = r2(premium);
    out.sick = r4(sick);
    out.vac = r4(vac);
    return out;
}

} // namespace tw::corrections

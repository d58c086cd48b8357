#include "views/taxpay/common.hpp"

#include <chrono>
#include <optional>

#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "output/taxpay/log.hpp"
#include "output/taxpay/reminders.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/row_numbers.hpp"
#include "taxes/taxpay/facts.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::taxpay {

namespace tp = ::tw::taxpay;

namespace {

// The earliest year the figures reach: no payroll of this program is older.
constexpr int FIRST_YEAR = 2000;

// An optional sign and decimal digits, blanks around them; at most 9 digits, so it always fits.
std::optional<int> whole_year(const std::string& typed) {
    const auto n = numbers::read_typed_whole(typed, true);
    if (!n || *n > 999'999'999 || *n < -999'999'999)
        return std::nullopt;
    return static_cast<int>(*n);
}

} // namespace

int year_of(web::Request& rq) {
    const int this_year = static_cast<int>(std::chrono::year_month_day{today_of(rq)}.year());
    std::optional<std::string> typed = rq.args.get("year");
    if (!typed && rq.method == "POST")
        typed = rq.form().get("year");
    const auto year = typed ? whole_year(*typed) : std::nullopt;
    if (!year || *year < FIRST_YEAR || *year > this_year + 1)
        return this_year;
    return *year;
}

tp::Obligation ob(web::Request& rq, const std::string& kind, const std::string& key) {
    bool known = false;
    for (const auto& k : tp::KINDS)
        known = known || k.key == kind;
    if (!known || !rq.g.company)
        throw web::HttpError(404);
    auto found = tp::find(*rq.g.conn, *rq.g.company, kind, key, today_of(rq));
    if (!found)
        throw web::HttpError(404);
    return std::move(*found);
}

std::optional<std::int64_t> digits_id(const std::string& text) {
    return numbers::read_id(text);
}

std::vector<std::int64_t> group_ids(web::Request& rq) {
    return tp::gids(*rq.g.conn, *rq.g.company);
}

std::string short_method(const std::string& method) {
    if (method == tp::EARLIER_PROVIDER)
        return "Earlier provider";
    const auto it = tp::METHOD_SHORT.find(method);
    return it == tp::METHOD_SHORT.end() ? method : it->second;
}

json obligation_view(web::Request& rq, const tp::Obligation& o) {
    json notes = json::array();
    for (const auto& n : o.notes)
        notes.push_back(n);
    const std::string path_key = web::url_quote(o.period_key);
    const std::string base = rq.url_for("taxpay.detail", {{"kind", o.kind}, {"key", o.period_key}});
    return {{"kind", o.kind},
            {"kind_label", o.kind_label},
            {"agency", o.agency},
            {"agency_name", o.agency_name},
            {"period_key", o.period_key},
            {"period_label", o.period_label},
            {"period_start", o.period_start},
            {"period_end", o.period_end},
            {"due_date", o.due_date},
            {"send_by", o.send_by},
            {"days_left", o.days_left},
            {"amount", money::dollars(o.amount)},
            {"paid_amount", money::dollars(o.paid_amount)},
            {"has_paid", o.paid_amount > 0},
            {"paid_date", o.paid_date},
            {"confirmation", o.confirmation},
            {"remaining", money::dollars(o.remaining)},
            {"remaining_plain", money::format_cents(o.remaining)},
            {"owes", o.remaining > 0},
            {"status", o.status},
            {"status_words", o.status == "due_soon"           ? std::string("due soon")
                             : o.status == "none"             ? std::string("nothing owed")
                             : o.status == tp::EARLIER_STATUS ? std::string("earlier provider's")
                                                              : o.status},
            {"method", o.method},
            {"method_short", short_method(o.method)},
            {"method_label", tp::method_label(o.method, o.agency)},
            {"pay_with_return", o.pay_with_return},
            {"outside", o.outside},
            {"notes", notes},
            // Where what the earlier provider paid of the checks the payment counts is recorded.
            {"earlier_href", tp::earlier_paid_recorded_before(o)
                                 ? rq.url_for("employees.prior_company")
                                 : std::string()},
            {"city", o.kind == "city"},
            {"mark", o.kind + "|" + o.period_key},
            {"href", base},
            {"slip_href", base + "/slip.pdf"},
            {"check_href", base + "/check.pdf"},
            {"path_key", path_key}};
}

json bank_json(const tp::TaxBank& bank) {
    const tp::BankView v = tp::bank_view(bank);
    return {{"id", v.id},
            {"nickname", v.nickname},
            {"bank_name", v.bank_name},
            {"acct_type", v.acct_type},
            {"routing", v.routing},
            {"account_masked", v.account_masked},
            {"active", v.active},
            {"ach_balanced", v.ach_balanced}};
}

std::optional<tp::TaxBank> picked_bank(web::Request& rq) {
    const db::Row& c = *rq.g.company;
    const auto id = digits_id(db::column_text(c, "taxpay_bank_id"));
    if (!id || *id == 0)
        return std::nullopt;
    return tp::get_bank(*rq.g.conn, c.integer("id"), *id);
}

} // namespace tw::views::taxpay

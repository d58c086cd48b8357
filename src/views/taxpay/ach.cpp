#include "views/taxpay/ach.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "output/taxpay/achfile.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/taxpay/calendar.hpp"
#include "taxes/taxpay/facts.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "views/taxpay/common.hpp"

namespace tw::views::taxpay {

namespace tp = ::tw::taxpay;

namespace {

web::Response make_file(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t cid = company.integer("id");
    const std::string back = rq.url_for("taxpay.index", {{"year", year_of(rq)}});
    const auto& form = rq.form();
    const auto f = tp::facts(conn);

    std::string bank_text = text::strip(form.get_or("ach_bank_id"));
    if (bank_text.empty())
        bank_text = db::column_text(company, "taxpay_bank_id");
    std::optional<tp::TaxBank> bank;
    if (const auto id = digits_id(bank_text))
        bank = tp::get_bank(conn, cid, *id);

    // No choice sent is a live file, as the form offers first; anything else it doesn't offer
    // is refused, never taken for a live file that moves money.
    std::string mode = text::strip(form.get_or("ach_mode", "live"));
    if (mode.empty())
        mode = "live";
    if (mode != "live" && mode != "prenote" && mode != "zero") {
        rq.flash("Pick the kind of file: live, prenote or zero-dollar test.", "error");
        return web::redirect(back);
    }
    const dates::Date today = today_of(rq);
    const std::string extra = f.count("extra_holidays") ? f.at("extra_holidays") : "";
    const std::string settles = dates::iso(tp::next_bank_day(today + std::chrono::days{1}, extra));

    const std::string typed = text::strip(form.get_or("ach_effective_date"));
    std::optional<dates::Date> override_date;
    if (!typed.empty()) {
        override_date = dates::read_typed(typed);
        if (!override_date) {
            // Said beside the box, which the page draws again holding what was typed.
            const std::string said = dates::typed_refusal("Settlement date", typed);
            rq.flash(said, "error");
            typed_form::keep(rq, std::string(ACH_FORM), {{"ach_effective_date", typed}}, {said},
                             {{"ach_effective_date", said}});
            return web::redirect(back);
        }
    }
    std::vector<tp::AchItem> items;
    for (const auto& value : form.getlist("pay")) {
        const auto bar = value.find('|');
        const std::string kind = value.substr(0, bar);
        const std::string key = bar == std::string::npos ? "" : value.substr(bar + 1);
        tp::Obligation o = ob(rq, kind, key);
        // A test file goes ahead of the payment it tries out, so it settles on the next bank
        // day, never on the due date the live payment takes.
        const std::string date = override_date    ? dates::iso(*override_date)
                                 : mode == "live" ? std::max(settles, o.due_date)
                                                  : settles;
        items.push_back({std::move(o), date});
    }

    // The live file the user was asked about and answered yes: a second file for the same
    // payments is made only while that file is still the latest carrying them.
    std::int64_t confirmed = 0;
    if (const auto id = digits_id(text::strip(form.get_or("ach_repeat_of"))))
        confirmed = *id;
    const bool include = !form.get_or("ach_include_repeat").empty();
    tp::AchFileMade made;
    {
        // The form's claim and the file are one write: the form sent twice makes one file, and
        // a file not made (a question to answer, a refusal) gives the claim back.
        db::Transaction tx(conn);
        if (!form_once::claim(rq, "tax_ach")) {
            rq.flash(form_once::again("tax payment file"), "info");
            return web::redirect(back);
        }
        try {
            made = tp::make_ach_file(conn, company, bank, items, f, mode, include, std::nullopt,
                                     confirmed);
        } catch (const UserError& e) {
            rq.flash(e.what(), "error");
            return web::redirect(back);
        }
        if (!made.confirm && made.repeats.empty())
            tx.commit();
    }
    if (made.confirm) {
        json pays = json::array();
        for (const auto& value : form.getlist("pay"))
            pays.push_back(value);
        const std::string when = local_time(made.confirm->made_at);
        return rq.render(
            "taxpay_ach_confirm.html",
            {{"title", "Make a second live tax file?"},
             {"question",
              fmt::format("These payments are already in the live ACH file {} made {}. A second "
                          "live file pays them again: make it only if that file never reached "
                          "your bank.",
                          made.confirm->file_name, when)},
             {"ach_href", rq.url_for("taxpay.ach")},
             {"back", back},
             {"year", form.get_or("year")},
             {"pays", pays},
             {"bank_id", form.get_or("ach_bank_id")},
             {"mode", mode},
             {"effective_date", form.get_or("ach_effective_date")},
             {"repeat_of", made.confirm->file_id}});
    }
    if (!made.repeats.empty()) {
        std::vector<std::string> named;
        for (const auto& r : made.repeats)
            named.push_back(fmt::format("{} {} (file made {})", r.obligation.kind_label,
                                        r.obligation.period_label,
                                        dates::us(local_time::from_utc(r.made_at))));
        rq.flash(fmt::format("Already in an ACH file: {}. If that file was never sent to your "
                             "bank, tick \"Include payments already in an ACH file\" and make the "
                             "file again.",
                             text::join(named, "; ")),
                 "error");
        return web::redirect(back);
    }
    for (const auto& d : made.differences)
        rq.flash(fmt::format("{} {}: {} is already in the ACH file {} made {}, so this file pays "
                             "the other {}.",
                             d.obligation.kind_label, d.obligation.period_label,
                             money::dollars(d.carried), d.file.file_name,
                             local_time(d.file.made_at), money::dollars(d.obligation.remaining)),
                 "warning");
    int late = 0;
    for (const auto& item : items)
        late += mode == "live" && item.effective_date > item.obligation.due_date ? 1 : 0;
    if (late > 0)
        rq.flash(fmt::format("Careful: {} after {} due date.",
                             text::counted(late, "payment") + (late == 1 ? " settles" : " settle"),
                             late == 1 ? "its" : "their"),
                 "warning");
    // A typed date goes as typed; the bank's operator moves it, so say what it will meet.
    if (override_date && *override_date < today)
        rq.flash("Careful: the settlement date is in the past.", "warning");
    else if (override_date && !tp::is_bank_day(*override_date, extra))
        rq.flash("Careful: the settlement date is not a bank day.", "warning");
    rq.flash(fmt::format("ACH credit file {} made ({}, {}). Upload it to your "
                         "bank, then log the confirmation numbers. Nothing was sent.",
                         made.file_name,
                         text::counted(static_cast<long long>(items.size()), "payment"),
                         money::dollars(made.summary.total_credit)),
             "success");
    web::Response r;
    r.body = made.text;
    r.set_header("Content-Type", "text/plain; charset=utf-8");
    // The name is made of the mode and the time alone, so it needs no quoting.
    r.set_header("Content-Disposition", "attachment; filename=" + made.file_name);
    r.set_header("Cache-Control", "no-store");
    return r;
}

} // namespace

void register_ach_routes(web::Blueprint& bp) {
    bp.route("/ach", {"POST"}, "ach", make_file);
}

} // namespace tw::views::taxpay

#include "timekeeping/timeclock/settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/comma_rule.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "store/audit.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/timeclock.hpp"

namespace tw::timeclock {

namespace {

constexpr std::size_t ROUND = 0;
constexpr std::size_t BREAK = 1;

std::string bound(double v) {
    return fmt::format("{}", static_cast<long long>(v));
}

bool is_round_choice(double r) {
    return std::any_of(std::begin(ROUND_CHOICES), std::end(ROUND_CHOICES),
                       [r](int c) { return r == double(c); });
}

// One change-history row per setting the save changed: the rounding step and the break change
// pay. A row that can't be written is left out and the save still stands.
void log_saved(db::Connection& conn, std::int64_t company_id, const db::Row& before,
               const db::Params& saved) {
    static const std::map<std::string, std::string> notes = [] {
        std::map<std::string, std::string> out;
        for (std::size_t i = 0; i < SETTING_COUNT; ++i)
            out[SETTINGS[i].key] = std::string("Time settings: ") + SETTINGS[i].label;
        return out;
    }();
    audit::Fields after;
    for (std::size_t i = 0; i < SETTING_COUNT; ++i)
        after.emplace_back(SETTINGS[i].key, saved[i]);
    audit::log_changes(conn, "company", company_id, before, after,
                       {.company_id = company_id, .default_kind = "settings", .note_of = &notes});
}

} // namespace

std::size_t setting_index(std::string_view key) {
    for (std::size_t i = 0; i < SETTING_COUNT; ++i)
        if (key == SETTINGS[i].key)
            return i;
    throw std::invalid_argument("no time clock setting " + std::string(key));
}

ClockSettings stored_settings(const db::Row& company) {
    ClockSettings out;
    for (std::size_t i = 0; i < SETTING_COUNT; ++i)
        out.values[i] = db::number_or_zero(company, SETTINGS[i].key);
    return out;
}

std::vector<std::string> settings_warnings(const ClockSettings& values) {
    std::vector<std::string> out;
    const double b = values.values[BREAK];
    if (b > 0 && b < 30)
        out.emplace_back(BREAK_REFUSED);
    if (!is_round_choice(values.values[ROUND]))
        out.emplace_back(ROUND_REFUSED);
    return out;
}

std::vector<std::string> settings_notices(const db::Row* company) {
    if (!company || company->size() == 0)
        return {};
    const ClockSettings saved = stored_settings(*company);
    std::vector<std::string> out;
    for (const std::string& w : settings_warnings(saved)) {
        if (w == BREAK_REFUSED)
            out.push_back(fmt::format(
                "Fix Time settings: Unpaid break to deduct is {} minutes. A break of 1 to 29 "
                "minutes can't be unpaid (29 CFR 785.18, 785.19): set it to 0, or to 30 or more "
                "for a real meal break. Until then it is still taken off punched shifts.",
                short_hours(saved.values[BREAK])));
        else
            out.push_back(fmt::format(
                "Fix Time settings: Round punches to the nearest is {} minutes. Rounding may only "
                "be to the nearest 5, 6, 10 or 15 minutes (29 CFR 785.48(b)): choose one of "
                "these, or 0 for no rounding. Until then punches are still rounded this way.",
                short_hours(saved.values[ROUND])));
    }
    return out;
}

SettingsForm read_settings(const FormFields& form) {
    SettingsForm out;
    for (std::size_t i = 0; i < SETTING_COUNT; ++i) {
        const Setting& s = SETTINGS[i];
        const auto it = form.find(s.key);
        const std::string t = it == form.end() ? std::string() : text::strip_spaces(it->second);
        if (t.empty()) {
            out.values.values[i] = s.default_value;
            continue;
        }
        if (s.percent && (t.front() == '-' || t.front() == '+')) {
            out.errors.push_back({s.key, fmt::format("{} must be a number from {} to {}, typed "
                                                     "without a sign.",
                                                     s.label, bound(s.min), bound(s.max))});
            continue;
        }
        // Read as a person types a number: no sign (no setting is below 0), no exponent, a point
        // and never a decimal comma.
        const auto typed = numbers::read_typed(t, {.sign = false});
        if (!typed) {
            out.errors.push_back(
                {s.key, numbers::with_comma_rule(fmt::format("{} must be a number.", s.label), t,
                                                 {.dollar_sign = false})});
            continue;
        }
        if (!(s.min <= *typed && *typed <= s.max)) {
            out.errors.push_back({s.key, fmt::format("{} must be from {} to {}.", s.label,
                                                     bound(s.min), bound(s.max))});
            continue;
        }
        const double v = *typed + 0.0; // "0.0" is stored as 0
        // A break of 30.5 is refused, never saved as 30: what is typed is kept or refused. A
        // rounding step with a fraction is no allowed step, which the refusal below says.
        if (s.whole && i != ROUND && v != std::trunc(v)) {
            out.errors.push_back({s.key, fmt::format("{} must be a whole number.", s.label)});
            continue;
        }
        out.values.values[i] = v;
    }
    // A field that could not be read kept its 0, which no refusal objects to.
    for (const std::string& w : settings_warnings(out.values))
        out.errors.push_back({w == BREAK_REFUSED ? SETTINGS[BREAK].key : SETTINGS[ROUND].key, w});
    return out;
}

std::vector<FieldError> save_settings(db::Connection& conn, std::int64_t company_id,
                                      const FormFields& form) {
    const SettingsForm read = read_settings(form);
    if (!read.ok())
        return read.errors;
    std::string sql = "UPDATE companies SET ";
    db::Params params;
    for (std::size_t i = 0; i < SETTING_COUNT; ++i) {
        sql += std::string(i ? ", " : "") + SETTINGS[i].key + " = ?";
        const double v = read.values.values[i];
        if (SETTINGS[i].whole)
            params.emplace_back(static_cast<std::int64_t>(v));
        else
            params.emplace_back(v);
    }
    sql += " WHERE id = ?";
    params.emplace_back(company_id);
    db::Transaction tx(conn);
    // Read under the write lock, so the history's old values are the ones this save replaces
    // even while another save of the same company waits its turn.
    const auto before = conn.query_one("SELECT * FROM companies WHERE id = ?", {company_id});
    if (tx.execute(sql, params) != 1)
        throw UserError("This company is no longer in the program; pick another one.");
    if (before)
        log_saved(conn, company_id, *before, params);
    tx.commit();
    return {};
}

} // namespace tw::timeclock

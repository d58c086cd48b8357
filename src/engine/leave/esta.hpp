// Michigan earned sick time: whether the employer is small or large on a date and why, the
// workers of each workweek that decide it, the remembered switches of size, and the countdown and
// notice that put it in words for the owner. Companies sharing one EIN are one employer.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::engine {

using dates::Date;

// A figure as the tax table wrote it: 40 and 40.0 are the same number but print differently
// in the notes that quote a cap.
struct TableFigure {
    double value = 0;
    bool written_as_float = false;
    // The figure as it reads in a note: "40" or "40.0".
    std::string text() const;
};

// What is still needed for the 20-workweek rule this year, for a company still small.
struct EstaCountdown {
    int weeks_needed = 0;
    std::optional<Date> projected_week; // first day of the week the rule would be met
    int weeks_left_in_year = 0;
    std::string countdown_text;
};

// The employer size on one date, with why, since and until when.
struct EstaStatus {
    int limit = 0;      // most workers of a small employer
    int active = 0;     // active employees counted now (each person once across the EIN)
    int additional = 0; // people not paid through this program, never below 0
    int count = 0;      // active + additional
    bool over = false;  // count > limit
    bool large = false;
    bool small_employer = true;
    std::string source; // "manual", "law", "count" or "kept"
    std::string label;
    std::string classification; // "Large employer" or "Small employer"
    int weeks_over_current = 0; // workweeks over the limit this year, weeks before use included
    int weeks_over_prior = 0;
    bool law_large = false; // the 20-workweek rule holds on as_of
    int preapp_current = 0, preapp_prior = 0;
    std::optional<Date> passed_on;   // last day of the workweek in which the rule was met
    std::optional<Date> large_until; // December 31 of the year after the rule was met
    bool warn = false;
    int year = 0;
    std::string large_since; // as stored; empty when no switch is recorded
    std::string reduced_on;  // as stored; empty when none
    std::string timing;      // "law" or "immediate"
    bool keep = true;
    std::optional<Date> small_allowed_from;
    Date as_of{};
    bool can_reduce_now = false;
    TableFigure usage_cap, carryover_cap;
    double frontload_min = 0;
    std::string weeks_text;
    // The countdown, filled only while the company is small.
    int weeks_needed = 0;
    std::optional<Date> projected_week;
    int weeks_left_in_year = 0;
    std::string countdown_text;
};

// Who counts now: active employees (one per person across the EIN) and additional people.
struct EstaHeadcount {
    int active = 0;
    int additional = 0;
};

// The 20-workweek rule in one year: workweeks over the limit (weeks before use included) and
// the last day of the workweek that made 20, when a recorded week did.
struct EstaRuleYear {
    int weeks = 0;
    std::optional<Date> passed_on;
};

// The first day of the workweek starting on `start_day` (0 Monday to 6 Sunday) that holds d.
Date week_start(Date d, int start_day);

// Active employees of the employer and the company's additional people.
EstaHeadcount esta_headcount(db::Connection& conn, const db::Row& company);

// Workweeks over the limit entered for the time before the program, in `year`.
int preapp_weeks(const db::Row& company, int year);

// Start dates, ascending, of the recorded workweeks of `year` with more than `limit` workers.
std::vector<Date> over_weeks(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
                             int year, int limit);

// The rule in `year` for the company's employer.
EstaRuleYear rule_passed(db::Connection& conn, const db::Row& company, int year, int limit);

// The size on `as_of` (absent: today). `tt` is the tax-table document in force; a table without
// its sick figures, or a database error, reaches the caller. Reads only.
EstaStatus esta_status(db::Connection& conn, const db::Row& company,
                       const nlohmann::ordered_json& tt, std::optional<Date> as_of = std::nullopt);

// "Weeks over N workers: W of 20 this year (P last year)".
std::string weeks_text(const EstaStatus& st);

// The countdown for a status still being built (its countdown fields unread). Reads only.
EstaCountdown esta_countdown(db::Connection& conn, const db::Row& company, const EstaStatus& st,
                             Date as_of);

// The plain-English paragraph on the employer size; empty when there is nothing to say or no
// status.
std::string esta_notice(const std::optional<EstaStatus>& st);

// Start dates of every workweek that the period touches, ascending.
std::vector<Date> period_weeks(db::Connection& conn, std::int64_t company_id, Date period_start,
                               Date period_end);

// Counts again, from the finished payrolls, the workers of every workweek the period touches
// and rewrites those weeks' rows, as one step inside the caller's transaction (the caller
// commits).
void esta_recount_weeks(db::Connection& conn, const db::Row& company, Date period_start,
                        Date period_end);

// The size on `as_of` (absent: today) after recording a switch of size in the company row and
// the large year; the caller's `company` row takes the recorded values. Commits its own work
// only: inside a transaction the caller has open it is a savepoint, so the caller's commit or
// rollback decides; with nothing to record it only reads. A date before the last recorded
// switch changes no recorded date.
EstaStatus esta_refresh(db::Connection& conn, db::Row& company, const nlohmann::ordered_json& tt,
                        std::optional<Date> as_of = std::nullopt);
// The size on `as_of` (absent: today) as esta_refresh would record it, and the caller's
// `company` row as it would then read, with nothing written: what a page shows.
EstaStatus esta_as_refreshed(db::Connection& conn, db::Row& company,
                             const nlohmann::ordered_json& tt,
                             std::optional<Date> as_of = std::nullopt);

} // namespace tw::engine

#include "timekeeping/timeclock/shift.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/timeclock.hpp"

namespace tw::timeclock {

namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::sys_seconds;

// A setting read as its number, 0 when missing, empty or not a number.
double setting_number(const db::Row& company, const char* column) {
    return db::number_or_zero(company, column);
}
// A whole-minute setting: any fraction cut off, bounded by what a day holds.
int whole_minutes(const db::Row& company, const char* column) {
    const double v = std::trunc(setting_number(company, column));
    return int(std::clamp(v, 0.0, 1440.0));
}

WallTime wall_at(dates::Date d, ClockTime t) {
    return WallTime{d.time_since_epoch()} + std::chrono::hours{t.hour} + minutes{t.minute} +
           seconds{t.second};
}

// One real moment a punch may be, with the name of its offset for the readings' labels.
struct Moment {
    sys_seconds at;
    std::string abbrev;
};

std::string offset_name(minutes off) {
    if (off.count() == 0)
        return "UTC";
    const auto m = off.count() < 0 ? -off.count() : off.count();
    return fmt::format("UTC{}{:02}:{:02}", off.count() < 0 ? '-' : '+', m / 60, m % 60);
}

std::vector<Moment> moments(WallTime wall, std::optional<minutes> offset,
                            const date::time_zone* zone) {
    std::vector<Moment> out;
    if (offset) {
        out.push_back({sys_seconds{wall.time_since_epoch() - *offset}, offset_name(*offset)});
        return out;
    }
    for (const auto& z : local_options(wall, zone))
        out.push_back({z.get_sys_time(), z.get_info().abbrev});
    return out;
}

struct Pair {
    double hours;
    const Moment* in;
    const Moment* out;
};

} // namespace

std::string hhmm(ClockTime t) {
    return fmt::format("{:02}:{:02}", t.hour, t.minute);
}

std::string utc_text(sys_seconds at) {
    return date::format("%Y-%m-%dT%H:%M:%S+00:00", at);
}

ShiftResult shift_calc(const db::Row& company, dates::Date d, ClockTime t_in, ClockTime t_out,
                       std::optional<dates::Date> d_out, std::optional<minutes> tz_in,
                       std::optional<minutes> tz_out) {
    const int step = whole_minutes(company, "tc_round_minutes");
    const int brk = whole_minutes(company, "tc_break_minutes");
    const double after = setting_number(company, "tc_break_after_hours");

    ShiftResult r;
    r.time_in = *round_time(t_in, step);
    r.time_out = *round_time(t_out, step);
    r.src = tz_in || tz_out ? "offset" : "local";
    // The zone is looked up in every case, so an unknown one is always reported.
    const date::time_zone* zone = company_time_zone(company);

    // An out punch dated before its in punch is a wrong date, not a daylight-saving question.
    if (d_out && *d_out < d) {
        r.problem = "bad_time";
        return r;
    }

    const bool in_carried = step > 0 && rounded_minutes(t_in, step) >= 1440;
    const bool out_carried = step > 0 && d_out && rounded_minutes(t_out, step) >= 1440;
    const WallTime start = wall_at(d, r.time_in) + date::days{in_carried ? 1 : 0};
    const WallTime same_day_end =
        wall_at(d_out.value_or(d), r.time_out) + date::days{out_carried ? 1 : 0};

    // Whether the out punch comes after the in punch: on real moments when both carry their
    // offset (a 40-minute shift across the autumn change is 40 minutes), else on the wall.
    bool next_day = false;
    if (tz_in && tz_out)
        next_day = same_day_end.time_since_epoch() - *tz_out <= start.time_since_epoch() - *tz_in;
    else
        next_day = same_day_end <= start;
    const WallTime end = same_day_end + date::days{next_day ? 1 : 0};

    const std::vector<Moment> ins = moments(start, tz_in, zone);
    std::vector<Moment> outs = moments(end, tz_out, zone);
    if (ins.empty() || outs.empty()) {
        r.problem = "dst_invalid";
        return r;
    }
    // Plain punches both in the repeated autumn hour with the out earlier on the wall: the one
    // real reading may be the same night, in at daylight time and out at standard time.
    if (next_day && !tz_in && !tz_out)
        for (auto& m : moments(same_day_end, std::nullopt, zone))
            outs.push_back(std::move(m));

    std::vector<Pair> found;
    for (const auto& i : ins)
        for (const auto& o : outs) {
            if (o.at <= i.at)
                continue;
            double h = double((o.at - i.at).count()) / 3600.0;
            if (brk != 0 && h >= after)
                h -= brk / 60.0;
            if (h < 0)
                h = 0;
            h = rounding::half_even_on_binary(h, 4);
            if (std::none_of(found.begin(), found.end(),
                             [&](const Pair& p) { return p.hours == h; }))
                found.push_back({h, &i, &o});
        }
    if (found.empty()) {
        r.problem = "dst_invalid";
        return r;
    }
    if (found.size() > 1) {
        r.problem = "dst_ambiguous";
        std::stable_sort(found.begin(), found.end(),
                         [](const Pair& a, const Pair& b) { return a.hours < b.hours; });
        for (const auto& p : found)
            r.options.push_back(
                {p.hours,
                 fmt::format("{} (in {} {}, out {} {})", text::quantity(p.hours, "hour"),
                             hhmm(r.time_in), p.in->abbrev, hhmm(r.time_out), p.out->abbrev),
                 utc_text(p.in->at), utc_text(p.out->at)});
        return r;
    }
    const Pair& p = found.front();
    r.hours = p.hours;
    r.start_at = utc_text(p.in->at);
    r.end_at = utc_text(p.out->at);
    if (zone->get_info(p.in->at).offset != zone->get_info(p.out->at).offset)
        r.dst = "crosses";
    return r;
}

ShiftHours shift_hours(dates::Date d, ClockTime t_in, ClockTime t_out, const db::Row& company) {
    const ShiftResult r = shift_calc(company, d, t_in, t_out);
    return {r.hours, r.time_in, r.time_out};
}

EntryFields entry_fields(const ShiftResult& calc) {
    EntryFields f;
    f.hours = calc.hours;
    f.time_in = hhmm(calc.time_in);
    f.time_out = hhmm(calc.time_out);
    f.problem = calc.problem;
    f.dst = calc.dst;
    if (!calc.options.empty()) {
        stored_json::json list = stored_json::json::array();
        for (const auto& o : calc.options) {
            stored_json::json one = stored_json::json::object();
            one["hours"] = o.hours;
            one["label"] = o.label;
            one["start_at"] = o.start_at;
            one["end_at"] = o.end_at;
            list.push_back(std::move(one));
        }
        f.hours_alt = stored_json::dumps(list);
    }
    f.start_at = calc.start_at;
    f.end_at = calc.end_at;
    f.src = calc.src;
    return f;
}

double mismatch_allowance(const db::Row& company) {
    return whole_minutes(company, "tc_round_minutes") / 60.0 +
           whole_minutes(company, "tc_break_minutes") / 60.0 + 0.1;
}

} // namespace tw::timeclock

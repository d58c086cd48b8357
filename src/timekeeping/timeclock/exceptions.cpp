#include "timekeeping/timeclock/exceptions.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <variant>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/apply.hpp"
#include "timekeeping/timeclock/earlier.hpp"
#include "timekeeping/timeclock/entries.hpp"
#include "timekeeping/timeclock/layouts.hpp"
#include "timekeeping/timeclock/match.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::timeclock {

namespace {

std::string f2(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

// " (32.00 on another payroll)", " (36.00 on 2 other payrolls)": the hours of the week's other
// payrolls counted with this file's; empty when there are none.
std::string counted_first(const ImportWeek& w) {
    if (!(w.prior > 0.004))
        return {};
    return " (" + f2(w.prior) + " on " + payrolls_counted(w.runs, w.other.size()) + ")";
}

// "finished payroll #5 (paid 2026-03-13, an earlier pay period): 12.00 hours typed by hand, none
// paid as overtime": one other payroll's hours of the workweek, where they came from, and the
// overtime it paid on them.
std::string run_said(const PriorRun& r) {
    const char* what = r.from == HoursFrom::typed       ? " hours typed by hand"
                       : r.from == HoursFrom::timesheet ? " hours from its Timesheet days"
                                                        : " hours from its time clock rows";
    const char* period = r.period == PeriodOf::earlier ? "an earlier pay period"
                         : r.period == PeriodOf::same  ? "this same pay period"
                                                       : "a later pay period";
    return "finished payroll #" + std::to_string(r.run_id) + " (paid " + r.pay_date + ", " +
           period + "): " + f2(r.hours) + what + ", " +
           (r.ot > 0.004 ? f2(r.ot) + " of them paid as overtime" : "none paid as overtime");
}

// What the review says of the hours other payrolls hold in the workweek: whose, of which pay
// period, what overtime they paid, whether they sit on the days they were worked or were spread
// (an estimate), and what approving does.
std::string other_payrolls_said(const ImportWeek& w) {
    bool spread = false;
    std::vector<std::string> parts;
    for (const auto& r : w.runs) {
        parts.push_back(run_said(r));
        spread = spread || r.from == HoursFrom::typed;
    }
    if (!w.other.empty())
        parts.push_back("the companies of the same EIN: " + other_text(w.other));
    const bool one = w.runs.size() + w.other.size() == 1;
    std::string said = text::join(parts, "; ") + ". " + (one ? "These hours count" : "They count") +
                       " toward this workweek's overtime with this file's " + f2(w.hours) +
                       " hours: the week holds " + f2(w.total) + " hours, so this payroll pays " +
                       (w.ot > 0.004 ? "the " + f2(w.ot) + " overtime hours the week still owes"
                                     : std::string("no overtime in it")) +
                       ". ";
    said += spread ? "Typed hours have no daily detail, so they were spread evenly over the "
                     "employee's workdays (estimated). "
                   : "They are counted on the days they were worked. ";
    return said + "Approving sends this file's hours with that overtime; check it first.";
}

// What approving an employee without hours in the file does to their line of the payroll.
std::string held_said(const HeldFn& held, std::int64_t id) {
    if (!held)
        return "type their hours on the payroll. Approving takes off schedule hours pre-filled "
               "there and keeps hours typed there or from the Timesheet.";
    const HeldHours h = held(id);
    switch (h.held) {
    case LineHeld::prefilled:
        return "approving pays 0 hours worked: it takes the " + f2(h.hours) +
               " schedule hours pre-filled on the payroll off. Type their hours on the payroll "
               "instead if they worked.";
    case LineHeld::typed:
        return "their " + f2(h.hours) +
               " hours typed on the payroll stay there. Approving keeps them.";
    case LineHeld::timesheet:
        return "their " + f2(h.hours) +
               " hours from the Timesheet stay on the payroll. Approving keeps them.";
    case LineHeld::nothing:
        break;
    }
    return "type their hours on the payroll. Approving pays them no hours worked.";
}

std::string opt_text(const std::optional<std::string>& v) {
    return v ? *v : std::string();
}

bool has_employee(const Entry& e) {
    return e.employee_id && *e.employee_id != 0;
}

// A setting as a number; empty, missing or 0 gives the fallback.
double limit(const db::Row& company, const char* column, double fallback) {
    if (!company.has(column))
        return fallback;
    const db::Value& v = company[column];
    if (std::holds_alternative<std::monostate>(v))
        return fallback;
    double x = 0;
    if (const auto* s = std::get_if<std::string>(&v)) {
        const std::string t = text::strip_spaces(*s);
        if (t.empty())
            return fallback;
        const auto read = numbers::read_decimal(t);
        if (!read)
            throw std::invalid_argument(std::string("the company setting ") + column +
                                        " is not a number");
        x = *read;
    } else if (auto n = db::value_number(v)) {
        x = *n;
    } else {
        throw std::invalid_argument(std::string("the company setting ") + column +
                                    " is not a number");
    }
    return x == 0 ? fallback : x;
}

// Builds each record the same way: the label, approval and approvability follow from the kind,
// the key and the import's approvals.
class Maker {
public:
    Maker(std::vector<ImportException>& out, const stored_json::json& approvals)
        : out_(out), approvals_(approvals) {}

    ImportException& add(const char* kind_name, std::string key, std::string detail,
                         std::optional<std::int64_t> employee_id, std::string name,
                         std::vector<std::int64_t> entries = {}, std::string week = {}) {
        const Kind* k = kind(kind_name);
        if (!k)
            throw std::logic_error(std::string("unknown exception kind ") + kind_name);
        ImportException x;
        x.kind = k->kind;
        x.label = k->label;
        x.approvable = k->approvable;
        if (approvals_.is_object() && approvals_.contains(key)) {
            const auto& a = approvals_.at(key);
            x.approved = k->approvable;
            if (a.is_object() && a.contains("note") && a["note"].is_string())
                x.approved_note = a["note"].get<std::string>();
        }
        x.key = std::move(key);
        x.detail = std::move(detail);
        x.employee_id = employee_id;
        x.name = std::move(name);
        x.entries = std::move(entries);
        x.week = std::move(week);
        out_.push_back(std::move(x));
        return out_.back();
    }

private:
    std::vector<ImportException>& out_;
    const stored_json::json& approvals_;
};

std::string key_of(const char* kind_name, std::int64_t id) {
    return std::string(kind(kind_name)->key) + ":" + std::to_string(id);
}
std::string key_of(const char* kind_name, std::int64_t id, const std::string& second) {
    return key_of(kind_name, id) + ":" + second;
}

std::string punch_or_dash(const std::optional<std::string>& t) {
    return t && !t->empty() ? *t : "-";
}

std::string without(std::string s, std::string_view cut) {
    for (auto at = s.find(cut); at != std::string::npos; at = s.find(cut))
        s.erase(at, cut.size());
    return s;
}

std::vector<std::string> reading_labels(const std::string& hours_alt) {
    std::vector<std::string> out;
    const auto list = stored_json::loads(hours_alt.empty() ? "[]" : hours_alt);
    if (!list.is_array())
        throw std::invalid_argument("the readings of a time entry are not a list");
    for (const auto& o : list)
        if (o.is_object() && o.contains("label") && o["label"].is_string())
            out.push_back(o["label"].get<std::string>());
    return out;
}

// The employees sharing an unmatched row's ID, read from the stored file row through the saved
// layout; empty when that can't be told.
class SharedIds {
public:
    SharedIds(db::Connection& conn, const Import& imp) : conn_(conn), imp_(imp) {}

    std::vector<std::string> names(const Entry& e) {
        if (e.row_no <= 0 || !imp_.mapping_id)
            return {};
        if (!loaded_)
            load();
        if (!layout_ || std::size_t(e.row_no) > rows_.size())
            return {};
        const std::string rid =
            cell(rows_, std::size_t(e.row_no) - 1, layout_->column("col_emp_id"));
        if (rid.empty())
            return {};
        std::vector<std::string> out;
        for (auto id : id_sharers(index_, rid)) {
            auto r = conn_.query_one(
                "SELECT first_name, last_name FROM employees WHERE id=? AND company_id=?",
                {id, imp_.company_id});
            if (r)
                out.push_back(r->text("first_name") + " " + r->text("last_name"));
        }
        return out;
    }

private:
    void load() {
        loaded_ = true;
        const auto saved = get_mapping(conn_, imp_.company_id, *imp_.mapping_id);
        const auto full = get_import(conn_, imp_.company_id, imp_.id, true);
        if (!saved || !full)
            return;
        layout_ = saved->layout.cfg;
        rows_ = full->rows;
        index_ = employee_index(conn_, imp_.company_id);
    }

    db::Connection& conn_;
    const Import& imp_;
    bool loaded_ = false;
    std::optional<Mapping> layout_;
    Grid rows_;
    EmployeeIndex index_;
};

std::string joined_names(const std::vector<std::string>& names) {
    if (names.size() <= 1)
        return names.empty() ? "" : names[0];
    std::string s;
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
        s += (i ? ", " : "") + names[i];
    return s + " and " + names.back();
}

// The end of a shift on its day for the overlap test: past midnight, or a whole day, runs to the
// day's end.
std::string day_end(const Entry& e) {
    return *e.time_out > *e.time_in ? *e.time_out : std::string("24:00");
}

db::Row import_row(db::Connection& conn, const Import& imp) {
    auto r = conn.query_one(
        "SELECT id, company_id, period_start, period_end, run_id FROM time_imports WHERE id=?",
        {imp.id});
    if (!r)
        throw std::invalid_argument("the import no longer exists");
    return *r;
}

db::Row punches_row(const Entry& e) {
    static const auto columns = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"time_in", "time_out"});
    return db::Row(columns, {db::Value{opt_text(e.time_in)}, db::Value{opt_text(e.time_out)}});
}

struct Person {
    std::string first, last;
    double scheduled = 0;
    std::int64_t group = 0;
    bool salaried = false; // paid a salary, not by the hours a file holds
};

double number_or_zero(const db::Row& r, const char* column) {
    if (!r.has(column) || r.is_null(column))
        return 0;
    const auto& v = r[column];
    if (const auto* s = std::get_if<std::string>(&v)) {
        if (text::strip_spaces(*s).empty())
            return 0;
        const auto read = numbers::read_decimal(text::strip_spaces(*s));
        if (!read)
            throw std::invalid_argument(std::string("an employee's ") + column +
                                        " is not a number");
        return *read;
    }
    return db::value_number(v).value_or(0);
}

void row_checks(const db::Row& company, const std::vector<const Entry*>& live,
                const ExceptionLimits& lim, const std::string& ps, const std::string& pe,
                bool punch_file, const std::map<std::string, std::string>& paid_hol,
                SharedIds& shared, Maker& make) {
    for (const Entry* ep : live) {
        const Entry& e = *ep;
        const std::string nm = has_employee(e) ? e.first_name + " " + e.last_name : e.raw_employee;
        const std::string where =
            e.row_no != 0 ? "row " + std::to_string(e.row_no) : std::string("added row");
        const std::optional<std::int64_t> emp =
            has_employee(e) ? e.employee_id : std::optional<std::int64_t>();
        const std::string wd = opt_text(e.work_date);
        const std::string in = opt_text(e.time_in), out = opt_text(e.time_out);
        auto add = [&](const char* k, std::string detail) -> ImportException& {
            return make.add(k, key_of(k, e.id), std::move(detail), emp, nm, {e.id});
        };

        if (e.problem == "clock_mismatch") {
            const auto ph = punch_hours(company, e);
            auto& x = add("clock_mismatch",
                          wd + " " + where + ": Clock total differs from the punches (" +
                              f2(e.hours.value_or(0)) + " vs " + (ph ? f2(*ph) : "?") +
                              "): check which is right before sending hours. Use the punches, "
                              "use the clock's total, or fix the row.");
            x.clock_hours = e.hours;
            x.punch_hours = ph;
        }
        if (e.problem == "bad_cell") {
            std::string why = text::strip_spaces(without(e.note, "Unreadable Hours/OT cell: "));
            add("bad_cell", "Hours/OT cell on " + (wd.empty() ? where : wd) +
                                " couldn't be read (" + (why.empty() ? "?" : why) +
                                "); Tallyworth used the punches (" + f2(e.hours.value_or(0)) +
                                " h). Approve to use the punches.");
        }
        const auto holiday = paid_hol.find(wd);
        if (e.src == "hours" && e.row_no != 0 && in.empty() && out.empty() && e.hours &&
            *e.hours != 0 && !wd.empty() && (punch_file || holiday != paid_hol.end())) {
            const std::string hol = holiday != paid_hol.end()
                                        ? wd + " is a paid holiday (" + holiday->second + "). "
                                        : std::string();
            add("hours_only", hol + "Hours without punches on " + wd + " (" + where + ", " +
                                  short_hours(*e.hours) +
                                  " hours): is this time worked, or paid leave "
                                  "(holiday/PTO/sick)? Approve only if it was worked; otherwise "
                                  "leave the row out and record the leave in Tallyworth.");
        }
        if (!has_employee(e)) {
            std::string detail = where + ": '" + e.raw_employee + "' doesn't match an employee.";
            // An ID two employees hold names neither: say who, so the owner can pick.
            const auto sharers = shared.names(e);
            if (!sharers.empty())
                detail += " Its ID is shared by " + joined_names(sharers) +
                          ": give the row its employee, or correct the IDs.";
            make.add("unknown_employee", key_of("unknown_employee", e.id), std::move(detail),
                     std::nullopt, e.raw_employee, {e.id});
        }
        if (e.problem == "bad_date" || e.problem == "bad_time" || e.problem == "bad_hours") {
            const std::string word = e.problem == "bad_date"   ? "date"
                                     : e.problem == "bad_time" ? "time"
                                                               : "hours";
            add("bad_row", where + ": the " + word + " can't be read (" +
                               text::truncate(e.raw_text, 80) + ").");
        } else if (e.problem == "dst_invalid") {
            add("dst_invalid", dst_invalid_detail(wd + " " + where + ": " + in + " to " + out));
        } else if (e.problem == "dst_ambiguous") {
            add("dst_ambiguous", dst_ambiguous_detail(wd + " " + where + ": " + in + " to " + out,
                                                      reading_labels(e.hours_alt)));
        } else if (e.problem == "missed_punch") {
            add("missed_punch", wd + " " + where + ": only one punch (in " +
                                    punch_or_dash(e.time_in) + ", out " +
                                    punch_or_dash(e.time_out) + ").");
        }
        if (e.dst == "crosses" && e.hours)
            add("dst_change", dst_change_detail(wd + " " + where + ": " + in + " to " + out,
                                                *e.hours, short_hours(wall_hours(punches_row(e)))));
        if (e.hours && !wd.empty() && !ps.empty() && (wd < ps || wd > pe))
            add("outside_period",
                wd + " " + where + " is outside the pay period " + ps + " to " + pe + ".");
        if (e.hours && !in.empty() && *e.hours > lim.max_shift)
            add("long_shift", wd + ": " + in + " to " + punch_or_dash(e.time_out) + " is " +
                                  f2(*e.hours) + " hours.");
        if (e.hours && lim.low_day != 0 && *e.hours < lim.low_day && !in.empty())
            add("low_day", wd + ": " + in + " to " + punch_or_dash(e.time_out) + " is only " +
                               f2(*e.hours) + " hours.");
    }
}

void day_checks(const std::vector<const Entry*>& live, const ExceptionLimits& lim, Maker& make) {
    std::vector<std::pair<std::pair<std::int64_t, std::string>, std::vector<const Entry*>>> days;
    std::map<std::pair<std::int64_t, std::string>, std::size_t> at;
    for (const Entry* e : live) {
        if (!has_employee(*e) || !e->work_date || e->work_date->empty() || !e->hours)
            continue;
        const auto k = std::make_pair(*e->employee_id, *e->work_date);
        auto [it, fresh] = at.emplace(k, days.size());
        if (fresh)
            days.push_back({k, {}});
        days[it->second].second.push_back(e);
    }
    auto row_text = [](const Entry& e) {
        return e.row_no != 0 ? std::to_string(e.row_no) : std::string("+");
    };
    auto filled = [](const std::optional<std::string>& t) { return t && !t->empty(); };
    for (const auto& [k, es] : days) {
        const auto& [emp, d] = k;
        const std::string name = es.front()->first_name + " " + es.front()->last_name;
        for (std::size_t i = 0; i < es.size(); ++i) {
            for (std::size_t j = i + 1; j < es.size(); ++j) {
                const Entry &a = *es[i], &b = *es[j];
                const bool same =
                    a.time_in == b.time_in && a.time_out == b.time_out && a.hours == b.hours;
                bool overlap = false;
                if (!same && filled(a.time_in) && filled(a.time_out) && filled(b.time_in) &&
                    filled(b.time_out))
                    overlap = std::max(*a.time_in, *b.time_in) < std::min(day_end(a), day_end(b));
                if (!same && !overlap)
                    continue;
                const std::string how = same ? std::string("are the same")
                                             : "overlap (" + *a.time_in + "-" + *a.time_out +
                                                   " and " + *b.time_in + "-" + *b.time_out + ")";
                make.add("duplicate",
                         std::string(kind("duplicate")->key) + ":" + std::to_string(a.id) + ":" +
                             std::to_string(b.id),
                         d + ": rows " + row_text(a) + " and " + row_text(b) + " " + how + ".", emp,
                         name, {a.id, b.id});
            }
        }
        double total = 0;
        std::vector<std::int64_t> ids;
        for (const Entry* e : es) {
            total += *e->hours;
            ids.push_back(e->id);
        }
        const bool one_long =
            es.size() == 1 && filled(es[0]->time_in) && *es[0]->hours > lim.max_shift;
        if (total > lim.high_day && !one_long)
            make.add("high_day", key_of("high_day", emp, d),
                     d + ": " + f2(total) + " hours in one day.", emp, name, ids);
    }
}

// The applied imports of the same period whose hours this file's join in a payroll: those of the
// import's payroll, else of the company's drafts of that period; a file this one replaces when
// sent is not among them.
std::vector<std::int64_t> imports_beside(db::Connection& conn, const Import& imp,
                                         const std::string& ps, const std::string& pe) {
    std::vector<std::int64_t> runs;
    if (imp.run_id && *imp.run_id != 0) {
        runs.push_back(*imp.run_id);
    } else {
        for (const auto& r : conn.query(
                 "SELECT DISTINCT i.run_id FROM time_imports i JOIN payroll_runs r ON r.id = "
                 "i.run_id WHERE i.company_id = ? AND i.status = 'applied' AND i.id <> ? AND "
                 "i.period_start = ? AND i.period_end = ? AND r.status = 'draft' ORDER BY i.run_id",
                 {imp.company_id, imp.id, ps, pe}))
            runs.push_back(r.integer("run_id"));
    }
    std::vector<std::int64_t> out;
    for (const auto run_id : runs) {
        std::set<std::int64_t> replaced;
        for (const auto& f : earlier_imports(conn, imp.company_id, imp, run_id).replace)
            replaced.insert(f.integer("id"));
        for (const auto id : run_imports(conn, run_id))
            if (id != imp.id && !replaced.contains(id))
                out.push_back(id);
    }
    return out;
}

// An employee's hours in the payroll's other files of the period, each stretch counted once,
// and those files' names.
struct Beside {
    double hours = 0;
    std::vector<std::string> files;
};

std::map<std::int64_t, Beside> hours_beside(db::Connection& conn, const ImportWorkweeks& ww,
                                            const std::set<std::int64_t>& own_ids,
                                            const std::optional<db::Rows>& together) {
    std::map<std::int64_t, Beside> out;
    if (!together)
        return out;
    std::map<std::int64_t, std::int64_t> file_of; // entry -> import
    for (const auto& r : *together)
        file_of[r.integer("id")] = r.integer("import_id");
    std::map<std::int64_t, std::string> label_of;
    for (const auto& [emp, list] : ww.by_emp) {
        std::set<std::int64_t> from;
        double sum = 0;
        for (const ImportWeek& w : list)
            for (const auto& piece : w.pieces)
                if (!own_ids.contains(piece.entry_id)) {
                    sum += piece.hours;
                    if (const auto f = file_of.find(piece.entry_id); f != file_of.end())
                        from.insert(f->second);
                }
        if (sum <= 0)
            continue;
        Beside& b = out[emp];
        b.hours = sum;
        for (const auto iid : from) {
            auto [at, fresh] = label_of.try_emplace(iid);
            if (fresh)
                if (const auto row = conn.query_one(
                        "SELECT id, file_name, source_name FROM time_imports WHERE id = ?", {iid}))
                    at->second = import_label(*row);
            if (!at->second.empty())
                b.files.push_back(at->second);
        }
        if (b.files.empty())
            b.files.push_back("the payroll's other file");
    }
    return out;
}

// Employees and weeks: these need the import's pay period.
void period_checks(db::Connection& conn, const db::Row& company, const Import& imp,
                   const std::vector<const Entry*>& live, const ExceptionLimits& lim,
                   const std::string& ps, const std::string& pe, bool punch_file,
                   const GroupNameFn& group_name, Maker& make, const SiblingFn& sibling,
                   const HeldFn& held) {
    const std::int64_t cid = company.integer("id");
    const auto gid = import_group(conn, imp);
    const std::string in_group = " AND COALESCE(NULLIF(pay_group_id,''),0)=?";

    db::Params args{cid};
    if (gid)
        args.push_back(*gid);
    std::map<std::int64_t, Person> emps;
    std::vector<std::int64_t> emp_order; // as the query gives them, for ties of the name order
    for (const auto& r :
         conn.query("SELECT id, first_name, last_name, scheduled_hours_week, pay_type FROM "
                    "employees WHERE company_id=? AND active=1" +
                        (gid ? in_group : std::string()) + " ORDER BY id",
                    args)) {
        emps[r.integer("id")] = {r.text("first_name"), r.text("last_name"),
                                 number_or_zero(r, "scheduled_hours_week"), 0,
                                 db::column_text(r, "pay_type").starts_with("salary")};
        emp_order.push_back(r.integer("id"));
    }

    std::map<std::int64_t, std::vector<std::int64_t>> rows_of; // employee -> live entry ids
    std::map<std::int64_t, double> hours_of;
    for (const Entry* e : live)
        if (has_employee(*e)) {
            rows_of[*e->employee_id].push_back(e->id);
            if (e->hours)
                hours_of[*e->employee_id] += *e->hours;
        }

    // Inactive employees, of every group.
    std::map<std::int64_t, Person> gone;
    for (const auto& r : conn.query(
             "SELECT id, first_name, last_name, pay_group_id FROM employees WHERE company_id=? "
             "AND active=0",
             {cid}))
        gone[r.integer("id")] = {r.text("first_name"), r.text("last_name"), 0,
                                 group_id_of(r["pay_group_id"])};

    // Employees of another group, also inactive ones: approving an inactive employee would pay
    // them on this group's payroll.
    std::map<std::int64_t, Person> others;
    if (gid) {
        for (const auto& r : conn.query("SELECT id, first_name, last_name, pay_group_id FROM "
                                        "employees WHERE company_id=? AND active=1 AND "
                                        "COALESCE(NULLIF(pay_group_id,''),0)<>?",
                                        {cid, *gid}))
            others[r.integer("id")] = {r.text("first_name"), r.text("last_name"), 0,
                                       group_id_of(r["pay_group_id"])};
        for (const auto& [id, p] : gone)
            if (p.group != *gid)
                others[id] = p;
        for (const auto& [id, p] : others) {
            const auto rows = rows_of.find(id);
            if (rows == rows_of.end())
                continue;
            const std::string name = p.first + " " + p.last;
            make.add("other_group", key_of("other_group", id),
                     name + " is in pay group " + group_name(p.group) +
                         ": import this file there for their hours, or leave the rows out here.",
                     id, name, rows->second);
        }
    }

    const int nweeks = period_weeks(ps, pe);
    // The workweeks hold the hours of the other files of the same period too, each stretch of
    // time once, as the payroll will: a second file of the same hours shows their overtime here.
    std::vector<std::int64_t> files = imports_beside(conn, imp, ps, pe);
    std::optional<db::Rows> together;
    if (!files.empty()) {
        files.push_back(imp.id);
        together = run_entries(conn, files);
    }
    const ImportWorkweeks ww =
        workweeks(conn, company, import_row(conn, imp), together ? &*together : nullptr, sibling);
    std::set<std::int64_t> own_ids;
    for (const Entry* e : live)
        own_ids.insert(e->id);
    std::vector<const std::pair<std::int64_t, std::vector<ImportWeek>>*> by_id;
    for (const auto& pair : ww.by_emp)
        by_id.push_back(&pair);
    std::stable_sort(by_id.begin(), by_id.end(),
                     [](auto* a, auto* b) { return a->first < b->first; });
    for (const auto* pair : by_id) {
        const std::int64_t id = pair->first;
        if (others.count(id) || !rows_of.count(id))
            continue;
        const auto found = emps.find(id);
        const Person p = found != emps.end() ? found->second : Person{};
        const std::string name = p.first + " " + p.last;
        for (const ImportWeek& w : pair->second) {
            const std::string week = "workweek " + w.start_label + " to " + w.end_label;
            std::set<std::int64_t> idset;
            for (const auto& piece : w.pieces)
                if (own_ids.contains(piece.entry_id))
                    idset.insert(piece.entry_id);
            if (idset.empty())
                continue; // a week only the other files have hours in
            const std::vector<std::int64_t> ids(idset.begin(), idset.end());
            const std::string earlier = counted_first(w);
            auto add = [&](const char* k, std::string detail) {
                make.add(k, key_of(k, id, w.start), std::move(detail), id, name, ids, w.start);
            };
            if (!w.runs.empty() || !w.other.empty())
                add("typed_prior", week + ": " + other_payrolls_said(w));
            if (w.ot > 0 || w.total > lim.ot_week)
                add("overtime", week + ": " + f2(w.total) + " hours" + earlier + ", " + f2(w.ot) +
                                    " overtime in this payroll.");
            if (lim.high_week != 0 && w.total > lim.high_week)
                add("high_week", week + ": " + f2(w.total) + " hours (more than " +
                                     short_hours(lim.high_week) + ").");
            if (p.scheduled != 0 && lim.low_week_pct != 0 && !w.partial &&
                w.total < p.scheduled * lim.low_week_pct / 100)
                add("low_week", week + ": " + f2(w.total) + " hours; scheduled " +
                                    short_hours(p.scheduled) + " a week.");
        }
    }

    for (const auto& [id, p] : gone) {
        if (others.count(id) || !rows_of.count(id))
            continue;
        make.add("inactive_employee", key_of("inactive_employee", id),
                 p.first + " " + p.last + " is marked inactive but has " + f2(hours_of[id]) +
                     " hours in this file. Approve to add them to this payroll and pay the hours "
                     "(their final pay), or leave the rows out.",
                 id, p.first + " " + p.last, rows_of[id]);
    }

    std::set<std::int64_t> present;
    for (const auto& pair : ww.by_emp)
        if (rows_of.count(pair.first))
            present.insert(pair.first);
    for (const auto& [id, rows] : rows_of)
        present.insert(id);
    std::vector<std::int64_t> order = emp_order;
    std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
        const Person &x = emps[a], &y = emps[b];
        return std::tie(x.last, x.first) < std::tie(y.last, y.first);
    });
    const std::string weeks =
        nweeks == 1 ? std::string() : " (" + std::to_string(nweeks) + " weeks)";
    const std::map<std::int64_t, Beside> beside = hours_beside(conn, ww, own_ids, together);
    // A salary doesn't come from hours, so a salaried person without any is nothing to approve.
    for (auto id : order) {
        const Person& p = emps[id];
        if (present.count(id) || p.salaried)
            continue;
        const std::string name = p.first + " " + p.last;
        const std::string none = name + " has no " + (punch_file ? "punches" : "hours") +
                                 " in this file for " + ps + " to " + pe + weeks;
        // Sending this file puts no hours of theirs on the payroll and takes none off: those of
        // the payroll's other files stay.
        if (const auto other = beside.find(id); other != beside.end()) {
            make.add("no_hours", key_of("no_hours", id),
                     none + ": their " + f2(other->second.hours) + " hours from " +
                         joined_names(other->second.files) +
                         " stay on the payroll. Approving keeps them.",
                     id, name);
            continue;
        }
        make.add("no_hours", key_of("no_hours", id), none + ": " + held_said(held, id), id, name);
    }
}

} // namespace

ExceptionLimits exception_limits(const db::Row& company) {
    ExceptionLimits l;
    l.max_shift = limit(company, "tc_max_shift_hours", 14);
    l.low_day = limit(company, "tc_low_day_hours", 0);
    l.high_day = limit(company, "tc_high_day_hours", 24);
    l.ot_week = limit(company, "tc_ot_week_hours", 40);
    l.high_week = limit(company, "tc_high_week_hours", 0);
    l.low_week_pct = limit(company, "tc_low_week_pct", 0);
    return l;
}

int period_weeks(const std::string& ps, const std::string& pe) {
    const auto days = (dates::parse_date(pe) - dates::parse_date(ps)).count() + 1;
    const auto n = (days + 6) / 7;
    return n < 1 ? 1 : static_cast<int>(n);
}

std::vector<ImportException> exceptions(db::Connection& conn, const db::Row& company,
                                        const Import& imp, const GroupNameFn& group_name,
                                        const SiblingFn& sibling, const HeldFn& held) {
    std::vector<ImportException> out;
    Maker make(out, imp.approvals_map);
    const ExceptionLimits lim = exception_limits(company);

    const std::vector<Entry> all = entries(conn, imp.id);
    std::vector<const Entry*> live;
    bool punch_file = false;
    for (const Entry& e : all) {
        if (!e.excluded)
            live.push_back(&e);
        punch_file = punch_file || (e.time_in && !e.time_in->empty()) ||
                     (e.time_out && !e.time_out->empty());
    }
    const std::string ps = opt_text(imp.period_start), pe = opt_text(imp.period_end);
    if (!ps.empty()) { // both are checked dates before any check runs
        (void)dates::parse_date(ps);
        (void)dates::parse_date(pe);
    }
    const auto paid_hol =
        ps.empty() ? std::map<std::string, std::string>() : paid_holidays(conn, company, ps, pe);

    SharedIds shared(conn, imp);
    row_checks(company, live, lim, ps, pe, punch_file, paid_hol, shared, make);
    day_checks(live, lim, make);
    if (!ps.empty())
        period_checks(conn, company, imp, live, lim, ps, pe, punch_file, group_name, make, sibling,
                      held);
    return out;
}

std::vector<ImportException> unresolved(const std::vector<ImportException>& exs) {
    std::vector<ImportException> out;
    for (const auto& x : exs)
        if (!x.approved)
            out.push_back(x);
    return out;
}

} // namespace tw::timeclock

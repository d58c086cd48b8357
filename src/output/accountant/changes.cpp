/*
 * Works out what the books are still owed since the last export, and words it for the accountant.
 * The export history is reduced to the latest row for each payroll and for each entry no payroll
 * carries. changes() compares those rows with the payrolls and journal as they stand now, and
 * turns each difference into a reversal, a booking, or a reversal followed by a fresh booking.
 * changes_readme() then explains such a result as text, and resend_note() uses the same history to
 * warn about sending a payroll twice. An entry counts as on the books when its latest row is a
 * "book", so the order in which history rows are read decides the outcome.
 */
#include "output/accountant/changes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "core/dates.hpp"
#include "core/local_time.hpp"
#include "core/money.hpp"
#include "output/accountant/accounts.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"

namespace tw::accountant {

namespace {

// A given day takes the place of the local date, which fixes each date that changes() derives from
// today.
std::string today_text(std::optional<std::chrono::sys_days> today) {
    return dates::iso(today ? *today : dates::local_today());
}

// The day a voided payroll's reversal is booked: the day it was voided, unless that falls in a
// later quarter than the payroll was paid in. The Form 941 of the payroll's quarter and the W-2
// of its year no longer count a voided payroll (its correction keeps the pay date), so the
// reversal goes on the payroll's own pay date: each quarter's and each year's journal then still
// holds what that quarter's 941 and that year's W-2 report.
std::string reversal_date(const std::string& pay_date, const std::string& voided_on) {
    // Text shorter than YYYY-MM has no full month to read, so the day voided is kept without
    // comparing quarters.
    if (pay_date.size() < 7 || voided_on.size() < 7)
        return voided_on;
    // Gives the year and a quarter from 0 to 3: month 03 gives (3-1)/3 = 0 and month 04 gives 1.
    // Pairs compare by year first, so ("2025", 0) is later than ("2024", 3).
    const auto quarter = [](const std::string& d) {
        return std::pair{d.substr(0, 4), (std::stoi(d.substr(5, 2)) - 1) / 3};
    };
    try {
        // Paid 2025-03-28 and voided 2025-04-02 gives 2025-03-28, as the quarter has changed.
        // Voided 2025-03-31 instead, it gives 2025-03-31.
        return quarter(voided_on) > quarter(pay_date) ? pay_date : voided_on;
    } catch (const std::exception&) {
        return voided_on; // a date not in YYYY-MM-DD form: the day voided, as it stands
    }
}

// Gives 0 when the payroll replaces none, and also when the row was read without that column.
// Payroll rows in the history map have nonzero ids, so 0 finds nothing there.
std::int64_t replaces_of(const db::Row& run) {
    return run.has("replaces_run_id") ? run.integer("replaces_run_id", 0) : 0;
}

// "#12, #14"
std::string id_list(const std::vector<std::int64_t>& ids) {
    std::string out;
    for (auto id : ids)
        out += (out.empty() ? "#" : ", #") + std::to_string(id);
    return out;
}

// An entry no payroll carries as the export history last holds it.
struct OtherBooked {
    // "book" or "reverse"; only a "book" means the entry still stands in the accountant's books.
    std::string action;
    std::string hash;
    // Holds the lines under the account names they were exported with, so a later reversal hits
    // those same accounts even if the company has renamed them since.
    JournalEntry sent;
    std::string made_at;
};

// Entry number -> its latest row, read in the order booked reads payrolls'.
std::map<std::string, OtherBooked> other_booked(db::Connection& conn, std::int64_t company_id) {
    // Later rows overwrite earlier ones under the same number. Within one export the reversal is
    // read before the booking, so an entry reversed and booked again in one package ends as
    // "book"; read the other way round it would seem to be off the books.
    std::map<std::string, OtherBooked> out;
    const audit::ZoneChanges zones = export_zones(conn, company_id);
    for (const auto& r :
         conn.query("SELECT r.action, r.totals_hash, r.entry, e.made_at FROM acct_export_runs r "
                    "JOIN acct_exports e ON e.id = r.export_id WHERE e.company_id = ? "
                    "AND r.run_id = 0 ORDER BY r.export_id, "
                    "CASE WHEN r.action = 'book' THEN 1 ELSE 0 END, r.id",
                    {company_id})) {
        OtherBooked b{r.text("action"), r.text("totals_hash"), entry_from_json(r.text("entry")),
                      made_today(zones, r.text("made_at"))};
        std::string number = b.sent.number;
        // A reversal is numbered as its entry plus "-REV", which changes() appends. Cutting those
        // four characters files both under one key; otherwise the original would still look booked
        // after its reversal.
        if (b.action == "reverse" && number.ends_with("-REV"))
            number.resize(number.size() - 4);
        out[number] = std::move(b);
    }
    return out;
}

// The days whose entries no payroll carries an "only what changed" export looks at: from the
// first day a date-range export covered (else the first payroll) to the end of the latest year
// the payrolls, the exports or today reach.
Period other_span(db::Connection& conn, std::int64_t company_id, const std::string& since,
                  const std::string& day) {
    const auto r = conn.query_one(
        "SELECT (SELECT MIN(pay_date) FROM payroll_runs WHERE company_id=?1 AND "
        "status='final') AS first, (SELECT MAX(pay_date) FROM payroll_runs WHERE "
        "company_id=?1 AND status='final') AS last, (SELECT MAX(period_end) FROM acct_exports "
        "WHERE company_id=?1) AS ends",
        {company_id});
    // MIN and MAX over no rows give NULL, which becomes empty text here and then fails the date
    // checks below.
    const auto text_of = [&r](const char* column) {
        return r && !r->is_null(column) ? r->text(column) : std::string();
    };
    Period p;
    // When no export had a start date, changes() passes "0000-00-00", which is no calendar date,
    // so the first final payroll's pay date is used. Without a readable start, or with one after
    // today, the span starts today.
    p.start = dates::read_date(since) ? since : text_of("first");
    if (!dates::read_date(p.start) || p.start > day)
        p.start = day;
    // The span has to reach as far as earlier exports did. An entry sent before but lying outside
    // it would not be made again, and changes() would take it for one no longer owed and reverse
    // it.
    std::string last = day;
    for (const char* column : {"last", "ends"})
        if (const std::string d = text_of(column); dates::read_date(d) && d > last)
            last = d;
    // Goes on to the end of the year, so a latest date of 2025-02-10 gives 2025-12-31.
    p.end = last.substr(0, 4) + "-12-31";
    return p;
}

// Tells the two kinds apart by the number's shape alone: "UT-2025-Q2" has ten characters and
// yields "Q2 2025" from positions 8 and 3. Any other number is worded as repaid wages, using the
// date.
std::string words_of(const std::string& number, const std::string& date) {
    if (number.starts_with("UT-") && number.size() == 10)
        return fmt::format("Quarter-end unemployment tax rounding, {} {}", number.substr(8, 2),
                           number.substr(3, 4));
    return "Wages repaid outside payroll on " + us_date(date);
}

} // namespace

std::string other_words(const OtherEntry& entry) {
    return words_of(entry.number, entry.date);
}

// Keeps one row for each payroll, the last one read. Ordering by export and then reversals before
// bookings makes that row the payroll's present state in the books, so a changed payroll reversed
// and rebooked in one export counts as booked.
BookedMap booked(db::Connection& conn, std::int64_t company_id) {
    BookedMap out;
    const audit::ZoneChanges zones = export_zones(conn, company_id);
    for (const auto& r :
         conn.query("SELECT r.id, r.export_id, r.run_id, r.action, r.reason, r.totals_hash, "
                    "r.entry, e.made_at FROM acct_export_runs r "
                    "JOIN acct_exports e ON e.id = r.export_id WHERE e.company_id = ? "
                    "AND r.run_id <> 0 ORDER BY r.export_id, CASE WHEN r.action = 'book' THEN 1 "
                    "ELSE 0 END, r.id",
                    {company_id})) {
        BookedRow b;
        b.id = r.integer("id");
        b.export_id = r.integer("export_id");
        b.run_id = r.integer("run_id");
        b.action = r.text("action");
        b.reason = r.text("reason");
        b.totals_hash = r.text("totals_hash");
        b.entry = r.text("entry");
        b.made_at = made_today(zones, r.text("made_at"));
        out[b.run_id] = std::move(b);
    }
    return out;
}

// Swaps each line's debit and credit and leaves its account as it is: a line of 500.00 debit, 0
// credit becomes 0 debit, 500.00 credit. Callers pass the entry as it was exported, not one
// figured anew, so that the two cancel to the cent.
JournalEntry reversal(const JournalEntry& entry, const std::string& date, const std::string& memo,
                      const std::string& number) {
    JournalEntry r;
    r.date = date;
    r.number = number;
    r.memo = memo;
    for (const auto& l : entry.lines)
        r.lines.push_back({l.account, money::r2(l.credit), money::r2(l.debit)});
    return r;
}

// Returns empty text when none of the given payrolls is on the books. A payroll whose latest row
// is a reversal doesn't count, since sending it again would not double it.
std::string resend_note(db::Connection& conn, const db::Row& company,
                        const std::vector<db::Row>& runs, const Changes* ch) {
    const BookedMap map = booked(conn, company.integer("id"));
    std::vector<std::int64_t> again;
    for (const auto& run : runs) {
        const auto it = map.find(run.integer("id"));
        if (it != map.end() && it->second.action == "book")
            again.push_back(run.integer("id"));
    }
    if (again.empty())
        return "";
    const bool one = again.size() == 1;
    std::string note = fmt::format("Payroll{} {} in this range {} already in an earlier export. "
                                   "Sending {} again would double-book {} in your books",
                                   one ? "" : "s", id_list(again), one ? "is" : "are",
                                   one ? "it" : "them", one ? "it" : "them");
    // With the changes at hand, the payrolls that are voided but still booked are named. With a
    // null ch, or none voided, the warning stays general.
    std::vector<std::int64_t> voided;
    if (ch)
        for (const auto& v : ch->voided)
            voided.push_back(v.run_id);
    if (!voided.empty())
        note += fmt::format(", and the voided payroll{} {} would not be reversed",
                            voided.size() == 1 ? "" : "s", id_list(voided));
    else
        note += ", and a payroll voided after it was exported would not be reversed";
    return note + fmt::format(". Choose \"{}\" to send only what is new, corrected or voided.",
                              scope_label("changes"));
}

// The order of the steps matters: booked payrolls are settled first, then those not on the books,
// then unfinished corrections, which depend on the voids found in the first step. Entries no
// payroll carries come last, before everything is sorted into one list.
Changes changes(db::Connection& conn, const db::Row& company,
                std::optional<std::chrono::sys_days> today) {
    Changes ch;
    const std::int64_t company_id = company.integer("id");
    // One state of the payrolls and the history for every read below.
    db::ReadSnapshot snapshot(conn);
    // Without an earlier export there is nothing to compare with, so the result comes back with
    // last unset and its other fields, empty included, as they were constructed. Look at last
    // before reading the rest.
    ch.last = last_export(conn, company_id);
    if (!ch.last)
        return ch;
    const std::string day = today_text(today);
    const Names names = accounts(company);
    const BookedMap map = booked(conn, company_id);
    {
        const auto r = conn.query_one("SELECT MIN(period_start) AS since FROM acct_exports "
                                      "WHERE company_id=? AND period_start IS NOT NULL",
                                      {company_id});
        // The earliest start of any date-range export is the cutoff for new payrolls. With none,
        // "0000-00-00" sorts before every real date, so no payroll is left out for being too old.
        ch.since = r && !r->is_null("since") ? r->text("since") : "0000-00-00";
    }
    // The pointers taken into this map below stay good because std::map doesn't move its elements
    // and none is added or removed after this loop.
    std::map<std::int64_t, db::Row> runs;
    std::vector<std::int64_t> order; // by id, as read
    for (auto& r :
         conn.query("SELECT * FROM payroll_runs WHERE company_id=? ORDER BY id", {company_id})) {
        order.push_back(r.integer("id"));
        runs.emplace(order.back(), std::move(r));
    }

    // A booking carries its payroll while the items are put in order.
    struct Pending {
        ExportItem item;
        // Set only for bookings of a payroll; null for reversals and for entries no payroll
        // carries. It decides which payrolls end up in ch.runs.
        const db::Row* run = nullptr;
    };
    std::vector<Pending> reverses, books;
    // Payrolls reversed below as voided, looked up later to find their corrections that aren't
    // final yet.
    std::set<std::int64_t> reversed_voided;

    for (const auto& [run_id, row] : map) {
        if (row.action != "book")
            continue;
        const JournalEntry sent = entry_from_json(row.entry);
        if (sent.lines.empty())
            continue; // nothing was booked, so nothing is to be undone or done again
        const auto found = runs.find(run_id);
        // A booked payroll whose row is gone is treated like a voided one, with its reversal dated
        // today.
        const db::Row* run = found == runs.end() ? nullptr : &found->second;
        if (!run || run->text("status") == "void") {
            const std::string voided_at = run ? run->text("voided_at") : "";
            const std::string voided_on = voided_at.empty() ? day : local_date(voided_at, company);
            // The entry's date and the memo's can differ: for a payroll paid 2025-03-28 and voided
            // 2025-04-02, the entry is dated 2025-03-28 while the memo says voided 2025-04-02.
            // VoidedRun's voided field holds the entry's date.
            const std::string date =
                run ? reversal_date(run->text("pay_date"), voided_on) : voided_on;
            VoidedRun v;
            v.run_id = run_id;
            if (run)
                v.run = *run;
            v.voided = date;
            v.exported = row.made_at;
            v.number = sent.number;
            ch.voided.push_back(std::move(v));
            reverses.push_back(
                {{run_id, "reverse", "voided", "",
                  reversal(sent, date,
                           fmt::format("Reversal of payroll #{} voided {}", run_id, voided_on),
                           fmt::format("PR-{}-REV", run_id))},
                 nullptr});
            reversed_voided.insert(run_id);
            continue;
        }
        // A payroll that is neither void nor final is left alone here, as is one booked without a
        // hash, for which there is nothing to compare.
        if (run->text("status") != "final" || row.totals_hash.empty())
            continue;
        const std::string now_hash = totals_hash(conn, *run);
        if (now_hash == row.totals_hash)
            continue;
        // A changed total takes two items: the old entry is reversed as it was sent, dated today,
        // and the payroll is booked again from its present figures with the new hash. The booking
        // alone would leave both amounts in the books.
        ch.changed.push_back({*run, row.made_at});
        reverses.push_back({{run_id, "reverse", "changed", "",
                             reversal(sent, day,
                                      fmt::format("Reversal of payroll #{} as exported {} (its "
                                                  "totals changed)",
                                                  run_id, row.made_at.substr(0, 10)),
                                      fmt::format("PR-{}-REV", run_id))},
                            nullptr});
        books.push_back(
            {{run_id, "book", "changed", now_hash, current_entry(conn, *run, names)}, run});
    }

    std::vector<const db::Row*> finals;
    for (const auto id : order)
        if (runs.at(id).text("status") == "final")
            finals.push_back(&runs.at(id));
    // Pay dates in ISO form sort as text, and the stable sort keeps payrolls paid on the same day
    // in id order.
    std::stable_sort(finals.begin(), finals.end(), [](const db::Row* a, const db::Row* b) {
        return a->text("pay_date") < b->text("pay_date");
    });
    for (const db::Row* run : finals) {
        const std::int64_t run_id = run->integer("id");
        // Payrolls on the books were settled in the loop above. One whose latest row is a reversal
        // goes on and is booked again.
        const auto latest = map.find(run_id);
        if (latest != map.end() && latest->second.action == "book")
            continue;
        const std::int64_t replaces = replaces_of(*run);
        // Any history of the replaced payroll makes this a correction, even if its reversal went
        // out in an earlier export. A correction skips the cutoff: with since at 2025-01-01, one
        // paid 2024-12-20 is still sent, while an ordinary payroll paid that day is not.
        const bool correction = replaces != 0 && map.count(replaces) > 0;
        if (!correction && run->text("pay_date") < ch.since)
            continue;
        JournalEntry entry = current_entry(conn, *run, names);
        if (correction) {
            entry.memo += fmt::format(" - corrects payroll #{}", replaces);
            ch.corrections.push_back({*run, replaces});
        } else {
            // The second value is true when the payroll has history, which at this point means its
            // latest row is not a "book"; the readme then says it is back in effect.
            ch.new_runs.push_back({*run, latest != map.end()});
        }
        books.push_back({{run_id, "book", correction ? "correction" : "new",
                          totals_hash(conn, *run), std::move(entry)},
                         run});
    }

    for (const auto id : order) {
        const db::Row& run = runs.at(id);
        const std::string status = run.text("status");
        // Picks corrections still in progress whose original is reversed in this package, so the
        // accountant knows why no replacement comes with the reversal.
        if (status != "final" && status != "void" && reversed_voided.count(replaces_of(run)))
            ch.waiting.push_back({run, replaces_of(run)});
    }

    // The entries no payroll carries: each booked once, again when its amount changed.
    {
        const auto sent = other_booked(conn, company_id);
        // Stays empty when a tax table is missing and nothing was sent before. With entries
        // already sent the exception has to go on, because an empty list would make the last loop
        // below reverse every one still on the books.
        std::vector<JournalEntry> now;
        try {
            now = journal(conn, company, {}, other_span(conn, company_id, ch.since, day), day);
        } catch (const taxtables::NoTaxTable&) {
            // No return is figured without a tax table, so there is nothing to bring books to.
            if (!sent.empty())
                throw;
        }
        std::set<std::string> made;
        for (const auto& e : now) {
            made.insert(e.number);
            // Hashed while the lines still hold account keys, so renaming an account doesn't by
            // itself make the entry count as changed.
            const std::string hash = lines_hash(e);
            const auto it = sent.find(e.number);
            const bool on_books = it != sent.end() && it->second.action == "book";
            if (on_books && it->second.hash == hash)
                continue;
            // An entry booked without lines has nothing to cancel, so only the new booking
            // follows. Otherwise the reversal takes the sent entry's own date, not today's, and
            // the old amount leaves the period it was booked in.
            if (on_books && !it->second.sent.lines.empty()) {
                const auto& was = it->second;
                reverses.push_back(
                    {{0, "reverse", "changed", "",
                      reversal(was.sent, was.sent.date,
                               fmt::format("Reversal of {} as exported {} (its amount changed)",
                                           e.number, was.made_at.substr(0, 10)),
                               e.number + "-REV")},
                     nullptr});
                ch.others.push_back({e.number, was.sent.date, "reverse", was.made_at});
            }
            // The earlier export's time is filled in only when the entry is being replaced; the
            // readme takes an empty one to mean a first booking or one after a reversal.
            ch.others.push_back(
                {e.number, e.date, "book", on_books ? it->second.made_at : std::string()});
            books.push_back(
                {{0, "book", on_books ? "changed" : "new", hash, named({e}, names).at(0)},
                 nullptr});
        }
        // Sent once and no longer made: nothing is owed on it now, so it comes off the books.
        for (const auto& [number, was] : sent) {
            // Skips entries already reversed, those that booked nothing, and those made again
            // above, which the previous loop has dealt with.
            if (was.action != "book" || was.sent.lines.empty() || made.count(number))
                continue;
            reverses.push_back(
                {{0, "reverse", "changed", "",
                  reversal(was.sent, was.sent.date,
                           fmt::format("Reversal of {} as exported {} (nothing is owed on it now)",
                                       number, was.made_at.substr(0, 10)),
                           number + "-REV")},
                 nullptr});
            ch.others.push_back({number, was.sent.date, "reverse", was.made_at});
        }
    }

    std::vector<Pending> all = std::move(reverses);
    for (auto& b : books)
        all.push_back(std::move(b));
    // By date, reversals first; an entry no payroll carries after the payrolls of its kind.
    std::stable_sort(all.begin(), all.end(), [](const Pending& a, const Pending& b) {
        // On one date the order is payroll reversals, other reversals, payroll bookings, other
        // bookings, since false sorts before true. Payrolls then go by id, while other entries,
        // which all have run_id 0, keep the order they were added in.
        const int ra = a.item.action == "reverse" ? 0 : 1, rb = b.item.action == "reverse" ? 0 : 1;
        const bool oa = a.item.run_id == 0, ob = b.item.run_id == 0;
        return std::tie(a.item.entry.date, ra, oa, a.item.run_id) <
               std::tie(b.item.entry.date, rb, ob, b.item.run_id);
    });
    std::vector<const db::Row*> booked_runs;
    for (auto& p : all) {
        if (p.run)
            booked_runs.push_back(p.run);
        // The entry is copied before the item is moved away on the next line; swapping the two
        // would copy from an emptied item.
        ch.entries.push_back(p.item.entry);
        ch.items.push_back(std::move(p.item));
    }
    std::stable_sort(booked_runs.begin(), booked_runs.end(),
                     [](const db::Row* a, const db::Row* b) {
                         return std::make_tuple(a->text("pay_date"), a->integer("id")) <
                                std::make_tuple(b->text("pay_date"), b->integer("id"));
                     });
    // Holds just the payrolls booked here (new, corrected or changed), by pay date and then id. A
    // payroll that is only reversed is in ch.voided instead.
    for (const db::Row* r : booked_runs)
        ch.runs.push_back(*r);
    ch.empty = ch.items.empty();
    return ch;
}

// Builds the text from the lists in ch without reading the database, so it describes exactly the
// items that changes() collected. A section whose list is empty is left out, heading included.
std::string changes_readme(const db::Row& company, const Changes& ch, std::string_view stem,
                           const std::optional<std::string>& made) {
    std::vector<std::string> lines;
    auto add = [&lines](std::string line) { lines.push_back(std::move(line)); };
    const Export last = ch.last.value_or(Export{});
    add("Tallyworth - package for your accountant: ONLY WHAT CHANGED");
    add("Company: " + without_controls(company.text("name")));
    // The label falls back to the scope when blank. Control characters are taken out of it, as of
    // the company name above, so a line break in either can't split the line.
    add(fmt::format("Covers:  changes since the export of {} ({})",
                    local_time::shown_local_stamp(last.made_at),
                    without_controls(last.label.empty() ? last.scope : last.label)));
    // A stamp given in made is shown as the time of making; without one the present local time is
    // used.
    add("Made:    " +
        local_time::shown_local_stamp(made ? *made : local_time::now("%Y-%m-%d %H:%M")));
    add("");
    add("This package holds only what changed since the last export, so nothing already sent is "
        "sent");
    add("twice. Import the journal entries as they are; a reversing entry has the original "
        "entry's debits");
    add("and credits swapped, so together they cancel out.");
    add("");
    add("What is included and why");
    if (!ch.new_runs.empty()) {
        add("  New payrolls (finalized, not in any earlier export) - one entry each:");
        for (const auto& n : ch.new_runs) {
            const auto id = n.run.integer("id");
            add(fmt::format("    PR-{}  payroll #{} for {} to {}, paid {}{}", id, id,
                            n.run.text("period_start"), n.run.text("period_end"),
                            n.run.text("pay_date"),
                            n.again ? " (it was reversed in an earlier export and is back in "
                                      "effect)"
                                    : ""));
        }
    }
    if (!ch.voided.empty()) {
        add("  Payrolls voided after they were exported - a reversing entry each, dated the void "
            "date (the payroll's own pay date when it was voided in a later quarter, as the Form "
            "941 and W-2 of its quarter and year no longer count it):");
        for (const auto& v : ch.voided) {
            // The payroll's row may be gone, in which case the pay date is simply left out of the
            // line.
            const std::string paid = v.run && !v.run->text("pay_date").empty()
                                         ? ", paid " + v.run->text("pay_date")
                                         : "";
            add(fmt::format("    PR-{}-REV  dated {}: reverses {} (payroll #{}{}, exported {})",
                            v.run_id, v.voided,
                            v.number.empty() ? fmt::format("PR-{}", v.run_id) : v.number, v.run_id,
                            paid, local_time::shown_local_stamp(v.exported)));
        }
    }
    if (!ch.corrections.empty()) {
        add("  Corrections (Void & correct) that replace an exported payroll - one entry each:");
        for (const auto& c : ch.corrections) {
            const auto id = c.run.integer("id");
            // Says "reversed in this package" only when the replaced payroll is among the voided
            // ones here; it may have been reversed in an earlier export.
            const bool reversed_here =
                std::any_of(ch.voided.begin(), ch.voided.end(),
                            [&c](const VoidedRun& v) { return v.run_id == c.replaces; });
            add(fmt::format("    PR-{}  payroll #{}, paid {}: replaces payroll #{}{}", id, id,
                            c.run.text("pay_date"), c.replaces,
                            reversed_here ? " (reversed in this package)" : ""));
        }
    }
    if (!ch.changed.empty()) {
        add("  Exported payrolls whose totals changed afterwards (this should not happen; please "
            "check):");
        for (const auto& c : ch.changed) {
            const auto id = c.run.integer("id");
            add(fmt::format("    PR-{}-REV  dated today reverses the entry exported {}; PR-{} "
                            "books the payroll as it is now",
                            id, local_time::shown_local_stamp(c.exported), id));
        }
    }
    if (!ch.others.empty()) {
        add("  Entries no payroll carries (wages repaid outside payroll, quarter-end unemployment "
            "tax brought to the returns) - one entry each:");
        for (const auto& o : ch.others) {
            const std::string words = other_words(o);
            // A changed entry has two records in this list, a reversal and a booking, so it gets
            // two lines. One no longer owed has the reversal alone.
            if (o.action == "reverse")
                add(fmt::format("    {}-REV  dated {}: reverses {} ({}), exported {}", o.number,
                                o.date, o.number, words,
                                local_time::shown_local_stamp(o.exported)));
            else
                add(fmt::format("    {}  {}{}", o.number, words,
                                o.exported.empty() ? ""
                                                   : " (booked again: its amount changed after "
                                                     "it was exported)"));
        }
    }
    if (!ch.waiting.empty()) {
        add("  Not included yet (the correction isn't finalized; it will be in the next export):");
        for (const auto& w : ch.waiting)
            add(fmt::format("    payroll #{}, the correction of payroll #{}", w.run.integer("id"),
                            w.replaces));
    }
    const std::string pad(26, ' ');
    add("");
    add("Files");
    add(fmt::format("  {}-workbook.xlsx    Payroll register, tax liabilities, deductions and "
                    "employer cost for the new",
                    stem));
    add(pad + "and corrected payrolls, and every journal entry in this package.");
    add(pad + "PASSWORD PROTECTED: the password was chosen when this package was");
    add(pad + "downloaded; it is not in this package. Ask for it by phone, not by email.");
    add(fmt::format("  {}-journal.csv      Journal entries (Date, Journal no., Account, Debit, "
                    "Credit, Memo).",
                    stem));
    add(fmt::format("  {}-qbo.csv          The same entries in QuickBooks Online's journal "
                    "import layout.",
                    stem));
    add(fmt::format("  {}.iif              The same entries for QuickBooks Desktop (File > "
                    "Utilities > Import).",
                    stem));
    add("");
    add("A reversing entry uses the account names of the entry it cancels, exactly as that entry "
        "was");
    add("exported, so it always hits the same accounts.");
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

} // namespace tw::accountant

#include "output/made_forms_watch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "core/money.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "output/contractors/nec.hpp"
#include "output/contractors/nec_form.hpp"
#include "output/reports/940.hpp"
#include "output/reports/941.hpp"
#include "output/reports/filings.hpp"
#include "output/reports/michigan.hpp"
#include "output/reports/uia.hpp"
#include "output/w2/copies/forms.hpp"
#include "output/w2/copies/w2_copies.hpp"
#include "output/w2/made.hpp"
#include "output/w2/w2.hpp"
#include "store/transaction.hpp"

namespace tw::madeforms {

namespace {

// What a worksheet shows of its return: its sections, notes and the form's own figures. The
// heading's name, address and EIN are left out: a return isn't amended for them.
std::string report_text(const reports::Report& r) {
    auto j = reports::to_json(r);
    for (const char* k : {"title", "subtitle", "company", "generated", "demo"})
        j.erase(k);
    return j.dump();
}

int year_of_key(const std::string& key) {
    return key.size() >= 4 && scan::all_digits(key.substr(0, 4)) ? std::stoi(key.substr(0, 4)) : 0;
}

// The quarter of a key "2026-Q1"; 0 for another.
int quarter_of_key(const std::string& key) {
    return key.size() == 7 && key[5] == 'Q' && key[6] >= '1' && key[6] <= '4' ? key[6] - '0' : 0;
}

// The month of a key "2026-01"; 0 for another.
int month_of_key(const std::string& key) {
    if (key.size() != 7 || key[4] != '-' || !scan::all_digits(key.substr(5, 2)))
        return 0;
    const int m = std::stoi(key.substr(5, 2));
    return m >= 1 && m <= 12 ? m : 0;
}

std::string amounts_text(const w2forms::Amounts& a) {
    std::string out;
    for (const auto& [code, v] : a)
        out += code + "=" + money::format_cents(v) + ";";
    return out;
}

// Every box of one person's W-2.
std::string box_text(const w2forms::W2Box& b) {
    std::string out = b.ssn + "|" + b.first + "|" + b.middle + "|" + b.last + "|" + b.suffix + "|" +
                      b.address + "|" + b.city + "|" + b.state + "|" + b.zip + "|";
    for (double v : b.box)
        out += money::format_cents(v) + ",";
    out += "|12:" + amounts_text(b.box12) + "|TT:" + money::format_cents(b.tt) +
           "|13:" + (b.retirement ? "1" : "0") + "|14:" + amounts_text(b.box14) + "|" +
           b.state_code + ":" + b.state_id + ":" + money::format_cents(b.box16) + ":" +
           money::format_cents(b.box17) + "|" + b.ttoc1 + "," + b.ttoc2 + "|";
    for (const auto& l : b.localities)
        out += l.name + ":" + money::format_cents(l.wages) + ":" + money::format_cents(l.tax) + ";";
    return out;
}

std::string field(const db::Row& company, const char* column) {
    return company.has(column) ? db::value_text(company[column]) : std::string();
}

// What every W-2 of the employer carries of it: boxes b, c and 15, and with the electronic file
// made, its employer record's kind of employer too.
std::string employer_text(const db::Row& company, bool file) {
    std::string out = w2forms::digits(field(company, "ein")) + "|" + field(company, "name") + "|" +
                      field(company, "forms_legal_name") + "|" + field(company, "address") + "|" +
                      field(company, "city") + "|" + field(company, "state") + "|" +
                      field(company, "zip") + "|" + w2forms::mi_account(company);
    if (file)
        out += "|kind:" + w2forms::employer_kind(company);
    return out;
}

// A form figured; a form that can't be figured reads as the sentence why, which is compared too.
template <class F> std::string figured(F&& make) {
    try {
        return make();
    } catch (const std::exception& e) {
        return std::string("not figured: ") + e.what();
    }
}

std::string w2s_text(db::Connection& conn, const db::Row& company, int year) {
    std::string out = employer_text(company, true) + "\n";
    for (const auto& b : w2forms::employee_boxes(conn, company, year))
        out += box_text(b) + "\n";
    return out;
}

// What the year's Forms 1099-NEC carry: the payer's TIN and state number, each recipient and
// the boxes. The payer's name and address are left out: the IRS is told of them by letter, not
// by a corrected form.
std::string nec_text(db::Connection& conn, const db::Row& company, int year) {
    std::string out =
        w2forms::digits(field(company, "ein")) + "|" + contractors::state_no(company) + "\n";
    const std::int64_t cid = company.integer("id");
    for (const auto& item : contractors::year_list(conn, company, year)) {
        if (!item.needs)
            continue;
        const auto c = contractors::get(conn, cid, item.c.id);
        if (!c)
            continue;
        out += c->name + "|" + c->business_name + "|" + c->tin_type + ":" + c->tin + "|" +
               c->address + "|" + c->city + "|" + c->state + "|" + c->zip + "|" +
               money::format_cents(item.nec) + "|" + money::format_cents(item.fw) + "\n";
    }
    return out;
}

// A return marked filed as it reads now: where the Returns page lists it and with what words,
// then its worksheet's figures.
std::string filed_text(db::Connection& conn, const db::Row& company, const std::string& form,
                       const std::string& key,
                       const std::map<int, std::vector<filings::Item>>& ys) {
    const int year = year_of_key(key);
    std::string out = "not listed";
    if (const auto it = ys.find(year); it != ys.end())
        for (const auto& item : it->second)
            if (item.form == form && item.period_key == key)
                out = "listed: " + item.label + "|" + item.period_label + "|" + item.due_date;
    out += "\n";
    const int q = quarter_of_key(key), m = month_of_key(key);
    out += figured([&]() -> std::string {
        if (form == "941" && q)
            return report_text(reports::form_941(conn, company, year, q));
        if (form == "940")
            return report_text(reports::form_940(conn, company, year));
        if (form == "mi5080" && (q || m))
            return report_text(reports::mi5080(conn, company, year, m, q));
        if (form == "mi5081")
            return report_text(reports::mi5081(conn, company, year));
        if (form == "uia" && q)
            return report_text(reports::uia_1028(conn, company, year, q));
        if (form == "w2" || form == "miw2" || form == "city5321" || form == "city_annual")
            return w2s_text(conn, company, year);
        if (form == "1099")
            return nec_text(conn, company, year);
        return "";
    });
    return out;
}

std::string mark_key(std::int64_t cid, const std::string& form, const std::string& key) {
    return fmt::format("{}|filed|{}|{}", cid, form, key);
}

void add_company(db::Connection& conn, std::int64_t cid, dates::Date today, Figures& out) {
    const auto company = db::get_company(conn, cid);
    if (!company)
        return;
    const auto marks = filings::filed(conn, cid);
    std::map<int, std::vector<filings::Item>> listed;
    std::vector<int> years;
    for (const auto& [which, mark] : marks)
        if (const int y = year_of_key(which.second); y && !listed.contains(y)) {
            listed[y] = filings::of_year(conn, *company, y, today);
            years.push_back(y);
        }
    for (const auto& [which, mark] : marks) {
        if (!year_of_key(which.second))
            continue;
        Figured f;
        f.company_id = cid;
        f.form = which.first;
        f.key = which.second;
        f.text = filed_text(conn, *company, which.first, which.second, listed);
        out[mark_key(cid, f.form, f.key)] = std::move(f);
    }

    // The W-2s made: each person's, with what it carries of the employer.
    for (const auto y : db::pay_years(conn, cid))
        years.push_back(static_cast<int>(y));
    for (const int year : w2forms::years_made(conn, cid, years)) {
        const w2forms::Made m = w2forms::made(conn, cid, year);
        const bool everyone = !m.copies_on.empty() || !m.file_on.empty() || !m.filed_on.empty() ||
                              !m.mi_filed_on.empty();
        const std::string employer = employer_text(*company, !m.file_on.empty());
        std::vector<w2forms::W2Box> boxes;
        try {
            boxes = w2forms::employee_boxes(conn, *company, year);
        } catch (const std::exception& e) {
            Figured f{cid, "w2made", std::to_string(year), std::string("not figured: ") + e.what(),
                      0,   ""};
            out[fmt::format("{}|w2made|{}", cid, year)] = std::move(f);
            continue;
        }
        for (const auto& b : boxes) {
            const bool own =
                std::any_of(b.employee_ids.begin(), b.employee_ids.end(), [&](std::int64_t id) {
                    return m.one_copy.contains(id) || m.emailed.contains(id);
                });
            if (!everyone && !own)
                continue;
            Figured f{cid,
                      "w2made",
                      std::to_string(year),
                      employer + "\n" + box_text(b),
                      b.employee_id,
                      w2forms::print_name(b)};
            out[fmt::format("{}|w2made|{}|{}", cid, year, b.ssn)] = std::move(f);
        }
    }
}

} // namespace

Figures figures(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
                dates::Date today) {
    const db::ReadSnapshot one_state(conn);
    Figures out;
    for (const std::int64_t cid : company_ids)
        add_company(conn, cid, today, out);
    return out;
}

Changes compare(db::Connection& conn, const Figures& before, const Figures& after) {
    Changes out;
    auto marks_of =
        [&, cache = std::map<std::int64_t, Filed>()](std::int64_t cid) mutable -> const Filed& {
        auto it = cache.find(cid);
        if (it == cache.end())
            it = cache.emplace(cid, filed(conn, cid)).first;
        return it->second;
    };
    std::set<std::int64_t> companies;
    for (const auto& [k, f] : before)
        companies.insert(f.company_id);
    const bool many = companies.size() > 1;
    const auto of_company = [&](Touched t, std::int64_t cid) {
        if (many)
            if (const auto c = db::get_company(conn, cid))
                t.what += " (" + c->text("name") + ")";
        return t;
    };
    // The W-2s by company and year: the people whose W-2 reads otherwise.
    std::map<std::pair<std::int64_t, int>, std::vector<Person>> w2;
    for (const auto& [k, f] : before) {
        const auto now = after.find(k);
        if (now != after.end() && now->second.text == f.text)
            continue;
        if (f.form == "w2made") {
            auto& people = w2[{f.company_id, year_of_key(f.key)}];
            if (f.employee_id)
                people.emplace_back(f.employee_id, f.who);
            continue;
        }
        const auto& marks = marks_of(f.company_id);
        if (const auto m = marks.find({f.form, f.key}); m != marks.end())
            merge(out, Changes{of_company(of_filed(m->second), f.company_id)});
    }
    for (const auto& [which, people] : w2) {
        Changes c = of_w2(conn, which.first, people, which.second);
        for (auto& t : c)
            t = of_company(std::move(t), which.first);
        merge(out, std::move(c));
    }
    return out;
}

std::vector<std::int64_t> watched_ids(db::Connection& conn, std::int64_t company_id,
                                      const std::vector<std::int64_t>& also) {
    std::vector<std::int64_t> ids{company_id};
    if (const auto company = db::get_company(conn, company_id))
        ids = employer::tax_ids(conn, *company);
    for (const std::int64_t id : also)
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    return ids;
}

Watch::Watch(db::Connection& conn, std::int64_t company_id, dates::Date today,
             const std::vector<std::int64_t>& also)
    : conn_(conn), ids_(watched_ids(conn, company_id, also)), today_(today),
      before_(figures(conn, ids_, today)) {}

Changes Watch::changed() {
    return compare(conn_, before_, figures(conn_, ids_, today_));
}

} // namespace tw::madeforms

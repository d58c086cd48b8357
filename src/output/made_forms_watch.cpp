#include "output/made_forms_watch.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <sys/stat.h>

#include "core/digest.hpp"
#include "core/money.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "output/contractors/nec.hpp"
#include "output/contractors/nec_form.hpp"
#include "output/made_forms_boxes.hpp"
#include "output/reports/940.hpp"
#include "output/reports/941.hpp"
#include "output/reports/filings.hpp"
#include "output/reports/michigan.hpp"
#include "output/reports/uia.hpp"
#include "output/w2/copies/forms.hpp"
#include "output/w2/copies/w2_copies.hpp"
#include "output/w2/made.hpp"
#include "output/w2/w2.hpp"
#include "store/commits.hpp"
#include "store/fieldcrypt.hpp"
#include "store/read_only.hpp"
#include "store/tables_seen.hpp"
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

// The part of an employer's block (employer_text) at `index`, "" when it has fewer.
std::string part_of(const std::string& block, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < index; ++i) {
        at = block.find('|', at);
        if (at == std::string::npos)
            return {};
        ++at;
    }
    return block.substr(at, block.find('|', at) == std::string::npos ? std::string::npos
                                                                     : block.find('|', at) - at);
}

// What differs between two of the employer's blocks of a W-2 (employer_text): its EIN (box b),
// its name and address (box c), its Michigan account number (box 15, which shows the EIN while
// none is typed, so only beside the same EIN), each worded by the kinds of made_forms.hpp; ""
// for the rest (the kind of employer of the electronic file), a change of the W-2s themselves.
std::vector<std::string> employer_changes(const std::string& was, const std::string& is) {
    const auto parts = [](const std::string& block) {
        std::vector<std::string> out;
        for (std::size_t at = 0;;) {
            const auto bar = block.find('|', at);
            out.push_back(block.substr(at, bar == std::string::npos ? bar : bar - at));
            if (bar == std::string::npos)
                return out;
            at = bar + 1;
        }
    };
    const auto a = parts(was), b = parts(is);
    if (a.size() != b.size() || a.size() < 8)
        return {""};
    std::vector<std::string> out;
    if (a[0] != b[0])
        out.push_back(W2_EIN);
    if (!std::equal(a.begin() + 1, a.begin() + 7, b.begin() + 1))
        out.push_back(W2_BOX_C);
    if (a[0] == b[0] && a[7] != b[7])
        out.push_back(W2_BOX_15);
    if (!std::equal(a.begin() + 8, a.end(), b.begin() + 8))
        out.push_back("");
    return out;
}

// What of a year's W-2s the company made itself: its copies, its file, its e-mails and the marks
// of W-2s filed that it made. The W-2s a sister company of the EIN marked filed are that one's,
// kept as the employer's return: counted here as well, a sister with no people of its own would
// carry the other's people under its own name and address, and a new name of it would ask for
// their corrected W-2s.
w2forms::Made own_made(db::Connection& conn, std::int64_t cid, int year) {
    w2forms::Made m = w2forms::made(conn, cid, year);
    if (m.filed_on.empty() && m.mi_filed_on.empty())
        return m;
    bool w2 = false, mi = false;
    for (const auto& r : conn.query("SELECT form FROM filings WHERE company_id = ? AND "
                                    "period_key = ? AND form IN ('w2', 'miw2')",
                                    {cid, std::to_string(year)}))
        (r.text("form") == "w2" ? w2 : mi) = true;
    if (!w2)
        m.filed_on.clear();
    if (!mi)
        m.mi_filed_on.clear();
    return m;
}

// A form figured; a form that can't be figured reads as the sentence why, which is compared too.
template <class F> std::string figured(F&& make) {
    try {
        return make();
    } catch (const std::exception& e) {
        return std::string("not figured: ") + e.what();
    }
}

std::string w2s_text(const db::Row& company, const std::vector<w2forms::W2Box>& boxes) {
    std::string out = employer_text(company, true) + "\n";
    for (const auto& b : boxes)
        out += box_text(b) + "\n";
    return out;
}

std::string w2s_text(db::Connection& conn, const db::Row& company, int year) {
    return w2s_text(company, w2forms::employee_boxes(conn, company, year));
}

// What the year's Forms 1099-NEC carry: the payer's TIN and state number, each recipient and
// the boxes. The payer's name and address are left out: the IRS is told of them by letter, not
// by a corrected form. One payer's: every company of the EIN, in their order, each its own
// contractors' forms, so the return reads the same from any of them.
std::string nec_text(db::Connection& conn, const db::Row& company, int year) {
    db::Rows group = employer::group_rows(conn, company);
    if (group.empty())
        group.push_back(company);
    const db::Row& payer = group.front();
    std::string out =
        nec_payer_line(w2forms::digits(field(payer, "ein")), contractors::state_no(payer)) + "\n";
    for (const db::Row& each : group) {
        const std::int64_t cid = each.integer("id");
        for (const auto& item : contractors::year_list(conn, each, year)) {
            if (!item.needs)
                continue;
            const auto c = contractors::get(conn, cid, item.c.id);
            if (!c)
                continue;
            out += nec_line(nec_recipient(*c, item)) + "\n";
        }
    }
    return out;
}

// Where the Returns page lists a return marked filed and with what words.
std::string listed_line(const std::vector<filings::Item>& items, const std::string& form,
                        const std::string& key) {
    std::string out = "not listed";
    for (const auto& item : items)
        if (item.form == form && item.period_key == key)
            out = "listed: " + item.label + "|" + item.period_label + "|" + item.due_date;
    return out;
}

// A return's worksheet figures as they read now.
std::string sheet_text(db::Connection& conn, const db::Row& company, const std::string& form,
                       const std::string& key) {
    const int year = year_of_key(key);
    const int q = quarter_of_key(key), m = month_of_key(key);
    return figured([&]() -> std::string {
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
}

// A return marked filed as it reads now: its line on the Returns page, then its worksheet's
// figures.
std::string filed_text(db::Connection& conn, const db::Row& company, const std::string& form,
                       const std::string& key,
                       const std::map<int, std::vector<filings::Item>>& ys) {
    const auto it = ys.find(year_of_key(key));
    return listed_line(it == ys.end() ? std::vector<filings::Item>{} : it->second, form, key) +
           "\n" + sheet_text(conn, company, form, key);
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
        f.text = compared(f.form, filed_text(conn, *company, which.first, which.second, listed));
        out[mark_key(cid, f.form, f.key)] = std::move(f);
    }

    // The W-2s made: each person's, with what it carries of the employer.
    for (const auto y : db::pay_years(conn, cid))
        years.push_back(static_cast<int>(y));
    for (const int year : w2forms::years_made(conn, cid, years)) {
        const w2forms::Made m = own_made(conn, cid, year);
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

std::string employer_key(const db::Row& company) {
    // As the schema's triggers that move the kept forms with their employer read it: the EIN
    // with the separators it is typed with left out.
    std::string ein;
    for (const char c : field(company, "ein"))
        if (c != '-' && c != ' ' && c != '.')
            ein += c;
    if (ein.size() == 9 && scan::all_digits(ein) && field(company, "is_demo") != "1")
        return ein;
    return "company:" + field(company, "id");
}

namespace {

// A form to keep, listed without figuring it.
struct Due {
    std::string form, key, owner, made;
    std::int64_t by = 0; // the company whose mark it is
};

// What of a year's W-2s was made, in one text: a new making changes it.
std::string made_text(const w2forms::Made& m) {
    std::string out = m.copies_on + "|" + m.file_on + "|" + m.filed_on + "|" + m.mi_filed_on + "|";
    for (const auto& [id, on] : m.one_copy)
        out += std::to_string(id) + ",";
    out += "|";
    for (const auto& [id, on] : m.emailed)
        out += std::to_string(id) + ",";
    return out;
}

bool everyone_made(const w2forms::Made& m) {
    return !m.copies_on.empty() || !m.file_on.empty() || !m.filed_on.empty() ||
           !m.mi_filed_on.empty();
}

std::vector<Due> due_of(db::Connection& conn, std::int64_t cid) {
    std::vector<Due> out;
    std::vector<int> years;
    for (const auto& [which, mark] : filings::filed(conn, cid))
        if (const int y = year_of_key(which.second)) {
            out.push_back({which.first, which.second, "", mark.filed_date, mark.company_id});
            years.push_back(y);
        }
    for (const auto y : db::pay_years(conn, cid))
        years.push_back(static_cast<int>(y));
    for (const int year : w2forms::years_made(conn, cid, years)) {
        const w2forms::Made m = own_made(conn, cid, year);
        if (everyone_made(m) || !m.one_copy.empty() || !m.emailed.empty())
            out.push_back({"w2made", std::to_string(year), std::to_string(cid), made_text(m), cid});
    }
    return out;
}

// Whether a return's text after its line is a worksheet's record (reports::to_json's).
bool worksheet(const std::string& sheet) {
    return !sheet.empty() && sheet.front() == '{';
}

bool w2_return(const std::string& form);

// The W-2s' boxes (box_text's, a line a person) with the state ID `id` of their box 15 left out.
std::string without_state_id(std::string boxes, const std::string& id) {
    const std::string was = ":" + id + ":";
    for (std::size_t at = boxes.find("|14:"); at != std::string::npos;
         at = boxes.find("|14:", at + 1)) {
        const auto in = boxes.find(was, at);
        const auto end = boxes.find('\n', at);
        if (in != std::string::npos && (end == std::string::npos || in < end))
            boxes.replace(in, was.size(), "::");
    }
    return boxes;
}

// What of a return is compared, after its line on the Returns page: its figures, each line and
// box. Of a worksheet, every section's rows (a line's label and amount, not its note), the totals
// and the form's own figures, never its headings, column names or notes: a sentence worded
// otherwise, or one that reads by the day, changes no figure and needs no correction. Of the W-2s
// filed, every box but the employer's name and address, for which a return isn't amended. Any
// other text (the 1099-NEC's, the sentence why a form couldn't be figured) whole.
std::string figures_only(const std::string& form, const std::string& sheet) {
    if (w2_return(form)) {
        // The employer's line: EIN | name | legal name | address | city | state | zip | box 15 ...
        const auto nl = sheet.find('\n');
        const std::string head = sheet.substr(0, nl);
        std::vector<std::string> parts;
        for (std::size_t at = 0;;) {
            const auto bar = head.find('|', at);
            parts.push_back(head.substr(at, bar == std::string::npos ? bar : bar - at));
            if (bar == std::string::npos)
                break;
            at = bar + 1;
        }
        if (parts.size() < 8)
            return sheet;
        // Box 15 is the state's: the W-2s filed with SSA aren't corrected for it either.
        const bool ssa = form == "w2";
        std::string out = parts[0];
        for (std::size_t i = ssa ? 8 : 7; i < parts.size(); ++i)
            out += "|" + parts[i];
        std::string rest = nl == std::string::npos ? std::string() : sheet.substr(nl);
        if (ssa && !parts[7].empty())
            rest = without_state_id(rest, parts[7]);
        return out + rest;
    }
    if (!worksheet(sheet))
        return sheet;
    const auto j = nlohmann::json::parse(sheet, nullptr, false);
    if (!j.is_object() || !j.contains("sections") || !j["sections"].is_array())
        return sheet;
    nlohmann::json sections = nlohmann::json::array();
    for (const auto& sec : j["sections"]) {
        const bool kv = sec.is_object() && sec.value("kind", std::string()) == "kv";
        nlohmann::json rows = nlohmann::json::array();
        if (sec.is_object() && sec.contains("rows") && sec["rows"].is_array())
            for (const auto& r : sec["rows"])
                rows.push_back(kv && r.is_array() && r.size() > 2 ? nlohmann::json{r[0], r[1]} : r);
        nlohmann::json one = {{"rows", std::move(rows)}};
        if (sec.is_object() && sec.contains("totals"))
            one["totals"] = sec["totals"];
        sections.push_back(std::move(one));
    }
    nlohmann::json out = {{"sections", std::move(sections)}};
    if (j.contains("form"))
        out["form"] = j["form"];
    return out.dump();
}

// The digest of a return's text after its line, as compared ("f:" before it: of its figures).
std::string sheet_sum(const std::string& form, const std::string& sheet) {
    return "f:" + digest::sha256_hex(figures_only(form, sheet));
}

} // namespace

std::string compared(const std::string& form, const std::string& text) {
    if (form == "w2made")
        return text;
    const auto nl = text.find('\n');
    return nl == std::string::npos
               ? text
               : text.substr(0, nl + 1) + figures_only(form, text.substr(nl + 1));
}

namespace {

// A form figured now, with what figuring it read.
struct Now {
    std::string text;
    std::set<std::string> reads;
};

// The W-2s of a company made, one line a person: "<employee id>\t<name>\t<what it carries>".
std::string w2made_text(const db::Row& company, const std::vector<w2forms::W2Box>& boxes,
                        const w2forms::Made& m) {
    const bool everyone = everyone_made(m);
    const std::string employer = employer_text(company, !m.file_on.empty());
    std::string out;
    for (const auto& b : boxes) {
        const bool own =
            std::any_of(b.employee_ids.begin(), b.employee_ids.end(), [&](std::int64_t id) {
                return m.one_copy.contains(id) || m.emailed.contains(id);
            });
        if (everyone || own)
            out += std::to_string(b.employee_id) + "\t" + w2forms::print_name(b) + "\t" + employer +
                   "\x1d" + box_text(b) + "\n";
    }
    return out;
}

// What `make` read while it ran: each column asked of a row "c:<column>", each dated setting
// "h:<name>", each table "t:<table>".
template <class F> std::set<std::string> reading(db::Connection& conn, F&& make) {
    std::set<std::string> names, tables, out;
    {
        db::testing::NamesRead columns(names);
        db::TablesRead read(conn, tables);
        make();
    }
    for (const auto& c : names)
        out.insert(c.rfind("h:", 0) == 0 ? c : "c:" + c);
    for (const auto& t : tables)
        out.insert("t:" + t);
    return out;
}

// A return's line on the Returns page as it reads now, with what it read ("l:" before each).
Now listing(db::Connection& conn, const db::Row& company, const std::string& form,
            const std::string& key, dates::Date today) {
    Now out;
    for (const auto& r : reading(conn, [&] {
             const int y = year_of_key(key);
             out.text = listed_line(y ? filings::of_year(conn, company, y, today)
                                      : std::vector<filings::Item>{},
                                    form, key);
         }))
        out.reads.insert("l:" + r);
    return out;
}

// A company's W-2 boxes of a year with what figuring them read, or why they can't be figured.
struct YearBoxes {
    std::vector<w2forms::W2Box> boxes;
    std::string refused;
    std::set<std::string> reads;
};
// The boxes figured once in one comparing or keeping, by company and year: the W-2 return and
// the W-2s made of one company carry the same.
using BoxesOnce = std::map<std::pair<std::int64_t, int>, YearBoxes>;

YearBoxes boxes_of(db::Connection& conn, const db::Row& company, int year, BoxesOnce* once) {
    const std::pair which{company.integer("id"), year};
    if (once)
        if (const auto it = once->find(which); it != once->end())
            return it->second;
    YearBoxes out;
    out.reads = reading(conn, [&] {
        try {
            out.boxes = w2forms::employee_boxes(conn, company, year);
        } catch (const std::exception& e) {
            out.refused = e.what();
        }
    });
    // Boxes that read the forms kept are figured again: the comparing writes those.
    if (once && !out.reads.contains("t:filed_forms"))
        once->emplace(which, out);
    return out;
}

// The W-2s' text of `make` over the boxes, or the sentence why they can't be figured.
template <class F> std::string over_boxes(const YearBoxes& b, F&& make) {
    return figured([&] {
        if (!b.refused.empty())
            throw std::runtime_error(b.refused);
        return make(b.boxes);
    });
}

Now figure(db::Connection& conn, const db::Row& company, const std::string& form,
           const std::string& key, dates::Date today, BoxesOnce* once = nullptr) {
    // What of the W-2s was made is what they are kept by, not what they carry: read before the
    // reads are recorded, so the change history written by every save doesn't reach them.
    if (form == "w2made") {
        const w2forms::Made made = own_made(conn, company.integer("id"), year_of_key(key));
        const YearBoxes b = boxes_of(conn, company, year_of_key(key), once);
        Now out;
        out.reads = reading(conn, [&] {
            out.text =
                over_boxes(b, [&](const auto& boxes) { return w2made_text(company, boxes, made); });
        });
        out.reads.insert(b.reads.begin(), b.reads.end());
        return out;
    }
    // A return's line and its worksheet read apart: a write that reaches only the line (the
    // Returns page lists every return of the year by the settings) figures only the line.
    Now out = listing(conn, company, form, key, today);
    std::string sheet;
    if (form == "w2" || form == "miw2" || form == "city5321" || form == "city_annual") {
        const YearBoxes b = boxes_of(conn, company, year_of_key(key), once);
        out.reads.merge(reading(conn, [&] {
            sheet = over_boxes(b, [&](const auto& boxes) { return w2s_text(company, boxes); });
        }));
        out.reads.insert(b.reads.begin(), b.reads.end());
    } else {
        out.reads.merge(reading(conn, [&] { sheet = sheet_text(conn, company, form, key); }));
    }
    out.text += "\n" + sheet;
    return out;
}

// A W-2s' text by person: the lines of each employee id.
std::map<std::string, std::string> by_person(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (const auto tab = line.find('\t'); tab != std::string::npos)
            out[line.substr(0, tab)] = line;
        at = end + 1;
    }
    return out;
}

// The digest kept of how a form reads: of a W-2s', one a person ("<id>:<digest>;"); of a
// return, its line's and its worksheet's ("<line>+<worksheet>"), a worksheet's of its figures
// alone ("f:<digest>").
std::string sum_of(const std::string& form, const std::string& text) {
    if (form != "w2made") {
        const auto nl = text.find('\n');
        return nl == std::string::npos ? digest::sha256_hex(text)
                                       : digest::sha256_hex(text.substr(0, nl)) + "+" +
                                             sheet_sum(form, text.substr(nl + 1));
    }
    std::string out;
    for (const auto& [id, line] : by_person(text))
        out += id + ":" + digest::sha256_hex(line) + ";";
    return out;
}

std::map<std::string, std::string> sums_by_person(const std::string& sums) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < sums.size()) {
        auto end = sums.find(';', at);
        if (end == std::string::npos)
            end = sums.size();
        const std::string part = sums.substr(at, end - at);
        if (const auto colon = part.find(':'); colon != std::string::npos)
            out[part.substr(0, colon)] = part.substr(colon + 1);
        at = end + 1;
    }
    return out;
}

std::string reads_text(const std::set<std::string>& reads) {
    return text::join(std::vector<std::string>(reads.begin(), reads.end()), " ");
}

Kept kept_of(db::Connection& conn, const db::Row& r) {
    Kept k;
    k.id = r.integer("id");
    k.employer = r.text("employer");
    k.form = r.text("form");
    k.key = r.text("period_key");
    k.owner = r.text("owner");
    k.company_id = r.integer("company_id");
    k.made = r.text("made");
    k.filed_text = db::value_text(fieldcrypt::open_(conn, r["filed_text"]));
    k.now_sum = r.text("now_sum");
    const std::string reads = r.text("reads");
    for (std::size_t at = 0; at < reads.size();) {
        auto end = reads.find(' ', at);
        if (end == std::string::npos)
            end = reads.size();
        if (end > at)
            k.reads.insert(reads.substr(at, end - at));
        at = end + 1;
    }
    return k;
}

std::vector<std::string> employers_of(db::Connection& conn,
                                      const std::vector<std::int64_t>& company_ids) {
    std::set<std::string> out;
    for (const std::int64_t cid : company_ids)
        if (const auto c = db::get_company(conn, cid))
            out.insert(employer_key(*c));
    return {out.begin(), out.end()};
}

} // namespace

std::vector<Kept> kept(db::Connection& conn, const std::vector<std::int64_t>& company_ids) {
    std::vector<Kept> out;
    for (const auto& e : employers_of(conn, company_ids))
        for (const auto& r :
             conn.query("SELECT * FROM filed_forms WHERE employer = ? ORDER BY id", {e}))
            out.push_back(kept_of(conn, r));
    return out;
}

void keep(db::Connection& conn, const std::vector<std::int64_t>& company_ids, dates::Date today) {
    // A page that only shows keeps nothing: what it would keep is kept by the next write.
    if (db::read_only::held(conn.handle()))
        return;
    for (const std::int64_t cid : company_ids) {
        const auto company = db::get_company(conn, cid);
        if (!company)
            continue;
        const std::string employer = employer_key(*company);
        std::map<std::tuple<std::string, std::string, std::string>, Kept> have;
        for (const auto& r : conn.query("SELECT * FROM filed_forms WHERE employer = ?", {employer}))
            if (r.text("owner").empty() || r.text("owner") == std::to_string(cid)) {
                Kept k = kept_of(conn, r);
                have.emplace(std::tuple{k.form, k.key, k.owner}, std::move(k));
            }
        std::set<std::tuple<std::string, std::string, std::string>> due_now;
        BoxesOnce once;
        for (const Due& d : due_of(conn, cid)) {
            due_now.insert({d.form, d.key, d.owner});
            const auto it = have.find({d.form, d.key, d.owner});
            if (it != have.end() && (d.owner.empty() || it->second.made == d.made))
                continue;
            // A return is figured in the company that marked it (the W-2s filed carry its name
            // and address), whichever company of the employer keeps it first.
            std::optional<db::Row> by;
            if (d.owner.empty() && d.by != cid) {
                by = db::get_company(conn, d.by);
                if (by && employer_key(*by) != employer)
                    by.reset();
            }
            const db::Row& in = by ? *by : *company;
            Now now = figure(conn, in, d.form, d.key, today, by ? nullptr : &once);
            std::string text = now.text;
            if (it != have.end()) {
                // More of the W-2s made: those made before stay as they were made.
                auto people = by_person(now.text);
                for (const auto& [id, line] : by_person(it->second.filed_text))
                    people[id] = line;
                text.clear();
                for (const auto& [id, line] : people)
                    text += line + "\n";
                conn.execute("UPDATE filed_forms SET made = ?, filed_text = ?, now_sum = ?, "
                             "reads = ? WHERE id = ?",
                             {d.made, fieldcrypt::seal(conn, text), sum_of(d.form, now.text),
                              reads_text(now.reads), it->second.id});
                continue;
            }
            conn.execute("INSERT OR IGNORE INTO filed_forms (employer, form, period_key, owner, "
                         "company_id, made, filed_text, now_sum, reads) VALUES "
                         "(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         {employer, d.form, d.key, d.owner, in.integer("id"), d.made,
                          fieldcrypt::seal(conn, text), sum_of(d.form, text),
                          reads_text(now.reads)});
        }
        // A return no company of the employer has marked filed any more, or W-2s no longer made,
        // are no longer kept.
        for (const auto& [which, k] : have)
            if (!due_now.contains(which))
                conn.execute("DELETE FROM filed_forms WHERE id = ?", {k.id});
    }
}

void keep_now(db::Connection& conn, std::int64_t company_id, dates::Date today) {
    db::Transaction tx(conn);
    keep(conn, filings::employer_ids(conn, company_id), today);
    tx.commit();
}

void keep_all(db::Connection& conn, dates::Date today) {
    db::Transaction tx(conn);
    std::vector<std::int64_t> ids;
    for (const auto& c : db::list_companies(conn))
        ids.push_back(c.integer("id"));
    keep(conn, ids, today);
    // A return kept before its figures alone were compared, which read as filed when a write
    // last compared it: its digest taken of the figures filed, so a note alone never reads as a
    // change of it.
    for (const auto& r : conn.query("SELECT id, form, filed_text, now_sum FROM filed_forms WHERE "
                                    "owner = '' AND now_sum LIKE '%+%' AND now_sum NOT LIKE "
                                    "'%+f:%'")) {
        const std::string sum = r.text("now_sum");
        const std::string text = db::value_text(fieldcrypt::open_(conn, r["filed_text"]));
        const auto plus = sum.find('+'), nl = text.find('\n');
        if (nl == std::string::npos ||
            digest::sha256_hex(text.substr(nl + 1)) != sum.substr(plus + 1))
            continue;
        conn.execute(
            "UPDATE filed_forms SET now_sum = ? WHERE id = ?",
            {sum.substr(0, plus + 1) + sheet_sum(r.text("form"), text.substr(nl + 1)), r["id"]});
    }
    tx.commit();
}

namespace {

using json = nlohmann::json;

std::string shown(const json& v) {
    if (v.is_number_integer()) // a count, as it is counted
        return v.dump();
    if (v.is_number())
        return money::grouped(v.get<double>());
    if (v.is_string())
        return v.get<std::string>();
    return v.dump();
}

// A worksheet's own figures of the form, flat.
template <class J> std::map<std::string, std::string> figures_of(const J& form) {
    std::map<std::string, std::string> out;
    if (form.is_object())
        for (const auto& [k, v] : form.items())
            if (!v.is_object() && !v.is_array())
                out[k] = shown(v);
    return out;
}

// The form's own figures of a return's text (its worksheet's "form").
std::map<std::string, std::string> form_figures(const std::string& text) {
    const auto nl = text.find('\n');
    if (nl == std::string::npos)
        return {};
    try {
        const json j = json::parse(text.substr(nl + 1));
        if (j.is_object() && j.contains("form"))
            return figures_of(j["form"]);
    } catch (const std::exception&) {
        // not a worksheet: compared as text only
    }
    return {};
}

// A form's key in words: "l2" and "line2" are "line 2".
std::string line_words(const std::string& k) {
    if (k.size() > 1 && k[0] == 'l' && k[1] >= '0' && k[1] <= '9')
        return "line " + k.substr(1);
    if (k.rfind("line", 0) == 0 && k.size() > 4 && k[4] != '_')
        return "line " + k.substr(4);
    std::string out = k;
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

} // namespace

namespace {

// Each figure of `was` that `is` says otherwise, in words.
std::vector<std::string> differing(const std::map<std::string, std::string>& was,
                                   const std::map<std::string, std::string>& is) {
    std::vector<std::string> out;
    for (const auto& [name, v] : was) {
        const auto it = is.find(name);
        const std::string now_v = it == is.end() ? "none" : it->second;
        if (now_v != v)
            out.push_back(line_words(name) + ": " + v + " filed, " + now_v + " now");
    }
    for (const auto& [name, v] : is)
        if (!was.contains(name))
            out.push_back(line_words(name) + ": none filed, " + v + " now");
    return out;
}

std::string fix_of(const std::string& form, const std::string& key, const std::string& on) {
    const Touched t = of_filed(filings::Filing{0, 0, form, key, on, "", "", ""});
    return t.fix.rfind("it needs ", 0) == 0 ? t.fix.substr(9) : t.fix;
}

// A return's worksheet part of its text: what follows its line on the Returns page.
std::string sheet_part(const std::string& text) {
    const auto nl = text.find('\n');
    return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

std::optional<Kept> kept_return(db::Connection& conn, const db::Row& company,
                                const std::string& form, const std::string& key) {
    const auto row = conn.query_one("SELECT * FROM filed_forms WHERE employer = ? AND form = ? AND "
                                    "period_key = ? AND owner = ''",
                                    {employer_key(company), form, key});
    if (!row)
        return std::nullopt;
    return kept_of(conn, *row);
}

} // namespace

std::optional<std::string> filed_note(db::Connection& conn, const db::Row& company,
                                      const std::string& form, const std::string& key,
                                      const nlohmann::ordered_json& figures) {
    const auto k = kept_return(conn, company, form, key);
    if (!k)
        return std::nullopt;
    const auto lines = differing(form_figures(k->filed_text), figures_of(figures));
    if (lines.empty())
        return std::nullopt;
    return "This return was marked filed on " + dates::us(k->made) +
           " and now reads otherwise than the one filed: " + text::join(lines, "; ") +
           ". It needs " + fix_of(form, key, k->made) + ".";
}

namespace {

std::optional<Difference> difference_of(db::Connection& conn, const db::Row& company, const Kept& k,
                                        dates::Date today) {
    // Figured in the company that marked it while it is still of the employer, else in the one
    // asking, which is.
    auto figured_in = db::get_company(conn, k.company_id);
    if (!figured_in || employer_key(*figured_in) != k.employer)
        figured_in = company;
    const Now now = figure(conn, *figured_in, k.form, k.key, today);
    if (compared(k.form, now.text) == compared(k.form, k.filed_text))
        return std::nullopt;
    Difference d;
    d.lines = differing(form_figures(k.filed_text), form_figures(now.text));
    // A 1099-NEC's and a W-2's by their boxes, each named with whom it concerns.
    if (d.lines.empty() && read_by_box(k.form))
        d.lines = box_differences(k.form, sheet_part(k.filed_text), sheet_part(now.text));
    if (d.lines.empty())
        d.lines.push_back("the worksheet's rows read otherwise than when it was filed");
    d.fix = fix_of(k.form, k.key, k.made);
    return d;
}

using Differences = std::map<std::pair<std::string, std::string>, Difference>;

// The last figuring of each employer's returns, with the state of the data it was figured on.
struct Figuring {
    std::string state;
    Differences found;
};

std::mutex figured_lock;
std::map<std::string, Figuring> last_figured;

// The data as it stands: the commits made since, the file (a restore puts another in its place)
// and the day.
std::string data_state(db::Connection& conn, dates::Date today) {
    struct stat st {};
    ::stat(conn.path().c_str(), &st);
    return std::to_string(db::commits_made()) + "|" + std::to_string(st.st_ino) + "|" +
           std::to_string(st.st_mtime) + "|" + dates::iso(today);
}

} // namespace

std::optional<Difference> difference(db::Connection& conn, const db::Row& company,
                                     const std::string& form, const std::string& key,
                                     dates::Date today) {
    const auto kept_one = kept_return(conn, company, form, key);
    if (!kept_one)
        return std::nullopt;
    return difference_of(conn, company, *kept_one, today);
}

Differences differences(db::Connection& conn, const db::Row& company, dates::Date today) {
    const std::string which = conn.path() + "|" + employer_key(company);
    // Read before figuring: a commit made meanwhile leaves the figuring stale, so it is redone.
    const std::string state = data_state(conn, today);
    {
        const std::lock_guard hold(figured_lock);
        if (const auto it = last_figured.find(which); it != last_figured.end())
            if (it->second.state == state)
                return it->second.found;
    }
    Differences found;
    for (const auto& r : conn.query("SELECT * FROM filed_forms WHERE employer = ? AND owner = '' "
                                    "ORDER BY id",
                                    {employer_key(company)})) {
        const Kept k = kept_of(conn, r);
        if (auto d = difference_of(conn, company, k, today))
            found.emplace(std::pair{k.form, k.key}, std::move(*d));
    }
    const std::lock_guard hold(figured_lock);
    last_figured[which] = {state, found};
    return found;
}

namespace {

// Every row of the dated settings' history, by the setting's name.
std::map<std::string, std::set<std::string>> setting_history(db::Connection& conn) {
    std::map<std::string, std::set<std::string>> out;
    for (const auto& r :
         conn.query("SELECT company_id, name, from_day, value FROM setting_history"))
        out[text::lower(db::value_text(r["name"]))].insert(db::value_text(r["company_id"]) + "|" +
                                                           db::value_text(r["from_day"]) + "|" +
                                                           db::value_text(r["value"]));
    return out;
}

// A form kept before the dated settings it read were named: read the history as a whole.
bool reads_history_unnamed(const std::set<std::string>& reads) {
    return reads.contains("t:setting_history") &&
           std::none_of(reads.begin(), reads.end(),
                        [](const std::string& r) { return r.rfind("h:", 0) == 0; });
}

// Whether a form's reads meet what a write reached: those of its line on the Returns page
// ("l:"), or those of the rest.
bool reaches(const std::set<std::string>& reads, const std::set<std::string>& reached,
             bool history_changed, bool line) {
    std::set<std::string> of;
    for (const auto& r : reads)
        if ((r.rfind("l:", 0) == 0) == line)
            of.insert(line ? r.substr(2) : r);
    return std::any_of(of.begin(), of.end(),
                       [&](const std::string& r) { return reached.contains(r); }) ||
           (history_changed && reads_history_unnamed(of));
}

// Whether a form reads as the digest kept of it; one kept whole (before a return's line and
// worksheet were kept apart) is compared whole.
bool reads_as(const std::string& form, const std::string& text, const std::string& sum) {
    if (form == "w2made")
        return sum_of(form, text) == sum;
    const auto plus = sum.find('+');
    if (plus == std::string::npos)
        return digest::sha256_hex(text) == sum;
    // One kept before a return's figures alone were compared: as it read whole.
    const auto nl = text.find('\n');
    if (nl != std::string::npos && sum.compare(plus + 1, 2, "f:") != 0)
        return digest::sha256_hex(text.substr(0, nl)) + "+" +
                   digest::sha256_hex(text.substr(nl + 1)) ==
               sum;
    return sum_of(form, text) == sum;
}

thread_local bool figured_whole = false;

// The company columns the forms carry only in a heading: a return's is left out of what is
// compared, and a W-2 carries them only in its employer's block (employer_text), never in a
// person's boxes.
bool heading_column(const std::string& read) {
    static const std::set<std::string> heading{
        "c:name", "c:forms_legal_name", "c:address", "c:city", "c:state", "c:zip"};
    return heading.contains(read);
}

// Whether what a write reached of a form's worksheet or boxes is only the employer's heading.
bool heading_only(const std::set<std::string>& reads, const std::set<std::string>& reached,
                  bool history_changed) {
    std::set<std::string> of;
    for (const auto& r : reads)
        if (r.rfind("l:", 0) != 0)
            of.insert(r);
    if (history_changed && reads_history_unnamed(of))
        return false;
    bool any = false;
    for (const auto& r : of)
        if (reached.contains(r)) {
            if (!heading_column(r))
                return false;
            any = true;
        }
    return any;
}

bool w2_return(const std::string& form) {
    return form == "w2" || form == "miw2" || form == "city5321" || form == "city_annual";
}

// Whether an employer's block stands in one line of the W-2s' text, as put anew below.
bool one_line(const std::string& employer) {
    return employer.find_first_of("\n\t\x1d") == std::string::npos;
}

// The employer's block put anew into W-2s' text as it read, without their boxes figured again:
// a write that reached only the heading leaves the boxes as they were. `from` is a text the form
// read (the one kept as made or filed, or one compared lately); each part of it is taken only
// where its digest is the one kept of how the form read at the last comparing and it carries the
// block `was` where the figuring puts it. None otherwise: the form is figured whole.

// The W-2s made: "<employee id>\t<name>\t<employer>\x1d<boxes>" a person.
std::optional<std::string> w2made_anew(const Kept& k, const std::string& from,
                                       const std::string& was, const std::string& is) {
    const auto sums = sums_by_person(k.now_sum);
    if (sums.empty() || !one_line(was) || !one_line(is))
        return std::nullopt;
    const auto lines = by_person(from);
    std::string out;
    for (const auto& [id, sum] : sums) {
        const auto it = lines.find(id);
        if (it == lines.end() || digest::sha256_hex(it->second) != sum)
            return std::nullopt;
        const std::string& line = it->second;
        const auto name_end = line.find('\t', id.size() + 1);
        if (name_end == std::string::npos ||
            line.compare(name_end + 1, was.size() + 1, was + "\x1d") != 0)
            return std::nullopt;
        out += line.substr(0, name_end + 1) + is + line.substr(name_end + 1 + was.size()) + "\n";
    }
    return out;
}

// The W-2s' texts each form kept read at its latest comparings, by the file and the form: once a
// heading is changed the W-2s no longer read as made, and the next heading write starts from the
// one its digest kept says (a write asked about and rolled back leaves one that isn't). Only a
// few are kept; a form none of them fits is figured whole.
std::mutex last_read_lock;
std::map<std::string, std::vector<std::string>> last_read;
constexpr std::size_t LAST_READ_FORMS = 16, LAST_READ_EACH = 4;

std::string last_read_key(db::Connection& conn, const Kept& k) {
    return conn.path() + "|" + std::to_string(k.id) + "|" + k.form;
}

// The part of a W-2s' text its heading is put anew into: a return's worksheet; the W-2s made's
// lines by person.
std::string w2s_part(const std::string& form, const std::string& text) {
    if (form != "w2made") {
        const auto nl = text.find('\n');
        return nl == std::string::npos ? std::string() : text.substr(nl + 1);
    }
    std::string out;
    for (const auto& [id, line] : by_person(text))
        out += line + "\n";
    return out;
}

void remember_read(db::Connection& conn, const Kept& k, const std::string& now_text) {
    const std::string key = last_read_key(conn, k), text = w2s_part(k.form, now_text);
    const std::lock_guard hold(last_read_lock);
    if (last_read.size() >= LAST_READ_FORMS && !last_read.contains(key))
        last_read.clear();
    auto& texts = last_read[key];
    std::erase(texts, text);
    texts.insert(texts.begin(), text);
    if (texts.size() > LAST_READ_EACH)
        texts.resize(LAST_READ_EACH);
}

// The W-2s' text with the employer's block `was` put as `is`, from a text compared lately or
// the one kept.
std::optional<std::string> w2s_anew(db::Connection& conn, const Kept& k, const std::string& was,
                                    const std::string& is) {
    const auto anew = [&](const std::string& from) { return w2made_anew(k, from, was, is); };
    std::vector<std::string> lately;
    {
        const std::lock_guard hold(last_read_lock);
        if (const auto it = last_read.find(last_read_key(conn, k)); it != last_read.end())
            lately = it->second;
    }
    for (const auto& from : lately)
        if (auto out = anew(from))
            return out;
    return anew(w2s_part(k.form, k.filed_text));
}

} // namespace

FiguredWholeForTests::FiguredWholeForTests() : before_(figured_whole) {
    figured_whole = true;
}

FiguredWholeForTests::~FiguredWholeForTests() {
    figured_whole = before_;
}

Watch::Watch(db::Connection& conn, std::int64_t company_id, dates::Date today,
             const std::vector<std::int64_t>& also)
    : conn_(conn), ids_(watched_ids(conn, company_id, also)), today_(today) {
    keep(conn, ids_, today);
    for (auto& r : conn.query("SELECT * FROM companies"))
        companies_.emplace(r.integer("id"), std::move(r));
    history_ = setting_history(conn);
    recording_ = std::make_unique<db::TablesWritten>(conn, written_);
}

Changes Watch::changed(bool w2s) {
    recording_.reset();
    // What the write reached: its tables, and of the companies, the columns it changed.
    std::set<std::string> reached;
    for (const auto& t : written_)
        if (t != "companies" && t != "filed_forms" && t != "setting_history")
            reached.insert("t:" + t);
    // Of the dated settings, the names whose history now reads otherwise: a form figured with
    // the deposit schedule's history isn't reached by a new Michigan frequency's.
    bool history_changed = false;
    if (written_.contains("setting_history")) {
        const auto now = setting_history(conn_);
        const auto differ = [&](const auto& one, const auto& other) {
            for (const auto& [name, rows] : one)
                if (const auto it = other.find(name); it == other.end() || it->second != rows) {
                    reached.insert("h:" + name);
                    history_changed = true;
                }
        };
        differ(history_, now);
        differ(now, history_);
    }
    if (written_.contains("companies")) {
        std::map<std::int64_t, db::Row> after;
        for (auto& r : conn_.query("SELECT * FROM companies"))
            after.emplace(r.integer("id"), std::move(r));
        for (const auto& [id, row] : after) {
            const auto was = companies_.find(id);
            for (const auto& c : row.columns())
                if (was == companies_.end() || !was->second.has(c) ||
                    db::value_text(was->second[c]) != db::value_text(row[c]))
                    reached.insert("c:" + text::lower(c));
        }
        if (after.size() != companies_.size())
            reached.insert("t:companies");
    }
    Changes out;
    if (reached.empty())
        return out;
    const bool many = ids_.size() > 1;
    std::map<std::int64_t, std::optional<db::Row>> companies;
    const auto company_of = [&](std::int64_t cid) -> const std::optional<db::Row>& {
        auto it = companies.find(cid);
        if (it == companies.end())
            it = companies.emplace(cid, db::get_company(conn_, cid)).first;
        return it->second;
    };
    const auto of_company = [&](Touched t, std::int64_t cid) {
        if (many)
            if (const auto& c = company_of(cid))
                t.what += " (" + c->text("name") + ")";
        return t;
    };
    const bool may_write = !db::read_only::held(conn_.handle());
    BoxesOnce once;
    for (const Kept& k : kept(conn_, ids_)) {
        if (!w2s && (k.form == "w2made" || k.form == "w2" || k.form == "miw2" ||
                     k.form == "city5321" || k.form == "city_annual"))
            continue;
        bool sheet = reaches(k.reads, reached, history_changed, false);
        // Reached only through the employer's heading: a return leaves its heading out of what
        // is compared, and the W-2s take the new heading into their boxes as they stand.
        const bool heading =
            sheet && !figured_whole && heading_only(k.reads, reached, history_changed);
        if (heading && k.form != "w2made")
            sheet = false;
        if (!sheet && !reaches(k.reads, reached, history_changed, true))
            continue;
        // A return is the employer's: once the company it was figured in left the EIN, it is
        // figured in one that still has it as well.
        std::vector<std::int64_t> in{k.company_id};
        if (const auto& c = company_of(k.company_id);
            k.owner.empty() && c && employer_key(*c) != k.employer)
            for (const std::int64_t id : ids_)
                if (const auto& other = company_of(id);
                    other && employer_key(*other) == k.employer) {
                    in.push_back(id);
                    break;
                }
        // Reached only through its line on the Returns page: the worksheet reads as the last
        // write left it, so only the line is figured again.
        const auto plus = k.now_sum.find('+');
        const bool line_only =
            !sheet && k.form != "w2made" && in.size() == 1 && plus != std::string::npos;
        std::string sum;
        std::int64_t differs_in = 0;
        Now now;
        for (const std::int64_t cid : in) {
            const auto& company = company_of(cid);
            if (!company)
                continue;
            Now figured_now;
            std::string s;
            bool same = false;
            std::optional<std::string> anew;
            const auto was = companies_.find(cid);
            if (heading && k.form == "w2made" && in.size() == 1 && was != companies_.end()) {
                const bool file = k.form != "w2made" ||
                                  !w2forms::made(conn_, cid, year_of_key(k.key)).file_on.empty();
                const std::string before = employer_text(was->second, file),
                                  after = employer_text(*company, file);
                anew = w2s_anew(conn_, k, before, after);
            }
            if (anew && k.form == "w2made") {
                figured_now.text = std::move(*anew);
                figured_now.reads = k.reads;
                s = sum_of(k.form, figured_now.text);
                same = s == k.now_sum;
            } else if (line_only) {
                figured_now = listing(conn_, *company, k.form, k.key, today_);
                for (const auto& r : k.reads)
                    if (r.rfind("l:", 0) != 0)
                        figured_now.reads.insert(r);
                s = digest::sha256_hex(figured_now.text) + k.now_sum.substr(plus);
                same = s == k.now_sum;
            } else {
                figured_now = figure(conn_, *company, k.form, k.key, today_, &once);
                s = sum_of(k.form, figured_now.text);
                same = reads_as(k.form, figured_now.text, k.now_sum);
            }
            if (cid == k.company_id) {
                sum = s;
                now = std::move(figured_now);
                if (k.form == "w2made")
                    remember_read(conn_, k, now.text);
            }
            if (!same && !differs_in)
                differs_in = cid;
        }
        if (!differs_in)
            continue;
        if (may_write && !sum.empty())
            conn_.execute("UPDATE filed_forms SET now_sum = ?, reads = ? WHERE id = ?",
                          {sum, reads_text(now.reads), k.id});
        if (k.form == "w2made") {
            // The people whose W-2 reads otherwise.
            const auto was = sums_by_person(k.now_sum), is = sums_by_person(sum);
            const auto now_lines = by_person(now.text);
            const auto before = companies_.find(k.company_id);
            // By what changed of them: the employer's part alone (its EIN, box c, box 15), worded
            // as the write's own question words it, or their boxes ("").
            std::map<std::string, std::vector<Person>> by_kind;
            // Named as their W-2 was made.
            for (const auto& [id, line] : by_person(now.text + k.filed_text)) {
                const auto a = was.find(id), b = is.find(id);
                if (a != was.end() && b != is.end() && a->second == b->second)
                    continue;
                const auto tab = line.find('\t', id.size() + 1);
                const Person p{std::stoll(id), line.substr(id.size() + 1, tab - id.size() - 1)};
                std::set<std::string> kinds;
                bool boxes_alike = false;
                if (const auto n = now_lines.find(id);
                    n != now_lines.end() && a != was.end() && before != companies_.end()) {
                    const std::string& l = n->second;
                    const auto from = l.find('\t', id.size() + 1);
                    const auto to = from == std::string::npos ? from : l.find('\x1d', from);
                    if (to != std::string::npos) {
                        const std::string block = l.substr(from + 1, to - from - 1);
                        const std::string as_was = employer_text(
                            before->second, block.find("|kind:") != std::string::npos);
                        if (block != as_was) {
                            for (auto& kind : employer_changes(as_was, block))
                                kinds.insert(std::move(kind));
                            // Box 15 stands in the person's boxes too.
                            std::string boxes = l.substr(to);
                            const auto id_was = part_of(as_was, 7), id_is = part_of(block, 7);
                            if (id_was != id_is)
                                if (const auto at =
                                        boxes.find(":" + id_is + ":", boxes.find("|14:"));
                                    at != std::string::npos &&
                                    boxes.find("|14:") != std::string::npos)
                                    boxes.replace(at, id_is.size() + 2, ":" + id_was + ":");
                            boxes_alike = digest::sha256_hex(l.substr(0, from + 1) + as_was +
                                                             boxes) == a->second;
                        }
                    }
                }
                if (!boxes_alike)
                    kinds.insert("");
                for (const auto& kind : kinds)
                    by_kind[kind].push_back(p);
            }
            const int year = year_of_key(k.key);
            for (const auto& [kind, people] : by_kind) {
                Changes c = kind.empty() ? of_w2(conn_, k.company_id, people, year)
                                         : of_w2_employer(conn_, k.company_id, people, year, kind);
                for (auto& t : c)
                    t = of_company(std::move(t), k.company_id);
                merge(out, std::move(c));
            }
            continue;
        }
        const auto marks = filed(conn_, differs_in);
        if (const auto m = marks.find({k.form, k.key}); m != marks.end())
            merge(out, Changes{of_company(of_filed(m->second), differs_in)});
    }
    return out;
}

std::optional<KeptSheet> kept_sheet(db::Connection& conn, const db::Row& company,
                                    const std::string& form, const std::string& key,
                                    const nlohmann::ordered_json& now_form) {
    // Only what is shown: a page drawn reads no more of the kept row than its text and day.
    const auto row = conn.query_one("SELECT made, filed_text FROM filed_forms WHERE employer = ? "
                                    "AND form = ? AND period_key = ? AND owner = ''",
                                    {employer_key(company), form, key});
    if (!row)
        return std::nullopt;
    const std::string made = row->text("made");
    const std::string text = db::value_text(fieldcrypt::open_(conn, (*row)["filed_text"]));
    const auto nl = text.find('\n');
    if (nl == std::string::npos)
        return std::nullopt;
    auto sheet = nlohmann::ordered_json::parse(text.begin() + static_cast<long>(nl) + 1, text.end(),
                                               nullptr, false);
    if (!sheet.is_object())
        return std::nullopt;
    auto differs = differing(sheet.contains("form") ? figures_of(sheet["form"])
                                                    : std::map<std::string, std::string>{},
                             figures_of(now_form));
    // In the order of the form's lines, line 2 before line 5a and line 10; the rest after them,
    // as the form lists them.
    std::vector<std::string> order;
    for (const auto& [name, v] : now_form.items())
        order.push_back(line_words(name) + ": ");
    const auto place = [&](const std::string& line) {
        std::size_t digits = 5;
        while (line.rfind("line ", 0) == 0 && digits < line.size() && scan::digit(line[digits]))
            ++digits;
        if (digits > 5)
            return std::tuple{0, std::stoi(line.substr(5, digits - 5)),
                              line.substr(digits, line.find(':') - digits), std::size_t{0}};
        std::size_t at = 0;
        while (at < order.size() && line.rfind(order[at], 0) != 0)
            ++at;
        return std::tuple{1, 0, std::string(), at};
    };
    std::stable_sort(
        differs.begin(), differs.end(),
        [&](const std::string& a, const std::string& b) { return place(a) < place(b); });
    return KeptSheet{std::move(sheet), made, fix_of(form, key, made), std::move(differs)};
}

std::optional<KeptBoxes>
kept_boxes(db::Connection& conn, const db::Row& company, const std::string& form,
           const std::string& key, const std::string* now,
           std::vector<std::pair<std::string, std::vector<std::string>>>* compared) {
    if (!read_by_box(form))
        return std::nullopt;
    // Only what is drawn: the kept text and its day.
    const auto row =
        conn.query_one("SELECT made, filed_text, company_id FROM filed_forms WHERE employer = ? "
                       "AND form = ? AND period_key = ? AND owner = ''",
                       {employer_key(company), form, key});
    if (!row)
        return std::nullopt;
    // Figured in the company it was kept from while that is still of the employer, as the
    // Returns page compares it.
    const auto figured_in = db::get_company(conn, row->integer("company_id"));
    const db::Row& in =
        figured_in && employer_key(*figured_in) == employer_key(company) ? *figured_in : company;
    KeptBoxes out;
    out.filed_on = row->text("made");
    out.filed = sheet_part(db::value_text(fieldcrypt::open_(conn, (*row)["filed_text"])));
    out.now = now ? *now : sheet_text(conn, in, form, key);
    out.fix = fix_of(form, key, out.filed_on);
    if (compared)
        for (const auto& [text, differs] : *compared)
            if (text == out.filed) {
                out.differs = differs;
                return out;
            }
    out.differs = box_differences(form, out.filed, out.now);
    if (compared)
        compared->emplace_back(out.filed, out.differs);
    return out;
}

} // namespace tw::madeforms

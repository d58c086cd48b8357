/*
 * Works out which companies are one employer, the stored non-demo ones whose EINs have the same
 * nine digits, and which employees across them are one person, by SSN. group_rows and tax_ids
 * answer the first question, shared_person_map and same_person_ids the second, all through a
 * per-thread ReadMemo while one is alive. The rest handles the tax details such companies share:
 * keep_in_step copies them to the group, take_details copies them onto one company and logs what
 * stood there, and put_back restores from that log entry. Values are compared opened but copied as
 * stored.
 */
#include "engine/base/employer.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "store/audit.hpp"
#include "store/fieldcrypt.hpp"
#include "store/id_lists.hpp"
#include "store/standing_state.hpp"
#include "store/tables_seen.hpp"

namespace tw::employer {

// What one ReadMemo has read so far over one connection. Entries are added at the first question
// and nothing here drops them after a write, so a caller that changes companies or employees while
// the memo lives still gets the earlier answers.
struct ReadMemo::State {
    db::Connection* conn = nullptr;
    std::map<std::string, db::Rows> groups;               // by company id, EIN digits and demo flag
    std::map<std::string, std::vector<std::int64_t>> tax; // tax_ids by the same key
    std::map<std::vector<std::int64_t>, std::shared_ptr<const std::map<std::int64_t, std::int64_t>>>
        people;
    // By the same ids: each employee id to the ids of its person, ascending.
    std::map<std::vector<std::int64_t>, std::map<std::int64_t, std::vector<std::int64_t>>> same;
    // An empty optional is remembered too, so a company that isn't there is looked up once. Whole
    // rows and the three-column rows of company_identity stay in separate maps, or stored_company
    // could hand out a row without its other columns.
    std::map<std::int64_t, std::optional<db::Row>> companies;
    std::map<std::int64_t, std::optional<db::Row>> identities;
};

namespace {

// The innermost ReadMemo alive on this thread, or null. Being per thread it needs no lock, and a
// memo made on one thread does nothing for another.
thread_local ReadMemo::State* memo = nullptr;

// A memo answers just for the connection it was made on, told by address; for a different one
// callers read the database as if there were no memo.
ReadMemo::State* memo_for(db::Connection& conn) {
    return memo && memo->conn == &conn ? memo : nullptr;
}

// Takes an integer, or another number that is whole: 7.0 gives 7, while 7.5 or an infinite value
// gives nothing. Callers treat an empty answer as a record that isn't stored.
std::optional<std::int64_t> row_id(const db::Row& company) {
    if (!company.has("id"))
        return std::nullopt;
    const auto& v = company["id"];
    if (auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (auto d = db::value_number(v); d && std::isfinite(*d) && *d == std::trunc(*d))
        return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

bool is_demo(const db::Row& company) {
    if (!company.has("is_demo"))
        return false;
    auto d = db::value_number(company["is_demo"]);
    return d && *d != 0.0;
}

std::string company_ein(const db::Row& company) {
    return company.has("ein") ? ein_digits(company["ein"]) : std::string();
}

} // namespace

// Puts this memo in front of whichever one was active and keeps that one in outer_. Nested memos
// don't read each other's entries, and they have to end in reverse order on the thread that made
// them, as the destructor simply puts outer_ back.
ReadMemo::ReadMemo(db::Connection& conn) : state_(std::make_unique<State>()), outer_(memo) {
    state_->conn = &conn;
    memo = state_.get();
}

ReadMemo::~ReadMemo() {
    memo = outer_;
}

bool ReadMemo::active(db::Connection& conn) {
    return memo_for(conn) != nullptr;
}

std::optional<db::Row> stored_company(db::Connection& conn, std::int64_t company_id) {
    auto* m = memo_for(conn);
    if (!m)
        return db::get_company(conn, company_id);
    auto it = m->companies.find(company_id);
    if (it == m->companies.end())
        it = m->companies.emplace(company_id, db::get_company(conn, company_id)).first;
    return it->second;
}

// Reads just the three columns tax_ids and is_shared look at, for callers that need to know who a
// company is and not its other details.
std::optional<db::Row> company_identity(db::Connection& conn, std::int64_t company_id) {
    const auto read = [&] {
        return conn.query_one("SELECT id, ein, is_demo FROM companies WHERE id = ?", {company_id});
    };
    auto* m = memo_for(conn);
    if (!m)
        return read();
    auto it = m->identities.find(company_id);
    if (it == m->identities.end())
        it = m->identities.emplace(company_id, read()).first;
    return it->second;
}

// Keeps the digits as text, so leading zeros survive and "12-3456789" comes out equal to
// "123456789". The length isn't checked here; full_ein does that.
std::string ein_digits(const db::Value& v) {
    std::string digits;
    for (char c : db::value_text(v))
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

bool full_ssn(const std::string& digits) {
    return digits.size() == 9 && digits != "000000000";
}

namespace {

// The digits of a whole SSN a text holds; nothing for any other text.
std::string whole_ssn_digits(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    if (!full_ssn(digits))
        digits.clear();
    return digits;
}

} // namespace

namespace {

// Compares EINs by their digits once the rows are read, rather than in SQL, so two ways of typing
// one number still match. A demo company, or one whose EIN isn't full, is a group of one: its
// stored row when there is one, else the record passed in.
db::Rows read_group_rows(db::Connection& conn, const db::Row& company) {
    const auto id = row_id(company);
    const std::string ein = company_ein(company);
    if (!full_ein(ein) || is_demo(company)) {
        if (id)
            if (auto stored = conn.query_one("SELECT * FROM companies WHERE id = ?", {*id}))
                return {*stored};
        return {company};
    }
    db::Rows group;
    for (auto& row : conn.query("SELECT * FROM companies WHERE COALESCE(is_demo, 0) = 0 "
                                "ORDER BY id"))
        if (ein_digits(row["ein"]) == ein)
            group.push_back(std::move(row));
    // No stored company has this EIN, as can happen with a record typed in but not saved, so the
    // company stands for itself and the group is never empty.
    if (group.empty())
        group.push_back(company);
    return group;
}

// The companies of `company`'s employer (one with a full EIN, not a demo) as read_group_rows
// finds them, each row holding only its id and EIN.
db::Rows group_ids(db::Connection& conn, const db::Row& company) {
    const std::string ein = company_ein(company);
    db::Rows group;
    for (auto& row :
         conn.query("SELECT id, ein FROM companies WHERE COALESCE(is_demo, 0) = 0 ORDER BY id"))
        if (ein_digits(row["ein"]) == ein)
            group.push_back(std::move(row));
    if (group.empty())
        group.push_back(company);
    return group;
}

} // namespace

db::Rows group_rows(db::Connection& conn, const db::Row& company) {
    auto* m = memo_for(conn);
    if (!m)
        return read_group_rows(conn, company);
    const auto id = row_id(company);
    if (!id)
        return read_group_rows(conn, company); // a record not stored: nothing to remember it by
    // The record passed in can differ from the stored row, so the id alone won't do as a key:
    // company 3 asked about under two EINs gets two entries, such as "3|123456789|0" and
    // "3|987654321|0". tax_ids builds the same key to find these rows, so the two have to stay
    // alike.
    const std::string key =
        std::to_string(*id) + "|" + company_ein(company) + "|" + (is_demo(company) ? "1" : "0");
    auto it = m->groups.find(key);
    if (it == m->groups.end())
        it = m->groups.emplace(key, read_group_rows(conn, company)).first;
    return it->second;
}

std::vector<std::int64_t> tax_ids(db::Connection& conn, const db::Row& company) {
    // A demo company or one without a full EIN is alone: its group is one row, so its own id
    // answers without reading the companies.
    if (!full_ein(company_ein(company)) || is_demo(company)) {
        if (auto id = row_id(company))
            return {*id};
        return {};
    }
    // Two or more rows give their own ids. A single row may be the very record passed in, which
    // need not have an id, so the answer then comes from row_id and is empty when there is none.
    const auto of_group = [&](const db::Rows& group) {
        std::vector<std::int64_t> ids;
        if (group.size() >= 2) {
            for (const auto& row : group)
                ids.push_back(row.integer("id"));
            return ids;
        }
        if (auto id = row_id(company))
            ids.push_back(*id);
        return ids;
    };
    // Each of a payroll's people asks while a memo is alive: the ids are remembered beside the
    // group's rows, which are wide, rather than copied out of them every time.
    auto* m = memo_for(conn);
    const auto id = row_id(company);
    // Only each company's id and EIN are read, not its whole row with every sealed detail opened
    // (a page that asks for the ids alone would open them for nothing); the group's rows answer
    // when a memo holds them already.
    if (!m || !id)
        return of_group(group_ids(conn, company));
    const std::string key =
        std::to_string(*id) + "|" + company_ein(company) + "|" + (is_demo(company) ? "1" : "0");
    auto it = m->tax.find(key);
    if (it == m->tax.end()) {
        const auto held = m->groups.find(key);
        it = m->tax
                 .emplace(key, of_group(held != m->groups.end() ? held->second
                                                                : group_ids(conn, company)))
                 .first;
    }
    return it->second;
}

bool is_shared(db::Connection& conn, const db::Row& company) {
    return tax_ids(conn, company).size() > 1;
}

namespace {

// Maps each employee id to the lowest id with the same SSN, which stands for the person. If
// employees 4 and 9 have one SSN and 7 has none, the result is {4: 4, 7: 7, 9: 4}.
std::map<std::int64_t, std::int64_t> read_people(db::Connection& conn,
                                                 const std::vector<std::int64_t>& company_ids) {
    std::map<std::int64_t, std::int64_t> canonical;
    // The ids come in chunks; the lowest id of a person is settled once all are read.
    // A person is told by a keyed digest of the SSN's digits, remembered by its sealed text, so
    // the employer's SSNs are opened once, not at every page that groups them.
    std::vector<std::pair<std::int64_t, std::string>> people;
    // Chunks keep the bound parameters of one statement at ID_CHUNK or fewer; the last chunk takes
    // what is left over.
    for (std::size_t at = 0; at < company_ids.size(); at += db::ID_CHUNK) {
        const std::size_t n = std::min(db::ID_CHUNK, company_ids.size() - at);
        const db::Params ids(company_ids.begin() + std::ptrdiff_t(at),
                             company_ids.begin() + std::ptrdiff_t(at + n));
        for (const auto& row : conn.query_stored(
                 "SELECT id, ssn FROM employees WHERE company_id IN (" + db::placeholders(n) + ")",
                 ids)) {
            // query_stored gives the SSN as it is kept, so held_digest gets the sealed text and
            // whole_ssn_digits to pick the digits out with. From here on, the second half of each
            // pair is a digest and not an SSN.
            const auto* stored = std::get_if<std::string>(&row[1]);
            people.emplace_back(row.integer("id"),
                                fieldcrypt::held_digest(conn.cipher(),
                                                        stored ? *stored : db::value_text(row[1]),
                                                        &whole_ssn_digits));
        }
    }
    // Chunks follow company ids, so a later chunk can bring a lower employee id. Without the sort,
    // the first id met for a digest need not be the lowest, and the hints at the map's end would
    // be wrong.
    std::sort(people.begin(), people.end());
    std::unordered_map<std::string, std::int64_t> first_with;
    first_with.reserve(people.size());
    for (const auto& [id, ssn] : people) {
        // By id ascending: each goes at the end of the map.
        if (!ssn.empty()) {
            // emplace leaves an existing entry alone, so `it` points at the first, and therefore
            // lowest, id seen with this digest. Employees with an empty digest take the other
            // branch, or they would all be joined as one person.
            auto [it, added] = first_with.emplace(ssn, id);
            canonical.emplace_hint(canonical.end(), id, it->second);
        } else {
            canonical.emplace_hint(canonical.end(), id, id);
        }
    }
    return canonical;
}

// The people read under the data's state `state`, a few of the latest kept; the tables they were
// read from told again to a recorder on a hit, as a form figured on them reads the same.
std::shared_ptr<const std::map<std::int64_t, std::int64_t>>
kept_people(db::Connection& conn, const std::string& state,
            const std::vector<std::int64_t>& company_ids) {
    struct Kept {
        std::string state;
        std::vector<std::int64_t> ids;
        std::set<std::string> tables;
        std::shared_ptr<const std::map<std::int64_t, std::int64_t>> people;
    };
    // Shared by all threads, hence the mutex. The ids are compared in order as well as by value;
    // tax_ids lists a group by ascending id, so the same group finds its entry again.
    static std::mutex mutex;
    static std::vector<Kept> latest_first;
    constexpr std::size_t KEPT = 8;
    {
        std::lock_guard lock(mutex);
        for (auto it = latest_first.begin(); it != latest_first.end(); ++it)
            if (it->state == state && it->ids == company_ids) {
                // Moves the entry found to the front and keeps the order of the others: a hit on C
                // turns A, B, C into C, A, B. The entry unused for longest is thus the one the
                // resize below drops.
                std::rotate(latest_first.begin(), it, it + 1);
                db::note_tables_read(conn, latest_first.front().tables);
                return latest_first.front().people;
            }
    }
    // Read without holding the mutex, so a slow read doesn't stop other threads from finding their
    // entries. Two threads may then both read the same people, and the copies just take up two
    // places.
    Kept made{state, company_ids, {}, nullptr};
    {
        // The block ends the recorder before `made` is moved into the list, since it was given
        // made.tables to fill.
        const db::TablesRead seen(conn, made.tables);
        made.people = std::make_shared<const std::map<std::int64_t, std::int64_t>>(
            read_people(conn, company_ids));
    }
    // Taken before the move below empties made.people; the caller's pointer also keeps the map
    // alive after its entry is dropped.
    auto people = made.people;
    std::lock_guard lock(mutex);
    latest_first.insert(latest_first.begin(), std::move(made));
    if (latest_first.size() > KEPT)
        latest_first.resize(KEPT);
    return people;
}

} // namespace

// Looks in three places in turn: this thread's memo, then the list kept under the data's standing
// state, then the employees themselves. On a memo miss it calls itself once with the memo set
// aside, so the answer comes from the two later places and is then remembered. The map is shared,
// not copied, and is const for that reason.
std::shared_ptr<const std::map<std::int64_t, std::int64_t>>
shared_person_map(db::Connection& conn, const std::vector<std::int64_t>& company_ids) {
    if (auto* m = memo_for(conn)) {
        auto it = m->people.find(company_ids);
        if (it == m->people.end()) {
            ReadMemo::State* held = memo;
            memo = nullptr; // read afresh below, then remembered
            auto read = shared_person_map(conn, company_ids);
            memo = held;
            it = m->people.emplace(company_ids, std::move(read)).first;
        }
        return it->second;
    }
    if (company_ids.empty())
        return std::make_shared<const std::map<std::int64_t, std::int64_t>>();
    // Outside a write the people are kept while the data stands: every page that figures sick
    // time or a yearly limit asks for them, and each SSN is opened to group them.
    if (const auto state = db::standing_state(conn))
        return kept_people(conn, *state, company_ids);
    return std::make_shared<const std::map<std::int64_t, std::int64_t>>(
        read_people(conn, company_ids));
}

// Copies the whole map for callers that want their own; shared_person_map gives the same people
// without the copy.
std::map<std::int64_t, std::int64_t> person_map(db::Connection& conn,
                                                const std::vector<std::int64_t>& company_ids) {
    return *shared_person_map(conn, company_ids);
}

// Answers with the ids of an employee's records across the employer, in ascending order and with
// the asked id among them. A company that stands alone gives back the id itself without reading
// its employees.
std::vector<std::int64_t> same_person_ids(db::Connection& conn, const db::Row& company,
                                          std::int64_t employee_id) {
    const auto ids = tax_ids(conn, company);
    if (ids.size() <= 1)
        return {employee_id};
    if (auto* m = memo_for(conn)) {
        // Each of a payroll's lines asks for its person several times: the people of the
        // employer are grouped once, not walked again for every question.
        auto it = m->same.find(ids);
        if (it == m->same.end()) {
            // It takes two passes because a person's list is complete only after everyone has been
            // seen. People {4: 4, 7: 7, 9: 4} give by_person {4: [4, 9], 7: [7]}, and then
            // employees 4 and 9 both get [4, 9].
            std::map<std::int64_t, std::vector<std::int64_t>> by_person, of_employee;
            const auto people = shared_person_map(conn, ids);
            for (const auto& [id, who] : *people)
                by_person[who].push_back(id);
            for (const auto& [id, who] : *people)
                of_employee.emplace(id, by_person[who]);
            it = m->same.emplace(ids, std::move(of_employee)).first;
        }
        const auto found = it->second.find(employee_id);
        // An employee outside these companies isn't in the map and counts as a person alone.
        return found == it->second.end() ? std::vector<std::int64_t>{employee_id} : found->second;
    }
    // Without a memo there is nowhere to keep the grouping, so one walk picks out just the person
    // asked for. The answer has to match the memo branch above, in the same order.
    const auto canonical = person_map(conn, ids);
    const auto found = canonical.find(employee_id);
    const std::int64_t person = found == canonical.end() ? employee_id : found->second;
    std::vector<std::int64_t> same;
    for (const auto& [id, who] : canonical)
        if (who == person)
            same.push_back(id);
    if (same.empty())
        same.push_back(employee_id);
    return same;
}

// The test for whether an EIN can link companies at all. Blank, partial and all-zero numbers fail
// it, or companies that have not filled theirs in would be taken for one employer.
bool full_ein(const std::string& digits) {
    return digits.size() == 9 && digits != "000000000";
}

db::Rows others(db::Connection& conn, const db::Row& company) {
    const auto id = row_id(company);
    if (!full_ein(company_ein(company)) || is_demo(company))
        return {};
    db::Rows out;
    // group_rows returns its rows by value, so moving them out here leaves the memo's own copy
    // whole.
    for (auto& row : group_rows(conn, company))
        if (!id || row.integer("id") != *id)
            out.push_back(std::move(row));
    return out;
}

// Gives one entry for each row of the group, the company itself included; a row without a name
// column gives an empty text, so the entries still line up with the rows.
std::vector<std::string> names(db::Connection& conn, const db::Row& company) {
    std::vector<std::string> out;
    for (const auto& row : group_rows(conn, company))
        out.push_back(row.has("name") ? db::value_text(row["name"]) : std::string());
    return out;
}

// Pairs of stored code and label, a vector so that they keep this order; BUSINESS_TYPE_LABELS
// holds the same pairs for lookup by code. A code changed here has to change in SEPARATE_ENTITY
// too.
const std::vector<std::pair<std::string, std::string>>& BUSINESS_TYPES() {
    static const std::vector<std::pair<std::string, std::string>> v = {
        {"", "Not chosen"},
        {"sole_prop", "Sole proprietor (including a DBA)"},
        {"smllc", "Single-member LLC"},
        {"mmllc", "Multi-member LLC (partnership)"},
        {"partnership", "Partnership"},
        {"corp", "Corporation"},
        {"scorp", "S corporation"},
        {"nonprofit", "Nonprofit organization"},
        {"other", "Other"}};
    return v;
}

const std::map<std::string, std::string>& BUSINESS_TYPE_LABELS() {
    static const std::map<std::string, std::string> m(BUSINESS_TYPES().begin(),
                                                      BUSINESS_TYPES().end());
    return m;
}

// Pairs of companies column and label. This one list decides what differences compares, what
// keep_in_step and take_details copy and what put_back restores, so a line added here takes part
// in all of them. The column names are joined into UPDATE statements as text, so they have to be
// fixed names and never input.
const std::vector<std::pair<std::string, std::string>>& SHARED_FIELDS() {
    static const std::vector<std::pair<std::string, std::string>> v = {
        {"forms_legal_name", "Taxpayer's name"},
        {"business_type", "Type of business"},
        {"mi_withholding_acct", "Michigan Treasury account"},
        {"mi_uia_acct", "Michigan UIA account"},
        {"suta_rate", "UIA tax rate"},
        {"suta_wage_base_mode", "UIA wage base"},
        {"depositor_schedule", "Federal deposit schedule"},
        {"mi_filing_frequency", "Michigan filing frequency"},
        {"nonprofit", "Nonprofit"},
        {"org_501c3", "501(c)(3) organization"},
        {"org_501c3_year", "501(c)(3) since"},
        {"taxpay_mi_taxpayer_id", "Michigan Treasury taxpayer ID"},
        {"employer_size_override", "Employer size for sick time"},
        {"esta_force_large", "Treat as a large employer"},
        {"esta_additional_employees", "Additional employees not paid through Tallyworth"},
        {"esta_preapp_year", "Weeks over 10 before Tallyworth (year)"},
        {"esta_preapp_weeks_cur", "Weeks over 10 before Tallyworth (this year)"},
        {"esta_preapp_weeks_prev", "Weeks over 10 before Tallyworth (last year)"},
        {"bso_user_id", "SSA Business Services Online user ID"},
        {"efw2_contact_name", "W-2 file contact name"},
        {"efw2_contact_phone", "W-2 file contact phone"},
        {"efw2_contact_email", "W-2 file contact email"},
        {"efw2_employer_pin", "SSA Employer PIN"},
        {"efw2_kind", "Kind of employer (W-2 file)"},
        {"efw2_preparer", "W-2 file preparer"}};
    return v;
}

// The business type codes that make entity_question ask. Sole proprietor, "other" and a type not
// chosen are left out.
const std::set<std::string>& SEPARATE_ENTITY() {
    static const std::set<std::string> s = {"corp",  "mmllc", "partnership",
                                            "scorp", "smllc", "nonprofit"};
    return s;
}

// Gives an entry for each field and each other company it differs in, so with three companies a
// field can turn up twice. Each entry holds this company's value first and then the other's.
std::vector<Difference> differences(db::Connection& conn, const db::Row& company) {
    std::vector<Difference> out;
    for (const auto& other : others(conn, company))
        for (const auto& [field, field_label] : SHARED_FIELDS()) {
            const db::Value mine = company.has(field) ? company[field] : db::Value{};
            const db::Value theirs = other.has(field) ? other[field] : db::Value{};
            // NULL reads as "", so two empty values are equal whichever way each is kept.
            if (db::value_text(mine) == db::value_text(theirs))
                continue;
            out.push_back({field_label, mine, other.text("name"), theirs, field});
        }
    return out;
}

std::optional<std::string> entity_question(db::Connection& conn, const db::Row& company) {
    const auto confirmed =
        company.has("ein_shared_ok") ? db::value_number(company["ein_shared_ok"]) : std::nullopt;
    // A confirmed answer is tested first and ends the matter without reading the other companies.
    if ((confirmed && static_cast<std::int64_t>(*confirmed) != 0) || !is_shared(conn, company))
        return std::nullopt;
    // The whole group counts: the types travel with the tax details, so they normally agree.
    for (const auto& row : group_rows(conn, company))
        if (SEPARATE_ENTITY().count(row.has("business_type") ? row.text("business_type") : ""))
            return "Is this company a separate LLC or corporation? If it is, and it has employees, "
                   "the IRS requires its own EIN for payroll, so change the EIN to its own. If it "
                   "is another business name (DBA) of the same owner or LLC, sharing the EIN is "
                   "right: answer Yes, it's another business name.";
    return std::nullopt;
}

// Copies the source's yearly rates over the destination's and tells whether any changed. The query
// passes over years whose rate is already equal: with 2025 at 0.027 in both and 2026 at 0.031 in
// the source alone, just 2026 is written. A second call straight after finds nothing and returns
// false.
bool copy_uia_rates(db::Connection& conn, std::int64_t source_id, std::int64_t dest_id) {
    // Only the years the source has: a year only the destination has keeps its rate, so its pay
    // before this program is figured again (at any later save of it) with the rate it was paid
    // at, never with another year's.
    bool changed = false;
    for (const auto& r : conn.query("SELECT s.year, s.rate FROM suta_rates s WHERE s.company_id = "
                                    "? AND NOT EXISTS (SELECT 1 FROM suta_rates d WHERE "
                                    "d.company_id = ? AND d.year = s.year AND d.rate = s.rate) "
                                    "ORDER BY s.year",
                                    {source_id, dest_id})) {
        // Has to come before the replace, while the destination's earlier rate for the year is
        // still in suta_rates.
        db::keep_suta_rate_history(conn, dest_id, r.integer("year"), r.real("rate"));
        conn.execute("INSERT OR REPLACE INTO suta_rates (company_id, year, rate) VALUES (?, ?, ?)",
                     {dest_id, r["year"], r["rate"]});
        changed = true;
    }
    return changed;
}

// Copies the shared details and UIA rates of one company onto the others of its group and returns
// the names of those that changed. Companies already in step get no UPDATE and no log entry.
std::vector<std::string> keep_in_step(db::Connection& conn, const db::Row& source) {
    const auto id = row_id(source);
    if (!id)
        return {};
    // The caller's record supplies just the id; the values come from the database, so a change has
    // to be saved before this call to be carried over.
    auto stored = conn.query_one("SELECT * FROM companies WHERE id = ?", {*id});
    if (!stored)
        return {};
    // Compared opened, copied as stored: a sealed detail stays sealed in the other company.
    const auto raw = conn.query_stored("SELECT * FROM companies WHERE id = ?", {*id});
    // Leaves out shared fields this database's companies table has no column for, as naming one in
    // the UPDATE would fail.
    const auto columns = fieldcrypt::cols(conn, "companies");
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& f : SHARED_FIELDS())
        if (columns.count(f.first))
            fields.push_back(f);
    std::vector<std::string> changed;
    for (const auto& other : others(conn, *stored)) {
        const std::int64_t oid = other.integer("id");
        std::vector<std::string> sets, labels;
        db::Params params;
        for (const auto& [field, field_label] : fields) {
            if (db::value_text((*stored)[field]) == db::value_text(other[field]))
                continue;
            sets.push_back(field + "=?");
            params.push_back(raw.at(0)[field]);
            labels.push_back(field_label);
        }
        if (!sets.empty()) {
            params.push_back(oid);
            conn.execute("UPDATE companies SET " + text::join(sets, ", ") + " WHERE id=?", params);
            audit::Entry e;
            e.company_id = oid;
            e.entity = "company";
            e.entity_id = oid;
            e.field = "shared_tax_details";
            e.note = "Tax details copied from " + stored->text("name") +
                     " (same EIN): " + text::join(labels, ", ");
            audit::log(conn, "company", e);
        }
        // Called on a line of its own and not inside the condition, where a detail already changed
        // would cut the test short and leave the rates uncopied.
        const bool rates = copy_uia_rates(conn, *id, oid);
        if (!sets.empty() || rates)
            changed.push_back(other.text("name"));
    }
    return changed;
}

namespace {

using Rates = std::vector<std::pair<std::int64_t, double>>;

// Ordered by year, so the same rates give the same text in rates_text, which is how their before
// and after are compared.
Rates rates_of(db::Connection& conn, std::int64_t company_id) {
    Rates out;
    for (const auto& r : conn.query(
             "SELECT year, rate FROM suta_rates WHERE company_id = ? ORDER BY year", {company_id}))
        out.emplace_back(r.integer("year"), r.real("rate"));
    return out;
}

// "2025: 2.7%, 2026: 3.1%", or "" for none.
std::string rates_text(const Rates& rates) {
    std::vector<std::string> parts;
    // Rates are kept as fractions: 0.027 is written as "2.7%" and 0.0306 as "3.06%". Four
    // significant digits hide the tail that multiplying by 100 can leave.
    for (const auto& [year, rate] : rates)
        parts.push_back(fmt::format("{}: {:.4g}%", year, rate * 100));
    return text::join(parts, ", ");
}

// The shared details the companies table has, in their order.
std::vector<std::pair<std::string, std::string>> stored_shared_fields(db::Connection& conn) {
    const auto columns = fieldcrypt::cols(conn, "companies");
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& f : SHARED_FIELDS())
        if (columns.count(f.first))
            fields.push_back(f);
    return fields;
}

// A column the row doesn't have reads as NULL, so records that hold only some columns can be
// compared too.
db::Value field_of(const db::Row& row, const std::string& field) {
    return row.has(field) ? row[field] : db::Value{};
}

// Keeps whole numbers, fractions and text apart, so that from_json gives back the kind of value
// that was stored. A sealed detail goes through as its sealed text.
nlohmann::json to_json(const db::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* t = std::get_if<std::string>(&v))
        return *t;
    return nullptr; // NULL (and no blob is a tax detail)
}

// The integer test has to come first, since is_number is true for integers as well and would turn
// 1 into 1.0. Anything but a number or text becomes NULL.
db::Value from_json(const nlohmann::json& j) {
    if (j.is_number_integer())
        return j.get<std::int64_t>();
    if (j.is_number())
        return j.get<double>();
    if (j.is_string())
        return j.get<std::string>();
    return db::Value{};
}

const char* const RATES_LABEL = "UIA tax rate by year";

// Logs one changed detail with its values before and after. take_details and put_back pass both
// opened, so the entry can be read; the values to restore from are kept separately, as stored.
void log_detail(db::Connection& conn, std::int64_t company_id, const std::string& field,
                const db::Value& before, const db::Value& after, const std::string& note) {
    audit::Entry e;
    e.company_id = company_id;
    e.entity = "company";
    e.entity_id = company_id;
    e.field = field;
    e.old_value = before;
    e.new_value = after;
    e.note = note;
    audit::log_or_throw(conn, "company", e);
}

} // namespace

// Shows what take_details would change and writes nothing. The details are compared as the two
// records passed in hold them, while the rates are read from the database by id.
std::vector<Replaced> would_replace(db::Connection& conn, const db::Row& source,
                                    const db::Row& dest) {
    std::vector<Replaced> out;
    for (const auto& [field, field_label] : stored_shared_fields(conn)) {
        const db::Value mine = field_of(dest, field), theirs = field_of(source, field);
        if (db::value_text(mine) != db::value_text(theirs))
            out.push_back({field, field_label, mine, theirs});
    }
    const auto dest_id = row_id(dest), source_id = row_id(source);
    const Rates mine = dest_id ? rates_of(conn, *dest_id) : Rates{};
    // As copy_uia_rates leaves them: the source's years over the destination's.
    std::map<std::int64_t, double> merged(mine.begin(), mine.end());
    // With the destination at 2% for 2024 and 2.7% for 2025 and the source at 3.1% for 2025,
    // `merged` becomes "2024: 2%, 2025: 3.1%". A record without an id has no rates to add.
    if (source_id)
        for (const auto& [year, rate] : rates_of(conn, *source_id))
            merged[year] = rate;
    const Rates after(merged.begin(), merged.end());
    if (rates_text(mine) != rates_text(after))
        out.push_back({"suta_rates", RATES_LABEL, rates_text(mine), rates_text(after)});
    return out;
}

// Replaces one company's shared details and rates with the source's, after gathering the old ones
// into a record put_back can restore from. It returns the id of that log entry, or nothing when
// either company isn't stored or no detail or rate differs. No transaction is opened here, so a
// caller that needs the changes and the record to stand together has to hold one.
std::optional<std::int64_t> take_details(db::Connection& conn, const db::Row& source,
                                         std::int64_t dest_id) {
    const auto source_id = row_id(source);
    if (!source_id)
        return std::nullopt;
    const auto src = conn.query_one("SELECT * FROM companies WHERE id = ?", {*source_id});
    const auto dest = conn.query_one("SELECT * FROM companies WHERE id = ?", {dest_id});
    if (!src || !dest)
        return std::nullopt;
    // Compared opened, copied and kept as stored: a sealed detail stays sealed.
    const auto raw_src = conn.query_stored("SELECT * FROM companies WHERE id = ?", {*source_id});
    const auto raw_dest = conn.query_stored("SELECT * FROM companies WHERE id = ?", {dest_id});
    const std::string note = "Replaced by the tax details of " + src->text("name") +
                             " (same EIN); Company Setup can put them back";

    nlohmann::json kept = nlohmann::json::object();
    std::vector<std::string> sets;
    db::Params params;
    for (const auto& [field, field_label] : stored_shared_fields(conn)) {
        if (db::value_text((*src)[field]) == db::value_text((*dest)[field]))
            continue;
        // Taken from the raw row, so a sealed detail goes into the record sealed; the log_detail
        // call below gets the opened values instead.
        kept[field] = to_json(raw_dest.at(0)[field]);
        sets.push_back(field + "=?");
        params.push_back(raw_src.at(0)[field]);
        log_detail(conn, dest_id, field, (*dest)[field], (*src)[field], note);
    }
    // Read before copy_uia_rates overwrites them; both the log entry and the record need the
    // earlier rates.
    const Rates rates_before = rates_of(conn, dest_id);
    const bool rates = copy_uia_rates(conn, *source_id, dest_id);
    if (sets.empty() && !rates)
        return std::nullopt;
    if (!sets.empty()) {
        params.push_back(dest_id);
        conn.execute("UPDATE companies SET " + text::join(sets, ", ") + " WHERE id=?", params);
    }
    if (rates)
        log_detail(conn, dest_id, "suta_rates", rates_text(rates_before),
                   rates_text(rates_of(conn, dest_id)), note);

    // Holds every year the company had, changed or not, because put_back deletes its rates and
    // inserts these. One year at 2.7% is kept as [[2025, 0.027]].
    nlohmann::json by_year = nlohmann::json::array();
    for (const auto& [year, rate] : rates_before)
        by_year.push_back({year, rate});
    const nlohmann::json record = {{"from_id", *source_id},
                                   {"from", src->text("name")},
                                   {"fields", kept},
                                   {"suta_rates", by_year}};
    audit::Entry e;
    e.company_id = dest_id;
    e.entity = "company";
    e.entity_id = dest_id;
    // This field name is how latest_replaced and put_back find the entry. old_value holds the
    // whole record as JSON, and new_value the source's name, which put_back uses in its note.
    e.field = REPLACED_RECORD;
    e.old_value = record.dump();
    e.new_value = src->text("name");
    e.note = "Tax details and UIA rates kept before copying those of " + src->text("name") +
             " (same EIN)";
    audit::log_or_throw(conn, "company", e);
    // The id of the log entry just written, which put_back takes as record_id. No other insert may
    // come between the two, or the id would be that of another row.
    return conn.last_insert_rowid();
}

// Finds the newest record that no PUT_BACK entry names. Once record 40 is put back, an earlier
// record 31 that was not is the next one offered. The id is cast to text because put_back writes
// it into old_value as text.
std::optional<ReplacedRecord> latest_replaced(db::Connection& conn, std::int64_t company_id) {
    const auto row = conn.query_one(
        "SELECT r.id, r.at, r.new_value FROM change_log r WHERE r.company_id = ? AND "
        "r.entity_id = ? AND r.field = ? AND NOT EXISTS (SELECT 1 FROM change_log b WHERE "
        "b.company_id = r.company_id AND b.field = ? AND b.old_value = CAST(r.id AS TEXT)) "
        "ORDER BY r.id DESC LIMIT 1",
        {company_id, company_id, std::string(REPLACED_RECORD), std::string(PUT_BACK)});
    if (!row)
        return std::nullopt;
    return ReplacedRecord{row->integer("id"), row->text("at"), row->text("new_value")};
}

// Restores the details and rates one record kept. The checks all come before the first write: the
// record is this company's, it was not used before, the company still exists, it shares its EIN
// with no other, and the record can be read. A failed check throws a UserError and changes
// nothing. The labels returned are of details left as they were.
std::vector<std::string> put_back(db::Connection& conn, std::int64_t company_id,
                                  std::int64_t record_id) {
    const auto row = conn.query_one(
        "SELECT old_value, new_value FROM change_log WHERE id = ? AND company_id = ? AND "
        "entity_id = ? AND field = ?",
        {record_id, company_id, company_id, std::string(REPLACED_RECORD)});
    if (!row)
        throw UserError("That record of replaced tax details isn't this company's.");
    if (conn.query_one("SELECT 1 FROM change_log WHERE company_id = ? AND field = ? AND "
                       "old_value = ?",
                       {company_id, std::string(PUT_BACK), std::to_string(record_id)}))
        throw UserError("Those tax details were put back already.");
    const auto now = conn.query_one("SELECT * FROM companies WHERE id = ?", {company_id});
    if (!now)
        throw UserError("This company was removed meanwhile, so nothing was put back.");
    if (const db::Rows sharing = others(conn, *now); !sharing.empty()) {
        std::vector<std::string> sharing_names;
        for (const auto& o : sharing)
            sharing_names.push_back(o.text("name"));
        throw UserError("This company still shares its EIN with " +
                        text::join(sharing_names, ", ") +
                        ", so a save would copy their tax details over again. Type this "
                        "company's own EIN and save, then put its tax details back.");
    }
    // With exceptions turned off, text that isn't JSON gives a discarded value, which is no object
    // and so ends in the message below.
    const auto record = nlohmann::json::parse(row->text("old_value"), nullptr, false);
    if (!record.is_object() || !record.contains("fields") || !record["fields"].is_object())
        throw UserError("That record of replaced tax details can't be read, so nothing was put "
                        "back.");
    const std::string note =
        "Put back as they were before copying those of " + row->text("new_value") + " (same EIN)";
    const auto columns = fieldcrypt::cols(conn, "companies");
    std::vector<std::string> sets, not_opened;
    db::Params params;
    // Goes through the known fields and not the record's own keys, so no name out of the log
    // reaches the SQL. A field the record lacks had the same value in both companies at the copy,
    // or wasn't shared then, and keeps its present value.
    for (const auto& [field, field_label] : SHARED_FIELDS()) {
        if (!record["fields"].contains(field) || !columns.count(field))
            continue;
        const db::Value stored = from_json(record["fields"][field]);
        // Written back, a value that no longer opens would be lost for good.
        if (fieldcrypt::is_sealed(stored) &&
            fieldcrypt::is_sealed(fieldcrypt::open_(conn, stored))) {
            // Still sealed after open_ means it could not be opened, so the company keeps its
            // present value and the caller gets the label to tell the user.
            not_opened.push_back(field_label);
            continue;
        }
        sets.push_back(field + "=?");
        params.push_back(stored);
        // `now` was read before any write, so it still has the values being replaced. The UPDATE
        // gets the stored form and the log the opened one.
        log_detail(conn, company_id, field, field_of(*now, field), fieldcrypt::open_(conn, stored),
                   note);
    }
    if (!sets.empty()) {
        params.push_back(company_id);
        conn.execute("UPDATE companies SET " + text::join(sets, ", ") + " WHERE id=?", params);
    }
    // The rates are replaced as a whole, so years that came with the copy go away again: a record
    // of [[2025, 0.027]] leaves just 2025, even if 2026 is there now. An empty array clears them
    // all, while a record without an array leaves them alone.
    if (record.contains("suta_rates") && record["suta_rates"].is_array()) {
        const std::string rates_now = rates_text(rates_of(conn, company_id));
        conn.execute("DELETE FROM suta_rates WHERE company_id = ?", {company_id});
        // Pairs of another shape are passed over, so one odd entry doesn't stop the other years
        // from being restored.
        for (const auto& pair : record["suta_rates"])
            if (pair.is_array() && pair.size() == 2 && pair[0].is_number_integer() &&
                pair[1].is_number())
                conn.execute("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, ?, ?)",
                             {company_id, pair[0].get<std::int64_t>(), pair[1].get<double>()});
        const std::string rates_then = rates_text(rates_of(conn, company_id));
        if (rates_then != rates_now)
            log_detail(conn, company_id, "suta_rates", rates_now, rates_then, note);
    }
    audit::Entry e;
    e.company_id = company_id;
    e.entity = "company";
    e.entity_id = company_id;
    // Marks the record as used: the check above then refuses a second time and latest_replaced no
    // longer offers it. Both look for the id in old_value, so it has to be written as plain
    // digits.
    e.field = PUT_BACK;
    e.old_value = std::to_string(record_id);
    e.note = note;
    audit::log_or_throw(conn, "company", e);
    return not_opened;
}

// Gives a line such as "EIN 12-3456789: First + Second", or an empty text for a company that
// stands alone. Only a full EIN can bring two rows together, so past the size test the number has
// nine digits and can be cut after the second.
std::string label(db::Connection& conn, const db::Row& company) {
    const auto group = group_rows(conn, company);
    if (group.size() < 2)
        return "";
    const std::string d = company_ein(company);
    std::vector<std::string> names;
    for (const auto& row : group)
        names.push_back(row.text("name"));
    return "EIN " + d.substr(0, 2) + "-" + d.substr(2) + ": " + text::join(names, " + ");
}

} // namespace tw::employer

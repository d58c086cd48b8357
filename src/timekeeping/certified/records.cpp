/*
 * Reads and saves the jobs, classifications, fringe benefit plans and hourly credits of certified
 * payroll. Readers turn each database row into a plain struct through one converter per table.
 * Savers first clean and check the typed text, then open a transaction, write and commit as the
 * last step, so an exception on the way leaves before the commit. Updates of jobs, classifications
 * and plans match the owner's id as well as the row's, so an id belonging to another company or
 * job changes nothing.
 */
#include "timekeeping/certified/records.hpp"

#include <stdexcept>
#include <string>

#include "core/cents.hpp"
#include "core/lexical_path.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "store/transaction.hpp"

namespace tw::certpay {
namespace {

// An absent field and an empty one look the same to the caller, which is how an unticked box reads
// as off.
std::string field_of(const Form& form, std::string_view name) {
    const auto it = form.find(std::string(name));
    return it == form.end() ? std::string() : it->second;
}

double number_or_zero(const db::Value& v) {
    return numbers::number_or_zero(db::value_json(v));
}

// An id of 0 counts as no id, so the savers add a new record for it and don't try to update row 0.
std::optional<std::int64_t> id_or_none(std::optional<std::int64_t> id) {
    if (id && *id == 0)
        return std::nullopt;
    return id;
}

// Only a stored 1 makes the job active, the same test that projects() sorts by.
Project project_of(const db::Row& r) {
    Project p;
    p.id = r.integer("id");
    p.company_id = r.integer("company_id");
    p.name = r.text("name");
    p.project_no = r.text("project_no");
    p.location = r.text("location");
    p.wage_det = r.text("wage_det");
    p.role = r.text("role", "prime");
    p.prime_name = r.text("prime_name");
    p.cert_name = r.text("cert_name");
    p.cert_title = r.text("cert_title");
    p.cert_phone = r.text("cert_phone");
    p.cert_email = r.text("cert_email");
    p.active = r.integer("active", 0) == 1;
    p.created_at = r.text("created_at");
    return p;
}

// Here the default runs the other way from jobs and plans: a classification is in use unless 0 is
// stored, matching the COALESCE filter in classes(). Change both together.
Classification class_of(const db::Row& r) {
    Classification c;
    c.id = r.integer("id");
    c.project_id = r.integer("project_id");
    c.name = r.text("name");
    c.base_rate = number_or_zero(r["base_rate"]);
    c.fringe_rate = number_or_zero(r["fringe_rate"]);
    c.active = r.integer("active", 1) != 0;
    return c;
}

Plan plan_of(const db::Row& r) {
    Plan p;
    p.id = r.integer("id");
    p.company_id = r.integer("company_id");
    p.name = r.text("name");
    p.kind = r.text("kind");
    p.plan_no = r.text("plan_no");
    p.funded = r.integer("funded", 1) != 0;
    p.active = r.integer("active", 0) == 1;
    return p;
}

} // namespace

std::string form_path() {
    return lexical_path::join(
        lexical_path::join(lexical_path::join(db::base_dir(), "payroll_app"), "forms"),
        std::string(FORM_FILE));
}

// DAY_LETTERS starts on Monday, so the weekday number must be 0 for Monday through 6 for Sunday. T
// and S each stand for two days, so a letter can't be turned back into a day.
char day_letter(dates::Date day) {
    return DAY_LETTERS[static_cast<std::size_t>(dates::weekday(day))];
}

// The reference points into this Project and is good only as long as the object lives. A name
// added to PROJECT_FIELDS needs a branch here too, or it throws.
const std::string& Project::field(std::string_view f) const {
    if (f == "name")
        return name;
    if (f == "project_no")
        return project_no;
    if (f == "location")
        return location;
    if (f == "wage_det")
        return wage_det;
    if (f == "role")
        return role;
    if (f == "prime_name")
        return prime_name;
    if (f == "cert_name")
        return cert_name;
    if (f == "cert_title")
        return cert_title;
    if (f == "cert_phone")
        return cert_phone;
    if (f == "cert_email")
        return cert_email;
    throw std::invalid_argument("no job field " + std::string(f));
}

// White space is only remembered when met, and written as one blank when the next other character
// arrives. That drops it at both ends without a second pass: a tab, "Blue", three spaces, "Cross"
// and a newline become "Blue Cross".
std::string clean(std::string_view typed, std::size_t max_chars) {
    std::string out;
    out.reserve(typed.size());
    bool blank = false;
    for (std::size_t i = 0; i < typed.size();) {
        // space_at gives the length in bytes of the white space at this position, 0 when there is
        // none, so a space of several bytes is skipped whole.
        if (const std::size_t n = text::space_at(typed, i)) {
            blank = true;
            i += n;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += typed[i++];
    }
    // The cut comes last, so the limit counts the text after its blanks were collapsed.
    return text::truncate(out, max_chars);
}

std::vector<Project> projects(db::Connection& conn, std::int64_t company_id, bool active_only) {
    // Plain text order compares UTF-8 bytes, which is character-code order.
    std::vector<Project> out;
    // The comparison yields 1 or 0, so descending order puts active jobs first. The id settles
    // equal names, which keeps the order stable between calls.
    for (const auto& r : conn.query(std::string("SELECT * FROM cp_projects WHERE company_id=?") +
                                        (active_only ? " AND active=1" : "") +
                                        " ORDER BY (COALESCE(active,0)=1) DESC, name, id",
                                    {company_id}))
        out.push_back(project_of(r));
    return out;
}

std::optional<Project> project(db::Connection& conn, std::int64_t company_id, std::int64_t pid) {
    if (auto r = conn.query_one("SELECT * FROM cp_projects WHERE id=? AND company_id=?",
                                {pid, company_id}))
        return project_of(*r);
    return std::nullopt;
}

// The values are collected in the order of PROJECT_FIELDS, and both the fixed positions below (0
// name, 3 wage_det, 4 role) and the column lists of the two statements depend on it. Reordering
// that array means changing all of them.
std::int64_t save_project(db::Connection& conn, std::int64_t company_id, const Form& form,
                          std::optional<std::int64_t> pid) {
    pid = id_or_none(pid);
    std::vector<std::string> values;
    for (const auto f : PROJECT_FIELDS)
        values.push_back(clean(field_of(form, f), PROJECT_FIELD_CHARS));
    std::string& role = values[4];
    // Anything other than exactly "sub", a missing field included, is stored as "prime".
    role = role == "sub" ? "sub" : "prime";
    if (values[0].empty())
        throw CertError("Type the project name.");
    if (values[3].empty())
        throw CertError("Type the wage determination number (from the contract, e.g. MI20260001).");
    // The ticked box posts some text, "0" included; a new job is always active.
    const std::int64_t active = (!field_of(form, "active").empty() || !pid) ? 1 : 0;

    db::Transaction tx(conn);
    db::Params params(values.begin(), values.end());
    // The parameters are now the ten fields and then active. The update adds the job's id and the
    // company's id at the end for its WHERE, while the insert puts the company's id in front,
    // making twelve.
    params.emplace_back(active);
    std::int64_t id = 0;
    if (pid) {
        params.emplace_back(*pid);
        params.emplace_back(company_id);
        tx.execute("UPDATE cp_projects SET name=?, project_no=?, location=?, wage_det=?, role=?, "
                   "prime_name=?, cert_name=?, cert_title=?, cert_phone=?, cert_email=?, "
                   "active=? WHERE id=? AND company_id=?",
                   params);
        id = *pid;
    } else {
        params.insert(params.begin(), db::Value(company_id));
        tx.execute("INSERT INTO cp_projects (company_id, name, project_no, location, wage_det, "
                   "role, prime_name, cert_name, cert_title, cert_phone, cert_email, active) "
                   "VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                   params);
        // Read right after the insert, because another insert on this connection would replace the
        // value.
        id = conn.last_insert_rowid();
    }
    tx.commit();
    return id;
}

std::vector<Classification> classes(db::Connection& conn, std::int64_t pid, bool active_only) {
    std::vector<Classification> out;
    for (const auto& r :
         conn.query(std::string("SELECT * FROM cp_classes WHERE project_id=?") +
                        (active_only ? " AND COALESCE(active,1)<>0" : "") + " ORDER BY name, id",
                    {pid}))
        out.push_back(class_of(r));
    return out;
}

// Empty text reads as 0 without an error, so a caller that needs an amount must test for 0 itself,
// as save_class does for the basic rate.
double read_money(std::string_view typed, std::string_view what) {
    // Read as every hourly rate is: "$18.50" and "1,000" taken, "12,50" or "2.12345" refused
    // with the sentence saying why, never rounded.
    const auto read = cents::read_rate_box(
        typed, {.label = std::string(what), .max = MOST_HOURLY, .if_empty = 0.0});
    if (!read)
        throw CertError(read.sentence);
    return *read.value;
}

std::int64_t save_class(db::Connection& conn, std::int64_t pid, std::string_view name,
                        std::string_view base, std::string_view fringe,
                        std::optional<std::int64_t> cid) {
    cid = id_or_none(cid);
    const std::string n = clean(name, CLASS_NAME_CHARS);
    if (n.empty())
        throw CertError(
            "Type the classification as the wage determination names it (e.g. Electrician).",
            "cls_name");
    // read_money doesn't know which box it reads for, so its error is raised again with the same
    // sentence and the box's name added.
    auto rate = [](std::string_view typed, std::string_view what, const char* box) {
        try {
            return read_money(typed, what);
        } catch (const CertError& e) {
            throw CertError(e.what(), box);
        }
    };
    const double b = rate(base, BASE_RATE, "cls_base");
    const double f = rate(fringe, FRINGE, "cls_fringe");
    // Catches both a typed 0 and an empty box, which read_money lets through.
    if (b == 0)
        throw CertError("Type the classification's basic hourly rate from the wage determination.",
                        "cls_base");
    db::Transaction tx(conn);
    std::int64_t id = 0;
    if (cid) {
        tx.execute("UPDATE cp_classes SET name=?, base_rate=?, fringe_rate=? WHERE id=? AND "
                   "project_id=?",
                   {n, b, f, *cid, pid});
        id = *cid;
    } else {
        // The active column isn't named, so a new classification takes the table's default.
        tx.execute("INSERT INTO cp_classes (project_id, name, base_rate, fringe_rate) VALUES "
                   "(?,?,?,?)",
                   {pid, n, b, f});
        id = conn.last_insert_rowid();
    }
    tx.commit();
    return id;
}

std::vector<Plan> plans(db::Connection& conn, std::int64_t company_id, bool active_only) {
    std::vector<Plan> out;
    for (const auto& r : conn.query(std::string("SELECT * FROM cp_plans WHERE company_id=?") +
                                        (active_only ? " AND active=1" : "") + " ORDER BY id",
                                    {company_id}))
        out.push_back(plan_of(r));
    return out;
}

// The limit applies only to adding: rewriting a plan works even when the company already has six.
std::int64_t save_plan(db::Connection& conn, std::int64_t company_id, std::string_view name,
                       std::string_view kind, std::string_view plan_no, bool funded,
                       std::optional<std::int64_t> plan_id) {
    plan_id = id_or_none(plan_id);
    const std::string n = clean(name, PLAN_NAME_CHARS);
    if (n.empty())
        throw CertError("Type the plan's name (e.g. Blue Cross health plan).");
    const std::string k = clean(kind, PLAN_TEXT_CHARS);
    const std::string no = clean(plan_no, PLAN_TEXT_CHARS);
    const std::int64_t fund = funded ? 1 : 0;
    // The count is read under the write lock, so two windows can't both add the sixth plan.
    db::Transaction tx(conn);
    std::int64_t id = 0;
    if (plan_id) {
        tx.execute("UPDATE cp_plans SET name=?, kind=?, plan_no=?, funded=? WHERE id=? AND "
                   "company_id=?",
                   {n, k, no, fund, *plan_id, company_id});
        id = *plan_id;
    } else {
        // plans() is called with its default, so only plans in use are counted: five in use lets
        // one more in, six refuses. The exception leaves before commit, so nothing is stored.
        if (static_cast<int>(plans(conn, company_id).size()) >= MAX_PLANS)
            throw CertError("Form WH-347 has room for 6 fringe benefit plans.");
        tx.execute("INSERT INTO cp_plans (company_id, name, kind, plan_no, funded) VALUES "
                   "(?,?,?,?,?)",
                   {company_id, n, k, no, fund});
        id = conn.last_insert_rowid();
    }
    tx.commit();
    return id;
}

// Credits under a plan no longer in use stay in the table but are left out here, so they count
// again if the plan is put back in use.
std::map<std::int64_t, double> credits(db::Connection& conn, std::int64_t employee_id) {
    std::map<std::int64_t, double> out;
    for (const auto& r : conn.query("SELECT cr.plan_id, cr.hourly FROM cp_credits cr "
                                    "JOIN cp_plans pl ON pl.id = cr.plan_id "
                                    "WHERE cr.employee_id = ? AND pl.active = 1",
                                    {employee_id}))
        out[r.integer("plan_id")] = number_or_zero(r["hourly"]);
    return out;
}

namespace {

// Relies on execute answering how many rows matched. SQLite counts a matched row even when its
// value stays the same, so saving an unchanged credit doesn't add a second row. The caller
// commits.
void store_credit(db::Transaction& tx, std::int64_t plan_id, std::int64_t employee_id,
                  double hourly) {
    // Update, then insert when no row matched: runs on SQLite versions without upsert.
    if (tx.execute("UPDATE cp_credits SET hourly=? WHERE plan_id=? AND employee_id=?",
                   {hourly, plan_id, employee_id}) == 0)
        tx.execute("INSERT INTO cp_credits (plan_id, employee_id, hourly) VALUES (?,?,?)",
                   {plan_id, employee_id, hourly});
}

} // namespace

// The amount is read before the transaction opens, so a refused one never reaches the database. An
// empty box stores 0.
void set_credit(db::Connection& conn, std::int64_t plan_id, std::int64_t employee_id,
                std::string_view hourly) {
    const double h = read_money(hourly, HOURLY_CREDIT);
    db::Transaction tx(conn);
    store_credit(tx, plan_id, employee_id, h);
    tx.commit();
}

// Amounts are read into a list parallel to the grid, so read[i] belongs to grid[i]. If the grid
// names the same plan and worker twice, the later cell wins, since its update replaces the earlier
// amount.
void set_credits(db::Connection& conn, const std::vector<TypedCredit>& grid) {
    std::vector<double> read;
    read.reserve(grid.size());
    for (const auto& cell : grid)
        read.push_back(read_money(cell.hourly, HOURLY_CREDIT));
    db::Transaction tx(conn);
    for (std::size_t i = 0; i < grid.size(); ++i)
        store_credit(tx, grid[i].plan_id, grid[i].employee_id, read[i]);
    tx.commit();
}

} // namespace tw::certpay

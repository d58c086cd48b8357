/*
 * Answers lookups in the fixed tables of the time clock import, guesses which field a column
 * heading stands for, and words the error raised when a payroll already has hours from earlier
 * imports. A guess goes from the field key to its list of heading forms, and a small backtracking
 * matcher tries each form against the whole heading. The earlier-import error builds its message
 * from labels made out of the import rows and then keeps those rows for whoever catches it.
 */
#include "timekeeping/base/timeclock_terms.hpp"

#include <fmt/format.h>

#include "core/scan.hpp"
#include "core/text.hpp"

namespace tw::timeclock {

// `last` is one past the end, so an empty range gives false. Keys compare exactly, case included.
bool is_choice(const Choice* first, const Choice* last, std::string_view key) {
    for (const Choice* c = first; c != last; ++c)
        if (key == c->key)
            return true;
    return false;
}

// COLUMN_FIELDS and `columns` run in parallel: the key's position in one is the index into the
// other, so reordering only one would return another field's column.
std::optional<std::int64_t> Mapping::column(std::string_view key) const {
    for (std::size_t i = 0; i < COLUMN_COUNT; ++i)
        if (key == COLUMN_FIELDS[i])
            return columns[i];
    return std::nullopt;
}

// The result points into SETTINGS itself, which is why the loop takes references; an unknown key
// gives null, to be checked before use.
const Setting* setting(std::string_view key) {
    for (const Setting& s : SETTINGS)
        if (key == s.key)
            return &s;
    return nullptr;
}

const Kind* kind(std::string_view name) {
    for (const Kind& k : KIND_LABELS)
        if (name == k.kind)
            return &k;
    return nullptr;
}

// Kinds come out in the order of KIND_LABELS.
std::vector<std::string> approvable_kinds() {
    std::vector<std::string> out;
    for (const Kind& k : KIND_LABELS)
        if (k.approvable)
            out.emplace_back(k.kind);
    return out;
}

std::vector<std::string> no_bulk_kinds() {
    std::vector<std::string> out;
    for (const Kind& k : KIND_LABELS)
        if (k.no_bulk)
            out.emplace_back(k.kind);
    return out;
}

namespace {

// One step of a heading form: one of the words, with blanks before it allowed (`spaced`), or
// left out altogether (`optional`).
struct Step {
    std::vector<std::string_view> words;
    // May be left out; `takes` tries that before it tries the words.
    bool optional = false;
    // Blanks are allowed, not required: "empid" fits as well as "emp id".
    bool spaced = false;
};
using Form = std::vector<Step>;

Step word(std::vector<std::string_view> w) {
    return {std::move(w), false, false};
}
Step then(std::vector<std::string_view> w) {
    return {std::move(w), false, true};
}
// With `spaced` false the word must follow directly, as the "ed" of "clocked in" does.
Step maybe(std::vector<std::string_view> w, bool spaced = true) {
    return {std::move(w), true, spaced};
}

// Tries every choice of the form's steps; the forms are a few words long, so the depth is
// bounded by the form, never by the heading.
bool takes(const Form& form, std::size_t step, std::string_view h, std::size_t at) {
    // The form has to use up the heading, so "first name x" does not fit "first name".
    if (step == form.size())
        return at == h.size();
    const Step& s = form[step];
    if (s.optional && takes(form, step + 1, h, at))
        return true;
    std::size_t from = at;
    if (s.spaced)
        from += scan::spaces(h, at);
    // A word that fits but leaves an unusable rest is given up for the next one. For "employee
    // id", "emp" leaves "loyee id", which fails, then "employee" leads on to "id"; the order of
    // the words therefore never changes the answer.
    for (std::string_view w : s.words)
        if (h.substr(from).starts_with(w) && takes(form, step + 1, h, from + w.size()))
            return true;
    return false;
}

bool any_form(const std::vector<Form>& forms, std::string_view heading) {
    if (heading.size() > 200)
        return false; // no heading is that long
    for (const Form& f : forms)
        if (takes(f, 0, heading, 0))
            return true;
    return false;
}

// The words are lower case and compared exactly, so a heading with capitals does not fit them. The
// table is built on the first call and lives on, which keeps the returned references valid.
const std::vector<Form>& forms_of(std::string_view key) {
    static const std::vector<std::pair<std::string_view, std::vector<Form>>> table = {
        {"col_emp_id",
         {{word({"emp", "employee"}), then({"id", "#", "no.", "no", "number", "code"})},
          {word({"badge"})},
          {word({"clock"}), then({"id", "#", "no"})},
          {word({"file"}), maybe({"#"})},
          {word({"id"})},
          {word({"payroll"}), then({"id"})}}},
        {"col_first", {{word({"first"}), maybe({"name"})}}},
        {"col_last", {{word({"last"}), maybe({"name"})}, {word({"surname"})}}},
        {"col_name",
         {{word({"employee", "name", "worker", "staff"})},
          {word({"employee", "full"}), then({"name"})}}},
        {"col_date", {{word({"date", "day"})}, {word({"work", "shift", "punch"}), then({"date"})}}},
        {"col_in",
         {{maybe({"time"}, false), then({"in"})},
          {word({"clock", "punch", "start"}), maybe({"ed"}, false), then({"in"})},
          {word({"in"}), then({"time", "punch"})},
          {word({"start"}), maybe({"time"})}}},
        {"col_out",
         {{maybe({"time"}, false), then({"out"})},
          {word({"clock", "punch", "end"}), maybe({"ed"}, false), then({"out"})},
          {word({"out"}), then({"time", "punch"})},
          {word({"end"}), maybe({"time"})}}},
        {"col_hours",
         {{maybe({"total"}, false), then({"hours", "hrs"}), maybe({"worked"})},
          {word({"total", "duration"})}}},
        {"col_ot_hours",
         {{word({"ot", "o t", "o.t.", "o.t", "overtime"}), maybe({"hours", "hrs.", "hrs"}),
           maybe({"worked"})}}},
        {"reg_hours",
         {{word({"reg"}), maybe({"ular", "."}, false), maybe({"hours", "hrs.", "hrs"}),
           maybe({"worked"})}}},
        {"total_hours",
         {{word({"total"}), maybe({"hours", "hrs"}), maybe({"worked"})}, {word({"duration"})}}},
    };
    // An unknown key gets this empty list and so matches no heading.
    static const std::vector<Form> none;
    for (const auto& [k, forms] : table)
        if (k == key)
            return forms;
    return none;
}

} // namespace

bool guess_matches(std::string_view key, std::string_view heading) {
    return any_form(forms_of(key), heading);
}

// The first key that fits wins, so COLUMN_GUESS_ORDER settles a heading that fits several.
std::optional<std::string> guess_column(std::string_view heading) {
    for (const char* key : COLUMN_GUESS_ORDER)
        if (guess_matches(key, heading))
            return std::string(key);
    return std::nullopt;
}

bool regular_hours_heading(std::string_view heading) {
    return any_form(forms_of("reg_hours"), heading);
}

// "total hours" and "duration" fit the forms of col_hours too, so a true here does not rule out
// that field.
bool total_hours_heading(std::string_view heading) {
    return any_form(forms_of("total_hours"), heading);
}

// Gives "punches.csv (Lobby)" for a named file with a source, and "file #12" for import 12 with
// neither.
std::string import_label(const db::Row& import) {
    const std::string file = import.text("file_name");
    std::string label = file.empty() ? fmt::format("file #{}", import.integer("id")) : file;
    const std::string source = import.text("source_name");
    if (!source.empty())
        label += " (" + source + ")";
    return label;
}

namespace {
// `shared[i]` tells what `imports[i]` has in common with the new file; an empty text, or an import
// beyond the end of `shared`, adds no sentence. Each optional part brings its own leading blank,
// so the template has none before its placeholders.
std::string earlier_sentence(const std::vector<db::Row>& imports,
                             const std::vector<std::string>& shared, const std::string& keeps) {
    std::vector<std::string> names;
    for (const auto& i : imports)
        names.push_back(import_label(i));
    std::string what;
    for (std::size_t i = 0; i < imports.size() && i < shared.size(); ++i)
        if (!shared[i].empty())
            what += " " + names[i] + " and this file both have " + shared[i] + ".";
    return fmt::format("This payroll already has hours from {} for the same employees on some of "
                       "the same days.{} If this file is a corrected copy of it, pick Replace the "
                       "earlier file; if it comes from another time clock, pick Add to it.{}",
                       text::join(names, ", "), what, keeps.empty() ? "" : " " + keeps);
}
} // namespace

// The base class is initialized before `imports`, so the message is built from `earlier` while it
// still holds its rows; only then are they moved.
EarlierImportChoice::EarlierImportChoice(std::vector<db::Row> earlier,
                                         const std::vector<std::string>& shared,
                                         const std::string& keeps)
    : UserError(earlier_sentence(earlier, shared, keeps)), imports(std::move(earlier)) {}

} // namespace tw::timeclock

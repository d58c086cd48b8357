/*
 * Reads the form fields and wording of a blank PDF and reports how its layout differs from another
 * blank. compare_files opens both documents, compare lists the differences in page count, fields,
 * wording and stamp anchors, and describe turns the result into text. Fields are matched by the
 * unique keys that the fields function gives them. The helpers share one qpdf handle per document,
 * and qpdf records errors there instead of throwing, so check has to be called once the reading is
 * done.
 */
#include "output/official/compare.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/errors.hpp"
#include "core/lexical_path.hpp"
#include "core/rounding.hpp"
#include "output/official/forms.hpp"
#include "output/official/shown_text.hpp"
#include "output/official/sources.hpp"

namespace tw::form_updates {

namespace {

// ---- Reading objects through qpdf's C interface (its C++ headers don't build with every
// compiler the program uses).

void check(qpdf_data q) {
    if (qpdf_has_error(q))
        throw std::runtime_error(std::string("The form's structure could not be read: ") +
                                 qpdf_get_error_full_text(q, qpdf_get_error(q)));
}

// A null value counts as absent, as it does in PDF itself. Anything that isn't a dictionary gives
// false, so callers may pass a null object as the parent.
bool present(qpdf_data q, qpdf_oh dict, const char* key) {
    return qpdf_oh_is_dictionary(q, dict) && qpdf_oh_has_key(q, dict, key) &&
           !qpdf_oh_is_null(q, qpdf_oh_get_key(q, dict, key));
}

std::string text_of(qpdf_data q, qpdf_oh oh) {
    if (qpdf_oh_is_string(q, oh)) {
        const char* s = qpdf_oh_get_utf8_value(q, oh);
        // The length belongs to the last string qpdf returned, so it must be asked for before any
        // other call that returns one. It keeps text containing a zero byte whole.
        return std::string(s, qpdf_get_last_string_length(q));
    }
    // A name keeps its slash, as in "/Tx", and callers compare it in that form.
    if (qpdf_oh_is_name(q, oh))
        return qpdf_oh_get_name(q, oh);
    return qpdf_oh_unparse(q, oh);
}

// A whole-number entry of the widget, else of its parent; absent, null, empty or zero counts as
// absent. Anything else is no number and is refused rather than read as 0.
long long inherited_number(qpdf_data q, qpdf_oh w, qpdf_oh parent, const char* key) {
    for (qpdf_oh node : {w, parent}) {
        if (!present(q, node, key))
            continue;
        qpdf_oh v = qpdf_oh_get_key(q, node, key);
        long long n = 0;
        if (qpdf_oh_is_integer(q, v))
            n = qpdf_oh_get_int_value(q, v);
        else if (qpdf_oh_is_real(q, v)) {
            double d = qpdf_oh_get_numeric_value(q, v);
            // Checked before the cast, because converting a double that a long long can't hold is
            // undefined. Below this limit whole numbers are also exact in a double.
            if (!std::isfinite(d) || std::fabs(d) > 9e15)
                throw std::runtime_error(std::string("A form field's ") + key +
                                         " is not a usable number.");
            n = static_cast<long long>(d);
        } else if (qpdf_oh_is_string(q, v) && text_of(q, v).empty())
            n = 0;
        else
            throw std::runtime_error(std::string("A form field's ") + key + " is not a number.");
        // A zero on the widget moves on to the parent: 0 on the widget and 4 on the parent gives
        // 4.
        if (n != 0)
            return n;
    }
    return 0;
}

std::string inherited_type(qpdf_data q, qpdf_oh w, qpdf_oh parent) {
    for (qpdf_oh node : {w, parent})
        if (present(q, node, "/FT"))
            return text_of(q, qpdf_oh_get_key(q, node, "/FT"));
    return {};
}

// A missing rectangle reads as four zeros, but one that is present and not made of finite numbers
// is refused.
std::vector<double> rectangle(qpdf_data q, qpdf_oh w) {
    if (!present(q, w, "/Rect"))
        return {0, 0, 0, 0};
    qpdf_oh rect = qpdf_oh_get_key(q, w, "/Rect");
    if (!qpdf_oh_is_array(q, rect))
        throw std::runtime_error("A form field's /Rect is not a list of numbers.");
    std::vector<double> out;
    int n = qpdf_oh_get_array_n_items(q, rect);
    for (int i = 0; i < n; ++i) {
        qpdf_oh v = qpdf_oh_get_array_item(q, rect, i);
        if (!qpdf_oh_is_number(q, v))
            throw std::runtime_error("A form field's /Rect is not a list of numbers.");
        double d = qpdf_oh_get_numeric_value(q, v);
        if (!std::isfinite(d))
            throw std::runtime_error("A form field's /Rect is not a list of numbers.");
        // Two places half-to-even on the binary value, the way these positions were always
        // rounded, so a coordinate stored as 100.125 is 100.12 on both sides of a comparison.
        out.push_back(rounding::half_even_on_binary(d, 2));
    }
    return out;
}

// qpdf keeps the iterator's position in the handle, so only one dictionary can be walked at a
// time. The keys are therefore all collected before anything else is done with them.
std::vector<std::string> keys_of(qpdf_data q, qpdf_oh dict) {
    std::vector<std::string> keys;
    qpdf_oh_begin_dict_key_iter(q, dict);
    while (qpdf_oh_dict_more_keys(q))
        keys.emplace_back(qpdf_oh_dict_next_key(q));
    return keys;
}

// For a check box the normal appearance /N is a dictionary whose keys are the states, such as /Off
// and /1. If /N is a single stream, the keys of the stream's own dictionary are returned instead.
std::vector<std::string> appearance_states(qpdf_data q, qpdf_oh w) {
    if (!present(q, w, "/AP"))
        return {};
    qpdf_oh ap = qpdf_oh_get_key(q, w, "/AP");
    if (!present(q, ap, "/N"))
        return {};
    qpdf_oh n = qpdf_oh_get_key(q, ap, "/N");
    std::vector<std::string> states;
    if (qpdf_oh_is_stream(q, n))
        states = keys_of(q, qpdf_oh_get_dict(q, n));
    else if (qpdf_oh_is_dictionary(q, n))
        states = keys_of(q, n);
    // Sorted so that two files listing the same states in a different order compare as equal.
    std::sort(states.begin(), states.end()); // UTF-8 bytes sort in code-point order
    return states;
}

// Seven keys give five names and "and 2 more".
std::string five_names(const char* phrase, const std::vector<std::string>& keys) {
    std::string names;
    for (std::size_t i = 0; i < keys.size() && i < 5; ++i)
        names += (i ? ", " : "") + keys[i];
    std::string out = std::string(phrase) + names;
    if (keys.size() > 5)
        out += " and " + std::to_string(keys.size() - 5) + " more";
    return out;
}

// Everything but the position must match exactly. Each coordinate may differ by up to and
// including RECT_TOLERANCE, so tiny shifts between two printings aren't reported.
bool moved(const Field& a, const Field& b) {
    if (a.page != b.page || a.type != b.type || a.max_len != b.max_len || a.flags != b.flags ||
        a.states != b.states)
        return true;
    std::size_t n = std::min(a.rect.size(), b.rect.size());
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(a.rect[i] - b.rect[i]) > RECT_TOLERANCE)
            return true;
    return false;
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Opened in binary so that the PDF's bytes arrive unchanged on every platform.
std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw UserError("The blank " + std::filesystem::path(path).filename().string() +
                        " is missing from the program folder (" + path +
                        "). Reinstall Tallyworth.");
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

// Each entry gives a page counted from 0, the text a line starts with and the point where it is
// expected. Here 1 is the second page, and compare reports it as page 2.
const std::map<std::string, std::vector<Anchor>>& STAMP_ANCHORS() {
    static const std::map<std::string, std::vector<Anchor>> anchors = {
        {"mi5081",
         {{1, "17. Total number of W-2", 43, 542},
          {1, "18. Total Michigan income tax withheld", 43, 530}}},
    };
    return anchors;
}

// Climbs from the widget to the root collecting /T names, then joins them in reverse. A widget
// "f1[0]" under "Page1[0]" under "form[0]" gives "form[0].Page1[0].f1[0]". A level without a name
// is skipped.
std::string qualified(qpdf_data q, qpdf_oh widget) {
    std::vector<std::string> parts;
    qpdf_oh node = widget;
    bool have = true;
    // The limit of 20 levels ends the climb even when the /Parent links form a loop.
    for (int looked = 0; have && looked < 20; ++looked) {
        if (present(q, node, "/T"))
            parts.push_back(text_of(q, qpdf_oh_get_key(q, node, "/T")));
        have = present(q, node, "/Parent");
        if (have)
            node = qpdf_oh_get_key(q, node, "/Parent");
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        out += (it == parts.rbegin() ? "" : ".") + *it;
    return out;
}

// Lists the widgets page by page in the order of each page's annotations. Every key is unique,
// which compare needs when it puts them into maps.
FieldMap fields(const Document& r) {
    qpdf_data q = r.pdf();
    FieldMap out;
    std::set<std::string> taken;
    for (int p = 0; p < r.page_count(); ++p) {
        qpdf_oh page = qpdf_get_page_n(q, static_cast<size_t>(p));
        if (!present(q, page, "/Annots"))
            continue;
        qpdf_oh annots = qpdf_oh_get_key(q, page, "/Annots");
        int n = qpdf_oh_is_array(q, annots) ? qpdf_oh_get_array_n_items(q, annots) : 0;
        for (int i = 0; i < n; ++i) {
            qpdf_oh w = qpdf_oh_get_array_item(q, annots, i);
            if (!present(q, w, "/Subtype") ||
                !qpdf_oh_is_name_and_equals(q, qpdf_oh_get_key(q, w, "/Subtype"), "/Widget"))
                continue;
            // A null object stands in for a missing parent, and present() then finds nothing in
            // it.
            qpdf_oh parent =
                present(q, w, "/Parent") ? qpdf_oh_get_key(q, w, "/Parent") : qpdf_oh_new_null(q);
            Field f;
            f.page = p;
            f.type = inherited_type(q, w, parent);
            f.rect = rectangle(q, w);
            f.max_len = inherited_number(q, w, parent, "/MaxLen");
            f.flags = inherited_number(q, w, parent, "/Ff");
            f.states = appearance_states(q, w);
            std::string name = qualified(q, w), key = name;
            // The first widget keeps the plain name and later ones get "#2", "#3" and so on. The
            // keys thus depend on page and annotation order.
            for (int k = 2; taken.count(key); ++k)
                key = name + "#" + std::to_string(k);
            taken.insert(key);
            out.emplace_back(key, std::move(f));
        }
    }
    // Throws if qpdf recorded an error anywhere above, so a partly read list is never returned.
    check(q);
    return out;
}

// A page outside the document has no fragments, so compare reports an anchor expected there as
// moved.
std::vector<Fragment> fragments(const Document& r, int page_index) {
    if (page_index < 0 || page_index >= r.page_count())
        return {};
    return shown_text(r.pdf(), qpdf_get_page_n(r.pdf(), static_cast<size_t>(page_index)));
}

std::vector<std::string> compare(const std::string& kind, const Document& next,
                                 const Document& base) {
    std::vector<std::string> out;
    // Returns at once, because with a different number of pages the comparisons below would mostly
    // repeat that one change.
    if (next.page_count() != base.page_count())
        return {"it has " + std::to_string(next.page_count()) + " pages instead of " +
                std::to_string(base.page_count())};

    FieldMap fa = fields(next), fb = fields(base);
    // These point into fa and fb, which must stay unchanged while the maps are in use.
    std::map<std::string, const Field*> ma, mb;
    for (const auto& [k, f] : fa)
        ma[k] = &f;
    for (const auto& [k, f] : fb)
        mb[k] = &f;
    std::vector<std::string> added, gone, changed;
    for (const auto& [k, f] : ma) // std::map keeps its keys in byte, so code-point, order
        if (!mb.count(k))
            added.push_back(k);
    for (const auto& [k, f] : mb)
        if (!ma.count(k))
            gone.push_back(k);
    if (!added.empty())
        out.push_back(five_names("new or renamed fields: ", added));
    if (!gone.empty())
        out.push_back(five_names("fields no longer there: ", gone));
    for (const auto& [k, f] : ma) {
        auto other = mb.find(k);
        if (other != mb.end() && moved(*f, *other->second))
            changed.push_back(k);
    }
    if (!changed.empty())
        out.push_back(five_names("fields moved or changed: ", changed));

    std::vector<std::string> ta = page_texts(next), tb = page_texts(base);
    for (std::size_t i = 0; i < ta.size() || i < tb.size(); ++i) {
        // A page with no text entry counts as empty. Both sides are normalised first, so only
        // differences that survive that are reported.
        std::string na = normalize(i < ta.size() ? ta[i] : std::string());
        std::string nb = normalize(i < tb.size() ? tb[i] : std::string());
        if (na == nb)
            continue;
        std::vector<std::string> wa = words(na), wb = words(nb);
        std::size_t j = 0;
        while (j < wa.size() && j < wb.size() && wa[j] == wb[j])
            ++j;
        std::string excerpt;
        // Shows up to three words before the first difference and five from it on. If word 10 is
        // the first to differ, counting from 0, words 7 to 14 are quoted. Only the new file's
        // words are shown.
        for (std::size_t k = j >= 3 ? j - 3 : 0; k < wa.size() && k < j + 5; ++k)
            excerpt += (excerpt.empty() ? "" : " ") + wa[k];
        // The normalised words are plain ASCII, so 80 bytes are 80 characters.
        excerpt = excerpt.substr(0, 80);
        out.push_back("the printed wording on page " + std::to_string(i + 1) +
                      " differs (near \u201c" + excerpt + "\u201d)");
    }

    // Looks at the new document alone, against the fixed positions, and only for kinds that have
    // anchors.
    auto anchors = STAMP_ANCHORS().find(kind);
    if (anchors != STAMP_ANCHORS().end()) {
        for (const Anchor& a : anchors->second) {
            bool in_place = false;
            // The fragment need only begin with the label, so text after it doesn't matter. One
            // match within the tolerance on both axes is enough.
            for (const Fragment& f : fragments(next, a.page))
                if (f.text.compare(0, a.label.size(), a.label) == 0 &&
                    std::fabs(f.x - a.x) <= ANCHOR_TOLERANCE &&
                    std::fabs(f.y - a.y) <= ANCHOR_TOLERANCE)
                    in_place = true;
            if (!in_place)
                out.push_back("the line \u201c" + a.label + "\u201d moved on page " +
                              std::to_string(a.page + 1));
        }
    }
    return out;
}

// Empty base bytes mean the built-in blank of the kind, and an unknown kind is then a UserError.
// The year and revision come from the new file only.
FileCheck compare_files(const std::string& kind, const std::string& new_data,
                        const std::string& base_data) {
    std::string base_bytes = base_data;
    if (base_bytes.empty()) {
        auto it = official_forms::FORMS().find(kind);
        if (it == official_forms::FORMS().end())
            throw UserError("There is no built-in blank form of the kind \"" + kind + "\".");
        base_bytes = read_whole(lexical_path::join(official_forms::FORM_DIR(), it->second.file));
    }
    Document next = reader(new_data);
    std::vector<std::string> texts = page_texts(next);
    FileCheck out;
    out.year = read_year(kind, texts);
    out.revision = read_revision(texts);
    Document base = reader(base_bytes);
    out.differences = compare(kind, next, base);
    return out;
}

// An unread year puts its own line first, and the layout result follows on the next line. Each
// difference then gets a line starting with "- ".
std::string describe(const std::string& kind, const FileCheck& check) {
    std::string name = check.year ? display_name(kind, check.year, check.revision) : label(kind);
    std::string out;
    if (!check.year)
        out = name + ": the tax year couldn't be read from the form.";
    if (check.differences.empty())
        out += (out.empty() ? "" : "\n") + name +
               ": the same layout as the blank it was compared with.";
    else {
        out += (out.empty() ? "" : "\n") + name +
               ": the layout differs from the blank it was compared with:";
        for (const std::string& d : check.differences)
            out += "\n- " + d;
    }
    return out;
}

} // namespace tw::form_updates

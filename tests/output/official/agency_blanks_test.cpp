// The form maps against the agencies' own blanks: Schedule B (Rev. March 2024, the revision the
// program ships), Form 941 (Rev. March 2024) and Form 940 for 2022, the last two other years'
// revisions than the ones the program fills. Each blank's fields are read twice, through the
// program's own reading and with `qpdf --json`; every box a builder writes is looked up on its
// page with its kind and on-state; where a revision differs from the map the label printed beside
// the box decides, and the table below holds each difference. The worked quarter of the report
// tests is then filled on the real blanks through the filler, read back with qpdf and drawn with
// pdftoppm to see each figure's ink inside its box and every other box left as the blank has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/digest.hpp"
#include "output/official/compare.hpp"
#include "output/official/fill.hpp"
#include "output/official/filled_form.hpp"
#include "output/official/form_940.hpp"
#include "output/official/form_941.hpp"
#include "output/official/form_mi.hpp"
#include "output/reports/940.hpp"
#include "output/reports/941.hpp"
#include "support/temp_folder.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw {
namespace {

namespace of = official_forms;
using Rect = std::array<double, 4>;

// --- The blanks -------------------------------------------------------------------------------

struct AgencyBlank {
    const char* what;
    std::string path;
    const char* sha256;
};

const AgencyBlank& schedule_b_blank() {
    static const AgencyBlank b{"Schedule B (Rev. March 2024)",
                               of::FORM_DIR() + "/f941sb_rev-2024-03.pdf",
                               "95a62159c8367fc50e6b5445f7d80f9a00ac7cdf56d224240fc2776cb545ab63"};
    return b;
}
const AgencyBlank& form_941_blank() {
    static const AgencyBlank b{"Form 941 (Rev. March 2024)",
                               TW_TEST_DATA_DIR "/official/agency/irs-f941-rev-2024-03.pdf",
                               "b9ba5b52562e8ed3ce50c2d40da0299ea690d134e81d412fa18d7c06919774f2"};
    return b;
}
const AgencyBlank& form_940_blank() {
    static const AgencyBlank b{"Form 940 for 2022",
                               TW_TEST_DATA_DIR "/official/agency/irs-f940-2022.pdf",
                               "16cc08e19fdc658d580bc8a40338c7b3c1d9585241a1e1f91923f02434711501"};
    return b;
}

std::string bytes_of(const AgencyBlank& b) {
    const std::string bytes = testing::read_file(b.path);
    EXPECT_EQ(digest::sha256_hex(bytes), b.sha256) << b.path << " is not the agency's file";
    return bytes;
}

// One widget of a blank: its page (from 0), its field's own name, kind and on-states.
struct Box {
    int page = 0;
    std::string name;
    std::string type;                // "/Tx", "/Btn"
    std::vector<std::string> states; // the on-states, sorted ("/Off" left out)
    Rect rect{};
    bool operator<(const Box& o) const {
        return std::tie(page, name, type, states) < std::tie(o.page, o.name, o.type, o.states);
    }
    bool operator==(const Box& o) const {
        return std::tie(page, name, type, states) == std::tie(o.page, o.name, o.type, o.states);
    }
};

// Through the program's own reading of a blank's fields.
std::vector<Box> boxes_read_by_the_program(const std::string& bytes) {
    std::vector<Box> out;
    for (const auto& [full, f] : form_updates::fields(form_updates::reader(bytes))) {
        Box b;
        b.page = f.page;
        std::string name = full.substr(full.rfind('.') + 1);
        if (const auto hash = name.find('#'); hash != std::string::npos)
            name.erase(hash);
        b.name = name;
        b.type = f.type;
        // A text box's normal appearance is one stream, not states.
        for (const auto& s : f.states)
            if (s != "/Off" && b.type == "/Btn")
                b.states.push_back(s);
        std::sort(b.states.begin(), b.states.end());
        for (std::size_t i = 0; i < 4 && i < f.rect.size(); ++i)
            b.rect[i] = f.rect[i];
        out.push_back(b);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// `qpdf --json` of a file, parsed.
of::json qpdf_json(const std::string& pdf_path, const std::string& keys) {
    testing::TempDir dir("tw-qpdf-json-");
    const std::string out = dir.file("out.json");
    const std::string cmd = "qpdf --json=2 " + keys + " '" + pdf_path + "' > '" + out + "'";
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "qpdf --json failed on " << pdf_path;
        return of::json::object();
    }
    return of::json::parse(testing::read_file(out));
}

// The same fields as qpdf reads them: each field of the form with its widget's appearance
// states looked up among the document's objects.
std::vector<Box> boxes_read_by_qpdf(const std::string& pdf_path) {
    const of::json j = qpdf_json(pdf_path, "--json-key=acroform --json-key=qpdf");
    const of::json& objects = j.at("qpdf").at(1);
    auto resolve = [&](const of::json& v) -> of::json {
        if (v.is_string()) {
            const std::string ref = v.get<std::string>();
            if (ref.size() > 2 && ref.compare(ref.size() - 2, 2, " R") == 0) {
                const auto it = objects.find("obj:" + ref);
                if (it == objects.end())
                    return nullptr;
                const of::json& o = *it;
                if (o.contains("value"))
                    return o.at("value");
                if (o.contains("stream"))
                    return of::json{{"stream", true}};
                return nullptr;
            }
        }
        return v;
    };
    std::vector<Box> out;
    for (const auto& f : j.at("acroform").at("fields")) {
        Box b;
        b.page = f.at("pageposfrom1").get<int>() - 1;
        b.name = f.at("partialname").get<std::string>();
        b.type = f.at("fieldtype").get<std::string>();
        const of::json widget = resolve(f.at("annotation").at("object"));
        const of::json ap =
            widget.is_object() && widget.contains("/AP") ? resolve(widget["/AP"]) : of::json();
        const of::json normal =
            ap.is_object() && ap.contains("/N") ? resolve(ap["/N"]) : of::json();
        if (b.type == "/Btn" && normal.is_object() && !normal.contains("stream"))
            for (const auto& [state, look] : normal.items())
                if (state != "/Off")
                    b.states.push_back(state);
        std::sort(b.states.begin(), b.states.end());
        out.push_back(b);
    }
    std::sort(out.begin(), out.end());
    return out;
}

const std::vector<Box>& boxes(const AgencyBlank& b) {
    static std::map<std::string, std::vector<Box>> read;
    auto it = read.find(b.path);
    if (it == read.end())
        it = read.emplace(b.path, boxes_read_by_the_program(bytes_of(b))).first;
    return it->second;
}

std::vector<const Box*> named(const AgencyBlank& b, int page, const std::string& name) {
    std::vector<const Box*> out;
    for (const Box& x : boxes(b))
        if (x.page == page && x.name == name)
            out.push_back(&x);
    return out;
}

// The box of a name on the page with this on-state (the name alone for a text box).
const Box* box_of(const AgencyBlank& b, int page, const std::string& name,
                  const std::string& state = "") {
    for (const Box* x : named(b, page, name))
        if (state.empty() ||
            std::find(x->states.begin(), x->states.end(), state) != x->states.end())
            return x;
    return nullptr;
}

// --- Labels printed beside a box ----------------------------------------------------------------

const std::vector<testing::PrintedWord>& words(const AgencyBlank& b, int page) {
    static std::map<std::pair<std::string, int>, std::vector<testing::PrintedWord>> read;
    const auto key = std::make_pair(b.path, page);
    auto it = read.find(key);
    if (it == read.end())
        it = read.emplace(key, testing::printed_words(bytes_of(b), page)).first;
    return it->second;
}

enum class Side { left, right };

// The words on the box's line within `reach` points to its left (ending at its left edge) or to
// its right (starting at its right edge), in reading order.
std::string beside(const AgencyBlank& b, int page, const Rect& r, Side side, double reach) {
    std::vector<testing::PrintedWord> hits;
    for (const auto& w : words(b, page)) {
        const double cy = (w.y0 + w.y1) / 2;
        if (cy < r[1] - 3 || cy > r[3] + 6)
            continue;
        const bool in = side == Side::right ? w.x0 >= r[2] - 1 && w.x0 <= r[2] + reach
                                            : w.x1 <= r[0] + 1 && w.x0 >= r[0] - reach;
        if (in)
            hits.push_back(w);
    }
    // A label of two lines reads its upper line first.
    auto line = [](const testing::PrintedWord& w) { return -std::round(w.y0 / 3); };
    std::sort(hits.begin(), hits.end(), [&](const auto& a, const auto& c) {
        return std::make_pair(line(a), a.x0) < std::make_pair(line(c), c.x0);
    });
    std::string out;
    for (const auto& w : hits)
        out += (out.empty() ? "" : " ") + w.text;
    return out;
}

// --- What the builders write
// ----------------------------------------------------------------------

// Every (page, name) a builder wrote over a set of cases, with the values given to it.
using Written = std::map<std::pair<int, std::string>, std::set<std::string>>;

void add(Written& w, const of::PageMap& pages) {
    for (const auto& [page, fields] : pages)
        for (const auto& [name, value] : fields)
            w[{page, name}].insert(value);
}

// The boxes the blank lacks for what was written: no box of the name on the page, a text given
// to a box that isn't a text box, or a state that no box of the name holds.
std::set<std::string> missing(const AgencyBlank& b, const Written& w) {
    std::set<std::string> out;
    for (const auto& [at, values] : w) {
        const auto& [page, name] = at;
        const auto found = named(b, page, name);
        if (found.empty()) {
            out.insert(fmt::format("page {} {}", page + 1, name));
            continue;
        }
        for (const auto& v : values) {
            const bool state = !v.empty() && v[0] == '/';
            if (!state) {
                if (found.front()->type != "/Tx")
                    out.insert(fmt::format("page {} {} is not a text box", page + 1, name));
            } else if (!box_of(b, page, name, v)) {
                out.insert(fmt::format("page {} {} {}", page + 1, name, v));
            }
        }
    }
    return out;
}

// The worked quarter of the report tests: Q1 2026 of Lakeshore Bakery, January and February
// deposited, with its Form 941 and Form 940 worksheets' form records.
class AgencyBlanks : public testing::WorkedQuarter {
protected:
    db::Row company;
    of::json f941, f940;
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.execute("UPDATE companies SET phone='517-555-0142' WHERE id=?", {cid});
        for (const char* month : {"2026-01", "2026-02"})
            conn_.execute("INSERT INTO tax_payments (company_id, kind, period_key, amount, "
                          "method, with_return) VALUES (?, '941', ?, 6207.00, '', 0)",
                          {cid, std::string(month)});
        company = *db::get_company(conn_, cid);
        f941 = *reports::form_941(conn_, company, 2026, 1).form;
        f940 = *reports::form_940(conn_, company, 2026).form;
    }

    // Form 941 and Schedule B over every branch of their maps: each quarter, line 4 ticked or
    // not, a balance due, none and an overpayment, each line 16 box, and every day of each month.
    Written form_941_written() const {
        Written w;
        for (int quarter = 1; quarter <= 4; ++quarter)
            for (double deposits : {12414.00, 100059.00, 100100.00})
                for (const char* line16 : {"small", "monthly", "semiweekly"})
                    for (bool no_ss_med : {false, true}) {
                        of::json f = f941;
                        f["quarter"] = quarter;
                        f["l13"] = deposits;
                        f["line16"] = line16;
                        f["record"] = std::string(line16) == "semiweekly" ? "schedule_b" : "months";
                        f["no_ss_med"] = no_ss_med;
                        f["l7"] = -0.03;
                        f["l9"] = 12.5;
                        add(w, of::form_941_pages(company, f));
                    }
        return w;
    }
    Written schedule_b_written() const {
        Written w;
        for (int quarter = 1; quarter <= 4; ++quarter) {
            of::json f = f941;
            f["quarter"] = quarter;
            f["daily"] = of::json::array();
            static constexpr std::array<std::array<int, 3>, 4> days = {
                {{31, 28, 31}, {30, 31, 30}, {31, 31, 30}, {31, 30, 31}}};
            for (int m = 1; m <= 3; ++m)
                for (int d = 1;
                     d <=
                     days[static_cast<std::size_t>(quarter - 1)][static_cast<std::size_t>(m - 1)];
                     ++d)
                    f["daily"].push_back({m, d, 10.0 * d + m});
            add(w, of::schedule_b_pages(company, f));
        }
        return w;
    }
    Written form_940_written() const {
        Written w;
        for (double l4 : {0.0, 350.0})
            for (double fam : {0.0, 100.0})
                for (bool exempt : {false, true})
                    for (double l11 : {0.0, 12.34})
                        for (double l13 : {0.0, 168.00, 200.00})
                            for (double l12 : {168.00, 600.00}) {
                                of::json f = f940;
                                f["l4"] = l4;
                                f["fam_futa"] = fam;
                                f["exempt_org"] = exempt;
                                f["l11"] = l11;
                                f["l12"] = l12;
                                f["l13"] = l13;
                                f["quarters"] = {l12 / 4, l12 / 4, l12 / 4, l12 / 4};
                                add(w, of::form_940_pages(company, f));
                            }
        return w;
    }
};

// --- The differences ----------------------------------------------------------------------------

// Each box where a revision here differs from the specified map. `fixed`: the label beside the
// box showed the map wrong, and the map now writes the revision's box. Otherwise the revision is
// another year's than the one the program fills (which is never filled on this one), and the
// map keeps its own box; a name is renamed only here, to fill this revision in the tests.
struct Difference {
    const AgencyBlank& (*blank)();
    int page;              // where the label is read (the name is the same on every page)
    const char* specified; // the specified map's box, with the state it ticks
    const char* state;
    const char* revision; // the same line's box on this revision, with its state
    const char* revision_state;
    Side side;          // where its label is printed
    double reach;       // and how far from the box
    const char* label;  // words printed there ("": printed under the box, not read)
    const char* theirs; // on this revision, the words beside the specified box ("": no box)
    bool fixed;
};

const std::vector<Difference>& differences() {
    static const std::vector<Difference> table = {
        // Form 941, Rev. March 2024.
        {form_941_blank, 0, "c1_3[0]", "/1", "c1_2[0]", "/1", Side::right, 160,
         "Check here and go to line 6", "Apply to next return", true},
        {form_941_blank, 2, "c4_1[2]", "/3", "c4_1[0]", "/3", Side::right, 45, "3rd", "", true},
        {form_941_blank, 2, "c4_1[3]", "/4", "c4_1[1]", "/4", Side::right, 45, "4th", "", true},
        // Schedule B, Rev. March 2024: the registry's own revision.
        {schedule_b_blank, 0, "f1_80[0]", "", "f1_80_[0]", "", Side::left, 80, "1 .", "", true},
        // Form 940 for 2022: the registry fills the 2025 form. Its names are zero-padded, its
        // line 15 boxes come ten earlier, and its check boxes from line 2 on one earlier (the
        // specified c1_7, c1_8 and c1_12 are its 4a, 4b and line 15 boxes).
        {form_940_blank, 0, "f1_1[0]", "", "f1_01[0]", "", Side::left, 200,
         "Employer identification number", "", false},
        {form_940_blank, 0, "f1_2[0]", "", "f1_02[0]", "", Side::left, 200,
         "Employer identification number", "", false},
        {form_940_blank, 0, "f1_3[0]", "", "f1_03[0]", "", Side::left, 200,
         "Name (not your trade name)", "", false},
        {form_940_blank, 0, "f1_4[0]", "", "f1_04[0]", "", Side::left, 200, "Trade name", "",
         false},
        {form_940_blank, 0, "f1_5[0]", "", "f1_05[0]", "", Side::left, 200, "Address", "", false},
        {form_940_blank, 0, "f1_6[0]", "", "f1_06[0]", "", Side::left, 0, "", "", false},
        {form_940_blank, 0, "f1_7[0]", "", "f1_07[0]", "", Side::left, 0, "", "", false},
        {form_940_blank, 0, "f1_8[0]", "", "f1_08[0]", "", Side::left, 0, "", "", false},
        {form_940_blank, 0, "c1_7[0]", "/1", "c1_6[0]", "/1", Side::left, 280, "CREDIT REDUCTION",
         "Fringe benefits", false},
        {form_940_blank, 0, "c1_8[0]", "/1", "c1_7[0]", "/1", Side::right, 100, "Fringe benefits",
         "Group-term life insurance", false},
        {form_940_blank, 0, "c1_12[0]", "/1", "c1_11[0]", "/1", Side::right, 60, "Other",
         "Apply to next return", false},
        {form_940_blank, 0, "f1_48[0]", "", "f1_38[0]", "", Side::left, 200, "check a box below 15",
         "", false},
        {form_940_blank, 0, "f1_49[0]", "", "f1_39[0]", "", Side::left, 200, "15 .", "", false},
        {form_940_blank, 1, "f2_1[0]", "", "f2_01[0]", "", Side::left, 200, "16a", "", false},
        {form_940_blank, 1, "f2_2[0]", "", "f2_02[0]", "", Side::left, 200, "16a .", "", false},
        {form_940_blank, 1, "f2_3[0]", "", "f2_03[0]", "", Side::left, 200, "16b", "", false},
        {form_940_blank, 1, "f2_4[0]", "", "f2_04[0]", "", Side::left, 200, "16b .", "", false},
        {form_940_blank, 1, "f2_5[0]", "", "f2_05[0]", "", Side::left, 200, "16c", "", false},
        {form_940_blank, 1, "f2_6[0]", "", "f2_06[0]", "", Side::left, 200, "16c .", "", false},
        {form_940_blank, 1, "f2_7[0]", "", "f2_07[0]", "", Side::left, 200, "16d", "", false},
        {form_940_blank, 1, "f2_8[0]", "", "f2_08[0]", "", Side::left, 200, "16d .", "", false},
        {form_940_blank, 1, "f2_9[0]", "", "f2_09[0]", "", Side::left, 200, "= line 17) 17", "",
         false},
        {form_940_blank, 2, "f3_1[0]", "", "f3_01[0]", "", Side::left, 200,
         "United States Treasury", "", false},
        {form_940_blank, 2, "f3_2[0]", "", "f3_02[0]", "", Side::left, 200, "", "", false},
        {form_940_blank, 2, "f3_4[0]", "", "f3_04[0]", "", Side::left, 0, "", "", false},
        {form_940_blank, 2, "f3_5[0]", "", "f3_05[0]", "", Side::left, 0, "", "", false},
    };
    return table;
}

// The map's values renamed to a revision's boxes by the table (for the tests only).
of::PageMap on_revision(const AgencyBlank& b, const of::PageMap& pages) {
    of::PageMap out;
    for (const auto& [page, fields] : pages) {
        auto& to = out[page];
        for (const auto& [name, value] : fields) {
            std::string n = name;
            for (const auto& d : differences())
                if (&d.blank() == &b && !d.fixed && name == d.specified)
                    n = d.revision;
            to[n] = value;
        }
    }
    return out;
}

std::set<std::string> expected_missing(const AgencyBlank& b, const Written& w) {
    std::set<std::string> out;
    for (const auto& d : differences())
        if (&d.blank() == &b && !d.fixed)
            for (const auto& [at, values] : w)
                if (at.second == d.specified && named(b, at.first, d.specified).empty())
                    out.insert(fmt::format("page {} {}", at.first + 1, d.specified));
    return out;
}

TEST(AgencyBlankFields, ReadTheSameThroughTheProgramAndThroughQpdf) {
    for (const AgencyBlank* b : {&schedule_b_blank(), &form_941_blank(), &form_940_blank()}) {
        SCOPED_TRACE(b->what);
        const auto ours = boxes(*b);
        EXPECT_EQ(ours, boxes_read_by_qpdf(b->path));
        EXPECT_GT(ours.size(), 80u);
    }
    EXPECT_EQ(boxes(schedule_b_blank()).size(), 212u);
}

TEST_F(AgencyBlanks, ScheduleBHasEveryBoxItsMapWrites) {
    const Written w = schedule_b_written();
    EXPECT_EQ(w.size(), 212u) << "every box of the page but none other";
    EXPECT_EQ(missing(schedule_b_blank(), w), std::set<std::string>());
}

TEST_F(AgencyBlanks, Form941HasEveryBoxItsMapWritesOnThe2024Revision) {
    const Written w = form_941_written();
    EXPECT_EQ(missing(form_941_blank(), w), std::set<std::string>());
    // None of the boxes the specified map named wrongly is written any more.
    for (const auto& d : differences())
        if (&d.blank() == &form_941_blank())
            for (const auto& [at, values] : w)
                if (at.first == d.page && at.second == d.specified) {
                    EXPECT_FALSE(values.count(d.state)) << d.specified << " " << d.state;
                }
}

TEST_F(AgencyBlanks, Form940OfTheTableLacksOnlyTheBoxesItsTableNames) {
    const Written w = form_940_written();
    const auto lacking = missing(form_940_blank(), w);
    EXPECT_EQ(lacking, expected_missing(form_940_blank(), w));
    EXPECT_FALSE(lacking.empty()) << "the 2022 revision is not the one the program fills";
    // Renamed by the table, the 2022 revision has every box.
    Written renamed;
    for (const auto& [at, values] : w)
        for (const auto& v : values)
            add(renamed, on_revision(form_940_blank(), {{at.first, {{at.second, v}}}}));
    EXPECT_EQ(missing(form_940_blank(), renamed), std::set<std::string>());
}

// Each difference decided by the label printed beside the box on that revision.
TEST(AgencyBlankFields, EachDifferenceIsTheLineItsLabelSays) {
    for (const auto& d : differences()) {
        SCOPED_TRACE(fmt::format("{}: {} {} against {} {}", d.blank().what, d.specified, d.state,
                                 d.revision, d.revision_state));
        const Box* theirs = box_of(d.blank(), d.page, d.revision, d.revision_state);
        ASSERT_TRUE(theirs);
        if (*d.label) {
            EXPECT_NE(beside(d.blank(), d.page, theirs->rect, d.side, d.reach).find(d.label),
                      std::string::npos)
                << beside(d.blank(), d.page, theirs->rect, d.side, d.reach);
        }
        const Box* specified = box_of(d.blank(), d.page, d.specified, d.state);
        if (!*d.theirs) {
            EXPECT_FALSE(specified) << "the specified box is on this revision";
            continue;
        }
        ASSERT_TRUE(specified);
        EXPECT_NE(beside(d.blank(), d.page, specified->rect, Side::right, 160).find(d.theirs),
                  std::string::npos)
            << beside(d.blank(), d.page, specified->rect, Side::right, 160);
    }
}

// The boxes the maps tick, each beside the words that say what it means.
TEST(AgencyBlankFields, EveryBoxAMapTicksIsBesideItsLabel) {
    struct Tick {
        const AgencyBlank& (*blank)();
        int page;
        const char* name;
        const char* state;
        double reach;
        const char* label;
    };
    const std::vector<Tick> ticks = {
        {form_941_blank, 0, "c1_1[0]", "/1", 160, "1: January, February, March"},
        {form_941_blank, 0, "c1_1[1]", "/2", 160, "2: April, May, June"},
        {form_941_blank, 0, "c1_1[2]", "/3", 160, "3: July, August, September"},
        {form_941_blank, 0, "c1_1[3]", "/4", 160, "4: October, November, December"},
        {form_941_blank, 0, "c1_2[0]", "/1", 160, "Check here and go to line 6"},
        {form_941_blank, 1, "c2_1[0]", "/1", 200, "Line 12 on this return is less than $2,500"},
        {form_941_blank, 1, "c2_1[1]", "/2", 200, "You were a monthly schedule depositor"},
        {form_941_blank, 1, "c2_1[2]", "/3", 200, "You were a semiweekly schedule depositor"},
        {form_941_blank, 2, "c4_1[0]", "/1", 45, "1st"},
        {form_941_blank, 2, "c4_1[1]", "/2", 45, "2nd"},
        {form_941_blank, 2, "c4_1[0]", "/3", 45, "3rd"},
        {form_941_blank, 2, "c4_1[1]", "/4", 45, "4th"},
        {schedule_b_blank, 0, "c1_1[0]", "/1", 160, "1: January, February, March"},
        {schedule_b_blank, 0, "c1_1[1]", "/2", 160, "2: April, May, June"},
        {schedule_b_blank, 0, "c1_1[2]", "/3", 160, "3: July, August, September"},
        {schedule_b_blank, 0, "c1_1[3]", "/4", 160, "4: October, November, December"},
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(fmt::format("{} {} {}", t.blank().what, t.name, t.state));
        const Box* b = box_of(t.blank(), t.page, t.name, t.state);
        ASSERT_TRUE(b);
        const std::string label = beside(t.blank(), t.page, b->rect, Side::right, t.reach);
        EXPECT_NE(label.find(t.label), std::string::npos) << label;
        // The round voucher boxes: no other quarter is printed beside the box.
        if (t.reach < 50)
            for (const char* other : {"1st", "2nd", "3rd", "4th"})
                if (std::string(other) != t.label) {
                    EXPECT_EQ(label.find(other), std::string::npos) << label;
                }
    }
}

// Every day of every month of a quarter: its dollars box is the one the day's number is printed
// beside, and its cents box the next one along the same line.
TEST_F(AgencyBlanks, ScheduleBPutsEachDayBesideItsDayNumber) {
    const AgencyBlank& sb = schedule_b_blank();
    of::json f = f941;
    f["quarter"] = 3; // July and August have 31 days, September 30
    f["daily"] = of::json::array();
    for (int m = 1; m <= 3; ++m)
        for (int d = 1; d <= (m == 3 ? 30 : 31); ++d)
            f["daily"].push_back({m, d, 1.0});
    const of::FieldMap v = of::schedule_b_pages(company, f).at(0);
    // Map each written pair back: a dollars box is one whose value is "1".
    int days = 0;
    for (int m = 1; m <= 3; ++m)
        for (int d = 1; d <= (m == 3 ? 30 : 31); ++d) {
            SCOPED_TRACE(fmt::format("month {} day {}", m, d));
            const int base = std::array<int, 3>{15, 79, 143}[static_cast<std::size_t>(m - 1)];
            const std::string dollars = fmt::format("f1_{}[0]", base + 2 * (d - 1));
            ASSERT_EQ(v.count(dollars), 1u);
            const Box* box = box_of(sb, 0, dollars);
            ASSERT_TRUE(box);
            const std::string left = beside(sb, 0, box->rect, Side::left, 40);
            const std::string number = left.substr(left.rfind(' ') + 1);
            EXPECT_EQ(number, std::to_string(d)) << left;
            // The cents: the box right after the dollars box on its line.
            const Box* cents = nullptr;
            for (const Box& x : boxes(sb))
                if (std::fabs(x.rect[1] - box->rect[1]) < 1 && x.rect[0] > box->rect[2] &&
                    x.rect[0] < box->rect[2] + 15)
                    cents = &x;
            ASSERT_TRUE(cents);
            EXPECT_EQ(v.count(cents->name), 1u) << cents->name;
            EXPECT_EQ(v.at(cents->name), "00");
            ++days;
        }
    EXPECT_EQ(days, 92);
}

// --- Filling the real blanks --------------------------------------------------------------------

// A page drawn by pdftoppm in grey at 144 dpi.
struct Gray {
    int width = 0, height = 0;
    std::string pixels;
    unsigned char at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 255;
        return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y) * width + x]);
    }
};

constexpr double DPI = 144, SCALE = DPI / 72;

Gray draw(const std::string& pdf_path, int page) {
    testing::TempDir dir("tw-pdftoppm-");
    const std::string prefix = dir.file("page");
    const std::string cmd = fmt::format("pdftoppm -q -r {} -gray -f {} -l {} -singlefile '{}' '{}'",
                                        DPI, page + 1, page + 1, pdf_path, prefix);
    Gray g;
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "pdftoppm failed on page " << page + 1;
        return g;
    }
    const std::string pgm = testing::read_file(prefix + ".pgm");
    // "P5", width, height, the largest value, one white-space byte, then the pixels.
    std::size_t at = 0;
    auto token = [&] {
        while (at < pgm.size() && std::isspace(static_cast<unsigned char>(pgm[at])))
            ++at;
        const std::size_t from = at;
        while (at < pgm.size() && !std::isspace(static_cast<unsigned char>(pgm[at])))
            ++at;
        return pgm.substr(from, at - from);
    };
    EXPECT_EQ(token(), "P5");
    g.width = std::stoi(token());
    g.height = std::stoi(token());
    EXPECT_EQ(token(), "255");
    g.pixels = pgm.substr(at + 1);
    EXPECT_EQ(g.pixels.size(), static_cast<std::size_t>(g.width) * g.height);
    return g;
}

// Pixels inked on the filled page that are white on the blank, inside the rectangle (points from
// the page's lower-left corner) shrunk by `inset`.
int new_ink(const Gray& filled, const Gray& blank, const Rect& r, double inset) {
    const double page_h = filled.height / SCALE;
    int n = 0;
    for (int x = static_cast<int>((r[0] + inset) * SCALE); x < (r[2] - inset) * SCALE; ++x)
        for (int y = static_cast<int>((page_h - r[3] + inset) * SCALE);
             y < (page_h - r[1] - inset) * SCALE; ++y)
            if (filled.at(x, y) < 128 && blank.at(x, y) >= 128)
                ++n;
    return n;
}

// A value field by field as qpdf reads the filled file: (page, name) to the values of its
// widgets ("" for an empty text, "/Off" for a box left off).
std::map<std::pair<int, std::string>, std::multiset<std::string>>
read_back(const std::string& pdf_path) {
    std::map<std::pair<int, std::string>, std::multiset<std::string>> out;
    const of::json j = qpdf_json(pdf_path, "--json-key=acroform");
    for (const auto& f : j.at("acroform").at("fields")) {
        std::string v;
        if (f.at("fieldtype") == "/Btn")
            v = f.at("annotation").at("appearancestate").get<std::string>();
        else if (f.at("value").is_string())
            v = f.at("value").get<std::string>().substr(2); // "u:" or "b:"
        out[{f.at("pageposfrom1").get<int>() - 1, f.at("partialname").get<std::string>()}].insert(
            v);
    }
    return out;
}

// Fills the blank with the values, reads them back with qpdf and draws every kept page: each
// value in its box, its ink inside the box, every other box of the page as the blank draws it.
void fill_and_look(const AgencyBlank& b, const of::PageMap& pages, const std::string& look_name) {
    testing::TempDir dir("tw-agency-fill-");
    const std::string filled_path = dir.file("filled.pdf");
    testing::write_file(filled_path, of::fill_blank(bytes_of(b), pages));
    if (const char* look = std::getenv("TW_PDF_LOOK"); look && *look)
        testing::write_file(fmt::format("{}/{}.pdf", look, look_name),
                            testing::read_file(filled_path));

    // Page i of the filled file is the i-th page the map kept.
    std::vector<int> kept;
    for (const auto& [page, fields] : pages)
        kept.push_back(page);
    const auto values = read_back(filled_path);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const int page = kept[i];
        SCOPED_TRACE(fmt::format("{} page {}", b.what, page + 1));
        const of::FieldMap& fields = pages.at(page);
        for (const auto& [name, value] : fields) {
            const auto it = values.find({static_cast<int>(i), name});
            ASSERT_NE(it, values.end()) << name;
            EXPECT_TRUE(it->second.count(value)) << name << " = " << value;
        }
        const Gray filled = draw(filled_path, static_cast<int>(i));
        const Gray blank = draw(b.path, page);
        ASSERT_EQ(filled.width, blank.width);
        std::vector<Rect> inked;
        for (const Box& box : boxes(b)) {
            if (box.page != page)
                continue;
            const auto given = fields.find(box.name);
            bool shows = false;
            if (given != fields.end())
                shows = box.type == "/Tx" ? !given->second.empty()
                                          : std::find(box.states.begin(), box.states.end(),
                                                      given->second) != box.states.end();
            const int ink = new_ink(filled, blank, box.rect, 1.0);
            if (shows) {
                EXPECT_GT(ink, 3) << box.name << " = " << given->second << ": no ink in its box";
                inked.push_back(box.rect);
            } else {
                EXPECT_LE(ink, 2) << box.name << " was left empty but shows ink";
            }
        }
        // No ink outside the boxes written.
        const double page_h = filled.height / SCALE;
        int stray = 0;
        for (int y = 0; y < filled.height; ++y)
            for (int x = 0; x < filled.width; ++x) {
                if (!(filled.at(x, y) < 128 && blank.at(x, y) >= 128))
                    continue;
                const double px = x / SCALE, py = page_h - y / SCALE;
                bool inside = false;
                for (const Rect& r : inked)
                    inside = inside ||
                             (px >= r[0] - 1 && px <= r[2] + 1 && py >= r[1] - 1 && py <= r[3] + 1);
                stray += inside ? 0 : 1;
            }
        EXPECT_LE(stray, 4) << "ink outside the boxes written";
    }
}

TEST_F(AgencyBlanks, FillTheWorkedQuartersForm941OnThe2024Revision) {
    const of::PageMap pages = of::form_941_pages(company, f941);
    ASSERT_EQ(pages.size(), 3u) << "87,645.00 due: the voucher comes too";
    // The figures of the worked quarter, to the cent, as the boxes take them.
    const of::FieldMap& p1 = pages.at(0);
    EXPECT_EQ(p1.at("f1_13[0]"), "317,066");
    EXPECT_EQ(p1.at("f1_14[0]"), "20");
    EXPECT_EQ(p1.at("f1_39[0]"), "0");
    EXPECT_EQ(p1.at("f1_40[0]"), "07");
    EXPECT_EQ(p1.at("f1_53[0]"), "87,645");
    EXPECT_EQ(pages.at(2).at("f4_2[0]"), "87,645");
    EXPECT_EQ(pages.at(2).at("c4_1[0]"), "/1");
    fill_and_look(form_941_blank(), pages, "form-941-2024-q1");
    // A third quarter ticks the voucher's third box; no wages subject to social security or
    // Medicare ticks line 4's box and never line 15's.
    of::json q3 = f941;
    q3["quarter"] = 3;
    q3["no_ss_med"] = true;
    const of::PageMap third = of::form_941_pages(company, q3);
    EXPECT_EQ(third.at(2).at("c4_1[0]"), "/3");
    EXPECT_EQ(third.at(0).at("c1_2[0]"), "/1");
    EXPECT_FALSE(third.at(0).count("c1_3[0]"));
    fill_and_look(form_941_blank(), third, "form-941-2024-q3");
}

TEST_F(AgencyBlanks, FillTheWorkedQuartersScheduleBOnTheShippedBlank) {
    const of::PageMap pages = of::schedule_b_pages(company, f941);
    const of::FieldMap& v = pages.at(0);
    EXPECT_EQ(v.at("f1_31[0]"), "3,103"); // January 9
    EXPECT_EQ(v.at("f1_32[0]"), "50");
    EXPECT_EQ(v.at("f1_167[0]"), "82,128"); // March 13, the bonus
    EXPECT_EQ(v.at("f1_207[0]"), "100,059");
    EXPECT_EQ(v.at("f1_208[0]"), "00");
    fill_and_look(schedule_b_blank(), pages, "schedule-b-2026-q1");
    // And through the program's own registry: the shipped blank, its pin checked, for 2026.
    ASSERT_TRUE(of::available("941sb", 2026, std::nullopt));
    const auto e = of::entry("941sb", 2026, std::nullopt);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->builtin);
    EXPECT_EQ(testing::read_filled(of::schedule_b(company, f941, std::nullopt)).size(), 1u);
}

TEST_F(AgencyBlanks, FillTheWorkedYearsForm940OnThe2022RevisionRenamedByTheTable) {
    const of::PageMap pages = of::form_940_pages(company, f940);
    ASSERT_EQ(pages.size(), 3u) << "168.00 due: the voucher comes too";
    EXPECT_EQ(pages.at(0).at("f1_14[0]"), "329,293");
    EXPECT_EQ(pages.at(0).at("f1_15[0]"), "90");
    EXPECT_EQ(pages.at(0).at("c1_8[0]"), "/1"); // line 4a: Section 125
    EXPECT_EQ(pages.at(2).at("f3_1[0]"), "168");
    // The map's own names refuse this revision rather than leave a box off.
    EXPECT_THROW(of::fill_blank(bytes_of(form_940_blank()), pages), of::FormError);
    fill_and_look(form_940_blank(), on_revision(form_940_blank(), pages), "form-940-2022");
}

// Forms 5080 and 5081 have no real blank here: their maps write exactly the boxes their tables
// name, over every branch.
TEST_F(AgencyBlanks, TheMichiganMapsWriteOnlyTheirTablesBoxes) {
    Written w80, w81;
    for (bool sales_tax : {false, true})
        for (bool unknown : {false, true})
            for (double paid : {0.0, 100.0, 10000.0}) {
                of::json f = {{"year", 2026},           {"quarter", 1},
                              {"mi_tax", 2345.67},      {"state_wages", 98765.43},
                              {"w2_count", 4},          {"paid", {paid, paid == 0 ? 0 : 3}},
                              {"paid_unknown", unknown}};
                add(w80, of::form_5080_pages(company, f, sales_tax));
                add(w81, of::form_5081_pages(company, f, sales_tax));
            }
    auto names = [](const Written& w) {
        std::set<std::pair<int, std::string>> out;
        for (const auto& [at, values] : w)
            out.insert(at);
        return out;
    };
    std::set<std::pair<int, std::string>> form80, form81;
    for (const char* n : {"Name", "FEIN", "ReturnPeriod", "Street Address", "City", "State",
                          "ZIP Code", "Phone", "8", "9", "10", "11", "14"})
        form80.insert({0, n});
    for (const char* n : {"Name", "FEIN", "Street Address", "City", "State", "ZIP Code"})
        form81.insert({0, n});
    for (const char* n :
         {"Name", "FEIN", "16b", "Phone", "18b", "20b", "21b", "22b", "24b", "25b", "28b"})
        form81.insert({1, n});
    EXPECT_EQ(names(w80), form80);
    EXPECT_EQ(names(w81), form81);
}

} // namespace
} // namespace tw

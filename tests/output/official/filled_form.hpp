// Reading a filled agency form back for the tests of the form maps: each page's fields by their
// own names with the value or ticked state qpdf reads, whether each written value shows once
// poppler draws the page, the text printed on a page with its place, and a temporary data
// folder holding fixture blanks as downloaded blanks of a year.
#pragma once

#include <gtest/gtest.h>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/qpdf-c.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/digest.hpp"
#include "core/stored_json.hpp"
#include "output/official/forms.hpp"
#include "store/db.hpp"
#include "support/temp_folder.hpp"

namespace tw::testing {

// One widget of a filled page.
struct FilledField {
    std::string value;      // a text's /V, or a box's state (/AS): "/1", "/Off"
    std::string appearance; // a text's /AP /N stream
    std::array<double, 4> rect{};
    bool text = false;
};
// Page by page, the widgets by their field's own name (a name twice on a page: the ticked box of
// the name, else the last).
using FilledPages = std::vector<std::map<std::string, FilledField>>;

inline FilledPages read_filled(const std::string& pdf) {
    qpdf_data q = qpdf_init();
    std::unique_ptr<qpdf_data, void (*)(qpdf_data*)> guard(&q, qpdf_cleanup);
    qpdf_silence_errors(q);
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    if (qpdf_read_memory(q, "filled", pdf.data(), pdf.size(), nullptr) & QPDF_ERRORS)
        throw std::runtime_error("the filled PDF doesn't open");
    auto key = [&](qpdf_oh o, const char* k) -> qpdf_oh {
        return o && qpdf_oh_is_dictionary(q, o) && qpdf_oh_has_key(q, o, k)
                   ? qpdf_oh_get_key(q, o, k)
                   : 0;
    };
    auto str = [&](qpdf_oh o) {
        return o && qpdf_oh_is_string(q, o) ? std::string(qpdf_oh_get_utf8_value(q, o))
                                            : std::string();
    };
    auto nm = [&](qpdf_oh o) {
        return o && qpdf_oh_is_name(q, o) ? std::string(qpdf_oh_get_name(q, o)) : std::string();
    };
    FilledPages out;
    const int pages = qpdf_get_num_pages(q);
    for (int p = 0; p < pages; ++p) {
        auto& fields = out.emplace_back();
        const qpdf_oh page = qpdf_get_page_n(q, static_cast<std::size_t>(p));
        const qpdf_oh annots = key(page, "/Annots");
        if (!annots || !qpdf_oh_is_array(q, annots))
            continue;
        for (int i = 0; i < qpdf_oh_get_array_n_items(q, annots); ++i) {
            const qpdf_oh a = qpdf_oh_get_array_item(q, annots, i);
            if (nm(key(a, "/Subtype")) != "/Widget")
                continue;
            const qpdf_oh terminal = key(a, "/T") ? a : key(a, "/Parent");
            FilledField f;
            std::string type;
            for (qpdf_oh o = a; o && type.empty(); o = key(o, "/Parent"))
                type = nm(key(o, "/FT"));
            f.text = type == "/Tx";
            if (f.text) {
                f.value = str(key(terminal, "/V"));
                const qpdf_oh n = key(key(a, "/AP"), "/N");
                if (n && qpdf_oh_is_stream(q, n)) {
                    unsigned char* buf = nullptr;
                    std::size_t len = 0;
                    qpdf_oh_get_stream_data(q, n, qpdf_dl_generalized, nullptr, &buf, &len);
                    f.appearance.assign(reinterpret_cast<char*>(buf), len);
                    std::free(buf);
                }
            } else {
                f.value = nm(key(a, "/AS"));
            }
            const qpdf_oh r = key(a, "/Rect");
            for (int k = 0; k < 4 && r; ++k)
                qpdf_oh_get_value_as_number(q, qpdf_oh_get_array_item(q, r, k),
                                            &f.rect[static_cast<std::size_t>(k)]);
            const std::string name = str(key(terminal, "/T"));
            const auto had = fields.find(name);
            if (had == fields.end() || f.text || had->second.text || had->second.value == "/Off" ||
                had->second.value.empty())
                fields[name] = f;
        }
    }
    return out;
}

// The values written on a page: every text that isn't empty and every ticked box.
inline std::map<std::string, std::string> written(const std::map<std::string, FilledField>& page) {
    std::map<std::string, std::string> out;
    for (const auto& [name, f] : page)
        if (f.text ? !f.value.empty() : (!f.value.empty() && f.value != "/Off"))
            out[name] = f.value;
    return out;
}

// Every written text of every page shows when poppler draws the page: its appearance names a
// real font size and there is ink inside its box, clear of the box's printed outline.
inline void expect_values_drawn(const std::string& pdf, const FilledPages& pages) {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
    ASSERT_TRUE(doc);
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_argb32);
    const double dpi = 144, k = dpi / 72;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        std::unique_ptr<poppler::page> page(doc->create_page(static_cast<int>(p)));
        const poppler::image img = renderer.render_page(page.get(), dpi, dpi);
        if (const char* look = std::getenv("TW_PDF_LOOK"); look && *look)
            img.save(fmt::format("{}/official-form-page{}.png", look, p + 1), "png");
        const double height = page->page_rect().height();
        for (const auto& [name, f] : pages[p]) {
            if (!f.text || f.value.empty())
                continue;
            SCOPED_TRACE(fmt::format("page {} field {} = {}", p + 1, name, f.value));
            EXPECT_EQ(f.appearance.find(" 0 Tf"), std::string::npos) << f.appearance;
            int dark = 0;
            for (double x = f.rect[0] + 2; x < f.rect[2] - 2; x += 0.5)
                for (double y = f.rect[1] + 2; y < f.rect[3] - 2; y += 0.5) {
                    const int px = static_cast<int>(x * k), py = static_cast<int>((height - y) * k);
                    const auto* row = reinterpret_cast<const unsigned char*>(img.const_data()) +
                                      static_cast<std::ptrdiff_t>(py) * img.bytes_per_row();
                    const unsigned char* c = row + 4 * px; // BGRA
                    if (c[0] < 100 && c[1] < 100 && c[2] < 100)
                        ++dark;
                }
            EXPECT_GT(dark, 3);
        }
    }
}

// The words poppler reads off a page (its content, not the fields), each with its box in points
// from the page's lower-left corner.
struct PrintedWord {
    std::string text;
    double x0, y0, x1, y1;
};
inline std::vector<PrintedWord> printed_words(const std::string& pdf, int page_index) {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
    if (!doc)
        throw std::runtime_error("poppler can't open the PDF");
    std::unique_ptr<poppler::page> page(doc->create_page(page_index));
    const double height = page->page_rect().height();
    std::vector<PrintedWord> out;
    for (const auto& t : page->text_list()) {
        const auto b = t.bbox();
        const auto bytes = t.text().to_utf8();
        out.push_back({std::string(bytes.begin(), bytes.end()), b.left(), height - b.bottom(),
                       b.right(), height - b.top()});
    }
    return out;
}

// The text of each page as pdftotext reads it in drawing order, so turned text reads whole.
inline std::vector<std::string> page_texts(const std::string& pdf) {
    TempDir dir("tw-form-text-");
    write_file(dir.file("in.pdf"), pdf);
    const std::string cmd =
        "pdftotext -q -raw '" + dir.file("in.pdf") + "' '" + dir.file("out.txt") + "'";
    if (std::system(cmd.c_str()) != 0)
        return {};
    const std::string all = read_file(dir.file("out.txt"));
    std::vector<std::string> pages;
    std::size_t at = 0;
    for (std::size_t ff; (ff = all.find('\f', at)) != std::string::npos; at = ff + 1)
        pages.push_back(all.substr(at, ff - at));
    return pages;
}

// A data folder whose forms folder holds blanks as the form check installs them: each the
// fixture bytes of a kind for the years given, listed in forms.json with its digest.
struct InstalledBlank {
    std::string kind;
    std::vector<int> years;
    std::string bytes;
};
inline void install_blanks(const std::filesystem::path& data_dir,
                           const std::vector<InstalledBlank>& blanks) {
    std::filesystem::create_directories(data_dir / official_forms::DOWNLOAD_FOLDER);
    official_forms::json forms = official_forms::json::array();
    for (const auto& b : blanks) {
        const std::string file = fmt::format("{}_{}.pdf", b.kind, b.years.front());
        write_file(data_dir / official_forms::DOWNLOAD_FOLDER / file, b.bytes);
        forms.push_back({{"kind", b.kind},
                         {"file", file},
                         {"sha256", digest::sha256_hex(b.bytes)},
                         {"years", b.years},
                         {"name", fmt::format("{} blank for {}", b.kind, b.years.front())},
                         {"source", "https://example.test/" + file},
                         {"downloaded", "2027-01-05T09:00:00"}});
    }
    const official_forms::json man = {{"forms", forms},
                                      {"extend", official_forms::json::object()},
                                      {"superseded", official_forms::json::array()}};
    write_file(data_dir / official_forms::DOWNLOAD_FOLDER / official_forms::MANIFEST,
               stored_json::dumps(man));
}

// A company row of the columns given.
inline db::Row company_row(const std::vector<std::pair<std::string, db::Value>>& cells) {
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<db::Value> values;
    for (const auto& [n, v] : cells) {
        names->push_back(n);
        values.push_back(v);
    }
    return db::Row(names, values);
}

} // namespace tw::testing

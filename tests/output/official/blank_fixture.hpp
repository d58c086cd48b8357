// Small blank forms made by the tests: pages of printed lines drawn with libharu, widgets and
// field dictionaries added with qpdf's C interface, a page's content replaced by hand-written
// operators, and a copy locked with an owner password only.
#pragma once

#include <hpdf.h>
#include <qpdf/qpdf-c.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw::testing::blanks {

// One printed line: its page (from 0), the origin of its text matrix and its words.
struct Line {
    int page = 0;
    double x = 0, y = 0;
    std::string text;
};

// A letter-size document of `pages` pages with the lines drawn in Helvetica 9, each in a text
// object of its own so its origin is exactly (x, y).
inline std::string text_pdf(int pages, const std::vector<Line>& lines) {
    HPDF_Doc doc = HPDF_New(nullptr, nullptr);
    if (!doc)
        throw std::runtime_error("libharu did not start");
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, void (*)(HPDF_Doc)> guard(doc, HPDF_Free);
    HPDF_SetCompressionMode(doc, HPDF_COMP_NONE);
    HPDF_Font font = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
    std::vector<HPDF_Page> made;
    for (int i = 0; i < pages; ++i) {
        HPDF_Page p = HPDF_AddPage(doc);
        HPDF_Page_SetWidth(p, 612);
        HPDF_Page_SetHeight(p, 792);
        made.push_back(p);
    }
    for (const Line& l : lines) {
        HPDF_Page p = made.at(static_cast<std::size_t>(l.page));
        HPDF_Page_BeginText(p);
        HPDF_Page_SetFontAndSize(p, font, 9);
        HPDF_Page_TextOut(p, static_cast<HPDF_REAL>(l.x), static_cast<HPDF_REAL>(l.y),
                          l.text.c_str());
        HPDF_Page_EndText(p);
    }
    HPDF_SaveToStream(doc);
    HPDF_UINT32 size = HPDF_GetStreamSize(doc);
    std::string out(size, '\0');
    HPDF_UINT32 got = size;
    HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(out.data()), &got);
    out.resize(got);
    return out;
}

// A field dictionary or widget, in PDF syntax without /Parent; `parent` is the index of another
// node of the same list (-1: none); a node with a page (from 0) is a widget put on that page's
// /Annots in list order. Nodes without a parent are the form's top-level fields.
struct Node {
    std::string dict;
    int parent = -1;
    int page = -1;
};

class Editor {
public:
    explicit Editor(const std::string& pdf) : bytes_(pdf), q_(qpdf_init()) {
        qpdf_silence_errors(q_);
        qpdf_set_suppress_warnings(q_, QPDF_TRUE);
        if (qpdf_read_memory(q_, "fixture", bytes_.data(), bytes_.size(), nullptr) & QPDF_ERRORS)
            throw std::runtime_error("fixture PDF unreadable");
    }
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;
    ~Editor() { qpdf_cleanup(&q_); }

    qpdf_data q() { return q_; }

    // The nodes as objects of the document, in list order.
    std::vector<qpdf_oh> add_fields(const std::vector<Node>& nodes) {
        std::vector<qpdf_oh> made;
        for (const Node& n : nodes)
            made.push_back(qpdf_make_indirect_object(q_, qpdf_oh_parse(q_, n.dict.c_str())));
        qpdf_oh top = qpdf_oh_new_array(q_);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].parent >= 0)
                qpdf_oh_replace_key(q_, made[i], "/Parent",
                                    made[static_cast<std::size_t>(nodes[i].parent)]);
            else
                qpdf_oh_append_item(q_, top, made[i]);
            if (nodes[i].page >= 0)
                qpdf_oh_append_item(q_, annots(nodes[i].page), made[i]);
        }
        qpdf_oh form = qpdf_oh_new_dictionary(q_);
        qpdf_oh_replace_key(q_, form, "/Fields", top);
        qpdf_oh_replace_key(q_, qpdf_get_root(q_), "/AcroForm", form);
        return made;
    }

    // Any other annotation (a link, a comment) on a page.
    void add_annotation(int page, const std::string& dict) {
        qpdf_oh_append_item(q_, annots(page),
                            qpdf_make_indirect_object(q_, qpdf_oh_parse(q_, dict.c_str())));
    }

    // An indirect object parsed from PDF syntax, and a stream of the given dictionary and data.
    qpdf_oh object(const std::string& syntax) {
        return qpdf_make_indirect_object(q_, qpdf_oh_parse(q_, syntax.c_str()));
    }
    qpdf_oh stream(const std::string& dict, const std::string& data) {
        qpdf_oh s = qpdf_oh_new_stream(q_);
        qpdf_oh_replace_stream_data(q_, s, reinterpret_cast<const unsigned char*>(data.data()),
                                    data.size(), qpdf_oh_new_null(q_), qpdf_oh_new_null(q_));
        qpdf_oh d = qpdf_oh_get_dict(q_, s), from = qpdf_oh_parse(q_, dict.c_str());
        qpdf_oh_begin_dict_key_iter(q_, from);
        while (qpdf_oh_dict_more_keys(q_)) {
            std::string key = qpdf_oh_dict_next_key(q_);
            qpdf_oh_replace_key(q_, d, key.c_str(), qpdf_oh_get_key(q_, from, key.c_str()));
        }
        return qpdf_make_indirect_object(q_, s);
    }

    // A named resource of a page: a font (category "/Font") or an XObject ("/XObject").
    void add_resource(int page, const char* category, const char* name, qpdf_oh value) {
        qpdf_oh p = qpdf_get_page_n(q_, static_cast<size_t>(page));
        if (!qpdf_oh_is_dictionary(q_, qpdf_oh_get_key(q_, p, "/Resources")))
            qpdf_oh_replace_key(q_, p, "/Resources", qpdf_oh_new_dictionary(q_));
        qpdf_oh res = qpdf_oh_get_key(q_, p, "/Resources");
        if (!qpdf_oh_is_dictionary(q_, qpdf_oh_get_key(q_, res, category)))
            qpdf_oh_replace_key(q_, res, category, qpdf_oh_new_dictionary(q_));
        qpdf_oh_replace_key(q_, qpdf_oh_get_key(q_, res, category), name, value);
    }

    void set_content(int page, const std::string& content) {
        qpdf_oh s = qpdf_oh_new_stream(q_);
        qpdf_oh_replace_stream_data(q_, s, reinterpret_cast<const unsigned char*>(content.data()),
                                    content.size(), qpdf_oh_new_null(q_), qpdf_oh_new_null(q_));
        qpdf_oh_replace_key(q_, qpdf_get_page_n(q_, static_cast<size_t>(page)), "/Contents",
                            qpdf_make_indirect_object(q_, s));
    }

    // The document written out; with an owner password it opens without one, as the agencies'
    // locked blanks do.
    std::string write(const std::string& owner_password = {}) {
        qpdf_init_write_memory(q_);
        if (owner_password.empty())
            qpdf_set_deterministic_ID(q_, QPDF_TRUE);
        else
            qpdf_set_r6_encryption_parameters2(q_, "", owner_password.c_str(), QPDF_TRUE, QPDF_TRUE,
                                               QPDF_TRUE, QPDF_TRUE, QPDF_TRUE, QPDF_TRUE,
                                               qpdf_r3p_full, QPDF_TRUE);
        if (qpdf_write(q_) & QPDF_ERRORS)
            throw std::runtime_error("fixture PDF not written");
        return std::string(reinterpret_cast<const char*>(qpdf_get_buffer(q_)),
                           qpdf_get_buffer_length(q_));
    }

private:
    qpdf_oh annots(int page) {
        qpdf_oh p = qpdf_get_page_n(q_, static_cast<size_t>(page));
        if (!qpdf_oh_has_key(q_, p, "/Annots"))
            qpdf_oh_replace_key(q_, p, "/Annots", qpdf_oh_new_array(q_));
        return qpdf_oh_get_key(q_, p, "/Annots");
    }

    std::string bytes_;
    qpdf_data q_;
};

} // namespace tw::testing::blanks

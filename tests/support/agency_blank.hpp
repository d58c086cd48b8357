// The IRS's own Schedule B blank (Rev. March 2024) for the tests that judge and fill a real
// agency form, and copies of it with one box taken off a page.
#pragma once

#include <gtest/gtest.h>
#include <qpdf/qpdf-c.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/source_dir.hpp"
#include "support/temp_folder.hpp"

namespace tw::testing {

// The real blank: shipped in the program's forms folder, else the agency copies kept beside
// the source tree.
inline std::string real_schedule_b() {
    for (const std::string& path : {source_path("/payroll_app/forms/f941sb_rev-2024-03.pdf"),
                                    source_path("/../shared/forms/irs-f941sb-rev-2024-03.pdf")})
        if (std::filesystem::exists(path))
            return read_file(path);
    throw std::runtime_error("the IRS's Schedule B blank (irs-f941sb-rev-2024-03.pdf) isn't here");
}

// The blank with the widget of the field named `name` taken off its page.
inline std::string without_box(const std::string& pdf, const std::string& name) {
    qpdf_data q = qpdf_init();
    std::unique_ptr<qpdf_data, void (*)(qpdf_data*)> guard(&q, qpdf_cleanup);
    qpdf_silence_errors(q);
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    if (qpdf_read_memory(q, "blank", pdf.data(), pdf.size(), "") & QPDF_ERRORS)
        throw std::runtime_error("the blank doesn't open");
    bool removed = false;
    for (int p = 0; p < qpdf_get_num_pages(q); ++p) {
        const qpdf_oh page = qpdf_get_page_n(q, static_cast<size_t>(p));
        const qpdf_oh annots = qpdf_oh_get_key(q, page, "/Annots");
        if (!qpdf_oh_is_array(q, annots))
            continue;
        const qpdf_oh kept = qpdf_oh_new_array(q);
        for (int i = 0; i < qpdf_oh_get_array_n_items(q, annots); ++i) {
            const qpdf_oh a = qpdf_oh_get_array_item(q, annots, i);
            const qpdf_oh t = qpdf_oh_get_key(q, a, "/T");
            if (qpdf_oh_is_string(q, t) && name == qpdf_oh_get_utf8_value(q, t)) {
                removed = true;
                continue;
            }
            qpdf_oh_append_item(q, kept, a);
        }
        qpdf_oh_replace_key(q, page, "/Annots", kept);
    }
    if (!removed)
        throw std::runtime_error("the blank has no box " + name);
    qpdf_init_write_memory(q);
    qpdf_set_preserve_encryption(q, QPDF_FALSE);
    qpdf_set_static_ID(q, QPDF_TRUE);
    if (qpdf_write(q) & QPDF_ERRORS)
        throw std::runtime_error("the copy wasn't written");
    return std::string(reinterpret_cast<const char*>(qpdf_get_buffer(q)),
                       qpdf_get_buffer_length(q));
}

} // namespace tw::testing

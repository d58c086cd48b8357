// The reader of a blank form's page content: the runs of shown text and where they start.
// Whatever a page's content stream holds, it answers, and every place it gives is a finite point.
#include "output/official/compare.hpp"

#include <qpdf/qpdf-c.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// A one-page PDF whose page content is the fuzzer's bytes.
std::string page_with(const std::uint8_t* data, std::size_t size) {
    qpdf_data q = qpdf_init();
    std::unique_ptr<qpdf_data, void (*)(qpdf_data*)> guard(&q, qpdf_cleanup);
    qpdf_silence_errors(q);
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    qpdf_empty_pdf(q);
    qpdf_oh page = qpdf_make_indirect_object(
        q, qpdf_oh_parse(q, "<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
    qpdf_oh content = qpdf_oh_new_stream(q);
    qpdf_oh_replace_stream_data(q, content, data, size, qpdf_oh_new_null(q), qpdf_oh_new_null(q));
    qpdf_oh_replace_key(q, page, "/Contents", qpdf_make_indirect_object(q, content));
    qpdf_add_page(q, q, page, QPDF_FALSE);
    qpdf_init_write_memory(q);
    if (qpdf_write(q) & QPDF_ERRORS)
        return {};
    return std::string(reinterpret_cast<const char*>(qpdf_get_buffer(q)),
                       qpdf_get_buffer_length(q));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string pdf = page_with(data, size);
    if (pdf.empty())
        return 0;
    try {
        tw::form_updates::Document doc = tw::form_updates::reader(pdf);
        for (const auto& f : tw::form_updates::fragments(doc, 0))
            if (f.text.empty() || f.text.front() == ' ' || f.text.back() == ' ' ||
                !std::isfinite(f.x) || !std::isfinite(f.y))
                __builtin_trap();
    } catch (const tw::form_updates::LayoutError&) {
        // The reader may refuse the made page; the content reader itself never fails.
    }
    return 0;
}

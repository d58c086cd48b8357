/*
 * Rewrites a PDF file so that its 8-bit RGB pictures of at most 256 colours take one byte a pixel.
 * index_pdf_images walks the pages' image objects, has qpdf decode each candidate, passes the
 * pixels to to_palette and, when that gives a palette, replaces the picture's colour space and its
 * data, packed by deflate. Pictures of another form, or of too many colours, stay as they are; a
 * qpdf error or an unreadable picture throws. The file is written once, after the whole pass, so
 * an earlier throw leaves it untouched.
 */
#include "output/guide/palette.hpp"

#include <qpdf/qpdf-c.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core/atomic_file.hpp"
#include "output/guide/pdf.hpp"

namespace tw::guide_pdf {

// `pixels` must hold at least 3 * `count` bytes; that isn't checked here, so the caller compares
// the lengths first.
std::optional<Palette> to_palette(std::string_view pixels, std::size_t count) {
    Palette p;
    p.indices.resize(count);
    std::unordered_map<std::uint32_t, unsigned char> index;
    index.reserve(512);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* px = reinterpret_cast<const unsigned char*>(pixels.data() + 3 * i);
        // The three channels packed into one map key: bytes 255, 128, 0 become 0xFF8000.
        const std::uint32_t rgb =
            (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
        auto it = index.find(rgb);
        if (it == index.end()) {
            // Reached only for a colour not met before, so exactly 256 colours still pass, with
            // indices 0 to 255 filling the byte, and the 257th ends the attempt.
            if (index.size() == 256)
                return std::nullopt;
            // The new index is the number of colours so far, which is also the colour's place in
            // `colours`: index k stands at bytes 3k to 3k + 2. Pixels red, blue, red give indices
            // 0, 1, 0 and six colour bytes.
            it = index.emplace(rgb, static_cast<unsigned char>(index.size())).first;
            p.colours.append(reinterpret_cast<const char*>(px), 3);
        }
        p.indices[i] = static_cast<char>(it->second);
    }
    return p;
}

namespace {

std::string deflate(const std::string& data) {
    // compressBound is the worst case, so the buffer can't be too small; compress2 then sets
    // `size` to the bytes it really wrote, and the string is cut to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("The manual PDF's pictures can't be compressed.");
    out.resize(size);
    return out;
}

} // namespace

int index_pdf_images(const std::string& path) {
    // qpdf's C interface: its C++ headers don't build with every compiler the program uses.
    qpdf_data q = qpdf_init();
    // qpdf_cleanup takes the address of the handle, so `q` has to be declared before the guard and
    // outlive it.
    std::unique_ptr<qpdf_data, void (*)(qpdf_data*)> guard(&q, qpdf_cleanup);
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    // Calls on object handles return no error code; what they record in `q` comes out at the next
    // check, which is why it looks at both the code and the handle.
    auto check = [&](QPDF_ERROR_CODE rc) {
        if ((rc & QPDF_ERRORS) || qpdf_has_error(q))
            throw std::runtime_error(
                std::string("The manual PDF's pictures can't be made smaller: ") +
                qpdf_get_error_full_text(q, qpdf_get_error(q)));
    };
    check(qpdf_read(q, path.c_str(), nullptr));

    // Object numbers are recorded before the colours are counted, so a picture with too many of
    // them isn't decoded again on its next page.
    std::set<int> done;
    int count = 0;
    const int pages = qpdf_get_num_pages(q);
    check(pages < 0 ? QPDF_ERRORS : QPDF_SUCCESS);
    for (int i = 0; i < pages; ++i) {
        const qpdf_oh page = qpdf_get_page_n(q, static_cast<size_t>(i));
        // the page's own resources only: a picture of an inherited dictionary stays as it is
        const qpdf_oh resources = qpdf_oh_get_key(q, page, "/Resources");
        if (!qpdf_oh_is_dictionary(q, resources))
            continue;
        const qpdf_oh xobjects = qpdf_oh_get_key(q, resources, "/XObject");
        if (!qpdf_oh_is_dictionary(q, xobjects))
            continue;
        // The key iterator is state of `q` itself, so the names are copied out before the loop
        // below starts looking objects up.
        std::vector<std::string> names;
        qpdf_oh_begin_dict_key_iter(q, xobjects);
        while (qpdf_oh_dict_more_keys(q))
            names.emplace_back(qpdf_oh_dict_next_key(q));
        for (const std::string& name : names) {
            const qpdf_oh im = qpdf_oh_get_key(q, xobjects, name.c_str());
            if (!qpdf_oh_is_stream(q, im))
                continue;
            const qpdf_oh dict = qpdf_oh_get_dict(q, im);
            if (!qpdf_oh_is_name_and_equals(q, qpdf_oh_get_key(q, dict, "/Subtype"), "/Image"))
                continue;
            if (!qpdf_oh_is_name_and_equals(q, qpdf_oh_get_key(q, dict, "/ColorSpace"),
                                            "/DeviceRGB"))
                continue;
            if (qpdf_oh_has_key(q, dict, "/SMask"))
                continue;
            if (qpdf_oh_has_key(q, dict, "/BitsPerComponent")) {
                const qpdf_oh bits = qpdf_oh_get_key(q, dict, "/BitsPerComponent");
                if (!qpdf_oh_is_integer(q, bits) || qpdf_oh_get_int_value(q, bits) != 8)
                    continue;
            }
            // a picture several pages show is looked at once
            if (qpdf_oh_is_indirect(q, im) && !done.insert(qpdf_oh_get_object_id(q, im)).second)
                continue;
            const long long w = qpdf_oh_get_int_value(q, qpdf_oh_get_key(q, dict, "/Width"));
            const long long h = qpdf_oh_get_int_value(q, qpdf_oh_get_key(q, dict, "/Height"));
            // With sides of at most 100000, the byte count stays within 3 * 10^10, which a 64-bit
            // size_t holds.
            if (w <= 0 || h <= 0 || w > 100000 || h > 100000)
                throw std::runtime_error("The manual PDF has a picture of no size.");
            QPDF_BOOL filtered = QPDF_FALSE;
            unsigned char* buf = nullptr;
            size_t len = 0;
            check(qpdf_oh_get_stream_data(q, im, qpdf_dl_all, &filtered, &buf, &len));
            // qpdf allocates the buffer with malloc; it is owned here before the checks below can
            // throw.
            std::unique_ptr<unsigned char, void (*)(void*)> hold(buf, std::free);
            const auto pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
            if (!filtered)
                throw std::runtime_error("The manual PDF has a picture that can't be read.");
            // Rows of 8-bit RGB have no padding, so three bytes a pixel is the full size: 200 by
            // 100 needs 60000.
            if (len < pixels * 3)
                throw std::runtime_error("The manual PDF has a picture cut short.");
            const auto palette =
                to_palette(std::string_view(reinterpret_cast<const char*>(buf), len), pixels);
            if (!palette)
                continue;
            const qpdf_oh space = qpdf_oh_new_array(q);
            qpdf_oh_append_item(q, space, qpdf_oh_new_name(q, "/Indexed"));
            qpdf_oh_append_item(q, space, qpdf_oh_new_name(q, "/DeviceRGB"));
            // An Indexed colour space takes its highest index, not its number of colours: 120
            // colour bytes are 40 colours, so 39.
            qpdf_oh_append_item(
                q, space,
                qpdf_oh_new_integer(q, static_cast<long long>(palette->colours.size() / 3) - 1));
            qpdf_oh_append_item(
                q, space,
                qpdf_oh_new_binary_string(q, palette->colours.data(), palette->colours.size()));
            qpdf_oh_replace_key(q, dict, "/ColorSpace", space);
            // the new data is plain Flate: no earlier filter or predictor applies to it
            const std::string packed = deflate(palette->indices);
            qpdf_oh_replace_stream_data(
                q, im, reinterpret_cast<const unsigned char*>(packed.data()), packed.size(),
                qpdf_oh_new_name(q, "/FlateDecode"), qpdf_oh_new_null(q));
            qpdf_oh_remove_key(q, dict, "/DecodeParms");
            ++count;
        }
    }
    // The result is built in memory because qpdf still reads objects from the file at `path` while
    // it writes.
    check(qpdf_init_write_memory(q));
    // everything but the pictures rewritten here goes out as it came in
    qpdf_set_stream_data_mode(q, qpdf_s_preserve);
    qpdf_set_deterministic_ID(q, QPDF_TRUE);
    check(qpdf_write(q));
    // This view points into a buffer that `q` owns, so it is good only until the guard frees the
    // handle.
    const std::string_view bytes(reinterpret_cast<const char*>(qpdf_get_buffer(q)),
                                 qpdf_get_buffer_length(q));
    atomic_file::write(path, bytes, atomic_file::Sync::forced, 0644, ".tmp");
    return count;
}

} // namespace tw::guide_pdf

#include "office/photo.hpp"

#include <array>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <glib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "core/dates.hpp"
#include "core/memory_return.hpp"
#include "store/audit.hpp"
#include "store/crypto.hpp"
#include "store/fieldcrypt.hpp"
#include "store/transaction.hpp"

namespace tw::photo {

const char* const CHOOSE_FIRST = "Choose a picture first.";
const char* const TOO_BIG = "That picture is larger than 8 MB. Take or choose a smaller one.";
const char* const TOO_MANY_MP =
    "That picture has more than 40 megapixels. Take or choose a smaller one.";
const char* const NOT_PICTURE = "That file isn't a JPG, PNG or WebP picture.";
const char* const UNREADABLE = "That picture couldn't be read. Try another one.";

namespace {

std::uint32_t be32(std::string_view d, std::size_t at) {
    return (std::uint32_t(std::uint8_t(d[at])) << 24) |
           (std::uint32_t(std::uint8_t(d[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(d[at + 2])) << 8) | std::uint32_t(std::uint8_t(d[at + 3]));
}
std::uint32_t le32(std::string_view d, std::size_t at) {
    return std::uint32_t(std::uint8_t(d[at])) | (std::uint32_t(std::uint8_t(d[at + 1])) << 8) |
           (std::uint32_t(std::uint8_t(d[at + 2])) << 16) |
           (std::uint32_t(std::uint8_t(d[at + 3])) << 24);
}
std::uint32_t le24(std::string_view d, std::size_t at) {
    return std::uint32_t(std::uint8_t(d[at])) | (std::uint32_t(std::uint8_t(d[at + 1])) << 8) |
           (std::uint32_t(std::uint8_t(d[at + 2])) << 16);
}
unsigned u8(std::string_view d, std::size_t at) {
    return std::uint8_t(d[at]);
}
bool starts(std::string_view d, std::string_view prefix) {
    return d.substr(0, prefix.size()) == prefix;
}

const std::array<std::uint32_t, 256>& crc_table() {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}
std::uint32_t crc32(std::string_view d) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : d)
        c = crc_table()[(c ^ ch) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

const std::string_view PNG_SIG("\x89PNG\r\n\x1a\n", 8);

[[noreturn]] void not_picture() {
    throw PhotoError(NOT_PICTURE);
}

// The JPEG's size from its first frame header, and whether it carries a Multi-Picture index.
Probe probe_jpeg(std::string_view d) {
    Probe p{"JPEG", 0, 0};
    std::size_t at = 2;
    while (true) {
        while (at < d.size() && u8(d, at) != 0xFF)
            ++at; // tolerate stray bytes between segments, as decoders do
        while (at < d.size() && u8(d, at) == 0xFF)
            ++at;
        if (at >= d.size())
            not_picture();
        const unsigned marker = u8(d, at++);
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9 || marker == 0xDA)
            not_picture(); // no frame header before the picture data
        if (at + 2 > d.size())
            not_picture();
        const std::size_t len = (u8(d, at) << 8) | u8(d, at + 1);
        if (len < 2 || at + len > d.size())
            not_picture();
        if (marker == 0xE2 && len >= 6 && d.substr(at + 2, 4) == std::string_view("MPF\0", 4))
            p.format = "MPO";
        const bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (len < 8)
                not_picture();
            p.height = (u8(d, at + 3) << 8) | u8(d, at + 4);
            p.width = (u8(d, at + 5) << 8) | u8(d, at + 6);
            if (p.width == 0 || p.height == 0)
                not_picture();
            return p;
        }
        at += len;
    }
}

// The PNG's size from IHDR after every chunk's CRC checked up to IEND.
Probe probe_png(std::string_view d) {
    Probe p{"PNG", 0, 0};
    std::size_t at = 8;
    bool first = true;
    while (true) {
        if (at + 12 > d.size())
            not_picture(); // ends before its end chunk
        const std::uint32_t len = be32(d, at);
        if (len > d.size() - at - 12)
            not_picture();
        const std::string_view type = d.substr(at + 4, 4);
        if (crc32(d.substr(at + 4, 4 + len)) != be32(d, at + 8 + len))
            not_picture();
        if (first) {
            if (type != "IHDR" || len < 13)
                not_picture();
            p.width = be32(d, at + 8);
            p.height = be32(d, at + 12);
            if (p.width == 0 || p.height == 0)
                not_picture();
            first = false;
        }
        if (type == "IEND")
            return p;
        at += 12 + len;
    }
}

// The WebP's canvas size from its first chunk.
Probe probe_webp(std::string_view d) {
    Probe p{"WEBP", 0, 0};
    if (d.size() < 30)
        not_picture();
    const std::string_view chunk = d.substr(12, 4);
    const std::size_t body = 20;
    if (chunk == "VP8 ") {
        if (d.substr(body + 3, 3) != std::string_view("\x9d\x01\x2a", 3))
            not_picture();
        p.width = le32(d, body + 6) & 0x3FFF;
        p.height = (le32(d, body + 6) >> 16) & 0x3FFF;
    } else if (chunk == "VP8L") {
        if (u8(d, body) != 0x2F)
            not_picture();
        const std::uint32_t bits = le32(d, body + 1);
        p.width = (bits & 0x3FFF) + 1;
        p.height = ((bits >> 14) & 0x3FFF) + 1;
    } else if (chunk == "VP8X") {
        p.width = std::int64_t(le24(d, body + 4)) + 1;
        p.height = std::int64_t(le24(d, body + 7)) + 1;
    } else {
        not_picture();
    }
    if (p.width == 0 || p.height == 0)
        not_picture();
    return p;
}

// The TIFF block of EXIF data read for its Orientation tag (0x0112 in the first IFD).
int orientation_in_tiff(std::string_view t) {
    if (t.size() < 8)
        return 1;
    const bool le = t.substr(0, 2) == "II";
    if (!le && t.substr(0, 2) != "MM")
        return 1;
    auto r16 = [&](std::size_t at) -> unsigned {
        return le ? (u8(t, at) | (u8(t, at + 1) << 8)) : ((u8(t, at) << 8) | u8(t, at + 1));
    };
    auto r32 = [&](std::size_t at) -> std::uint32_t { return le ? le32(t, at) : be32(t, at); };
    const std::uint32_t ifd = r32(4);
    if (ifd > t.size() || t.size() - ifd < 2)
        return 1;
    const unsigned count = r16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = ifd + 2 + std::size_t(i) * 12;
        if (e + 12 > t.size())
            break;
        if (r16(e) == 0x0112) {
            const unsigned v = r16(e + 8);
            return v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    return 1;
}

std::string_view exif_of_jpeg(std::string_view d) {
    std::size_t at = 2;
    while (at + 4 <= d.size() && u8(d, at) == 0xFF) {
        const unsigned marker = u8(d, at + 1);
        if (marker == 0xDA || marker == 0xD9)
            break;
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const std::size_t len = (u8(d, at + 2) << 8) | u8(d, at + 3);
        if (len < 2 || at + 2 + len > d.size())
            break;
        const std::string_view seg = d.substr(at + 4, len - 2);
        if (marker == 0xE1 && starts(seg, std::string_view("Exif\0\0", 6)))
            return seg.substr(6);
        at += 2 + len;
    }
    return {};
}

std::string_view exif_of_png(std::string_view d) {
    std::size_t at = 8;
    while (at + 12 <= d.size()) {
        const std::uint32_t len = be32(d, at);
        if (len > d.size() - at - 12)
            break;
        const std::string_view type = d.substr(at + 4, 4);
        if (type == "eXIf")
            return d.substr(at + 8, len);
        if (type == "IDAT" || type == "IEND")
            break; // the picture's EXIF comes before its data
        at += 12 + len;
    }
    return {};
}

std::string_view exif_of_webp(std::string_view d) {
    std::size_t at = 12;
    while (at + 8 <= d.size()) {
        const std::uint32_t len = le32(d, at + 4);
        if (len > d.size() - at - 8)
            break;
        if (d.substr(at, 4) == "EXIF") {
            std::string_view e = d.substr(at + 8, len);
            // Some writers keep the JPEG-style "Exif" header in front of the TIFF block.
            return starts(e, std::string_view("Exif\0\0", 6)) ? e.substr(6) : e;
        }
        at += 8 + len + (len & 1);
    }
    return {};
}

// libjpeg reports errors through a jump back to the call; warnings (data cut short or
// damaged) count as errors too, so a picture is never half grey.
struct JpegErr {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
void jpeg_fail(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1);
}
void jpeg_message(j_common_ptr c, int level) {
    if (level < 0)
        std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1);
}
void jpeg_silent(j_common_ptr) {}

// Where decoded rows go: every pixel, or the picture shrunk by a whole factor as its rows
// arrive, each pixel the mean of the block it stands for, so no more than the shrunk picture is
// ever held. Its storage is made in begin(); add() never allocates, so a decoder that jumps
// back on an error leaves nothing behind but this object.
class Rows {
public:
    void begin(int width, int height, int factor) {
        w_ = width;
        h_ = height;
        k_ = std::max(factor, 1);
        out_.width = (width + k_ - 1) / k_;
        out_.height = (height + k_ - 1) / k_;
        out_.pixels.assign(std::size_t(out_.width) * out_.height * 3, '\0');
        if (k_ > 1)
            sums_.assign(std::size_t(out_.width) * 3, 0);
        y_ = 0;
    }
    int width() const { return w_; }
    // One row of `width` RGB pixels, top to bottom; rows past the height are passed over.
    void add(const unsigned char* rgb) {
        if (y_ >= h_)
            return;
        if (k_ == 1) {
            std::memcpy(out_.pixels.data() + std::size_t(y_) * w_ * 3, rgb, std::size_t(w_) * 3);
            ++y_;
            return;
        }
        for (int x = 0; x < w_; ++x)
            for (int c = 0; c < 3; ++c)
                sums_[std::size_t(x / k_) * 3 + c] += rgb[std::size_t(x) * 3 + c];
        ++y_;
        if (y_ % k_ != 0 && y_ != h_)
            return;
        const int rows = y_ % k_ == 0 ? k_ : y_ % k_;
        char* dst = out_.pixels.data() + std::size_t((y_ - 1) / k_) * out_.width * 3;
        for (int ox = 0; ox < out_.width; ++ox) {
            const int cols = std::min(k_, w_ - ox * k_);
            const std::uint32_t n = std::uint32_t(cols * rows);
            for (int c = 0; c < 3; ++c) {
                std::uint32_t& sum = sums_[std::size_t(ox) * 3 + c];
                dst[std::size_t(ox) * 3 + c] = char((sum + n / 2) / n);
                sum = 0;
            }
        }
    }
    Rgb take() { return std::move(out_); }

private:
    int w_ = 0, h_ = 0, k_ = 1, y_ = 0;
    std::vector<std::uint32_t> sums_; // one shrunk row's sums
    Rgb out_;
};

// The whole factor a picture is shrunk by as it is decoded: as much as keeps its short side at
// least twice the stored square's, and at least as much as keeps it within HELD_PIXELS. A
// factor of `most` keeps every pixel.
int shrink_factor(std::int64_t w, std::int64_t h, std::int64_t most) {
    if (w * h <= most)
        return 1;
    std::int64_t k = std::max<std::int64_t>(1, std::min(w, h) / (2 * SIZE));
    while (((w + k - 1) / k) * ((h + k - 1) / k) > most)
        ++k;
    return int(k);
}

// Decodes into `rows`, shrunk to within `most` pixels; false on any error. Kept free of C++
// objects that a jump would skip.
bool decode_jpeg_into(std::string_view d, Rows& rows, std::int64_t most, bool& too_many) {
    jpeg_decompress_struct cinfo;
    JpegErr err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_message;
    err.mgr.output_message = jpeg_silent;
    unsigned char* volatile row = nullptr;
    if (setjmp(err.jump)) {
        std::free(row);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(d.data()), d.size());
    jpeg_read_header(&cinfo, TRUE);
    // The stored size is what the probe judged, whatever size it is decoded at.
    if (std::int64_t(cinfo.image_width) * cinfo.image_height > MAX_PIXELS) {
        too_many = true;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // libjpeg shrinks by 2, 4 or 8 as it decodes, at a fraction of the work; the rest is ours.
    const int factor = shrink_factor(cinfo.image_width, cinfo.image_height, most);
    cinfo.scale_num = 1;
    cinfo.scale_denom = factor >= 8 ? 8 : factor >= 4 ? 4 : factor >= 2 ? 2 : 1;
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    const int comps = cinfo.output_components;
    try {
        rows.begin(w, h, shrink_factor(w, h, most));
    } catch (...) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    row = static_cast<unsigned char*>(std::malloc(std::size_t(w) * std::max(comps, 3) * 2));
    if (!row) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    unsigned char* rgb = row + std::size_t(w) * std::max(comps, 3);
    // Adobe writes CMYK inverted; its marker tells.
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW one[1] = {row};
        jpeg_read_scanlines(&cinfo, one, 1);
        if (!cmyk) {
            rows.add(row);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            unsigned c = row[x * 4], m = row[x * 4 + 1], yy = row[x * 4 + 2], k = row[x * 4 + 3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                yy = 255 - yy;
                k = 255 - k;
            }
            rgb[x * 3] = (unsigned char)(c * k / 255);
            rgb[x * 3 + 1] = (unsigned char)(m * k / 255);
            rgb[x * 3 + 2] = (unsigned char)(yy * k / 255);
        }
        rows.add(rgb);
    }
    jpeg_finish_decompress(&cinfo);
    std::free(row);
    row = nullptr;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// libpng reports errors through a jump back to the call, as libjpeg does.
struct PngSource {
    std::string_view data;
    std::size_t at = 0;
};
void png_read_bytes(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > src->data.size() - src->at)
        png_error(png, "cut short");
    std::memcpy(out, src->data.data() + src->at, n);
    src->at += n;
}
void png_quiet(png_structp, png_const_charp) {}

// Decodes into `rows`, shrunk to within `most` pixels, the alpha channel dropped as stored (not
// blended); false on any error. An interlaced picture comes whole before it is shrunk, so it is
// held at its full size for a moment. Kept free of C++ objects that a jump would skip.
bool decode_png_into(std::string_view d, Rows& rows, std::int64_t most, bool& too_many) {
    PngSource src{d, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, png_quiet);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    unsigned char* volatile whole = nullptr;
    png_bytep* volatile lines = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        std::free(whole);
        std::free(lines);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &src, png_read_bytes);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    too_many = std::int64_t(w) * h > MAX_PIXELS;
    if (w == 0 || h == 0 || too_many)
        png_error(png, "too large");
    // As sRGB with 8 bits a channel, as the simplified reader gave it, straight (not
    // premultiplied) so a transparent pixel keeps the colour it stores.
    png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(w) * 3)
        png_error(png, "not RGB");
    try {
        rows.begin(int(w), int(h), shrink_factor(w, h, most));
    } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (passes == 1) {
        whole = static_cast<unsigned char*>(std::malloc(std::size_t(w) * 3));
        if (!whole)
            png_error(png, "no memory");
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, whole, nullptr);
            rows.add(whole);
        }
    } else {
        whole = static_cast<unsigned char*>(std::malloc(std::size_t(w) * h * 3));
        lines = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
        if (!whole || !lines)
            png_error(png, "no memory");
        for (png_uint_32 y = 0; y < h; ++y)
            lines[y] = whole + std::size_t(y) * w * 3;
        png_read_image(png, lines);
        for (png_uint_32 y = 0; y < h; ++y)
            rows.add(lines[y]);
    }
    std::free(whole);
    std::free(lines);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The first frame of a WebP file (the one picture, or an animation's first), decoded at the
// shrunk size by libwebp itself and placed where it stands on the canvas, alpha dropped.
Rgb decode_webp(std::string_view d, std::int64_t most) {
    WebPData data{reinterpret_cast<const std::uint8_t*>(d.data()), d.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux)
        throw PhotoError(UNREADABLE);
    const int cw = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
    const int ch = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
    WebPIterator frame;
    if (std::int64_t(cw) * ch > MAX_PIXELS) {
        WebPDemuxDelete(demux);
        throw PhotoError(TOO_MANY_MP);
    }
    if (cw <= 0 || ch <= 0 || !WebPDemuxGetFrame(demux, 1, &frame)) {
        WebPDemuxDelete(demux);
        throw PhotoError(UNREADABLE);
    }
    const int k = shrink_factor(cw, ch, most);
    Rgb out{(cw + k - 1) / k, (ch + k - 1) / k, {}};
    WebPDecoderConfig config;
    bool ok = WebPInitDecoderConfig(&config) != 0;
    const int fw = std::max(1, (frame.width + k - 1) / k);
    const int fh = std::max(1, (frame.height + k - 1) / k);
    const int fx = frame.x_offset / k, fy = frame.y_offset / k;
    std::string pixels;
    try {
        out.pixels.assign(std::size_t(out.width) * out.height * 3, '\0');
        pixels.assign(std::size_t(fw) * fh * 3, '\0');
    } catch (...) {
        WebPDemuxReleaseIterator(&frame);
        WebPDemuxDelete(demux);
        throw;
    }
    if (ok) {
        config.options.use_threads = 0;
        if (k > 1) {
            config.options.use_scaling = 1;
            config.options.scaled_width = fw;
            config.options.scaled_height = fh;
        }
        config.output.colorspace = MODE_RGB;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(pixels.data());
        config.output.u.RGBA.stride = fw * 3;
        config.output.u.RGBA.size = pixels.size();
        ok = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config) == VP8_STATUS_OK &&
             config.output.width == fw && config.output.height == fh;
        WebPFreeDecBuffer(&config.output);
    }
    WebPDemuxReleaseIterator(&frame);
    WebPDemuxDelete(demux);
    if (!ok)
        throw PhotoError(UNREADABLE);
    for (int y = 0; y < fh && fy + y < out.height; ++y) {
        const int n = std::min(fw, out.width - fx);
        if (n > 0)
            std::memcpy(&out.pixels[(std::size_t(fy + y) * out.width + fx) * 3],
                        &pixels[std::size_t(y) * fw * 3], std::size_t(n) * 3);
    }
    return out;
}

// The picture decoded within `most` pixels.
Rgb decode_within(std::string_view data, const std::string& format, std::int64_t most) {
    if (format == "WEBP")
        return decode_webp(data, most);
    Rows rows;
    bool too_many = false;
    const bool ok = format == "PNG" ? decode_png_into(data, rows, most, too_many)
                                    : decode_jpeg_into(data, rows, most, too_many); // MPO: first
    // The decoder's size must be the one the probe judged.
    if (too_many)
        throw PhotoError(TOO_MANY_MP);
    if (!ok)
        throw PhotoError(UNREADABLE);
    return rows.take();
}

// At most MAX_DECODES pictures are decoded at once, across every thread.
class DecodeSlots {
public:
    void take(int n) {
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return busy_ + n <= MAX_DECODES; });
        busy_ += n;
    }
    void give(int n) {
        {
            std::lock_guard l(m_);
            busy_ -= n;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int busy_ = 0;
};
DecodeSlots& slots() {
    static DecodeSlots s;
    return s;
}
std::function<void()>& decode_hook() {
    static std::function<void()> hook;
    return hook;
}
// A decode holds one slot; one that holds a large picture whole (an interlaced PNG) holds them
// all, so two of those are never held at once.
struct Slot {
    explicit Slot(int n) : n_(n) { slots().take(n_); }
    ~Slot() { slots().give(n_); }
    const int n_;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
};

double sinc(double x) {
    if (x == 0.0)
        return 1.0;
    x *= M_PI;
    return std::sin(x) / x;
}
double lanczos3(double x) {
    return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// The weights of one output sample over the input samples [first, first + weights.size()).
struct Taps {
    int first = 0;
    std::vector<double> weights;
};
std::vector<Taps> taps_for(int in_size, int out_size) {
    const double scale = double(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = 3.0 * filter_scale;
    std::vector<Taps> out(static_cast<std::size_t>(out_size));
    for (int i = 0; i < out_size; ++i) {
        const double centre = (i + 0.5) * scale;
        int lo = int(std::floor(centre - support));
        int hi = int(std::ceil(centre + support));
        lo = std::max(lo, 0);
        hi = std::min(hi, in_size);
        Taps& t = out[std::size_t(i)];
        t.first = lo;
        double total = 0;
        for (int j = lo; j < hi; ++j) {
            const double w = lanczos3((j + 0.5 - centre) / filter_scale);
            t.weights.push_back(w);
            total += w;
        }
        if (total != 0)
            for (double& w : t.weights)
                w /= total;
    }
    return out;
}
char clamp_byte(double v) {
    const double r = std::round(v);
    return char(std::uint8_t(r < 0 ? 0 : r > 255 ? 255 : r));
}

} // namespace

Probe probe(std::string_view d) {
    if (starts(d, "\xFF\xD8\xFF"))
        return probe_jpeg(d);
    if (starts(d, PNG_SIG))
        return probe_png(d);
    if (d.size() >= 12 && starts(d, "RIFF") && d.substr(8, 4) == "WEBP")
        return probe_webp(d);
    // Other picture types are recognised only to be refused by name.
    if (starts(d, "GIF87a") || starts(d, "GIF89a"))
        return {"GIF", 0, 0};
    if (starts(d, "BM"))
        return {"BMP", 0, 0};
    if (starts(d, std::string_view("II*\0", 4)) || starts(d, std::string_view("MM\0*", 4)))
        return {"TIFF", 0, 0};
    not_picture();
}

int exif_orientation(std::string_view d) {
    std::string_view tiff;
    if (starts(d, "\xFF\xD8"))
        tiff = exif_of_jpeg(d);
    else if (starts(d, PNG_SIG))
        tiff = exif_of_png(d);
    else if (d.size() >= 12 && starts(d, "RIFF") && d.substr(8, 4) == "WEBP")
        tiff = exif_of_webp(d);
    return orientation_in_tiff(tiff);
}

Rgb upright(const Rgb& in, int orientation) {
    if (orientation < 2 || orientation > 8)
        return in;
    const int w = in.width, h = in.height;
    const bool swap = orientation >= 5;
    Rgb out{swap ? h : w, swap ? w : h, std::string(in.pixels.size(), '\0')};
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // The stored pixel that lands at (x, y) of the upright picture.
            int sx = x, sy = y;
            switch (orientation) {
            case 2:
                sx = w - 1 - x;
                break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4:
                sy = h - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            }
            std::memcpy(&out.pixels[(std::size_t(y) * out.width + x) * 3],
                        &in.pixels[(std::size_t(sy) * w + sx) * 3], 3);
        }
    return out;
}

Rgb centre_square(const Rgb& in) {
    const int s = std::min(in.width, in.height);
    const int left = (in.width - s) / 2, top = (in.height - s) / 2;
    Rgb out{s, s, std::string(std::size_t(s) * s * 3, '\0')};
    for (int y = 0; y < s; ++y)
        std::memcpy(&out.pixels[std::size_t(y) * s * 3],
                    &in.pixels[(std::size_t(top + y) * in.width + left) * 3], std::size_t(s) * 3);
    return out;
}

Rgb resize(const Rgb& in, int width, int height) {
    // Across first, then down, each pass with its own table of weights.
    const auto across = taps_for(in.width, width);
    std::vector<double> mid(std::size_t(width) * in.height * 3);
    for (int y = 0; y < in.height; ++y) {
        const auto* src =
            reinterpret_cast<const std::uint8_t*>(in.pixels.data()) + std::size_t(y) * in.width * 3;
        for (int x = 0; x < width; ++x) {
            const Taps& t = across[std::size_t(x)];
            double r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const auto* p = src + (std::size_t(t.first) + k) * 3;
                r += p[0] * t.weights[k];
                g += p[1] * t.weights[k];
                b += p[2] * t.weights[k];
            }
            double* m = &mid[(std::size_t(y) * width + x) * 3];
            m[0] = r;
            m[1] = g;
            m[2] = b;
        }
    }
    const auto down = taps_for(in.height, height);
    Rgb out{width, height, std::string(std::size_t(width) * height * 3, '\0')};
    for (int y = 0; y < height; ++y) {
        const Taps& t = down[std::size_t(y)];
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const double* m = &mid[((std::size_t(t.first) + k) * width + x) * 3];
                r += m[0] * t.weights[k];
                g += m[1] * t.weights[k];
                b += m[2] * t.weights[k];
            }
            char* o = &out.pixels[(std::size_t(y) * width + x) * 3];
            o[0] = clamp_byte(r);
            o[1] = clamp_byte(g);
            o[2] = clamp_byte(b);
        }
    }
    return out;
}

std::string encode_jpeg(const Rgb& in, int quality) {
    jpeg_compress_struct cinfo;
    JpegErr err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.output_message = jpeg_silent;
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(mem);
        throw PhotoError(UNREADABLE);
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = JDIMENSION(in.width);
    cinfo.image_height = JDIMENSION(in.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row[1] = {reinterpret_cast<JSAMPROW>(const_cast<char*>(in.pixels.data())) +
                           std::size_t(cinfo.next_scanline) * in.width * 3};
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(mem), size);
    std::free(mem);
    return out;
}

Rgb decode(std::string_view data, const std::string& format) {
    return decode_within(data, format, MAX_PIXELS);
}

std::string process(std::string_view data) {
    if (data.empty())
        throw PhotoError(CHOOSE_FIRST);
    if (data.size() > MAX_BYTES)
        throw PhotoError(TOO_BIG);
    const Probe p = probe(data);
    if (p.width * p.height > 2 * MAX_PIXELS)
        throw PhotoError(TOO_MANY_MP);
    if (p.format != "JPEG" && p.format != "PNG" && p.format != "WEBP" && p.format != "MPO")
        throw PhotoError(NOT_PICTURE);
    if (p.width * p.height > MAX_PIXELS)
        throw PhotoError(TOO_MANY_MP);
    try {
        // An interlaced PNG says so in its header, the first chunk.
        const bool whole = p.format == "PNG" && data.size() > 28 && data[28] != 0 &&
                           p.width * p.height > HELD_PIXELS;
        Slot slot(whole ? MAX_DECODES : 1);
        if (decode_hook())
            decode_hook()();
        // Shrunk as it is decoded (the decoders refuse a size above the one the probe judged),
        // so a decode holds a few megabytes whatever the picture's size.
        Rgb pic = decode_within(data, p.format, HELD_PIXELS);
        pic = upright(pic, exif_orientation(data));
        pic = centre_square(pic);
        pic = resize(pic, SIZE, SIZE);
        std::string made = encode_jpeg(pic);
        // A large picture's buffers were freed on the way: they go back to the system.
        if (p.width * p.height > HELD_PIXELS)
            memory_return::soon();
        return made;
    } catch (const PhotoError&) {
        throw;
    } catch (const std::exception&) {
        throw PhotoError(UNREADABLE); // memory running out, among others
    }
}

void store(db::Connection& conn, std::int64_t company_id, std::int64_t emp_id,
           const std::string& jpeg, const std::string& how) {
    db::Transaction tx(conn);
    // Read as stored: whether there is a photo needs no opening of it.
    const auto rows = conn.query_stored(
        "SELECT photo FROM employees WHERE id = ? AND company_id = ?", {emp_id, company_id});
    const bool had = !rows.empty() && !db::value_text(rows[0]["photo"]).empty();
    const db::Value sealed = fieldcrypt::seal(conn, db::Value(crypto::b64encode(jpeg)));
    // No employee of this company by that id: nothing changed, so nothing is written down.
    if (tx.execute("UPDATE employees SET photo = ?, photo_set = ? WHERE id = ? AND company_id = ?",
                   {sealed, dates::iso(dates::local_today()), emp_id, company_id}) == 0)
        return;
    audit::log(conn, "photo",
               {.company_id = company_id,
                .entity = "employee",
                .entity_id = emp_id,
                .employee_id = emp_id,
                .note = std::string("Photo ") + (had ? "changed" : "added") + " (" + how + ")"});
    tx.commit();
}

void remove(db::Connection& conn, std::int64_t company_id, std::int64_t emp_id) {
    db::Transaction tx(conn);
    if (tx.execute(
            "UPDATE employees SET photo = '', photo_set = '' WHERE id = ? AND company_id = ?",
            {emp_id, company_id}) == 0)
        return;
    audit::log(conn, "photo",
               {.company_id = company_id,
                .entity = "employee",
                .entity_id = emp_id,
                .employee_id = emp_id,
                .note = "Photo removed"});
    tx.commit();
}

std::optional<std::string> jpeg_of(const db::Value& row_value) {
    const auto* text = std::get_if<std::string>(&row_value);
    if (!text || text->empty() || fieldcrypt::is_sealed(*text))
        return std::nullopt;
    try {
        return crypto::b64decode_loose(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::set<std::int64_t> ids_with_photo(db::Connection& conn, std::int64_t company_id) {
    std::set<std::int64_t> ids;
    try {
        // Only the ids: drawing a page opens no photo.
        for (const auto& r : conn.query_stored("SELECT id FROM employees WHERE company_id = ? AND "
                                               "photo IS NOT NULL AND photo != ''",
                                               {company_id}))
            ids.insert(r.integer("id"));
    } catch (const std::exception&) {
        return {};
    }
    return ids;
}

std::string initials(const std::string& first, const std::string& last) {
    auto first_char = [](const std::string& s) -> std::string {
        if (s.empty() || !g_utf8_validate(s.data(), gssize(s.size()), nullptr))
            return s.empty() ? " " : s.substr(0, 1);
        const char* next = g_utf8_next_char(s.data());
        return s.substr(0, std::size_t(next - s.data()));
    };
    std::string both = first_char(first) + first_char(last);
    const auto b = both.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos)
        return "?";
    both = both.substr(b, both.find_last_not_of(" \t\r\n\f\v") - b + 1);
    gchar* up = g_utf8_strup(both.data(), gssize(both.size()));
    std::string out = up ? up : both;
    g_free(up);
    return out.empty() ? "?" : out;
}

namespace testing {
void set_decode_hook(std::function<void()> hook) {
    decode_hook() = std::move(hook);
}
} // namespace testing

} // namespace tw::photo

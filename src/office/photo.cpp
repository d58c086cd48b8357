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

// Decodes into `out`; false on any error. Kept free of C++ objects that a jump would skip.
bool decode_jpeg_into(std::string_view d, Rgb& out) {
    jpeg_decompress_struct cinfo;
    JpegErr err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_message;
    err.mgr.output_message = jpeg_silent;
    unsigned char* row = nullptr;
    if (setjmp(err.jump)) {
        std::free(row);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(d.data()), d.size());
    jpeg_read_header(&cinfo, TRUE);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    const int comps = cinfo.output_components;
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * h * 3);
    row = static_cast<unsigned char*>(std::malloc(std::size_t(w) * comps));
    if (!row) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Adobe writes CMYK inverted; its marker tells.
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row};
        const int y = int(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, rows, 1);
        char* dst = out.pixels.data() + std::size_t(y) * w * 3;
        if (!cmyk) {
            std::memcpy(dst, row, std::size_t(w) * 3);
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
            dst[x * 3] = char(c * k / 255);
            dst[x * 3 + 1] = char(m * k / 255);
            dst[x * 3 + 2] = char(yy * k / 255);
        }
    }
    jpeg_finish_decompress(&cinfo);
    std::free(row);
    row = nullptr;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

Rgb drop_alpha(const std::uint8_t* rgba, int w, int h) {
    Rgb out{w, h, std::string(std::size_t(w) * h * 3, '\0')};
    for (std::size_t i = 0, n = std::size_t(w) * h; i < n; ++i) {
        out.pixels[i * 3] = char(rgba[i * 4]);
        out.pixels[i * 3 + 1] = char(rgba[i * 4 + 1]);
        out.pixels[i * 3 + 2] = char(rgba[i * 4 + 2]);
    }
    return out;
}

Rgb decode_png(std::string_view d) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, d.data(), d.size()))
        throw PhotoError(UNREADABLE);
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> buf(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) {
        png_image_free(&image);
        throw PhotoError(UNREADABLE);
    }
    return drop_alpha(buf.data(), int(image.width), int(image.height));
}

Rgb decode_webp(std::string_view d) {
    WebPData data{reinterpret_cast<const std::uint8_t*>(d.data()), d.size()};
    WebPAnimDecoderOptions opts;
    if (!WebPAnimDecoderOptionsInit(&opts))
        throw PhotoError(UNREADABLE);
    opts.color_mode = MODE_RGBA;
    opts.use_threads = 0;
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &opts);
    if (!dec)
        throw PhotoError(UNREADABLE);
    WebPAnimInfo info;
    std::uint8_t* frame = nullptr;
    int stamp = 0;
    // The first frame of an animation, or the one picture.
    if (!WebPAnimDecoderGetInfo(dec, &info) || !WebPAnimDecoderGetNext(dec, &frame, &stamp) ||
        !frame) {
        WebPAnimDecoderDelete(dec);
        throw PhotoError(UNREADABLE);
    }
    Rgb out = drop_alpha(frame, int(info.canvas_width), int(info.canvas_height));
    WebPAnimDecoderDelete(dec);
    return out;
}

// At most MAX_DECODES pictures are decoded at once, across every thread.
class DecodeSlots {
public:
    void take() {
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return busy_ < MAX_DECODES; });
        ++busy_;
    }
    void give() {
        {
            std::lock_guard l(m_);
            --busy_;
        }
        cv_.notify_one();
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
struct Slot {
    Slot() { slots().take(); }
    ~Slot() { slots().give(); }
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
    if (format == "PNG")
        return decode_png(data);
    if (format == "WEBP")
        return decode_webp(data);
    Rgb out;
    if (!decode_jpeg_into(data, out)) // JPEG and MPO: the first picture
        throw PhotoError(UNREADABLE);
    return out;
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
        Slot slot;
        if (decode_hook())
            decode_hook()();
        Rgb pic = decode(data, p.format);
        // The decoder's size must be the one the probe judged.
        if (std::int64_t(pic.width) * pic.height > MAX_PIXELS)
            throw PhotoError(TOO_MANY_MP);
        pic = upright(pic, exif_orientation(data));
        pic = centre_square(pic);
        pic = resize(pic, SIZE, SIZE);
        return encode_jpeg(pic);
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

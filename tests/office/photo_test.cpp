// Employee photos: which pictures are refused and why, the upright centred 256 x 256 JPEG made of
// the rest with nothing else of the file in it, and the sealed store with its change history.
#include "office/photo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <png.h>
#include <thread>
#include <tuple>
#include <vector>
#include <webp/encode.h>

#include "store/fieldcrypt.hpp"
#include "store/vault.hpp"
#include "support/peak_memory.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"

using namespace tw;
using photo::PhotoError;
using photo::Rgb;

namespace {

// A picture of one colour, or of noise when `noisy` (so its JPEG has real picture data).
Rgb picture(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, bool noisy = false) {
    // Pixels are packed three bytes each with no padding between rows, the layout that at(),
    // png_rgb() and webp() rely on. The width is widened first so that the product is taken in
    // size_t and not in int.
    Rgb p{w, h, std::string(std::size_t(w) * h * 3, '\0')};
    // A fixed seed gives the same noise on every run, so sizes and cut points worked out from the
    // encoded bytes stay repeatable.
    unsigned seed = 12345;
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        // Unsigned arithmetic wraps, so the overflow is well defined. The noise is taken from the
        // top byte because the low bits of such a generator repeat after short cycles.
        seed = seed * 1103515245u + 12345u;
        const std::uint8_t n = noisy ? std::uint8_t(seed >> 24) : 0;
        // One noise byte is mixed into all three channels. Without noise n is 0, and r ^ 0 leaves
        // the colour as given.
        p.pixels[i * 3] = char(r ^ n);
        p.pixels[i * 3 + 1] = char(g ^ n);
        p.pixels[i * 3 + 2] = char(b ^ n);
    }
    return p;
}
std::string jpeg(const Rgb& p) {
    return photo::encode_jpeg(p, 95);
}
std::string png_rgba(int w, int h, std::array<std::uint8_t, 4> px) {
    std::string pixels;
    for (int i = 0; i < w * h; ++i)
        pixels.append(reinterpret_cast<const char*>(px.data()), 4);
    png_image image;
    // libpng's simplified interface expects a zeroed structure with its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no output buffer the call just works out how many bytes are needed. The second call
    // writes them and sets size to the count really used, which is why the string is resized
    // afterwards.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::string out(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}
std::string webp(const Rgb& p) {
    std::uint8_t* out = nullptr;
    // The lossless encoder keeps the colours exact, so what a test sees change comes from later
    // steps. The buffer belongs to libwebp: it is copied into the string and then given back with
    // WebPFree.
    const std::size_t n =
        WebPEncodeLosslessRGB(reinterpret_cast<const std::uint8_t*>(p.pixels.data()), p.width,
                              p.height, p.width * 3, &out);
    std::string s(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return s;
}
// A JPEG segment (marker and body) put right after the start-of-image marker.
std::string with_segment(const std::string& jpg, unsigned char marker, const std::string& body) {
    // A JPEG segment's length counts its own two bytes but not the marker, so a body of 40 bytes
    // is written as 42. The body must stay within 65,533 bytes for the length to fit.
    const std::size_t len = body.size() + 2;
    std::string seg = {'\xFF', char(marker), char(len >> 8), char(len & 0xFF)};
    // The first two bytes are the start-of-image marker. When several segments are added in turn,
    // the last one added stands first in the file.
    return jpg.substr(0, 2) + seg + body + jpg.substr(2);
}
// An EXIF block (big-endian TIFF) whose first directory holds the orientation and, when asked,
// a GPS directory pointer.
std::string exif(int orientation, bool gps = false) {
    // The lengths are given because the literals hold zero bytes, where a plain C string would
    // end. After the six-byte prefix comes the TIFF header: "MM" for big-endian, the number 42
    // (the '*') and the offset 8 of the first directory, which starts right behind it.
    std::string t = std::string("Exif\0\0", 6) + std::string("MM\0*\0\0\0\x08", 8);
    const int entries = gps ? 2 : 1;
    t += char(0);
    t += char(entries);
    // A directory entry is twelve bytes: tag 0x0112, type 3 (a 16-bit number), count 1 and a
    // four-byte value field. A short value sits at the front of that field, so orientation 6 is
    // written 00 06 00 00.
    t += std::string("\x01\x12\x00\x03\x00\x00\x00\x01", 8) + char(0) + char(orientation) +
         std::string(2, '\0');
    // Tag 0x8825 is the GPS pointer, type 4 (a 32-bit number). Its offset is zero, as the tests
    // need the entry to be present and not a directory behind it.
    if (gps)
        t += std::string("\x88\x25\x00\x04\x00\x00\x00\x01\x00\x00\x00\x00", 12);
    // A zero offset to the next directory ends the list.
    t += std::string(4, '\0');
    return t;
}
// The JPEG with its frame header saying another size.
std::string with_size(std::string jpg, int w, int h) {
    // FF C0 opens the baseline frame header: two bytes of marker, two of length, one of precision,
    // then the height and the width. So the height starts at offset 5 and the width at 7, both
    // high byte first: 8,001 is 0x1F41 and becomes 1F 41. The picture data is left as it was and
    // no longer matches the header.
    const auto at = jpg.find("\xFF\xC0");
    EXPECT_NE(at, std::string::npos);
    jpg[at + 5] = char(h >> 8);
    jpg[at + 6] = char(h & 0xFF);
    jpg[at + 7] = char(w >> 8);
    jpg[at + 8] = char(w & 0xFF);
    return jpg;
}
// A PNG of the picture's pixels (RGB, no alpha), interlaced when asked.
std::string png_rgb(const Rgb& p, bool interlaced = false) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string out;
    // libpng hands over the encoded bytes in pieces, and the callback finds the string to append
    // them to through the io pointer set here.
    png_set_write_fn(
        png, &out,
        [](png_structp w, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(w))->append(reinterpret_cast<char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), 8, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // This gives 7 passes for Adam7 and 1 without interlacing. The whole picture is handed over in
    // every pass, and libpng picks out the pixels that belong to that pass.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < p.height; ++y)
            png_write_row(png, reinterpret_cast<png_const_bytep>(p.pixels.data()) +
                                   std::size_t(y) * p.width * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}
// A picture whose left half is one colour and right half another.
Rgb halves(int w, int h, std::array<std::uint8_t, 3> left, std::array<std::uint8_t, 3> right) {
    // The colours meet at column w / 2, rounded down, so with an odd width the right half is one
    // column wider.
    Rgb p{w, h, std::string(std::size_t(w) * h * 3, '\0')};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                p.pixels[(std::size_t(y) * w + x) * 3 + c] = char(x < w / 2 ? left[c] : right[c]);
    return p;
}
// Turns the outcome into text so that a table of cases can compare it. Other exception types are
// not caught here, so a decoder error that leaks out as something else fails the test instead of
// passing for a refusal.
std::string refusal(std::string_view data) {
    try {
        photo::process(data);
        return "accepted";
    } catch (const PhotoError& e) {
        return e.what();
    }
}
// The colour at (x, y) of a decoded picture.
std::array<int, 3> at(const Rgb& p, int x, int y) {
    // The bytes are read as unsigned because char may be signed, and a stored 220 would then come
    // back as -36.
    const auto* q =
        reinterpret_cast<const std::uint8_t*>(p.pixels.data()) + (std::size_t(y) * p.width + x) * 3;
    return {q[0], q[1], q[2]};
}
// JPEG is lossy, so colours are compared channel by channel with some slack. With the default of
// 12, a 212 passes for a wanted 200 and a 213 does not.
bool near(std::array<int, 3> got, std::array<int, 3> want, int slack = 12) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > slack)
            return false;
    return true;
}

TEST(PhotoProcess, RefusesWithTheSentenceForEachKindOfBadPicture) {
    // Noise compresses badly, so picture data makes up most of this file and a cut at six tenths
    // of its length falls there and not in the header tables.
    const std::string good = jpeg(picture(64, 64, 10, 200, 30, true));
    std::string damaged_png = png_rgba(4, 4, {1, 2, 3, 255});
    // Ten bytes past the start of the chunk's name is the third byte of the height, so the flip
    // turns 4 into 16,388. That is still far below the megapixel limit, which leaves the checksum
    // as the reason for refusal.
    damaged_png[damaged_png.find("IHDR") + 10] ^= 0x40; // the header chunk's CRC no longer fits
    // The signature and the header chunk take 8 + 25 = 33 bytes, so a cut at 40 leaves seven bytes
    // of the next chunk: its length and part of its name.
    const std::string short_png = png_rgba(4, 4, {1, 2, 3, 255}).substr(0, 40);
    struct Case {
        const char* what;
        std::string data;
        const char* message;
    };
    // The two oversized headers lie on different sides of the same rule: 10,000 x 9,000 is 90
    // megapixels, while 8,001 x 5,000 is 40,005,000 pixels, one column of 5,000 above the limit. A
    // file whose type is not accepted and a damaged PNG share one sentence, but a JPEG that breaks
    // off in its picture data has its own.
    const Case cases[] = {
        {"nothing", "", photo::CHOOSE_FIRST},
        {"one byte over 8 MB", std::string(photo::MAX_BYTES + 1, 'x'), photo::TOO_BIG},
        {"a text file named like a JPEG", "Dear payroll,\nhere is my photo.", photo::NOT_PICTURE},
        {"a GIF", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string(20, '\0'),
         photo::NOT_PICTURE},
        {"a BMP", "BM" + std::string(60, '\0'), photo::NOT_PICTURE},
        {"a TIFF", std::string("II*\0\x08\0\0\0", 8) + std::string(30, '\0'), photo::NOT_PICTURE},
        {"a PNG with a damaged chunk CRC", damaged_png, photo::NOT_PICTURE},
        {"a PNG that ends before its end chunk", short_png, photo::NOT_PICTURE},
        {"a JPEG cut off in its picture data", good.substr(0, good.size() * 6 / 10),
         photo::UNREADABLE},
        {"a header of 10,000 x 9,000", with_size(good, 10000, 9000), photo::TOO_MANY_MP},
        {"8,001 x 5,000", with_size(good, 8001, 5000), photo::TOO_MANY_MP},
        // Exactly 40 megapixels passes the pixel test; the made-up size then fails to decode.
        {"8,000 x 5,000", with_size(good, 8000, 5000), photo::UNREADABLE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.data), c.message) << c.what;
}

// This is the other side of the limit from the MAX_BYTES + 1 case in the refusal table: a file of
// just that size is taken, and one byte more is not.
TEST(PhotoProcess, AFileOfExactlyEightMegabytesPassesTheSizeTest) {
    std::string data = jpeg(picture(32, 32, 200, 10, 10));
    data.resize(photo::MAX_BYTES, '\0'); // bytes after the end marker are never read
    const Rgb out = photo::decode(photo::process(data), "JPEG");
    EXPECT_EQ(out.width, 256);
    EXPECT_EQ(out.height, 256);
}

TEST(PhotoProcess, EveryAcceptedTypeBecomesA256SquareJpegOfTheSameColour) {
    struct Case {
        const char* what;
        std::string data;
        std::array<int, 3> colour;
    };
    // The second picture is blue on purpose. Taking the wrong picture of the file, or the last
    // one, would then show up as a wrong colour.
    std::string mpo =
        with_segment(jpeg(picture(40, 30, 220, 20, 20)), 0xE2, std::string("MPF\0MM\0*", 8)) +
        jpeg(picture(40, 30, 20, 20, 220));
    const Case cases[] = {
        {"a small JPEG, enlarged", jpeg(picture(50, 50, 30, 140, 220)), {30, 140, 220}},
        {"a wide PNG", png_rgba(300, 120, {90, 180, 40, 255}), {90, 180, 40}},
        {"a WebP", webp(picture(80, 100, 200, 120, 20)), {200, 120, 20}},
        // Transparent pixels show the colour they store, on no background.
        {"a transparent PNG", png_rgba(16, 16, {200, 30, 40, 0}), {200, 30, 40}},
        // The first picture of a Multi-Picture file.
        {"an MPO", mpo, {220, 20, 20}},
    };
    // The file begins with the same bytes as a plain JPEG, so its format must be told by the MPF
    // segment.
    EXPECT_EQ(photo::probe(mpo).format, "MPO");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string made = photo::process(c.data);
        const Rgb out = photo::decode(made, "JPEG");
        EXPECT_EQ(out.width, 256);
        EXPECT_EQ(out.height, 256);
        // The middle alone would not show a border. The second point, close to the bottom left
        // corner, proves that the 300 x 120 and 80 x 100 pictures fill the square instead of being
        // padded to it.
        EXPECT_TRUE(near(at(out, 128, 128), c.colour));
        EXPECT_TRUE(near(at(out, 3, 250), c.colour));
    }
}

TEST(PhotoProcess, TheStoredJpegCarriesNoExifFromTheFile) {
    const std::string src =
        with_segment(jpeg(picture(64, 48, 10, 10, 200)), 0xE1, exif(1, /*gps=*/true));
    // Checked first, because the searches below would prove nothing if the source had no EXIF to
    // lose.
    ASSERT_NE(src.find("Exif"), std::string::npos);
    const std::string made = photo::process(src);
    EXPECT_EQ(made.find("Exif"), std::string::npos);
    // Inside the picture data a JPEG encoder follows a 0xFF byte with a zero or a restart marker,
    // so these two bytes cannot turn up there by chance.
    EXPECT_EQ(made.find("\xFF\xE1"), std::string::npos); // no APP1 segment at all
    EXPECT_EQ(made.substr(0, 2), "\xFF\xD8");
}

// The markers of a JPEG's segments before its picture data.
std::vector<unsigned> segments(const std::string& jpg) {
    std::vector<unsigned> out;
    // The walk starts behind the start-of-image marker, which has no length. It then steps from
    // segment to segment, and it needs four bytes at hand to read a marker and a length.
    std::size_t at = 2;
    while (at + 4 <= jpg.size() && std::uint8_t(jpg[at]) == 0xFF) {
        const unsigned marker = std::uint8_t(jpg[at + 1]);
        out.push_back(marker);
        // After the start-of-scan header comes compressed data that carries no length, so the walk
        // has to end here.
        if (marker == 0xDA)
            break;
        // The length counts its own two bytes but not the marker: a JFIF segment with length 16
        // moves the position on by 18.
        at += 2 + ((std::uint8_t(jpg[at + 2]) << 8) | std::uint8_t(jpg[at + 3]));
    }
    return out;
}
// A PNG with a chunk put in right after its header chunk, its CRC made as PNG says.
std::string with_png_chunk(const std::string& png, const std::string& type,
                           const std::string& body) {
    // PNG uses the reflected CRC-32 that starts from all ones and is inverted at the end. It
    // covers the chunk's name and body but not its length field.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char ch : type + body) {
        crc ^= ch;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    auto be = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The signature is 8 bytes, then come 4 of length and 4 of name, 13 of header data and 4 of
    // CRC, so the new chunk goes in at offset 33. PNG wants the header chunk first, so this is the
    // earliest place for another.
    const std::size_t after_ihdr = 8 + 8 + 13 + 4;
    return png.substr(0, after_ihdr) + be(std::uint32_t(body.size())) + type + body + be(crc) +
           png.substr(after_ihdr);
}

TEST(PhotoProcess, NoProfileCommentOrExifOfTheFileReachesTheStoredJpeg) {
    std::string src = jpeg(picture(64, 48, 10, 10, 200));
    src = with_segment(src, 0xE1, exif(1, /*gps=*/true));
    // The profile's name with its closing zero takes 12 bytes, followed by the part number and the
    // number of parts, hence the explicit length of 14.
    src = with_segment(src, 0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + std::string(40, 'p'));
    src = with_segment(src, 0xED, "Photoshop 3.0" + std::string(20, 'i')); // IPTC
    src = with_segment(src, 0xFE, "taken at 42 Elm Street");               // a comment
    const std::string made = photo::process(src);
    // Only what the encoder writes of its own: JFIF, tables, the frame and the scan.
    for (unsigned marker : segments(made))
        EXPECT_TRUE(marker == 0xE0 || marker == 0xDB || marker == 0xC4 || marker == 0xC0 ||
                    marker == 0xDA)
            << std::hex << marker;
    // The text is searched for as well, because segments() stops at the scan and would not notice
    // bytes left behind it.
    EXPECT_EQ(made.find("Elm Street"), std::string::npos);
    EXPECT_EQ(made.find("ICC_PROFILE"), std::string::npos);
    const Rgb out = photo::decode(made, "JPEG");
    EXPECT_EQ(out.width, photo::SIZE);
    EXPECT_EQ(out.height, photo::SIZE);
}

TEST(PhotoProcess, APngsOwnExifOrientationTurnsItUprightToo) {
    // 40 x 20 stored, left half red and right half blue; orientation 8 turns it a quarter to the
    // left, so the stored left half becomes the upright picture's bottom.
    std::string pixels;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 40;
    image.height = 20;
    image.format = PNG_FORMAT_RGB;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            pixels += x < 20 ? std::string{char(220), 0, 0} : std::string{0, 0, char(220)};
    png_alloc_size_t size = 0;
    ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::string png(size, '\0');
    ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr));
    png.resize(size);
    // The eXIf chunk holds the bare TIFF block, so the six bytes of the "Exif" prefix that a JPEG
    // needs are cut off.
    const std::string src = with_png_chunk(png, "eXIf", exif(8).substr(6));
    EXPECT_EQ(photo::exif_orientation(src), 8);
    const Rgb out = photo::decode(photo::process(src), "JPEG");
    // Upright, the picture is 20 wide and 40 high, and the square takes rows 10 to 29. The colours
    // meet at row 20, the middle of the square, so blue fills the upper half of the result and red
    // the lower. The slack is wider here because the picture is both enlarged and compressed.
    EXPECT_TRUE(near(at(out, 128, 250), {220, 0, 0}, 30));
    EXPECT_TRUE(near(at(out, 128, 5), {0, 0, 220}, 30));
}

TEST(PhotoProcess, ASidewaysPhoneShotIsTurnedUprightBeforeTheSquareIsCut) {
    // Stored 40 x 30 with the top half red and the bottom half blue; orientation 6 means the
    // stored top row is the upright picture's right-hand side.
    Rgb stored = picture(40, 30, 0, 0, 220);
    // The picture starts out all blue, and its upper 15 of 30 rows are painted over in red.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 40; ++x) {
            char* p = &stored.pixels[(std::size_t(y) * 40 + x) * 3];
            p[0] = char(220), p[1] = 0, p[2] = 0;
        }
    const std::string src = with_segment(jpeg(stored), 0xE1, exif(6));
    EXPECT_EQ(photo::exif_orientation(src), 6);
    const Rgb out = photo::decode(photo::process(src), "JPEG");
    // Turned, the picture is 30 wide and 40 high with the colours meeting at column 15, so the
    // split runs down the middle of the square. Without the turn it would run across, and the
    // point at the left would not be clearly blue.
    EXPECT_TRUE(near(at(out, 250, 128), {220, 0, 0}, 30));
    EXPECT_TRUE(near(at(out, 5, 128), {0, 0, 220}, 30));
    EXPECT_TRUE(near(at(out, 250, 5), {220, 0, 0}, 30));
}

TEST(PhotoProcess, OrientationsTwoToEightFlipAndTurnAsExifDefines) {
    // A B C / D E F, each letter one pixel whose red value is the letter.
    Rgb in{3, 2, ""};
    for (char c : std::string("ABCDEF"))
        in.pixels += std::string{c, 0, 0};
    // Reads a picture back as its red values, with a slash after each row, so that the shape is
    // compared along with the order of the pixels.
    auto letters = [](const Rgb& p) {
        std::string s;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x)
                s += p.pixels[(std::size_t(y) * p.width + x) * 3];
            s += '/';
        }
        return s;
    };
    // Orientations 5 to 8 swap width and height, so three letters by two become two by three. For
    // 6 the left column read from the bottom up, D then A, becomes the top row.
    const std::pair<int, const char*> cases[] = {
        {1, "ABC/DEF/"},  {2, "CBA/FED/"},  {3, "FED/CBA/"},  {4, "DEF/ABC/"},
        {5, "AD/BE/CF/"}, {6, "DA/EB/FC/"}, {7, "FC/EB/DA/"}, {8, "CF/BE/AD/"},
    };
    for (const auto& [orientation, want] : cases)
        EXPECT_EQ(letters(photo::upright(in, orientation)), want) << orientation;
}

TEST(PhotoProcess, TheSquareIsCutFromTheMiddleWithAnOddExcessFallingRightOrBelow) {
    // Each pixel's red and green hold its column and row.
    auto coords = [](int w, int h) {
        Rgb p{w, h, ""};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.pixels += std::string{char(x), char(y), 0};
        return p;
    };
    struct Case {
        int w, h, first_col, first_row, side;
    };
    // The cut starts at half the excess, rounded down. For 100 x 103 three rows are too many: one
    // goes above and two below, so the first row kept is 1. For 101 x 100 the start is column 0
    // and column 100 is dropped.
    for (const Case c : {Case{101, 100, 0, 0, 100}, Case{100, 103, 0, 1, 100},
                         Case{104, 100, 2, 0, 100}, Case{7, 7, 0, 0, 7}}) {
        const Rgb sq = photo::centre_square(coords(c.w, c.h));
        EXPECT_EQ(sq.width, c.side);
        EXPECT_EQ(sq.height, c.side);
        EXPECT_EQ(at(sq, 0, 0)[0], c.first_col) << c.w << "x" << c.h;
        EXPECT_EQ(at(sq, 0, 0)[1], c.first_row) << c.w << "x" << c.h;
        // The last pixel is checked together with the first, which shows that the piece is cut out
        // at its own scale and not squeezed to fit.
        EXPECT_EQ(at(sq, c.side - 1, c.side - 1)[0], c.first_col + c.side - 1);
        EXPECT_EQ(at(sq, c.side - 1, c.side - 1)[1], c.first_row + c.side - 1);
    }
}

// A picture of nearly 40 megapixels is shrunk as it is decoded: making its square holds a few
// megabytes, not the picture's own 120 or 160, and the square is still the middle of the
// picture, its colours where they stood.
TEST(PhotoProcess, ALargePictureIsMadeWithinASmallBoundOfMemory) {
    // This is 39.2 megapixels, just inside the limit. Held whole it would take 117.6 MB at three
    // bytes a pixel.
    const Rgb wide = halves(7000, 5600, {200, 30, 40}, {30, 60, 210});
    // What a decode may add to the resident memory, under the sanitizers' own costs.
    constexpr std::uint64_t MOST_MB = 48;
    struct Case {
        const char* what;
        std::string data;
    };
    const Case cases[] = {
        {"a PNG", png_rgb(wide)},
        {"a JPEG", jpeg(wide)},
        {"a WebP", webp(halves(4000, 3000, {200, 30, 40}, {30, 60, 210}))},
        // An interlaced PNG comes whole from its decoder: its pixels, once.
        {"an interlaced PNG", png_rgb(halves(3000, 2000, {200, 30, 40}, {30, 60, 210}), true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A source above the size limit would be refused before any decoding, and the memory
        // measured would then say nothing.
        ASSERT_LE(c.data.size(), photo::MAX_BYTES);
        // The encoded data is built beforehand, so the growth measured belongs to process() and
        // not to the making of the test pictures.
        const auto growth = tw::testing::peak_growth([&] { photo::process(c.data); });
        ASSERT_TRUE(growth);
        std::printf("[ %s ] %zu bytes made into its square, resident memory +%.1f MB\n", c.what,
                    c.data.size(), double(*growth) / 1e6);
        // The limit is 48 << 20 = 50,331,648 bytes. The printed line above counts in millions of
        // bytes, so its figure reads a little higher than the one in this message.
        EXPECT_LT(*growth, MOST_MB << 20) << (*growth >> 20) << " MB";
        // The square is made a second time because the measured call drops its result.
        const Rgb out = photo::decode(photo::process(c.data), "JPEG");
        ASSERT_EQ(out.width, 256);
        ASSERT_EQ(out.height, 256);
        // For 7,000 x 5,600 the square starts at column 700 and one output pixel covers 21.875
        // columns. So x = 40 looks at about column 1,575, left of the colour change at 3,500, and
        // x = 215 at about 5,403, right of it.
        EXPECT_TRUE(near(at(out, 40, 128), {200, 30, 40}));
        EXPECT_TRUE(near(at(out, 215, 128), {30, 60, 210}));
    }
}

// Six threads compete for fewer decode slots, so some have to wait. A picture that must wait has
// to be made in the end, not refused.
TEST(PhotoProcess, ManyPicturesAtOnceAllComeThrough) {
    const std::string src = jpeg(picture(300, 200, 50, 60, 70, true));
    std::vector<tw::testing::TestThread> threads;
    std::atomic<int> made{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            if (photo::process(src).size() > 100)
                ++made;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(made.load(), 6);
}

TEST(PhotoProcess, NoMoreThanTwoPicturesAreDecodedAtOnce) {
    // The hook and the checks below are written for a limit of two, so another limit stops the
    // test here with a clear reason.
    ASSERT_EQ(photo::MAX_DECODES, 2);
    const std::string src = jpeg(picture(300, 200, 50, 60, 70, true));
    constexpr int N = 6;
    std::mutex m;
    std::condition_variable cv;
    // These counters are changed in the hook under the mutex. They are read without it at the end,
    // when the threads have been joined.
    int now = 0, most = 0, entered = 0;
    photo::testing::set_decode_hook([&] {
        std::unique_lock l(m);
        ++now;
        ++entered;
        most = std::max(most, now);
        cv.notify_all();
        // Each decode waits for a second one beside it (the last may come alone), then holds its
        // slot a while longer: a third decode let in meanwhile shows in `most`.
        cv.wait_for(l, std::chrono::seconds(10), [&] { return now >= 2 || entered == N; });
        // Waiting releases the mutex, so a third decode could enter the hook and raise `now`.
        // While the limit holds, this wait runs its full 100 milliseconds.
        cv.wait_for(l, std::chrono::milliseconds(100), [&] { return now > 2; });
        --now;
    });
    std::vector<tw::testing::TestThread> threads;
    std::atomic<int> made{0};
    for (int i = 0; i < N; ++i)
        threads.emplace_back([&] {
            if (photo::process(src).size() > 100)
                ++made;
        });
    for (auto& t : threads)
        t.join();
    // The hook refers to local variables of this test, so it is taken out before they go and
    // before another test decodes a picture.
    photo::testing::set_decode_hook({});
    EXPECT_EQ(made.load(), N);
    EXPECT_EQ(entered, N);
    // Exactly two says both things: a third decode did not get in, and two really ran side by
    // side. A limit of one would fail here too.
    EXPECT_EQ(most, 2);
}

TEST(PhotoValues, JpegOfGivesBytesOnlyForOpenedWellFormedBase64) {
    EXPECT_FALSE(photo::jpeg_of(db::Value{}));
    EXPECT_FALSE(photo::jpeg_of(db::Value(std::string())));
    // A colon is not in the base64 alphabet, so this text must not be taken for picture bytes.
    EXPECT_FALSE(photo::jpeg_of(db::Value(std::string("fv1:gAAAAABk"))));
    EXPECT_FALSE(photo::jpeg_of(db::Value(std::string("QUJDRA="))));       // a wrong length
    EXPECT_EQ(photo::jpeg_of(db::Value(std::string("QUJDRA=="))), "ABCD"); // no JPEG, still bytes
    EXPECT_EQ(photo::jpeg_of(db::Value(std::string("QUJD\nRA=="))), "ABCD");
}

TEST(PhotoValues, InitialsTakeTheFirstLetterOfEachName) {
    // A letter is a whole character and not a byte: "é" takes two bytes in UTF-8 and is still made
    // a capital. A name with a blank in front adds nothing, and the question mark stands in when
    // neither name gives a letter.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"Ann", "Lee", "AL"}, {"", "Lee", "L"},         {" ann", "Lee", "L"},
        {"", "", "?"},        {"élodie", "ünal", "ÉÜ"}, {"ann", "", "A"},
    };
    for (const auto& [first, last, want] : cases)
        EXPECT_EQ(photo::initials(first, last), want) << first << " " << last;
}

class PhotoStore : public tw::testing::EncryptedDb {
protected:
    // One employee in each of two companies lets the tests name an employee together with the
    // wrong company.
    std::int64_t acme = 0, zenith = 0, ann = 0, zed = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        // The data key held for the database, as after a sign-in: photos are sealed with it.
        vault::set_key(db_path_, tw::testing::TEST_DB_KEY);
        conn_.close();
        conn_ = db::connect(db_path_, tw::testing::TEST_DB_KEY);
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        // Read straight after its own insert, because the next insert on the connection replaces
        // the value.
        acme = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO companies (name) VALUES ('Zenith')");
        zenith = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                      "'Ann', 'Able')",
                      {acme});
        ann = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                      "'Zed', 'Zorn')",
                      {zenith});
        zed = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Joins the columns of each photo row into one string, in the order the rows were written, so
    // that one comparison covers the number of rows, their order and their contents.
    std::vector<std::string> notes() {
        std::vector<std::string> out;
        for (const auto& r : conn_.query("SELECT kind, entity, entity_id, employee_id, company_id, "
                                         "note FROM change_log WHERE kind = 'photo' ORDER BY id"))
            out.push_back(r.text("entity") + "|" + std::to_string(r.integer("entity_id")) + "|" +
                          std::to_string(r.integer("employee_id")) + "|" +
                          std::to_string(r.integer("company_id")) + "|" + r.text("note"));
        return out;
    }
};

TEST_F(PhotoStore, StoresSealedThenChangesThenRemovesWithAHistoryRowEachTime) {
    const std::string jpg = photo::process(jpeg(picture(20, 20, 1, 2, 3)));
    photo::store(conn_, acme, ann, jpg, "file");
    // query_stored gives the column as it lies in the database, while query_one further down gives
    // it opened. Comparing the two shows that the photo is sealed at rest and still reads back
    // byte for byte.
    const auto stored =
        conn_.query_stored("SELECT photo, photo_set FROM employees WHERE id = ?", {ann})[0];
    EXPECT_TRUE(fieldcrypt::is_sealed(stored["photo"]));
    EXPECT_EQ(stored.text("photo_set").size(), 10u);
    const auto opened = conn_.query_one("SELECT photo FROM employees WHERE id = ?", {ann});
    EXPECT_EQ(photo::jpeg_of((*opened)["photo"]), jpg);
    EXPECT_EQ(photo::ids_with_photo(conn_, acme), std::set<std::int64_t>{ann});

    // The same bytes are stored again on purpose. What makes it "changed" and not "added" is that
    // a photo was already there, not that the pictures differ.
    photo::store(conn_, acme, ann, jpg, "camera");
    photo::store(conn_, acme, ann, jpg, "phone");
    photo::remove(conn_, acme, ann);
    photo::remove(conn_, acme, ann); // nothing there: still written down
    const std::string a = std::to_string(ann), co = std::to_string(acme);
    const std::string who = "employee|" + a + "|" + a + "|" + co + "|";
    EXPECT_EQ(notes(),
              (std::vector<std::string>{who + "Photo added (file)", who + "Photo changed (camera)",
                                        who + "Photo changed (phone)", who + "Photo removed",
                                        who + "Photo removed"}));
    const auto after =
        conn_.query_stored("SELECT photo, photo_set FROM employees WHERE id = ?", {ann})[0];
    // Both columns are emptied together, so no photo_set value outlives its photo.
    EXPECT_EQ(after.text("photo"), "");
    EXPECT_EQ(after.text("photo_set"), "");
    EXPECT_TRUE(photo::ids_with_photo(conn_, acme).empty());
}

TEST_F(PhotoStore, AnotherCompanysEmployeeIsNeverChanged) {
    const std::string jpg = photo::process(jpeg(picture(20, 20, 1, 2, 3)));
    photo::store(conn_, zenith, zed, jpg, "file");
    // A mismatched company raises no error; the call simply has no effect. The text is not a
    // picture, so it would be plain to see below had it been written.
    photo::store(conn_, acme, zed, "not this", "file");
    photo::remove(conn_, acme, zed);
    const auto opened = conn_.query_one("SELECT photo FROM employees WHERE id = ?", {zed});
    EXPECT_EQ(photo::jpeg_of((*opened)["photo"]), jpg);
    EXPECT_EQ(photo::ids_with_photo(conn_, zenith), std::set<std::int64_t>{zed});
    EXPECT_TRUE(photo::ids_with_photo(conn_, acme).empty());
    // Only the change that happened is in the history.
    const std::string z = std::to_string(zed);
    // Unlike a removal for the company's own employee without a photo, which is written down, a
    // call for another company's employee leaves no history row.
    EXPECT_EQ(notes(), (std::vector<std::string>{"employee|" + z + "|" + z + "|" +
                                                 std::to_string(zenith) + "|Photo added (file)"}));
}

TEST_F(PhotoStore, ADatabaseWithoutThePhotoColumnHasNobodyWithAPhoto) {
    // A separate database whose employees table has neither photo column. It does hold an
    // employee, so the empty answer comes from the missing column and not from an empty table.
    auto plain = db::connect(path("old.db"), tw::testing::TEST_DB_KEY);
    plain.execute("CREATE TABLE employees (id INTEGER PRIMARY KEY, company_id INTEGER)");
    plain.execute("INSERT INTO employees (company_id) VALUES (1)");
    EXPECT_TRUE(photo::ids_with_photo(plain, 1).empty());
}

} // namespace

/*
 * Runs index_pdf_images over small PDFs made on the spot, and checks which pictures turn into
 * palettes and that no pixel changes. write_pdf draws ordinary pictures with libharu, while
 * write_hand_made builds streams with a dictionary of its own through qpdf and zlib. pictures()
 * reads a file back and expands palettes to RGB, so the same comparison works before and after the
 * pass. The pass works on the file at its own path, so each test has a TempDir and reads the file
 * again after the call.
 */
#include "output/guide/palette.hpp"

#include <gtest/gtest.h>
#include <hpdf.h>
#include <qpdf/qpdf-c.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/guide/pdf.hpp"
#include "output/pdf/page_writer.hpp"
#include "support/temp_folder.hpp"

namespace tw::guide_pdf {
namespace {

using testing::TempDir;

// `n` distinct colours over a w x h picture, colour k at every pixel whose number is k mod n.
std::string picture(int w, int h, int n) {
    // k is split over two bytes, low in red and high in green, so colours stay distinct beyond
    // 256: k = 255 gives (255, 0, 200) and k = 256 gives (0, 1, 200). The picture needs at least n
    // pixels for all n colours to occur; the 4000 of the largest case fit the 4800 pixels of 80 x
    // 60.
    std::string px;
    for (int i = 0; i < w * h; ++i) {
        const int k = i % n;
        px += static_cast<char>(k & 0xff);
        px += static_cast<char>((k >> 8) & 0xff);
        px += static_cast<char>(200);
    }
    return px;
}

struct Pic {
    // Raw samples without row padding, w * h * 3 bytes for RGB and w * h bytes for grey; libharu
    // is told the size but not the length.
    std::string pixels;
    int w = 0, h = 0;
    HPDF_ColorSpace space = HPDF_CS_DEVICE_RGB;
    bool smask = false;
};

// A PDF drawn by libharu: page p shows the pictures listed for it (indexes into `pics`).
void write_pdf(const std::string& path, const std::vector<Pic>& pics,
               const std::vector<std::vector<int>>& pages) {
    HPDF_Doc doc = HPDF_New(pdf::hpdf_error, nullptr);
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, void (*)(HPDF_Doc)> hold(doc, HPDF_Free);
    HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    std::vector<HPDF_Image> images;
    for (const Pic& p : pics) {
        HPDF_Image im = HPDF_LoadRawImageFromMem(
            doc, reinterpret_cast<const HPDF_BYTE*>(p.pixels.data()), static_cast<HPDF_UINT>(p.w),
            static_cast<HPDF_UINT>(p.h), p.space, 8);
        if (p.smask) {
            const std::string alpha(static_cast<std::size_t>(p.w * p.h), '\x80');
            HPDF_Image mask = HPDF_LoadRawImageFromMem(
                doc, reinterpret_cast<const HPDF_BYTE*>(alpha.data()), static_cast<HPDF_UINT>(p.w),
                static_cast<HPDF_UINT>(p.h), HPDF_CS_DEVICE_GRAY, 8);
            HPDF_Image_AddSMask(im, mask);
        }
        images.push_back(im);
    }
    for (const auto& shown : pages) {
        HPDF_Page page = HPDF_AddPage(doc);
        for (int i : shown)
            HPDF_Page_DrawImage(page, images[static_cast<std::size_t>(i)], 50, 50, 100, 100);
    }
    HPDF_SaveToFile(doc, path.c_str());
}

// One picture of a file, read back with qpdf: its colour space and its pixels as RGB.
struct ReadBack {
    std::string space; // "/DeviceRGB", "/Indexed" ...
    // Stays -1 for a picture without a palette; otherwise the highest index, one less than the
    // number of colours.
    long long hival = -1;
    std::string filter;
    bool decode_parms = false;
    std::string rgb; // the pixels, through the palette where there is one
    int object = 0;
};

// Walks the pages in order and gives one entry for each name in a page's /XObject dictionary, so a
// picture shared by three pages comes back three times, with the same object number.
std::vector<ReadBack> pictures(const std::string& path) {
    qpdf_data q = qpdf_init();
    std::unique_ptr<qpdf_data, void (*)(qpdf_data*)> guard(&q, qpdf_cleanup);
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    EXPECT_FALSE(qpdf_read(q, path.c_str(), nullptr) & QPDF_ERRORS);
    std::vector<ReadBack> out;
    for (int i = 0; i < qpdf_get_num_pages(q); ++i) {
        const qpdf_oh xo = qpdf_oh_get_key(
            q, qpdf_oh_get_key(q, qpdf_get_page_n(q, static_cast<size_t>(i)), "/Resources"),
            "/XObject");
        // The names are copied out first: qpdf keeps a single key iteration for the whole handle,
        // and the text it returns is only lent.
        std::vector<std::string> names;
        qpdf_oh_begin_dict_key_iter(q, xo);
        while (qpdf_oh_dict_more_keys(q))
            names.emplace_back(qpdf_oh_dict_next_key(q));
        for (const auto& name : names) {
            const qpdf_oh im = qpdf_oh_get_key(q, xo, name.c_str());
            const qpdf_oh dict = qpdf_oh_get_dict(q, im);
            ReadBack r;
            r.object = qpdf_oh_get_object_id(q, im);
            const qpdf_oh cs = qpdf_oh_get_key(q, dict, "/ColorSpace");
            std::string palette;
            // An indexed colour space is the array [/Indexed base hival table], with hival at
            // place 2 and the colour table at place 3; a device colour space is a bare name.
            if (qpdf_oh_is_array(q, cs)) {
                r.space = qpdf_oh_get_name(q, qpdf_oh_get_array_item(q, cs, 0));
                r.hival = qpdf_oh_get_int_value(q, qpdf_oh_get_array_item(q, cs, 2));
                size_t len = 0;
                const char* p =
                    qpdf_oh_get_binary_string_value(q, qpdf_oh_get_array_item(q, cs, 3), &len);
                palette.assign(p, len);
            } else {
                r.space = qpdf_oh_get_name(q, cs);
            }
            const qpdf_oh filter = qpdf_oh_get_key(q, dict, "/Filter");
            if (qpdf_oh_is_name(q, filter))
                r.filter = qpdf_oh_get_name(q, filter);
            r.decode_parms = qpdf_oh_has_key(q, dict, "/DecodeParms");
            unsigned char* buf = nullptr;
            size_t len = 0;
            QPDF_BOOL filtered = QPDF_FALSE;
            // qpdf_dl_all undoes the filters qpdf can decode, predictors included, so data is
            // plain samples or palette indexes. The buffer is the caller's to free.
            EXPECT_FALSE(qpdf_oh_get_stream_data(q, im, qpdf_dl_all, &filtered, &buf, &len) &
                         QPDF_ERRORS);
            std::string data(reinterpret_cast<char*>(buf), len);
            std::free(buf);
            if (r.space == "/Indexed") {
                // Index k stands for the three bytes from k * 3, so index 2 reads bytes 6 to 8.
                // The bytes must be unsigned, or indexes from 128 up could turn negative.
                for (unsigned char k : data)
                    r.rgb += palette.substr(static_cast<std::size_t>(k) * 3, 3);
            } else {
                r.rgb = data;
            }
            out.push_back(r);
        }
    }
    return out;
}

TEST(PaletteTest, PicturesOfAtMost256ColoursBecomePalettesWithTheSamePixels) {
    struct Case {
        int colours;
        bool converted;
        long long hival;
    };
    // One byte can number 256 colours, so 256 is the last count that converts and 257 the first
    // that doesn't. hival is the highest index, hence 255 for 256 colours.
    for (const Case& c : {Case{1, true, 0}, Case{2, true, 1}, Case{255, true, 254},
                          Case{256, true, 255}, Case{257, false, -1}, Case{4000, false, -1}}) {
        SCOPED_TRACE(c.colours);
        TempDir dir;
        const std::string path = dir.file("m.pdf");
        const Pic p{picture(80, 60, c.colours), 80, 60};
        write_pdf(path, {p}, {{0}});
        EXPECT_EQ(index_pdf_images(path), c.converted ? 1 : 0);
        const auto got = pictures(path);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].space, c.converted ? "/Indexed" : "/DeviceRGB");
        EXPECT_EQ(got[0].hival, c.hival);
        EXPECT_EQ(got[0].rgb, p.pixels); // pixel for pixel the picture it was
        if (c.converted) {
            EXPECT_EQ(got[0].filter, "/FlateDecode");
        }
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }
}

TEST(PaletteTest, AOneColouredPictureIsAllZeroIndexes) {
    TempDir dir;
    const std::string path = dir.file("m.pdf");
    write_pdf(path, {Pic{picture(10, 10, 1), 10, 10}}, {{0}});
    ASSERT_EQ(index_pdf_images(path), 1);
    const auto pal = to_palette(picture(10, 10, 1), 100);
    ASSERT_TRUE(pal);
    // The length is given because the text starts with a zero byte; 0xC8 is the 200 that picture()
    // puts in every blue byte.
    EXPECT_EQ(pal->colours, std::string("\0\0\xC8", 3));
    EXPECT_EQ(pal->indices, std::string(100, '\0'));
}

TEST(PaletteTest, APictureOnSeveralPagesIsConvertedOnce) {
    TempDir dir;
    const std::string path = dir.file("m.pdf");
    const Pic shared{picture(20, 20, 30), 20, 20};
    const Pic other{picture(20, 20, 3), 20, 20};
    // Page 2 shows both pictures and the other two pages just the shared one: two conversions, but
    // 1 + 2 + 1 = 4 entries read back.
    write_pdf(path, {shared, other}, {{0}, {0, 1}, {0}});
    EXPECT_EQ(index_pdf_images(path), 2);
    const auto got = pictures(path);
    ASSERT_EQ(got.size(), 4u);
    for (const auto& r : got)
        EXPECT_EQ(r.space, "/Indexed");
    EXPECT_EQ(got[0].object, got[1].object);
    EXPECT_EQ(got[0].rgb, shared.pixels);
}

TEST(PaletteTest, TransparentAndGreyPicturesKeepTheirForm) {
    TempDir dir;
    const std::string path = dir.file("m.pdf");
    // Four colours would fit a palette, so it is the soft mask that keeps this picture as it is.
    // The grey one has a single byte a pixel, 256 for 16 x 16.
    Pic masked{picture(16, 16, 4), 16, 16};
    masked.smask = true;
    const Pic grey{std::string(256, '\x40'), 16, 16, HPDF_CS_DEVICE_GRAY};
    write_pdf(path, {masked, grey}, {{0, 1}});
    EXPECT_EQ(index_pdf_images(path), 0);
    for (const auto& r : pictures(path))
        EXPECT_NE(r.space, "/Indexed");
}

TEST(PaletteTest, APdfWithoutPicturesIsWrittenAgain) {
    TempDir dir;
    const std::string path = dir.file("m.pdf");
    write_pdf(path, {}, {{}, {}});
    const auto before = std::filesystem::last_write_time(path);
    EXPECT_EQ(index_pdf_images(path), 0);
    EXPECT_GE(std::filesystem::last_write_time(path), before);
    EXPECT_TRUE(pictures(path).empty());
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// A picture stream made by hand: 16 bits a sample, or Flate with a PNG predictor.
void write_hand_made(const std::string& path, int bits, bool predictor, const std::string& rgb,
                     int w, int h) {
    // libharu supplies a blank one-page PDF in memory and qpdf hangs the picture into it. The
    // bytes must stay alive as long as q, which reads from them; they are declared before the
    // guard, so they go after it.
    HPDF_Doc doc = HPDF_New(pdf::hpdf_error, nullptr);
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, void (*)(HPDF_Doc)> hold(doc, HPDF_Free);
    HPDF_AddPage(doc);
    HPDF_SaveToStream(doc);
    std::string bytes(HPDF_GetStreamSize(doc), '\0');
    HPDF_UINT32 got = static_cast<HPDF_UINT32>(bytes.size());
    HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &got);

    qpdf_data q = qpdf_init();
    std::unique_ptr<qpdf_data, void (*)(qpdf_data*)> guard(&q, qpdf_cleanup);
    qpdf_read_memory(q, "x", bytes.data(), bytes.size(), nullptr);
    const qpdf_oh st = qpdf_oh_new_stream(q);
    std::string data;
    if (predictor) {
        // Each row gets a leading filter byte, so 8 rows of 24 bytes become 200 bytes instead of
        // 192.
        for (int y = 0; y < h; ++y) {
            data += '\0'; // PNG row filter "None"
            data +=
                rgb.substr(static_cast<std::size_t>(y * w * 3), static_cast<std::size_t>(w * 3));
        }
    } else {
        data = rgb;
    }
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6);
    packed.resize(size);
    // A reader needs the row length to find the filter bytes, and works it out from the colours,
    // bits and columns given here.
    const std::string parms =
        predictor
            ? "<< /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns " + std::to_string(w) + " >>"
            : "null";
    qpdf_oh_replace_stream_data(q, st, reinterpret_cast<const unsigned char*>(packed.data()),
                                packed.size(), qpdf_oh_new_name(q, "/FlateDecode"),
                                qpdf_oh_parse(q, parms.c_str()));
    const qpdf_oh d = qpdf_oh_get_dict(q, st);
    qpdf_oh_replace_key(q, d, "/Type", qpdf_oh_new_name(q, "/XObject"));
    qpdf_oh_replace_key(q, d, "/Subtype", qpdf_oh_new_name(q, "/Image"));
    qpdf_oh_replace_key(q, d, "/Width", qpdf_oh_new_integer(q, w));
    // The same bytes serve both depths: at 16 bits a pixel takes 6 bytes, so the 192 bytes of 8 x
    // 8 pixels fill 8 x 4.
    qpdf_oh_replace_key(q, d, "/Height", qpdf_oh_new_integer(q, bits == 16 ? h / 2 : h));
    qpdf_oh_replace_key(q, d, "/ColorSpace", qpdf_oh_new_name(q, "/DeviceRGB"));
    qpdf_oh_replace_key(q, d, "/BitsPerComponent", qpdf_oh_new_integer(q, bits));
    const qpdf_oh page = qpdf_get_page_n(q, 0);
    const qpdf_oh res = qpdf_oh_parse(q, "<< /XObject << >> >>");
    // The key's value is the dictionary held by res, so adding the picture there changes res.
    qpdf_oh_replace_key(q, qpdf_oh_get_key(q, res, "/XObject"), "/Im1",
                        qpdf_make_indirect_object(q, st));
    qpdf_oh_replace_key(q, page, "/Resources", res);
    qpdf_init_write(q, path.c_str());
    qpdf_write(q);
}

TEST(PaletteTest, SixteenBitPicturesStayAndAPredictorIsGoneAfterwards) {
    TempDir dir;
    const std::string rgb = picture(8, 8, 5);
    const std::string wide = dir.file("sixteen.pdf");
    write_hand_made(wide, 16, false, rgb, 8, 8);
    EXPECT_EQ(index_pdf_images(wide), 0);
    EXPECT_EQ(pictures(wide).at(0).space, "/DeviceRGB");

    const std::string predicted = dir.file("predicted.pdf");
    write_hand_made(predicted, 8, true, rgb, 8, 8);
    ASSERT_FALSE(pictures(predicted).at(0).rgb.empty());
    // Checks the made file itself: it must read as rgb before the pass, or the comparison
    // afterwards would say nothing about the predictor.
    EXPECT_EQ(pictures(predicted).at(0).rgb, rgb);
    EXPECT_EQ(index_pdf_images(predicted), 1);
    const auto after = pictures(predicted).at(0);
    EXPECT_EQ(after.space, "/Indexed");
    EXPECT_EQ(after.filter, "/FlateDecode");
    // Parameters left over from the RGB rows would make a reader split the index bytes wrongly.
    EXPECT_FALSE(after.decode_parms);
    EXPECT_EQ(after.rgb, rgb);
}

TEST(PaletteTest, AFileThatIsNoPdfIsRefusedAndLeftAsItWas) {
    TempDir dir;
    const std::string path = dir.file("m.pdf");
    testing::write_file(path, "not a pdf at all");
    EXPECT_THROW(index_pdf_images(path), std::runtime_error);
    EXPECT_EQ(testing::read_file(path), "not a pdf at all");
}

} // namespace
} // namespace tw::guide_pdf

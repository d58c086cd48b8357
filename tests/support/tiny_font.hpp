// A TrueType font made in the test: one empty-outline glyph for each character asked for, the
// tables a PDF writer needs to embed it, and nothing else. Which characters a font maps is then
// the test's own choice, with no font of the system needed.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tw::testing {

namespace tiny_font_detail {

inline void u16(std::string& out, std::uint32_t v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}
inline void u32(std::string& out, std::uint32_t v) {
    u16(out, v >> 16);
    u16(out, v & 0xFFFF);
}

} // namespace tiny_font_detail

// The font's bytes: glyph 0 the missing-character glyph, glyph i the i-th character of `chars`
// (ASCII, in increasing order), mapped by a Windows Unicode character map.
inline std::string tiny_font(const std::string& chars, const std::string& name = "TinyTest") {
    using tiny_font_detail::u16;
    using tiny_font_detail::u32;
    const std::uint32_t glyphs = static_cast<std::uint32_t>(chars.size()) + 1;

    std::string head;
    u32(head, 0x00010000);
    u32(head, 0x00010000);
    u32(head, 0); // checksum adjustment
    u32(head, 0x5F0F3CF5);
    u16(head, 0x000B);
    u16(head, 1000); // units per em
    for (int i = 0; i < 4; ++i)
        u32(head, 0); // created, modified
    u16(head, 0);
    u16(head, 0);
    u16(head, 600);
    u16(head, 700); // bounding box
    u16(head, 0);   // mac style
    u16(head, 8);   // lowest readable size
    u16(head, 2);   // direction hint
    u16(head, 0);   // short offsets in loca
    u16(head, 0);

    std::string hhea;
    u32(hhea, 0x00010000);
    u16(hhea, 800);
    u16(hhea, static_cast<std::uint16_t>(-200));
    u16(hhea, 0);
    u16(hhea, 600);
    for (int i = 0; i < 3; ++i)
        u16(hhea, 0);
    u16(hhea, 1);
    u16(hhea, 0);
    u16(hhea, 0);
    for (int i = 0; i < 5; ++i)
        u16(hhea, 0);
    u16(hhea, glyphs);

    std::string maxp;
    u32(maxp, 0x00010000);
    u16(maxp, glyphs);
    for (int i = 0; i < 13; ++i)
        u16(maxp, 0);

    std::string hmtx;
    for (std::uint32_t i = 0; i < glyphs; ++i) {
        u16(hmtx, 600);
        u16(hmtx, 0);
    }

    std::string loca; // every glyph empty
    for (std::uint32_t i = 0; i <= glyphs; ++i)
        u16(loca, 0);
    const std::string glyf(4, '\0');

    // cmap: one segment per character, then the closing one
    std::string seg_end, seg_start, seg_delta, seg_range;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(static_cast<unsigned char>(chars[i]));
        u16(seg_end, c);
        u16(seg_start, c);
        u16(seg_delta, (static_cast<std::uint32_t>(i + 1) - c) & 0xFFFF);
        u16(seg_range, 0);
    }
    u16(seg_end, 0xFFFF);
    u16(seg_start, 0xFFFF);
    u16(seg_delta, 1);
    u16(seg_range, 0);
    const std::uint32_t segs = static_cast<std::uint32_t>(chars.size()) + 1;
    std::uint32_t range = 2, selector = 0;
    while (range * 2 <= segs * 2) {
        range *= 2;
        ++selector;
    }
    std::string sub;
    u16(sub, 4);
    u16(sub, 16 + segs * 8);
    u16(sub, 0);
    u16(sub, segs * 2);
    u16(sub, range);
    u16(sub, selector);
    u16(sub, segs * 2 - range);
    sub += seg_end;
    u16(sub, 0);
    sub += seg_start + seg_delta + seg_range;
    std::string cmap;
    u16(cmap, 0);
    u16(cmap, 1);
    u16(cmap, 3);
    u16(cmap, 1);
    u32(cmap, 12);
    cmap += sub;

    // name: the names for Macintosh and Windows
    std::string strings, records;
    std::uint16_t count = 0;
    auto add_name = [&](std::uint16_t id, const std::string& text) {
        std::string win;
        for (char ch : text) {
            win += '\0';
            win += ch;
        }
        for (const auto& [platform, encoding, bytes] :
             {std::tuple<int, int, std::string>{1, 0, text}, {3, 1, win}}) {
            u16(records, static_cast<std::uint32_t>(platform));
            u16(records, static_cast<std::uint32_t>(encoding));
            u16(records, platform == 3 ? 0x409 : 0);
            u16(records, id);
            u16(records, static_cast<std::uint32_t>(bytes.size()));
            u16(records, static_cast<std::uint32_t>(strings.size()));
            strings += bytes;
            ++count;
        }
    };
    // family, subfamily and PostScript name, as a PDF writer reads them
    add_name(1, name);
    add_name(2, "Regular");
    add_name(6, name);
    std::string name_table;
    u16(name_table, 0);
    u16(name_table, count);
    u16(name_table, 6 + count * 12);
    name_table += records + strings;

    std::string os2;
    u16(os2, 1);   // version
    u16(os2, 500); // average width
    u16(os2, 400); // weight
    u16(os2, 5);   // width class
    u16(os2, 0);   // embedding allowed
    for (int i = 0; i < 11; ++i)
        u16(os2, 0);
    os2 += std::string(10, '\0'); // panose
    for (int i = 0; i < 4; ++i)
        u32(os2, 0);
    os2 += "NONE";
    u16(os2, 0x40);
    u16(os2, 0x20);
    u16(os2, 0xFFFF);
    u16(os2, 800);
    u16(os2, static_cast<std::uint16_t>(-200));
    u16(os2, 0);
    u16(os2, 800);
    u16(os2, 200);
    u32(os2, 1);
    u32(os2, 0);

    std::string post;
    u32(post, 0x00030000);
    for (int i = 0; i < 7; ++i)
        u32(post, 0);

    std::vector<std::pair<std::string, std::string>> tables = {{"OS/2", os2},
                                                               {"cmap", cmap},
                                                               {"cvt ", std::string(4, '\0')},
                                                               {"fpgm", std::string(4, '\0')},
                                                               {"glyf", glyf},
                                                               {"head", head},
                                                               {"hhea", hhea},
                                                               {"hmtx", hmtx},
                                                               {"loca", loca},
                                                               {"maxp", maxp},
                                                               {"name", name_table},
                                                               {"post", post},
                                                               {"prep", std::string(4, '\0')}};
    std::string out;
    u32(out, 0x00010000);
    u16(out, static_cast<std::uint32_t>(tables.size()));
    u16(out, 128);
    u16(out, 3);
    u16(out, static_cast<std::uint32_t>(tables.size()) * 16 - 128);
    std::uint32_t offset = 12 + static_cast<std::uint32_t>(tables.size()) * 16;
    std::string body;
    for (auto& [tag, data] : tables) {
        while (data.size() % 4 != 0)
            data += '\0';
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < data.size(); i += 4)
            sum += (std::uint32_t(static_cast<unsigned char>(data[i])) << 24) |
                   (std::uint32_t(static_cast<unsigned char>(data[i + 1])) << 16) |
                   (std::uint32_t(static_cast<unsigned char>(data[i + 2])) << 8) |
                   std::uint32_t(static_cast<unsigned char>(data[i + 3]));
        out += tag;
        u32(out, sum);
        u32(out, offset);
        u32(out, static_cast<std::uint32_t>(data.size()));
        offset += static_cast<std::uint32_t>(data.size());
        body += data;
    }
    return out + body;
}

// The font written to `path`, which is returned.
inline std::string write_tiny_font(const std::string& path, const std::string& chars) {
    std::ofstream(path, std::ios::binary) << tiny_font(chars);
    return path;
}

} // namespace tw::testing

// Small PNG files made by the tests themselves: an RGB picture of a few colours in squares.
#pragma once

#include <zlib.h>

#include <string>

namespace tw::guide_pdf {

inline std::string png_chunk(const char* type, const std::string& data) {
    std::string c(type, 4);
    c += data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(c.data()), static_cast<uInt>(c.size()));
    std::string out;
    for (int k = 3; k >= 0; --k)
        out += static_cast<char>((data.size() >> (8 * k)) & 0xff);
    out += c;
    for (int k = 3; k >= 0; --k)
        out += static_cast<char>((crc >> (8 * k)) & 0xff);
    return out;
}

// An 8-bit RGB PNG of w x h pixels: squares of 10 pixels in `colours` colours.
inline std::string png(int w, int h, int colours = 4) {
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw += '\0'; // row filter "None"
        for (int x = 0; x < w; ++x) {
            const int k = (x / 10 + y / 10) % colours;
            raw += static_cast<char>((k * 60) & 0xff);
            raw += static_cast<char>((255 - k * 50) & 0xff);
            raw += static_cast<char>(120);
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6);
    packed.resize(size);
    std::string ihdr;
    for (int v : {w, h})
        for (int k = 3; k >= 0; --k)
            ihdr += static_cast<char>((v >> (8 * k)) & 0xff);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
           png_chunk("IDAT", packed) + png_chunk("IEND", "");
}

} // namespace tw::guide_pdf

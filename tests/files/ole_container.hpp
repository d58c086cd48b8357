// The compound file an old Excel (.xls) workbook stream travels in, as the tests of the .xls
// reader build it: a header, the FAT, a directory of the root and the "Workbook" stream, then
// the stream in 512-byte sectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tw::testing_files {

namespace ole_detail {
inline std::string le(std::uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char((v >> (8 * i)) & 0xFF);
    return s;
}
} // namespace ole_detail

// `wb` (the workbook stream) in its container. The header lists at most 109 FAT sectors, so a
// stream of more than about 6.8 MB is refused here rather than written wrong.
inline std::string ole_container(std::string wb) {
    using ole_detail::le;
    const std::size_t nsec = (wb.size() + 511) / 512;
    wb.resize(nsec * 512, '\0');
    // The FAT sectors first (128 entries each), the directory, then the workbook stream.
    const std::size_t nfat = (nsec + 1 + 126) / 127;
    if (nfat > 109)
        throw std::length_error("more FAT sectors than the header's own list holds");
    std::string head = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + le(0x3E, 2) +
                       le(3, 2) + le(0xFFFE, 2) + le(9, 2) + le(6, 2) + std::string(6, '\0') +
                       le(0, 4) + le(nfat, 4) + le(nfat, 4) + le(0, 4) + le(4096, 4) +
                       le(0xFFFFFFFE, 4) + le(0, 4) + le(0xFFFFFFFE, 4) + le(0, 4);
    for (std::size_t i = 0; i < 109; ++i)
        head += le(i < nfat ? i : 0xFFFFFFFF, 4);
    std::string fat;
    for (std::size_t i = 0; i < nfat; ++i)
        fat += le(0xFFFFFFFD, 4);
    fat += le(0xFFFFFFFE, 4);
    for (std::size_t i = 0; i < nsec; ++i)
        fat += le(i + 1 < nsec ? nfat + 2 + i : 0xFFFFFFFE, 4);
    while (fat.size() < nfat * 512)
        fat += le(0xFFFFFFFF, 4);
    auto entry = [](const std::string& name, unsigned type, std::uint32_t child,
                    std::uint32_t start, std::uint32_t size) {
        std::string e;
        for (char ch : name)
            e += std::string{ch, '\0'};
        e += std::string(2, '\0');
        const std::size_t name_len = e.size();
        e.resize(64, '\0');
        e += le(name_len, 2) + le(type, 1) + le(1, 1) + le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) +
             le(child, 4) + std::string(36, '\0') + le(start, 4) + le(size, 4) + le(0, 4);
        return e;
    };
    std::string dir =
        entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) +
        entry("Workbook", 2, 0xFFFFFFFF, std::uint32_t(nfat + 1), std::uint32_t(wb.size()));
    std::string unused(128, '\0');
    unused.replace(68, 12, le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4));
    dir += unused + unused;
    return head + fat + dir + wb;
}

} // namespace tw::testing_files

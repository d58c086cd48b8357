// The old Excel reader: the first byte picks whether the rest is the whole upload or the
// workbook stream inside a compound document made here, so the records the reader walks itself
// (the sheets' declared sizes, truth values, error cells, stored numbers) meet every shape. Every
// refusal must be a FileReadError, and what is read must be rows of at most 256 cells.
#include "files/fileread.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string le(std::uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char((v >> (8 * i)) & 0xFF);
    return s;
}

// A compound document of 512-byte sectors: the FAT sectors, the directory, then one stream
// named Workbook.
std::string compound(std::string wb) {
    wb.resize(std::max<std::size_t>(wb.size(), 4096), '\0');
    const std::size_t nsec = (wb.size() + 511) / 512;
    wb.resize(nsec * 512, '\0');
    const std::size_t nfat = (nsec + 1 + 126) / 127;
    std::string out = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + le(0x3E, 2) +
                      le(3, 2) + le(0xFFFE, 2) + le(9, 2) + le(6, 2) + std::string(6, '\0') +
                      le(0, 4) + le(nfat, 4) + le(nfat, 4) + le(0, 4) + le(4096, 4) +
                      le(0xFFFFFFFE, 4) + le(0, 4) + le(0xFFFFFFFE, 4) + le(0, 4);
    for (std::size_t i = 0; i < 109; ++i)
        out += le(i < nfat ? i : 0xFFFFFFFF, 4);
    std::string fat;
    for (std::size_t i = 0; i < nfat; ++i)
        fat += le(0xFFFFFFFD, 4);
    fat += le(0xFFFFFFFE, 4);
    for (std::size_t i = 0; i < nsec; ++i)
        fat += le(i + 1 < nsec ? nfat + 2 + i : 0xFFFFFFFE, 4);
    fat.resize(nfat * 512, '\xFF');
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
    return out + fat + dir + wb;
}

} // namespace

// The library itself loses a small block on some damaged workbooks, after freexl_close (a bare
// open and close of such a file shows it); the tests still catch a handle left open.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfreexl.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string file = data[0] % 2 ? compound(std::string(rest)) : std::string(rest);
    try {
        const auto rows = tw::fileread::read_xls(file, tw::fileread::Limits{2000, std::nullopt});
        for (const auto& row : rows)
            if (row.size() > tw::fileread::MAX_COLS)
                __builtin_trap();
        (void)tw::fileread::read_table("book.xls", file);
    } catch (const tw::fileread::FileReadError&) {
    }
    return 0;
}

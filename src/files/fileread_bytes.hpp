// Little-endian numbers at a place in a binary file's bytes: what the .xls and dBase readers
// share. The caller has checked that the bytes reach that far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tw::fileread::detail {

inline std::uint16_t le16(std::string_view d, std::size_t at) {
    return std::uint16_t(static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1])
                                                                 << 8);
}

inline std::uint32_t le32(std::string_view d, std::size_t at) {
    return std::uint32_t(le16(d, at)) | std::uint32_t(le16(d, at + 2)) << 16;
}

inline std::uint64_t le64(std::string_view d, std::size_t at) {
    return std::uint64_t(le32(d, at)) | std::uint64_t(le32(d, at + 4)) << 32;
}

// An IEEE double stored little-endian.
inline double le_double(std::string_view d, std::size_t at) {
    const std::uint64_t bits = le64(d, at);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

} // namespace tw::fileread::detail

// The picture test behind every photo upload: each input is a picture file as a browser or a
// phone sends it, probed, decoded, turned upright, cut square and encoded again, or refused
// with one of the sentences for the user.
#include "office/photo.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        tw::photo::process(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const tw::photo::PhotoError&) {
        // a refusal is the expected answer to most inputs
    }
    return 0;
}

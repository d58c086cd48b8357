// The phone listener's upload reader: the first line of each input is the Content-Type value,
// the rest the body, from which the picture's bytes are taken.
#include "office/phone_photo.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto nl = input.find('\n');
    const std::string ctype = nl == std::string::npos ? input : input.substr(0, nl);
    const std::string body = nl == std::string::npos ? "" : input.substr(nl + 1);
    const std::string file = tw::phone_photo::file_from_multipart(ctype, body);
    // What is taken is always a part of the body or a decoding of one.
    if (file.size() > body.size())
        __builtin_trap();
    return 0;
}

// The HTTP library's types that frame headers name, declared here so that page files need not
// read the library's header (it alone is most of a page file's compile time). Only the frame's
// own sources that touch requests on the wire include <httplib.h>.
#pragma once

#include <cstddef>
#include <functional>

namespace httplib {

struct Request;
struct Response;
struct MultipartFormData;
// The same aliases as the library's, so either declaration may come first.
using ContentReceiver = std::function<bool(const char* data, size_t data_length)>;
using MultipartContentHeader = std::function<bool(const MultipartFormData& file)>;

} // namespace httplib

// The two of those functions the older manual module (output/guide) doesn't have; it gives the
// others.
#include "output/guide/stub_needs.hpp"

namespace tw::guide {

void set_docs_dir(const std::string& folder); // the older module's

std::string numbered(std::string_view title, std::string_view num) {
    if (num.empty())
        return std::string(title);
    std::string out(num);
    out += num.find('.') != std::string_view::npos ? " " : ". ";
    out += title;
    return out;
}

namespace testing {
void set_docs_dir(const std::string& folder) {
    guide::set_docs_dir(folder);
}
} // namespace testing

} // namespace tw::guide

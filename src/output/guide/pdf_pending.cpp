// Stands in for the manual's PDF layout until it joins the program: a build says it can't be
// made, in a sentence, instead of failing to link. Goes away when the layout arrives.
#include <stdexcept>

#include "output/guide/pdf.hpp"

namespace tw::guide_pdf {

std::string build_pdf(const std::string&, const std::string&, const std::string&,
                      const std::map<std::string, std::string>&, const std::string&,
                      const std::string&) {
    throw std::runtime_error("the PDF layout is not part of this build");
}

int index_pdf_images(const std::string&) {
    throw std::runtime_error("the screenshots' palette pass is not part of this build");
}

} // namespace tw::guide_pdf

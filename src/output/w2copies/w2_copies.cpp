#include "output/w2copies/w2_copies.hpp"

#include "core/errors.hpp"

namespace tw::w2forms {

std::string copies_pdf(db::Connection&, const db::Row&, int, const CopiesOptions&) {
    throw UserError("The W-2 copies come with a later version.");
}

} // namespace tw::w2forms

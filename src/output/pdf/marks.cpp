#include "output/pdf/marks.hpp"

#include "output/pdf/page_writer.hpp"

namespace tw::pdf {

void watermark(PageWriter& w, bool demo, float width, float height, bool draft) {
    if (draft) {
        w.turned_text(width / 2.0f, height / 2.0f + (demo ? 230.0f : 0.0f), DRAFT_MARK, 54.0f,
                      35.0f, {0.75f, 0.35f, 0.0f}, 0.16f);
        w.turned_text(width / 2.0f, height - 14.0f, DRAFT_NOTICE, 8.0f, 0.0f, {0.6f, 0.25f, 0.0f});
    }
    if (demo)
        w.turned_text(width / 2.0f, height / 2.0f, DEMO_MARK, 70.0f, 35.0f, {0.85f, 0.1f, 0.1f},
                      0.12f);
}

} // namespace tw::pdf

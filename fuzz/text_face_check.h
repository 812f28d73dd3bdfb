// text_face_check.h - what both text fuzz targets ask of a face: a load either throws
// qel::Exception with a message of the text layer or gives a face that measures and draws
// (wrapped, aligned, scaled) into the same box, with no pixel outside it.
#ifndef QEL_FUZZ_TEXT_FACE_CHECK_H
#define QEL_FUZZ_TEXT_FACE_CHECK_H

#include <qel/qel_error.h>
#include <qel/qel_text.h>

#include <cstring>
#include <memory>

#include "harness.h"

namespace qelfuzz {

inline void check_text_face(const std::uint8_t* data, std::size_t size, int pixel_size, bool antialias)
{
    std::unique_ptr<qel::text::Face> face;
    try {
        face = qel::text::loadFaceMemory(data, size, pixel_size, antialias);
    } catch (const qel::Exception& e) {
        QEL_CHECK(e.message.compare(0, 6, "text: ") == 0 && e.message.size() > 6);
        return;
    }
    QEL_CHECK(face != nullptr);
    const int line = qel::text::lineHeight(*face);
    QEL_CHECK(line > 0 && line <= 4 * qel::text::maxPixelSize);
    static const char* const texts[] = {"Ag \xC3\xA9\xCE\xA9\xD0\x96\xE2\x94\x80!", "a b c d e f\nghij", "\xFF\xC3"};
    qel::video::Surface s;
    s.createSurface(96, 64, 4);
    for (int t = 0; t < 3; ++t) {
        qel::text::TextStyle st;
        st.wrap_width = t == 1 ? 20 : 0;
        st.align = t == 1 ? qel::text::Align::right : qel::text::Align::left;
        st.scale = t == 2 ? 2 : 1;
        std::memset(s.buffer, 0, 96 * 64 * 4);
        const qel::text::TextBox drawn = qel::text::drawUtf8(s, *face, 8, 4, texts[t], st);
        const qel::text::TextBox measured = qel::text::measureUtf8(*face, texts[t], st);
        QEL_CHECK(drawn.x == measured.x + 8 && drawn.y == measured.y + 4 && drawn.width == measured.width &&
                  drawn.height == measured.height && drawn.lines == measured.lines);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x)
                if (s.buffer[y * 96 + x] != 0)
                    QEL_CHECK(x >= drawn.x && x < drawn.x + drawn.width && y >= drawn.y && y < drawn.y + drawn.height);
    }
}

} // namespace qelfuzz

#endif

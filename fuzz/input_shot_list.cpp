// input_shot_list.cpp - QEL_SHOT's list (FRAME:FILE[,FRAME:FILE...]) parsed from arbitrary
// bytes. An accepted list must be what the format says, checked by a second reading of the
// text here: the items, split at commas, each a frame (a decimal number without leading
// zeros below 10^9, or "last") and a non-empty file after the first colon; a refused one
// must say why and hand back no shots.
#include "harness.h"

#include <string>
#include <vector>

#include "input/input_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<qel::input::detail::Shot> shots;
    std::string error;
    if (!qel::input::detail::parse_shot_list(text, shots, error)) {
        QEL_CHECK(!error.empty() && shots.empty());
        return 0;
    }
    std::size_t at = 0;
    for (const qel::input::detail::Shot& shot : shots) {
        const std::size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const std::size_t colon = item.find(':');
        QEL_CHECK(colon != std::string::npos && item.substr(colon + 1) == shot.file && !shot.file.empty());
        const std::string frame = item.substr(0, colon);
        if (shot.frame == qel::input::detail::Shot::kLast) {
            QEL_CHECK(frame == "last");
        } else {
            QEL_CHECK(shot.frame >= 0 && shot.frame < 1000000000 && std::to_string(shot.frame) == frame);
        }
        at = comma == std::string::npos ? text.size() + 1 : comma + 1;
    }
    QEL_CHECK(at == text.size() + 1); // every item was read
    return 0;
}

#include "tools/encoder/run_encode.h"

#include <algorithm>

#include "archive/format.h"

namespace vel_pack {

Bytes RunLengthEncode(const uint8_t* data, size_t size, uint8_t escape, size_t minRun) {
    Bytes out;
    out.reserve(size + size / 32 + 16);
    auto literal = [&](uint8_t b) {
        out.push_back(b);
        if (b == escape)
            out.push_back(escape); // R, R is one literal R
    };
    if (minRun == 0)
        minRun = 1;
    // The decoder repeats the last literal, zero before the first one.
    uint8_t last = 0;
    size_t i = 0;
    while (i < size) {
        size_t run = 0;
        while (i + run < size && data[i + run] == last)
            ++run;
        if (run >= minRun) {
            i += run;
            while (run > 0) {
                size_t count = std::min<size_t>(run, vel_format::kStageMaxCount);
                if (count == escape)
                    --count; // a count equal to R would read as a literal R
                if (count == 0) {
                    literal(last); // R = 1 and one byte left
                    run -= 1;
                    continue;
                }
                out.push_back(escape);
                out.push_back(static_cast<uint8_t>(count));
                run -= count;
            }
            continue;
        }
        for (size_t k = 0; k < run; ++k)
            literal(last);
        i += run;
        if (i < size) {
            last = data[i++];
            literal(last);
        }
    }
    return out;
}

} // namespace vel_pack

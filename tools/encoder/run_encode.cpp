#include "tools/encoder/run_encode.h"

#include <algorithm>

#include "archive/format.h"

namespace vel_encode {

Bytes RunLengthEncode(const uint8_t* data, size_t size, uint8_t escape, size_t minRun) {
    Bytes out;
    out.reserve(size + size / 32 + 16);
    RunLengthStream runs(escape, minRun);
    runs.Put(data, size, &out);
    runs.Cut(&out);
    return out;
}

void RunLengthStream::Put(const uint8_t* data, size_t size, Bytes* out) {
    size_t i = 0;
    while (i < size) {
        const uint8_t last = last_;
        size_t j = i;
        while (j < size && data[j] == last)
            ++j;
        run_ += j - i;
        i = j;
        if (i == size)
            break;
        // A new literal ends the run.
        if (run_ != 0)
            Cut(out);
        if (data[i] == escape_) {
            last_ = data[i++];
            out->push_back(escape_);
            out->push_back(escape_); // R, R is one literal R
            continue;
        }
        // Literals go out as they are up to the next repeat or R.
        size_t end = i + 1;
        while (end < size && data[end] != data[end - 1] && data[end] != escape_)
            ++end;
        out->insert(out->end(), data + i, data + end);
        last_ = data[end - 1];
        i = end;
    }
}

void RunLengthStream::Cut(Bytes* out) {
    size_t run = run_;
    run_ = 0;
    if (run < minRun_) {
        for (; run > 0; --run) {
            out->push_back(last_);
            if (last_ == escape_)
                out->push_back(escape_);
        }
        return;
    }
    while (run > 0) {
        size_t count = std::min<size_t>(run, vel_format::kStageMaxCount);
        if (count == escape_)
            --count; // a count equal to R would read as a literal R
        if (count == 0) {
            out->push_back(last_); // R = 1 and one byte left
            if (last_ == escape_)
                out->push_back(escape_);
            run -= 1;
            continue;
        }
        out->push_back(escape_);
        out->push_back(static_cast<uint8_t>(count));
        run -= count;
    }
}

} // namespace vel_encode

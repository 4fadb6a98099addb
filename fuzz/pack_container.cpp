// Any bytes as a payload for list, verify and extract: the walk, checkwords,
// texts, times, the name rule, the "Install=" search and decoding must stay
// inside the container.
#include "tools/velpack/payload/container_reader.h"
#include "tools/velpack/payload/info_time.h"
#include "tools/velpack/payload/names.h"
#include "tools/velpack/payload/setup_parts.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const velpack::PayloadSource source(data, size);
    velpack::ContainerWalk walk(source);
    velpack::RecordView r;
    std::string problem;
    int entries = 0;
    while (walk.Next(&r, &problem) == velpack::WalkResult::kEntry && entries < 1000) {
        ++entries;
        if (r.offset < 0 || static_cast<size_t>(r.offset) + static_cast<size_t>(r.size) > size) {
            std::abort();
        }
        velpack::RecordCheckword(data + r.offset, r.size);
        std::string name = velpack::RecordName(r);
        velpack::EscapeControls(velpack::Cp1252ToUtf8(name));
        velpack::NameRefusal(name, r.nameLength);
        velpack::NameKey(name);
        uint64_t time = 0;
        std::string problem;
        if (velpack::ReadInfoTime(velpack::RecordInfo(r), &time, &problem) == velpack::InfoTime::kValid) {
            velpack::FormatFileTime(time);
        }
        // Restoring is bounded by the data size; large claims only slow the run.
        if (r.dataSize <= (1 << 22)) {
            velpack::Bytes out;
            std::string reason;
            const bool restored = velpack::DecodeRecord(r, &out, &reason);
            if (restored && out.size() != static_cast<size_t>(r.dataSize)) {
                std::abort();
            }
            velpack::IsDescriptionName(name);
            velpack::HoldsInstallValue(out);
            // Read in pieces (their size taken from the input), the record
            // checks and restores as it does whole.
            const bool sound = velpack::RecordCheckword(data + r.offset, r.size) == r.checkword;
            velpack::Bytes pieces;
            std::string why;
            const velpack::RecordState state = velpack::CheckRecord(
                source, r, true,
                [&pieces](const uint8_t* bytes, size_t length) {
                    pieces.insert(pieces.end(), bytes, bytes + length);
                    return true;
                },
                1 + data[r.offset + 8] % 97, &why);
            const velpack::RecordState whole = !sound     ? velpack::RecordState::kBadCheckword
                                               : restored ? velpack::RecordState::kSound
                                                          : velpack::RecordState::kBadData;
            if (state != whole || (state == velpack::RecordState::kBadData && why != reason) ||
                (state == velpack::RecordState::kSound && pieces != out)) {
                std::abort();
            }
        }
    }
    return 0;
}

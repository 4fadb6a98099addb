// velpack extract: every entry written into a folder, once the whole
// payload holds as the launcher would judge it.
#include "tools/velpack/cli/command.h"
#include "tools/velpack/io/files.h"
#include "tools/velpack/payload/info_time.h"
#include "tools/velpack/payload/names.h"
#include "tools/velpack/cli/payload_input.h"

#include <vector>

namespace velpack {
namespace {

// Times within 2 seconds, the coarsest a file system keeps (FAT).
bool SameTime(uint64_t a, uint64_t b) {
    constexpr uint64_t kTwoSeconds = 20000000;
    return (a > b ? a - b : b - a) <= kTwoSeconds;
}

} // namespace

int RunExtract(Session& session, const Parsed& p) {
    Reporter& report = session.report;
    int status = kExitOk;
    std::string path;
    if (!OnlyFile(session, p, "extract", &path, &status)) {
        return status;
    }
    const std::string folder = p.Has("directory") ? p.Value("directory") : ".";
    PathInfo info;
    std::string statError;
    if (!StatPath(folder, &info, &statError)) {
        return report.Refuse(folder + ": " + statError);
    }
    if (info.kind == PathKind::kMissing) {
        return report.Refuse(folder + ": no such folder");
    }
    if (info.kind != PathKind::kFolder) {
        return report.Refuse(folder + ": not a folder");
    }
    PayloadSource container;
    if (!LoadPayload(session, path, &container, &status)) {
        return status;
    }
    // The whole container is checked before anything is written: a payload
    // the launcher would refuse (damaged, or a name it refuses) leaves the
    // folder as it was. What the check restored is kept for writing, up to a
    // bound (32 reading pieces: 32 MiB); entries past it are restored again,
    // piece by piece into their files.
    const uint64_t keptBytes = uint64_t{32} * session.readPiece;
    std::vector<RecordView> records;
    std::vector<Bytes> restored;
    auto keep = [&](const RecordView& r, Bytes* data) {
        records.push_back(r);
        restored.push_back(std::move(*data));
    };
    if (!WalkSound(session, path, container, true, keep, &status, keptBytes)) {
        return status;
    }
    // An entry that would replace the very file read (a setup extracted
    // beside itself) is written from a copy of the payload in memory, as
    // every entry was: the file is then neither read nor held open.
    std::string input;
    std::string target;
    bool overInput = false;
    const bool inputKnown = FileIdentity(path, &input);
    for (size_t i = 0; i < records.size() && inputKnown && !overInput; ++i) {
        overInput = FileIdentity(JoinPath(folder, Cp1252ToUtf8(RecordName(records[i]))), &target) && target == input;
    }
    Bytes whole;
    if (overInput) {
        std::string readError;
        if (!container.ReadAll(&whole, &readError)) {
            return report.Refuse(path + ": " + readError);
        }
        container = PayloadSource(whole.data(), whole.size());
    }
    // Then each entry on its own (every name holds by now): one that cannot
    // be written is reported, and the others are still written.
    for (size_t i = 0; i < records.size(); ++i) {
        const RecordView& r = records[i];
        const std::string name = RecordName(r);
        const Bytes data = std::move(restored[i]);
        std::string error;
        auto fill = [&](const WriteBytes& write) {
            if (data.size() == static_cast<size_t>(r.dataSize)) {
                return write(data.data(), data.size());
            }
            std::string reason;
            const RecordState state = CheckRecord(container, r, true, write, session.readPiece, &reason);
            if (state != RecordState::kSound && state != RecordState::kStopped) {
                // Sound when checked: the file changed or failed since.
                error = state == RecordState::kUnreadable ? reason : "the payload changed while it was extracted";
            }
            return state == RecordState::kSound;
        };
        uint64_t time = 0;
        std::string problem;
        const InfoTime kind = ReadInfoTime(RecordInfo(r), &time, &problem);
        std::string target = JoinPath(folder, Cp1252ToUtf8(name));
        PathInfo written;
        if (!WriteFileWithTime(target, fill, kind == InfoTime::kValid ? &time : nullptr, &error)) {
            status = report.Refuse(target + ": " + error);
        } else if (kind == InfoTime::kValid && StatPath(target, &written, &error) &&
                   !SameTime(written.fileTime, time)) {
            // File systems clamp the times they cannot hold (ext4: 1901 to 2446).
            status = report.Refuse(path + ": entry " + std::to_string(r.index) + " (" + Cp1252ToUtf8(name) +
                                   "): time " + FormatFileTime(time) + " cannot be kept here; the file has " +
                                   FormatFileTime(written.fileTime));
        } else if (kind == InfoTime::kInvalid) {
            // Never a time made up from a bad key: the file keeps the time of its writing.
            status = report.Refuse(path + ": entry " + std::to_string(r.index) + " (" + Cp1252ToUtf8(name) +
                                   "): " + problem + " is not a valid file time; written without it");
        }
    }
    return status;
}

} // namespace velpack

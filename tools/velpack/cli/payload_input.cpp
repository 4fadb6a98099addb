/*
 * Finds the payload named by a command's one FILE argument and walks its records, checking each
 * one and the names it carries. LoadPayload checks the path, opens it as a shared InputFile and,
 * when the file starts with "MZ", locates the payload inside the program and can check its
 * signature; any other file is taken whole as the payload. WalkSound then steps a ContainerWalk
 * over that PayloadSource, checks each record with CheckRecord, hands every sound one to the
 * caller's visit and then to a NameRule that remembers earlier names. Every failure goes through
 * session.report, and the code it returns lands in *status.
 */
#include "tools/velpack/cli/payload_input.h"

#include "archive/failure_text.h"
#include "tools/velpack/io/file_window.h"
#include "tools/velpack/io/files.h"
#include "tools/velpack/payload/names.h"
#include "tools/velpack/pe/authenticode.h"
#include "tools/velpack/pe/resource_tree.h"

#include <map>
#include <ostream>

namespace velpack {
namespace {

// Why a container is too short to hold even its head, or empty when it is not.
std::string HeadProblem(int64_t size) {
    // An empty container gets its own message; 1 to 3 bytes are counted with Counted, e.g. size 3
    // gives "3 bytes: too short for a payload head (4 bytes)" if Counted joins the count and the
    // word.
    if (size == 0) {
        return "empty: no payload head";
    }
    if (size < 4) {
        return Counted(size, "byte", "bytes") + ": too short for a payload head (4 bytes)";
    }
    return std::string();
}

// The payload's name rule as the launcher applies it before it writes
// anything: each name on its own, then against the earlier sound ones.
class NameRule {
  public:
    // Empty when entry r's name holds, else why the launcher refuses it.
    std::string Refusal(const RecordView& r) {
        // NameRefusal judges the name alone; only a name that passes it reaches seen_, so a
        // refused name never makes a later one a repeat.
        const std::string name = RecordName(r);
        std::string reason = NameRefusal(name, r.nameLength);
        if (!reason.empty()) {
            return reason;
        }
        // Names clash when their NameKey matches, not their raw text; emplace keeps the first
        // entry under a key, so every later clash is told against that first entry's index and
        // name.
        auto [it, fresh] = seen_.emplace(NameKey(name), std::make_pair(r.index, name));
        if (fresh) {
            return std::string();
        }
        return std::string(CtStatusText(kNameRepeated)) + ": entry " + std::to_string(it->second.first) + " (" +
               Cp1252ToUtf8(it->second.second) + ")";
    }

  private:
    std::map<std::string, std::pair<int, std::string>> seen_; // key -> first entry, its name
};

} // namespace

bool OnlyFile(Session& session, const Parsed& parsed, const char* command, std::string* path, int* status) {
    // Both no FILE and more than one are usage errors, exiting with kExitUsage through Usage.
    if (parsed.positional.size() != 1) {
        *status = session.report.Usage(std::string(command) + " takes exactly one FILE");
        return false;
    }
    *path = parsed.positional[0];
    return true;
}

bool LoadPayload(Session& session, const std::string& path, PayloadSource* container, int* status,
                 std::optional<SignatureCheck>* signature) {
    std::string error;
    PathInfo info;
    // A failed stat reports its own error, while a path that is simply absent gets "no such file";
    // folders and other kinds are refused before anything is opened.
    if (!StatPath(path, &info, &error)) {
        *status = session.report.Refuse(path + ": " + error);
        return false;
    }
    if (info.kind == PathKind::kMissing) {
        *status = session.report.Refuse(path + ": no such file");
        return false;
    }
    if (info.kind != PathKind::kFile) {
        *status = session.report.Refuse(path + ": not a regular file");
        return false;
    }
    // Held by a shared pointer so that the PayloadSource built below can keep the file open after
    // this returns.
    auto file = std::make_shared<InputFile>();
    if (!file->Open(path, &error)) {
        *status = session.report.Refuse(path + ": " + error);
        return false;
    }
    FileWindow window(*file);
    // The size test keeps the two reads in range; a file under 2 bytes, or one not starting "MZ",
    // is taken whole as a bare payload.
    if (file->Size() >= 2 && window[0] == 'M' && window[1] == 'Z') {
        uint64_t offset = 0;
        uint64_t size = 0;
        const bool found = LocatePayload(window, &offset, &size, &error);
        // A part that could not be read says so rather than what it seemed to hold.
        if (!window.Error().empty() || !found) {
            *status = session.report.Refuse(path + ": " + (window.Error().empty() ? error : window.Error()));
            return false;
        }
        // The signature check reads through the same window, so its read error is looked at again
        // afterwards.
        if (signature != nullptr) {
            *signature = CheckAuthenticode(window);
            if (!window.Error().empty()) {
                *status = session.report.Refuse(path + ": " + window.Error());
                return false;
            }
        }
        *container = PayloadSource(file, offset, size);
    } else if (!window.Error().empty()) {
        *status = session.report.Refuse(path + ": " + window.Error());
        return false;
    } else {
        *container = PayloadSource(file, 0, file->Size());
    }
    return true;
}

bool WalkSound(Session& session, const std::string& path, const PayloadSource& container, bool decode,
               const std::function<void(const RecordView&, Bytes*)>& visit, int* status, uint64_t keepBytes) {
    Reporter& report = session.report;
    // Containers of 0 to 3 bytes are refused here, before ContainerWalk is built over them.
    std::string head = HeadProblem(container.Size());
    if (!head.empty()) {
        *status = report.Refuse(path + ": " + head);
        return false;
    }
    ContainerWalk walk(container);
    RecordView r;
    std::string problem;
    // The number of records passed so far, so on a broken record it is that record's position in
    // the payload.
    int count = 0;
    NameRule names;
    // A name refusal does not stop the walk: each one is reported and the failure is applied only
    // at the end.
    bool namesHold = true;
    uint64_t kept = 0;
    for (;;) {
        WalkResult w = walk.Next(&r, &problem);
        if (w == WalkResult::kBroken) {
            *status = report.Refuse(path + ": entry " + std::to_string(count) + ": " + problem);
            return false;
        }
        if (w == WalkResult::kEnd) {
            break;
        }
        Bytes data;
        // kept grows only for entries whose data is kept, so with keepBytes 100 and entries of 60,
        // 50 and 40 bytes, the first is kept (60), the second is not (110 > 100), and the third is
        // (100). With the default keepBytes of 0 only empty entries are kept.
        const bool keep = decode && kept + static_cast<uint64_t>(r.dataSize) <= keepBytes;
        if (keep) {
            kept += static_cast<uint64_t>(r.dataSize);
            data.reserve(static_cast<size_t>(r.dataSize));
        }
        DataSink gather;
        // gather stays an empty DataSink unless this record's data is kept.
        if (keep) {
            gather = [&data](const uint8_t* bytes, size_t size) {
                data.insert(data.end(), bytes, bytes + size);
                return true;
            };
        }
        std::string reason;
        switch (CheckRecord(container, r, decode, gather, session.readPiece, &reason)) {
        case RecordState::kSound:
            break;
        // A bad checkword is told by index alone; bad data adds the entry's name, and an
        // unreadable or stopped read gives only the reason CheckRecord wrote.
        case RecordState::kBadCheckword:
            *status =
                report.Refuse(path + ": entry " + std::to_string(r.index) + ": " + CtStatusText(kStatusBadCheckword));
            return false;
        case RecordState::kBadData:
            *status = report.Refuse(path + ": entry " + std::to_string(r.index) + " (" + Cp1252ToUtf8(RecordName(r)) +
                                    "): " + reason);
            return false;
        case RecordState::kUnreadable:
        case RecordState::kStopped:
            *status = report.Refuse(path + ": " + reason);
            return false;
        }
        ++count;
        // visit runs before the name rule, so a listing prints the entry's line first and its
        // refusal after it.
        visit(r, &data);
        const std::string refusal = names.Refusal(r);
        if (!refusal.empty()) {
            session.out.flush(); // behind the entry's line of a listing
            // The exit code from Refuse is dropped here; it is set once, after the walk.
            report.Refuse(path + ": entry " + std::to_string(r.index) + " (" + Cp1252ToUtf8(RecordName(r)) +
                          "): " + refusal);
            namesHold = false;
        }
    }
    // Bytes after the last record that do not make a whole one are refused, e.g. 2 left after 3
    // records tell "2 bytes behind entry 2 are not a whole record" (with Counted's wording), and
    // with no records the "behind" part is left out.
    if (walk.Leftover() != 0) {
        std::string where = count == 0 ? "" : " behind entry " + std::to_string(count - 1);
        *status = report.Refuse(path + ": " + Counted(walk.Leftover(), "byte", "bytes") + where +
                                (walk.Leftover() == 1 ? " is" : " are") + " not a whole record");
        return false;
    }
    *status = namesHold ? *status : kExitRefused;
    return namesHold;
}

} // namespace velpack

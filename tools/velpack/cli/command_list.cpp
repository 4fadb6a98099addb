// velpack list: one line per entry (or a JSON array), as the launcher reads
// the payload.
#include "tools/velpack/cli/command.h"
#include "tools/velpack/payload/info_time.h"
#include "tools/velpack/cli/json_text.h"
#include "tools/velpack/payload/names.h"
#include "tools/velpack/cli/payload_input.h"

#include <ostream>

namespace velpack {

int RunList(Session& session, const Parsed& p) {
    std::ostream& out = session.out;
    int status = kExitOk;
    std::string path;
    PayloadSource container;
    std::optional<SignatureCheck> signature;
    if (!OnlyFile(session, p, "list", &path, &status) || !LoadPayload(session, path, &container, &status, &signature)) {
        return status;
    }
    int count = 0;
    // The JSON array is closed after damage too: the entries before it stay readable.
    const bool json = p.Has("json");
    if (json) {
        out << "[";
    }
    // Names are shown escaped unless asked for as they are.
    const bool raw = p.Has("raw");
    auto visit = [&](const RecordView& r, Bytes*) {
        ++count;
        // The stored bytes as the launcher reads them, a zero among them too.
        const std::string name = RecordName(r);
        uint64_t time = 0;
        std::string problem;
        const InfoTime kind = ReadInfoTime(RecordInfo(r), &time, &problem);
        if (json) {
            out << (count == 1 ? "\n" : ",\n") << "  {\"index\": " << r.index << ", \"method\": " << r.method
                << ", \"size\": " << r.dataSize << ", \"stored\": " << r.storedLength << ", \"time\": "
                << (kind == InfoTime::kValid ? "\"" + FormatFileTime(time) + "\"" : std::string("null"))
                << ", \"name\": " << JsonString(Cp1252ToUtf8(name)) << "}";
        } else {
            out << r.index << '\t' << r.method << '\t' << r.dataSize << '\t' << r.storedLength << '\t'
                << (kind == InfoTime::kValid  ? FormatFileTime(time)
                    : kind == InfoTime::kNone ? std::string("-")
                                              : std::string("invalid time"))
                << '\t' << (raw ? Cp1252ToUtf8(name) : EscapeControls(Cp1252ToUtf8(name))) << '\n';
        }
    };
    bool sound = WalkSound(session, path, container, false, visit, &status);
    if (json) {
        out << (count == 0 ? "]\n" : "\n]\n");
    }
    if (!sound) {
        return status;
    }
    // A program's listing ends with whether it is signed; a bare payload's is the table alone.
    if (!signature) {
        return kExitOk;
    }
    if (!json) {
        out << EscapeControls(path) << ": " << Counted(count, "entry", "entries") << ", "
            << EscapeControls(SignatureText(*signature)) << "\n";
    } else if (signature->state == SignatureState::kMismatch) {
        return session.report.Refuse(path + ": " + SignatureText(*signature));
    }
    return signature->state == SignatureState::kMismatch ? kExitRefused : kExitOk;
}

} // namespace velpack

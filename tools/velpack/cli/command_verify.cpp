// velpack verify: every checkword checked, every entry restored and every
// name judged as the launcher does.
#include "tools/velpack/cli/command.h"
#include "tools/velpack/payload/names.h"
#include "tools/velpack/cli/payload_input.h"

#include <ostream>

namespace velpack {

int RunVerify(Session& session, const Parsed& p) {
    int status = kExitOk;
    std::string path;
    PayloadSource container;
    std::optional<SignatureCheck> signature;
    if (!OnlyFile(session, p, "verify", &path, &status) ||
        !LoadPayload(session, path, &container, &status, &signature)) {
        return status;
    }
    int count = 0;
    auto counted = [&count](const RecordView&, Bytes*) { ++count; };
    if (!WalkSound(session, path, container, true, counted, &status)) {
        return status;
    }
    // A program's summary also says whether it is signed, and a signature
    // that does not match the program fails the command.
    session.out << EscapeControls(path) << ": " << Counted(count, "entry", "entries") << ", all sound"
                << (signature ? ", " + EscapeControls(SignatureText(*signature)) : std::string()) << "\n";
    return signature && signature->state == SignatureState::kMismatch ? kExitRefused : kExitOk;
}

} // namespace velpack

// velpack wrap: an existing payload put into the launcher, once the walk
// finds nothing the launcher would stop in.
#include "tools/velpack/cli/command.h"
#include "tools/velpack/io/files.h"
#include "tools/velpack/cli/payload_input.h"
#include "tools/velpack/pe/resource_tree.h"
#include "tools/velpack/cli/setup_output.h"

namespace velpack {

// The steps run in order. Usage checks come first, then the look options, then finding the
// launcher. The output is checked against the payload, icon and launcher before the launcher is
// loaded. The payload is read whole, refused if it is itself a program, and walked. Only then is
// the output opened, filled and committed, with warnings last.
int RunWrap(Session& session, const Parsed& p) {
    Reporter& report = session.report;
    int status = kExitOk;
    if (!p.Has("output") || p.Value("output").empty()) {
        return report.Usage("wrap needs -o OUT");
    }
    if (p.positional.size() != 1) {
        return report.Usage("wrap takes exactly one PAYLOAD");
    }
    const std::string& path = p.positional[0];
    const std::string output = p.Value("output");
    std::string stubPath;
    Bytes stub;
    ResourceEdit edit;
    std::vector<Input> inputs = {{path, "payload"}};
    if (p.Has("icon")) {
        inputs.push_back({p.Value("icon"), "icon"});
    }
    if (!SetupLook(session, p, &edit, &status) || !FindLauncher(session, p, &stubPath, &status)) {
        return status;
    }
    inputs.push_back({stubPath, "launcher"});
    if (!OutputIsFree(session, output, inputs, &status) || !LoadLauncher(session, p, stubPath, &stub, &status)) {
        return status;
    }
    Bytes payload;
    std::string error;
    if (!ReadFileBytes(path, &payload, &error)) {
        return report.Refuse(path + ": " + error);
    }
    // A program holding a payload is refused, so only a bare payload is put behind the launcher.
    if (LooksLikeProgram(payload)) {
        return report.Refuse(path + ": is a program, not a bare payload");
    }
    // A payload that the launcher would stop in is refused before it ships.
    // Only descriptions are restored, to find their "Install=".
    SetupParts parts;
    auto judge = [&parts](const RecordView& r, Bytes*) {
        const std::string name = RecordName(r);
        Bytes data;
        std::string reason;
        // Short-circuiting means DecodeRecord runs only for description names. A description that
        // fails to decode just counts as not describing, not as an error.
        parts.Add(name, IsDescriptionName(name) && DecodeRecord(r, &data, &reason) && HoldsInstallValue(data));
    };
    // This passes false, as list does, rather than true as verify does. The judge decodes
    // descriptions itself.
    if (!WalkSound(session, path, PayloadSource(payload.data(), payload.size()), false, judge, &status)) {
        return status;
    }
    SetupFile setup;
    // The first step to fail stops the chain, and its error is the one reported.
    if (!setup.Open(output, stubPath, stub, p.Has("allow-pe32plus"), edit, &error) ||
        !setup.Add(payload.data(), payload.size(), &error) || !setup.Commit(&error)) {
        return report.Refuse(error);
    }
    WarnLauncherChanges(session, stubPath, setup);
    WarnMissing(session, output, parts);
    return kExitOk;
}

} // namespace velpack

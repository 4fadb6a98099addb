// velpack pack: files (or the files of folders) into a setup program, or a
// bare payload, written to the output as the payload is made.
#include "tools/velpack/cli/command.h"
#include "tools/velpack/payload/container_writer.h"
#include "tools/velpack/io/files.h"
#include "tools/velpack/payload/names.h"
#include "tools/velpack/cli/progress.h"
#include "tools/velpack/payload/scan.h"
#include "tools/velpack/cli/setup_output.h"

#include <cstdlib>
#include <ostream>

namespace velpack {
namespace {

bool ParseJobs(const std::string& text, int* jobs) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *jobs = std::atoi(text.c_str());
    return *jobs >= 1;
}

} // namespace

int RunPack(Session& session, const Parsed& p) {
    Reporter& report = session.report;
    int status = kExitOk;
    if (!p.Has("output") || p.Value("output").empty()) {
        return report.Usage("pack needs -o OUT");
    }
    if (p.positional.empty()) {
        return report.Usage("pack needs at least one PATH");
    }
    PackOptions options;
    options.invert = p.Has("invert");
    options.store = p.Has("store");
    if (p.Has("level")) {
        const std::string level = p.Value("level");
        if (level.size() != 1 || level[0] < '1' || level[0] > '9') {
            return report.Usage("the level is -1 ... -9, not '" + level + "'");
        }
        options.level = level[0] - '0';
    }
    if (p.Has("jobs") && !ParseJobs(p.Value("jobs"), &options.threads)) {
        return report.Usage("-j needs a number of threads from 1 to 9999, not '" + p.Value("jobs") + "'");
    }
    bool payloadOnly = p.Has("payload-only");
    if (payloadOnly) {
        for (const char* option :
             {"launcher", "allow-pe32plus", "icon", "version-info", "file-version", "product-version"}) {
            if (p.Has(option)) {
                return report.Usage(std::string("--payload-only and --") + option + " exclude each other");
            }
        }
    }
    const std::string output = p.Value("output");
    std::vector<Input> inputs;
    for (const std::string& path : p.positional) {
        inputs.push_back({path, "input"});
    }
    std::string stubPath;
    if (!payloadOnly) {
        if (!FindLauncher(session, p, &stubPath, &status)) {
            return status;
        }
        inputs.push_back({stubPath, "launcher"});
        if (p.Has("icon")) {
            inputs.push_back({p.Value("icon"), "icon"});
        }
    }
    if (!OutputIsFree(session, output, inputs, &status)) {
        return status;
    }
    // The launcher, icon and version are checked before the long part of the work.
    Bytes stub;
    ResourceEdit edit;
    if (!payloadOnly &&
        (!SetupLook(session, p, &edit, &status) || !LoadLauncher(session, p, stubPath, &stub, &status))) {
        return status;
    }

    std::vector<PackEntry> entries;
    std::vector<std::string> errors;
    CollectEntries(p.positional, &entries, &errors, p.Has("follow-links"));
    if (!errors.empty()) {
        for (const std::string& e : errors) {
            report.Refuse(e);
        }
        return kExitRefused;
    }
    bool quiet = p.Has("quiet");
    uint64_t total = 0;
    for (const PackEntry& e : entries) {
        total += e.size;
    }
    ProgressLine progress(session.err, session.progressLine && !quiet, entries.size(), total);
    options.onStored = [&](size_t index) { progress.Add(entries[index].size); };
    ContainerIo io;
    // Descriptions are judged while their data is at hand; each worker
    // writes only the flag of its own entry.
    std::vector<char> describes(entries.size(), 0);
    io.load = [&](size_t index, Bytes* data, std::string* error) {
        if (!ReadEntryData(entries[index], data, error)) {
            return false;
        }
        describes[index] = IsDescriptionName(entries[index].name) && HoldsInstallValue(*data);
        return true;
    };
    // The payload goes to the output as it is made, bare or behind the
    // launcher's image.
    ReplacingFile file;
    SetupFile setup;
    std::string error;
    bool opened = payloadOnly ? file.Open(output, &error)
                              : setup.Open(output, stubPath, stub, p.Has("allow-pe32plus"), edit, &error);
    if (!opened) {
        progress.Finish();
        return report.Refuse(payloadOnly ? output + ": " + error : error);
    }
    io.readPieces = [&](size_t index, size_t piece, const vel_encode::TakeBytes& take, std::string* error) {
        return ReadEntryPieces(entries[index], piece, take, error);
    };
    if (payloadOnly) {
        io.write = [&](const uint8_t* bytes, size_t size, std::string* problem) {
            if (file.Write(bytes, size, problem)) {
                return true;
            }
            *problem = output + ": " + *problem;
            return false;
        };
        io.patch = [&](uint64_t at, const uint8_t* bytes, size_t size, std::string* problem) {
            if (file.WriteAt(at, bytes, size, problem)) {
                return true;
            }
            *problem = output + ": " + *problem;
            return false;
        };
    } else {
        io.write = [&](const uint8_t* bytes, size_t size, std::string* problem) {
            return setup.Add(bytes, size, problem);
        };
        io.patch = [&](uint64_t at, const uint8_t* bytes, size_t size, std::string* problem) {
            return setup.Patch(at, bytes, size, problem);
        };
    }
    uint64_t payloadSize = 0;
    bool made = WriteContainer(entries, options, io, &payloadSize, &error);
    progress.Finish();
    if (!made) {
        return report.Refuse(error);
    }
    int written = kExitOk;
    if (payloadOnly) {
        if (!file.Commit(&error)) {
            written = report.Refuse(output + ": " + error);
        }
    } else if (!setup.Commit(&error)) {
        written = report.Refuse(error);
    } else {
        WarnLauncherChanges(session, stubPath, setup);
    }
    if (written == kExitOk) {
        SetupParts parts;
        for (size_t i = 0; i < entries.size(); ++i) {
            parts.Add(entries[i].name, describes[i] != 0);
        }
        WarnMissing(session, output, parts);
    }
    if (written == kExitOk && !quiet) {
        session.out << EscapeControls(output) << ": "
                    << Counted(static_cast<int64_t>(entries.size()), "entry", "entries") << ", payload "
                    << Counted(static_cast<int64_t>(payloadSize), "byte", "bytes") << "\n";
        // The output is whole by now: a lost summary must not read as a lost output.
        if (!session.out.flush()) {
            return report.Refuse("cannot write the summary to standard output; " + output + " is written and complete");
        }
    }
    return written;
}

} // namespace velpack

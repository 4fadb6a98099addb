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
#include <istream>
#include <iterator>
#include <ostream>

namespace velpack {
namespace {

// Accepts one to four digits only, so atoi cannot overflow and the result lies in 0..9999, with 0
// then refused by the final test. A sign, a blank or "12a" fails at once. For example "16" gives
// 16, "0000" parses to 0 and fails, and "10000" is refused for its length.
bool ParseJobs(const std::string& text, int* jobs) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *jobs = std::atoi(text.c_str());
    return *jobs >= 1;
}

// Adds the paths of a --files-from list ("-": standard input), one a line,
// blank lines skipped and a CR ending a line dropped. False when the list
// cannot be read or names paths that do not exist, each reported with its line.
bool ReadPathList(Session& session, const std::string& list, std::vector<std::string>* paths, int* status) {
    std::string text;
    std::string where = list;
    if (list == "-") {
        where = "standard input";
        // With no input stream the text stays empty, so "-" adds no paths and is not an error.
        if (session.in != nullptr) {
            text.assign(std::istreambuf_iterator<char>(*session.in), std::istreambuf_iterator<char>());
            if (session.in->bad()) {
                *status = session.report.Refuse("cannot read standard input");
                return false;
            }
        }
    } else {
        Bytes bytes;
        std::string error;
        if (!ReadFileBytes(list, &bytes, &error)) {
            *status = session.report.Refuse(list + ": " + error);
            return false;
        }
        text.assign(bytes.begin(), bytes.end());
    }
    bool found = true;
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string path = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!path.empty() && path.back() == '\r') {
            path.pop_back();
        }
        if (path.empty()) {
            continue;
        }
        PathInfo info;
        std::string error;
        // Only a path that StatPath reports as missing is refused here. If StatPath itself fails,
        // the path is still added, and later steps deal with it. Every missing path is reported
        // before false is returned.
        if (StatPath(path, &info, &error) && info.kind == PathKind::kMissing) {
            session.report.Refuse(where + ":" + std::to_string(number) + ": " + path + ": no such file");
            found = false;
            continue;
        }
        paths->push_back(path);
    }
    *status = found ? *status : kExitRefused;
    return found;
}

} // namespace

// The steps run in order. Option checks that need no file come first. Then the launcher is found
// and the output is checked against every input. Then the launcher and its look are loaded. Then
// entries are collected. Only then is the output opened and the payload written straight into it,
// and it is committed last.
int RunPack(Session& session, const Parsed& p) {
    Reporter& report = session.report;
    int status = kExitOk;
    if (!p.Has("output") || p.Value("output").empty()) {
        return report.Usage("pack needs -o OUT");
    }
    // PATH arguments come first, then each --files-from list in the order given, each appended in
    // its own order.
    std::vector<std::string> paths = p.positional;
    if (p.repeated.count("files-from") != 0) {
        for (const std::string& list : p.repeated.at("files-from")) {
            if (!ReadPathList(session, list, &paths, &status)) {
                return status;
            }
        }
    }
    if (paths.empty()) {
        return report.Usage("pack needs at least one PATH");
    }
    PackOptions options;
    options.invert = p.Has("invert");
    options.store = p.Has("store");
    if (p.Has("level")) {
        const std::string level = p.Value("level");
        // ParseOptions files the digit flags under "level" too, so both -5 and --level=5 meet this
        // single-digit check.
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
        // Each of these shapes the launcher's image, which a bare payload does not have.
        for (const char* option :
             {"launcher", "allow-pe32plus", "icon", "version-info", "file-version", "product-version"}) {
            if (p.Has(option)) {
                return report.Usage(std::string("--payload-only and --") + option + " exclude each other");
            }
        }
    }
    const std::string output = p.Value("output");
    std::vector<Input> inputs;
    // The labelled inputs let OutputIsFree refuse an output that is one of them. The launcher and
    // icon are added only when a setup program is made.
    for (const std::string& path : paths) {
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
    std::vector<std::string> excludes;
    if (p.repeated.count("exclude") != 0) {
        excludes = p.repeated.at("exclude");
    }
    size_t leftOut = 0;
    // Every collection error is reported, not only the first, and all before the output is opened.
    // leftOut counts the files that were excluded.
    CollectEntries(paths, &entries, &errors, p.Has("follow-links"), excludes, &leftOut);
    if (!errors.empty()) {
        for (const std::string& e : errors) {
            report.Refuse(e);
        }
        return kExitRefused;
    }
    bool quiet = p.Has("quiet");
    uint64_t total = 0;
    // The sum of entry sizes is the progress line's whole. onStored adds each entry's size as that
    // entry is stored.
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
        // A flag is set only when both the name and the data qualify; WarnMissing reads the flags
        // after the commit.
        describes[index] = IsDescriptionName(entries[index].name) && HoldsInstallValue(*data);
        return true;
    };
    // The payload goes to the output as it is made, bare or behind the
    // launcher's image.
    ReplacingFile file;
    SetupFile setup;
    std::string error;
    // Nothing above this point has opened the output. Its errors are prefixed with the path only
    // for a bare payload, because the setup file's messages are passed as they stand.
    bool opened = payloadOnly ? file.Open(output, &error)
                              : setup.Open(output, stubPath, stub, p.Has("allow-pe32plus"), edit, &error);
    if (!opened) {
        // The progress line is finished before any message, so the report starts on a line of its
        // own.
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
        // patch rewrites bytes at offset `at` among those already written, through the same file
        // as write.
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
    // payloadSize receives the payload's length for the summary; progress is finished whether or
    // not the write succeeded.
    bool made = WriteContainer(entries, options, io, &payloadSize, &error);
    progress.Finish();
    if (!made) {
        return report.Refuse(error);
    }
    // written holds the commit's exit status. The warnings and summary below need a successful
    // commit.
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
        // Parts are built from names and description flags as wrap builds them, so WarnMissing
        // judges both commands alike.
        SetupParts parts;
        for (size_t i = 0; i < entries.size(); ++i) {
            parts.Add(entries[i].name, describes[i] != 0);
        }
        WarnMissing(session, output, parts);
    }
    if (written == kExitOk && !quiet) {
        session.out << EscapeControls(output) << ": "
                    << Counted(static_cast<int64_t>(entries.size()), "entry", "entries") << ", payload "
                    << Counted(static_cast<int64_t>(payloadSize), "byte", "bytes");
        // leftOut is the count of files that excludes removed.
        if (leftOut != 0) {
            session.out << ", " << leftOut << " left out";
        }
        session.out << "\n";
        // The output is whole by now: a lost summary must not read as a lost output.
        if (!session.out.flush()) {
            return report.Refuse("cannot write the summary to standard output; " + output + " is written and complete");
        }
    }
    return written;
}

} // namespace velpack

#include "tools/velpack/cli.h"

#include "tools/velpack/container.h"
#include "tools/velpack/files.h"
#include "tools/velpack/names.h"
#include "tools/velpack/pe_resource.h"
#include "tools/velpack/scan.h"

#include <cstdlib>
#include <map>
#include <ostream>

namespace velpack {
namespace {

constexpr char kVersion[] = "velpack 1.0";
constexpr char kLauncherName[] = "velexe.exe";

constexpr char kHelp[] =
    "Usage: velpack COMMAND [OPTION]... ARGUMENT...\n"
    "Makes and inspects the payloads of setup programs.\n"
    "\n"
    "Commands:\n"
    "  pack -o OUT [OPTION]... PATH...  pack files (or the files of folders) into a\n"
    "                                   setup program, or a bare payload\n"
    "  wrap PAYLOAD -o OUT [--launcher STUB]\n"
    "                                   put an existing payload into the launcher\n"
    "  list FILE                        one line per entry: index, method, data size,\n"
    "                                   stored size, last-write time (UTC), name\n"
    "  verify FILE                      check every checkword and decode every entry\n"
    "  extract FILE [-C DIR]            write every entry into DIR (default: .)\n"
    "\n"
    "FILE is a bare payload or a program carrying one.\n"
    "\n"
    "Options of pack and wrap:\n"
    "  -o, --output=OUT      file to write (replaced only when everything succeeded)\n"
    "      --payload-only    write the bare payload instead of a setup program\n"
    "      --launcher=STUB   launcher program to carry the payload (default:\n"
    "                        velexe.exe beside velpack)\n"
    "      --invert          store names and info texts inverted\n"
    "      --store           never compress\n"
    "  -j, --jobs=N          threads for compressing (default: all cores)\n"
    "  -q, --quiet           no summary\n"
    "  -C, --directory=DIR   (extract) folder to write into\n"
    "      --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 damaged or refused input, 2 usage error.\n";

struct OptionSpec {
    const char* longName;
    char shortName;
    bool takesValue;
};

struct Parsed {
    std::map<std::string, std::string> options; // by long name
    std::vector<std::string> positional;
};

class Cli {
  public:
    Cli(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    int Run(const std::vector<std::string>& args);

  private:
    int Usage(const std::string& message) {
        err_ << "velpack: error: " << message << "\n"
             << "Try 'velpack --help' for more information.\n";
        return kExitUsage;
    }
    int Refuse(const std::string& message) {
        err_ << "velpack: error: " << message << "\n";
        return kExitRefused;
    }
    void Warn(const std::string& message) { err_ << "velpack: warning: " << message << "\n"; }

    // False when the command ends here: a usage error, or --help shown
    // (*status tells which).
    bool Parse(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, Parsed* parsed,
               int* status);
    bool LoadContainer(const std::string& path, Bytes* container, int* status);
    bool FindLauncher(const Parsed& parsed, std::string* stub, int* status);
    int WriteOutput(const std::string& out, const Bytes& payload, bool payloadOnly, const Parsed& parsed);

    int Pack(const std::vector<std::string>& args);
    int Wrap(const std::vector<std::string>& args);
    int Inspect(const std::string& command, const std::vector<std::string>& args);

    std::ostream& out_;
    std::ostream& err_;
};

bool Cli::Parse(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, Parsed* parsed,
                int* status) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            parsed->positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionSpec* option = nullptr;
        std::string value;
        bool hasValue = false;
        if (a[1] == '-') {
            std::string name = a.substr(2);
            size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                hasValue = true;
                name = name.substr(0, eq);
            }
            for (const OptionSpec& s : specs) {
                if (name == s.longName) {
                    option = &s;
                }
            }
            if (option == nullptr) {
                *status = Usage("unknown option '--" + name + "'");
                return false;
            }
            if (hasValue && !option->takesValue) {
                *status = Usage("option '--" + name + "' takes no value");
                return false;
            }
        } else {
            // A cluster of short flags, the last of which may take a value.
            for (size_t k = 1; k < a.size(); ++k) {
                option = nullptr;
                for (const OptionSpec& s : specs) {
                    if (s.shortName == a[k]) {
                        option = &s;
                    }
                }
                if (option == nullptr) {
                    *status = Usage(std::string("unknown option '-") + a[k] + "'");
                    return false;
                }
                if (option->takesValue) {
                    if (k + 1 < a.size()) {
                        value = a.substr(k + 1);
                        hasValue = true;
                    }
                    break;
                }
                if (k + 1 < a.size()) {
                    parsed->options[option->longName] = "";
                }
            }
        }
        if (option->takesValue && !hasValue) {
            if (i + 1 >= args.size()) {
                *status = Usage(std::string("option '--") + option->longName + "' needs a value");
                return false;
            }
            value = args[++i];
        }
        parsed->options[option->longName] = value;
    }
    if (parsed->options.count("help") != 0) {
        out_ << kHelp;
        *status = kExitOk;
        return false;
    }
    return true;
}

bool Cli::LoadContainer(const std::string& path, Bytes* container, int* status) {
    Bytes file;
    std::string error;
    PathInfo info;
    if (!StatPath(path, &info, &error)) {
        *status = Refuse(path + ": " + error);
        return false;
    }
    if (info.kind == PathKind::kMissing) {
        *status = Refuse(path + ": no such file");
        return false;
    }
    if (info.kind != PathKind::kFile) {
        *status = Refuse(path + ": not a regular file");
        return false;
    }
    if (!ReadFileBytes(path, &file, &error)) {
        *status = Refuse(path + ": " + error);
        return false;
    }
    if (LooksLikeProgram(file)) {
        if (!FindPayload(file, container, &error)) {
            *status = Refuse(path + ": " + error);
            return false;
        }
    } else {
        *container = std::move(file);
    }
    return true;
}

bool Cli::FindLauncher(const Parsed& parsed, std::string* stub, int* status) {
    auto given = parsed.options.find("launcher");
    if (given != parsed.options.end()) {
        *stub = given->second;
        return true;
    }
    std::string folder = ExecutableFolder();
    PathInfo info;
    std::string error;
    if (!folder.empty()) {
        std::string candidate = JoinPath(folder, kLauncherName);
        if (StatPath(candidate, &info, &error) && info.kind == PathKind::kFile) {
            *stub = candidate;
            return true;
        }
    }
    *status = Usage(std::string("no launcher: ") + kLauncherName +
                    " is not beside velpack; give one with --launcher STUB (or use --payload-only)");
    return false;
}

int Cli::WriteOutput(const std::string& out, const Bytes& payload, bool payloadOnly, const Parsed& parsed) {
    Bytes result;
    std::string error;
    if (payloadOnly) {
        result = payload;
    } else {
        std::string stubPath;
        int status = kExitOk;
        if (!FindLauncher(parsed, &stubPath, &status)) {
            return status;
        }
        Bytes stub;
        if (!ReadFileBytes(stubPath, &stub, &error)) {
            return Refuse(stubPath + ": " + error);
        }
        std::vector<std::string> warnings;
        if (!EmbedPayload(stub, payload, &result, &warnings, &error)) {
            return Refuse(stubPath + ": " + error);
        }
        for (const std::string& w : warnings) {
            Warn(stubPath + ": " + w);
        }
    }
    if (!WriteFileReplacing(out, result, &error)) {
        return Refuse(out + ": " + error);
    }
    return kExitOk;
}

bool ParseJobs(const std::string& text, int* jobs) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *jobs = std::atoi(text.c_str());
    return *jobs >= 1;
}

int Cli::Pack(const std::vector<std::string>& args) {
    Parsed p;
    int status = kExitOk;
    static const std::vector<OptionSpec> specs = {
        {"output", 'o', true},  {"payload-only", 0, false}, {"launcher", 0, true}, {"invert", 0, false},
        {"store", 0, false},    {"jobs", 'j', true},        {"quiet", 'q', false}, {"help", 0, false},
    };
    if (!Parse(args, specs, &p, &status)) {
        return status;
    }
    if (p.options.count("output") == 0 || p.options["output"].empty()) {
        return Usage("pack needs -o OUT");
    }
    if (p.positional.empty()) {
        return Usage("pack needs at least one PATH");
    }
    PackOptions options;
    options.invert = p.options.count("invert") != 0;
    options.store = p.options.count("store") != 0;
    if (p.options.count("jobs") != 0 && !ParseJobs(p.options["jobs"], &options.threads)) {
        return Usage("-j needs a number of threads from 1 to 9999, not '" + p.options["jobs"] + "'");
    }
    bool payloadOnly = p.options.count("payload-only") != 0;
    if (payloadOnly && p.options.count("launcher") != 0) {
        return Usage("--payload-only and --launcher exclude each other");
    }
    std::string stub;
    if (!payloadOnly && !FindLauncher(p, &stub, &status)) {
        return status;
    }

    std::vector<PackEntry> entries;
    std::vector<std::string> errors;
    CollectEntries(p.positional, &entries, &errors);
    if (!errors.empty()) {
        for (const std::string& e : errors) {
            err_ << "velpack: error: " << e << "\n";
        }
        return kExitRefused;
    }
    Bytes container;
    std::string error;
    if (!BuildContainer(entries, options, &container, &error)) {
        return Refuse(error);
    }
    int written = WriteOutput(p.options["output"], container, payloadOnly, p);
    if (written == kExitOk && p.options.count("quiet") == 0) {
        out_ << p.options["output"] << ": " << entries.size() << " entries, payload " << container.size()
             << " bytes\n";
    }
    return written;
}

int Cli::Wrap(const std::vector<std::string>& args) {
    Parsed p;
    int status = kExitOk;
    static const std::vector<OptionSpec> specs = {
        {"output", 'o', true}, {"launcher", 0, true}, {"quiet", 'q', false}, {"help", 0, false}};
    if (!Parse(args, specs, &p, &status)) {
        return status;
    }
    if (p.options.count("output") == 0 || p.options["output"].empty()) {
        return Usage("wrap needs -o OUT");
    }
    if (p.positional.size() != 1) {
        return Usage("wrap takes exactly one PAYLOAD");
    }
    const std::string& path = p.positional[0];
    Bytes payload;
    std::string error;
    if (!ReadFileBytes(path, &payload, &error)) {
        return Refuse(path + ": " + error);
    }
    if (LooksLikeProgram(payload)) {
        return Refuse(path + ": is a program, not a bare payload");
    }
    // A payload that the launcher would stop in is refused before it ships.
    ContainerWalk walk(payload.data(), payload.size());
    RecordView r;
    std::string problem;
    for (;;) {
        WalkResult w = walk.Next(&r, &problem);
        if (w == WalkResult::kBroken) {
            return Refuse(path + ": " + problem);
        }
        if (w == WalkResult::kEnd) {
            break;
        }
        if (RecordCheckword(payload.data() + r.offset, r.size) != r.checkword) {
            return Refuse(path + ": Checkword erreur (entry " + std::to_string(r.index) + ")");
        }
    }
    if (walk.Leftover() != 0) {
        return Refuse(path + ": " + std::to_string(walk.Leftover()) + " bytes behind the last entry are not a record");
    }
    return WriteOutput(p.options["output"], payload, false, p);
}

int Cli::Inspect(const std::string& command, const std::vector<std::string>& args) {
    Parsed p;
    int status = kExitOk;
    std::vector<OptionSpec> specs = {{"help", 0, false}};
    if (command == "extract") {
        specs.push_back({"directory", 'C', true});
    }
    if (!Parse(args, specs, &p, &status)) {
        return status;
    }
    if (p.positional.size() != 1) {
        return Usage(command + " takes exactly one FILE");
    }
    const std::string& path = p.positional[0];
    std::string folder = p.options.count("directory") != 0 ? p.options["directory"] : ".";
    if (command == "extract") {
        PathInfo info;
        std::string error;
        if (!StatPath(folder, &info, &error) || info.kind != PathKind::kFolder) {
            return Refuse(folder + ": no such folder");
        }
    }
    Bytes container;
    if (!LoadContainer(path, &container, &status)) {
        return status;
    }
    ContainerWalk walk(container.data(), container.size());
    RecordView r;
    std::string problem;
    int count = 0;
    for (;;) {
        WalkResult w = walk.Next(&r, &problem);
        if (w == WalkResult::kBroken) {
            return Refuse(path + ": entry " + std::to_string(count) + ": " + problem);
        }
        if (w == WalkResult::kEnd) {
            break;
        }
        if (RecordCheckword(container.data() + r.offset, r.size) != r.checkword) {
            return Refuse(path + ": Checkword erreur (entry " + std::to_string(r.index) + ")");
        }
        ++count;
        std::string name = RecordFileName(r);
        uint64_t time = 0;
        bool hasTime = InfoFileTime(RecordInfo(r), &time);
        if (command == "list") {
            out_ << r.index << '\t' << r.method << '\t' << r.dataSize << '\t' << r.storedLength << '\t'
                 << (hasTime ? FormatFileTime(time) : std::string("-")) << '\t' << Cp1252ToUtf8(name) << '\n';
            continue;
        }
        std::string unsafe = UnsafeNameReason(name);
        if (command == "extract" && !unsafe.empty()) {
            return Refuse(path + ": entry " + std::to_string(r.index) + ": " + unsafe +
                          " and would leave the target folder");
        }
        Bytes data;
        std::string reason;
        if (!DecodeRecord(r, &data, &reason)) {
            return Refuse(path + ": entry " + std::to_string(r.index) + " (" + Cp1252ToUtf8(name) + "): " + reason);
        }
        if (command == "extract") {
            std::string target = JoinPath(folder, Cp1252ToUtf8(name));
            std::string error;
            if (!WriteFileWithTime(target, data, hasTime ? &time : nullptr, &error)) {
                return Refuse(target + ": " + error);
            }
        }
    }
    if (walk.Leftover() != 0) {
        std::string where = count == 0 ? "" : " behind entry " + std::to_string(count - 1);
        return Refuse(path + ": " + std::to_string(walk.Leftover()) + " bytes" + where + " are not a whole record");
    }
    if (command == "verify") {
        out_ << path << ": " << count << " entries, all sound\n";
    }
    return kExitOk;
}

int Cli::Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        return Usage("no command given");
    }
    const std::string& command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h") {
        out_ << kHelp;
        return kExitOk;
    }
    if (command == "--version") {
        out_ << kVersion << "\n";
        return kExitOk;
    }
    if (command == "pack") {
        return Pack(rest);
    }
    if (command == "wrap") {
        return Wrap(rest);
    }
    if (command == "list" || command == "verify" || command == "extract") {
        return Inspect(command, rest);
    }
    return Usage("unknown command '" + command + "'");
}

} // namespace

int RunVelpack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Cli cli(out, err);
    return cli.Run(args);
}

} // namespace velpack

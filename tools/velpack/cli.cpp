/*
 * Implements the packer's command line. Run picks a command from the first argument and hands the
 * remaining arguments to Pack, Wrap or Inspect (list, verify, extract). Each command parses its
 * own option table through Parse and checks its inputs and the output path before the long work.
 * Problems are reported through Usage or Refuse, both of which escape control characters. Pack
 * streams the container through WriteContainer into a replacing file or a SetupFile that is
 * committed only at the end. The inspecting commands load the payload, from a program if needed,
 * and walk it with WalkSound, which checks checkwords, decodes when asked and applies the
 * launcher's name rule; Extract writes only once that walk has succeeded.
 */
#include "tools/velpack/cli.h"

#include "archive/failure_text.h"
#include "tools/velpack/container_reader.h"
#include "tools/velpack/container_writer.h"
#include "tools/velpack/info_time.h"
#include "tools/velpack/files.h"
#include "tools/velpack/icon_file.h"
#include "tools/velpack/json_text.h"
#include "tools/velpack/names.h"
#include "tools/velpack/pe_resource.h"
#include "tools/velpack/pe_signature.h"
#include "tools/velpack/progress.h"
#include "tools/velpack/scan.h"
#include "tools/velpack/setup_file.h"
#include "tools/velpack/setup_parts.h"
#include "tools/velpack/version_info.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>

namespace velpack {
namespace {

constexpr char kVersion[] = "velpack 1.0";
// The file name FindLauncher looks for, beside the tool and under share/velpack.
constexpr char kLauncherName[] = "velexe.exe";

// Printed by Run for --help or -h, and by Parse whenever a command's arguments include --help.
constexpr char kHelp[] = "Usage: velpack COMMAND [OPTION]... ARGUMENT...\n"
                         "Makes and inspects the payloads of setup programs.\n"
                         "\n"
                         "Commands:\n"
                         "  pack -o OUT [OPTION]... PATH...  pack files (or the files of folders) into a\n"
                         "                                   setup program, or a bare payload\n"
                         "  wrap PAYLOAD -o OUT [--launcher STUB]\n"
                         "                                   put an existing payload into the launcher\n"
                         "  list FILE [--raw]                one line per entry: index, method, data size,\n"
                         "                                   stored size, last-write time (UTC), name\n"
                         "                                   (control characters as \\xHH unless --raw)\n"
                         "  list --json FILE                 the same as a JSON array of objects (index,\n"
                         "                                   method, size, stored, time, name)\n"
                         "  verify FILE                      check every checkword, decode every entry and\n"
                         "                                   judge every name as the launcher does\n"
                         "  extract FILE [-C DIR]            write every entry into DIR (default: .); a\n"
                         "                                   FILE the launcher would refuse (damaged, or\n"
                         "                                   a name it refuses) writes nothing, an entry\n"
                         "                                   that cannot be written is reported and the\n"
                         "                                   others are written\n"
                         "\n"
                         "FILE is a bare payload or a program carrying one. For a program, list and\n"
                         "verify end with a line saying whether it carries an Authenticode signature\n"
                         "(its presence: velpack does not check trust).\n"
                         "\n"
                         "Options of pack and wrap:\n"
                         "  -o, --output=OUT      file to write (replaced only when everything succeeded;\n"
                         "                        never one of the inputs, nor inside an input folder)\n"
                         "      --payload-only    write the bare payload instead of a setup program\n"
                         "      --launcher=STUB   launcher program to carry the payload (default:\n"
                         "                        velexe.exe beside velpack, else in ../share/velpack\n"
                         "                        from velpack's folder)\n"
                         "      --allow-pe32plus  accept a 64-bit (PE32+) launcher, as the x86_64 test\n"
                         "                        build makes\n"
                         "      --icon=FILE.ico   the setup program's icon: every image of FILE.ico in\n"
                         "                        place of the launcher's\n"
                         "      --version-info=KEY=VALUE\n"
                         "                        a text of the version information (repeatable):\n"
                         "                        FileDescription, ProductName, CompanyName,\n"
                         "                        LegalCopyright, OriginalFilename, any other key\n"
                         "      --file-version=A.B.C.D\n"
                         "                        the file version (numbers 0 to 65535), also the\n"
                         "                        product version unless --product-version is given\n"
                         "      --product-version=A.B.C.D\n"
                         "                        the product version\n"
                         "      --invert          store names and info texts inverted\n"
                         "      --store           never compress\n"
                         "  -1 ... -9             (pack) compression level: -1 the fastest, -9 the\n"
                         "                        smallest and the default\n"
                         "  -j, --jobs=N          threads for compressing (default: all cores)\n"
                         "  -q, --quiet           no summary, and no progress line on a terminal\n"
                         "  -C, --directory=DIR   (extract) folder to write into\n"
                         "      --help            show this help and exit\n"
                         "      --version         show the version and exit\n"
                         "\n"
                         "Exit status: 0 success, 1 damaged or refused input, 2 usage error.\n";

// "1 byte", "2 bytes".
std::string Counted(int64_t n, const char* one, const char* many) {
    // Only n == 1 takes the singular form, so 0 gives "0 bytes".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Why a container is too short to hold even its head, or empty when it is not.
std::string HeadProblem(size_t size) {
    // A size of 1 to 3 names its count, for example 3 gives "3 bytes: too short for a payload head
    // (4 bytes)". A size of 4 or more returns empty and leaves the finer checks to the walk.
    if (size == 0) {
        return "empty: no payload head";
    }
    if (size < 4) {
        return Counted(static_cast<int64_t>(size), "byte", "bytes") + ": too short for a payload head (4 bytes)";
    }
    return std::string();
}

// Times within 2 seconds, the coarsest a file system keeps (FAT).
bool SameTime(uint64_t a, uint64_t b) {
    // The times count 100-nanosecond ticks, so two seconds is 20,000,000 of them. Because the
    // values are unsigned, the difference is taken as larger minus smaller.
    constexpr uint64_t kTwoSeconds = 20000000;
    return (a > b ? a - b : b - a) <= kTwoSeconds;
}

// The payload's name rule as the launcher applies it before it writes
// anything: each name on its own, then against the earlier sound ones.
class NameRule {
  public:
    // Empty when entry r's name holds, else why the launcher refuses it.
    std::string Refusal(const RecordView& r) {
        const std::string name = RecordName(r);
        // A name refused on its own is returned before it reaches seen_, so later names are
        // compared only against names that held.
        std::string reason = NameRefusal(name, r.nameLength);
        if (!reason.empty()) {
            return reason;
        }
        // The map is keyed by NameKey, so two names whose keys match clash even when their bytes
        // differ. The first entry's index and name stay in the map and are cited for every later
        // repeat.
        auto [it, fresh] = seen_.emplace(NameKey(name), std::make_pair(r.index, name));
        if (fresh) {
            return std::string();
        }
        // For example, a later entry whose key matches entry 2's is refused with the repeated-name
        // text followed by ": entry 2 (" and entry 2's name in UTF-8.
        return std::string(CtNameCheckText(kNameRepeated)) + ": entry " + std::to_string(it->second.first) + " (" +
               Cp1252ToUtf8(it->second.second) + ")";
    }

  private:
    std::map<std::string, std::pair<int, std::string>> seen_; // key -> first entry, its name
};

// One row of a command's option table. A shortName of 0 means the option has no short form, and
// '#' stands for the digit level flags. takesValue makes the option take a value after '=', from
// the rest of a short cluster, or from the next argument.
struct OptionEntry {
    const char* longName;
    char shortName;
    bool takesValue;
};

struct Parsed {
    std::map<std::string, std::string> options;               // by long name, the last value given
    std::map<std::string, std::vector<std::string>> repeated; // by long name, every value in order
    // Arguments that are not options, in their order, including a lone "-", an empty argument and
    // everything after "--".
    std::vector<std::string> positional;
};

// A file the command takes in, for refusing an output that would replace it.
struct Input {
    std::string path;
    const char* role; // "input", "launcher", "payload"
};

class Cli {
  public:
    // progressLine is the caller's permission to draw a progress line; Pack still withholds it
    // under --quiet.
    Cli(std::ostream& out, std::ostream& err, bool progressLine) : out_(out), err_(err), progressLine_(progressLine) {}

    int Run(const std::vector<std::string>& args);

  private:
    // Writes the error and a hint about --help, then returns kExitUsage, so a caller can return
    // the result or store it in *status in a single step.
    int Usage(const std::string& message) {
        err_ << "velpack: error: " << EscapeControls(message) << "\n"
             << "Try 'velpack --help' for more information.\n";
        return kExitUsage;
    }
    // Like Usage without the hint, and it returns kExitRefused. Pack and WalkSound also call it
    // only to print, discarding the value.
    int Refuse(const std::string& message) {
        err_ << "velpack: error: " << EscapeControls(message) << "\n";
        return kExitRefused;
    }
    // Prints only; the exit status is left as it was.
    void Warn(const std::string& message) { err_ << "velpack: warning: " << EscapeControls(message) << "\n"; }
    // A setup that is made but cannot install anything is said, even with --quiet.
    void WarnMissing(const std::string& output, const SetupParts& parts) {
        for (const std::string& w : parts.Warnings()) {
            Warn(output + ": " + w);
        }
    }

    // False when the command ends here: a usage error, or --help shown
    // (*status tells which).
    bool Parse(const std::vector<std::string>& args, const std::vector<OptionEntry>& optionTable, Parsed* parsed,
               int* status);
    // signature, when not null, becomes what the summary lines say of a
    // program's signature (empty for a bare payload).
    bool LoadContainer(const std::string& path, Bytes* container, int* status, std::string* signature = nullptr);
    // Sets *stub to the --launcher path as given, without checking it. Otherwise it uses the first
    // default place that holds the launcher as a regular file.
    bool FindLauncher(const Parsed& parsed, std::string* stub, int* status);
    // Reads the launcher and runs CheckLauncher on it, with --allow-pe32plus passed through.
    bool LoadLauncher(const Parsed& parsed, const std::string& path, Bytes* stub, int* status);
    // False, with a refusal, when the output is one of the inputs or sits directly in an input
    // folder.
    bool OutputIsFree(const std::string& out, const std::vector<Input>& inputs, int* status);
    // The change --icon and the version options make to the launcher's
    // resources (none without them); false on a bad icon file or value.
    bool SetupLook(const Parsed& parsed, ResourceEdit* edit, int* status);
    // Walks every record, checking its checkword (and its data when decode),
    // handing each sound one to visit with its restored data (empty without
    // decode), then its name to the name rule; false at the first damage, or
    // at the end when the rule refused names (each one reported).
    bool WalkSound(const std::string& path, const Bytes& container, bool decode,
                   const std::function<void(const RecordView&, Bytes*)>& visit, int* status);
    // The setup program of stub and payload, written to out.
    int WriteSetup(const std::string& out, const Bytes& payload, const std::string& stubPath, const Bytes& stub,
                   const Parsed& parsed, const ResourceEdit& edit);

    int Pack(const std::vector<std::string>& args);
    int Wrap(const std::vector<std::string>& args);
    int Inspect(const std::string& command, const std::vector<std::string>& args);
    int Extract(const std::string& path, const Bytes& container, const std::string& folder);

    std::ostream& out_;
    std::ostream& err_;
    bool progressLine_;
};

bool Cli::Parse(const std::vector<std::string>& args, const std::vector<OptionEntry>& optionTable, Parsed* parsed,
                int* status) {
    // After "--", every argument is positional, even one that starts with '-'.
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option needs at least two characters, so "-" and "" are positional.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            parsed->positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionEntry* option = nullptr;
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
            // Long names must match a table entry exactly; no prefix is accepted as an
            // abbreviation.
            for (const OptionEntry& entry : optionTable) {
                if (name == entry.longName) {
                    option = &entry;
                }
            }
            if (option == nullptr) {
                *status = Usage("unknown option '--" + name + "'");
                return false;
            }
            // For example, "--store=1" is a usage error because --store takes no value.
            if (hasValue && !option->takesValue) {
                *status = Usage("option '--" + name + "' takes no value");
                return false;
            }
        } else {
            // A cluster of short flags, the last of which may take a value.
            for (size_t k = 1; k < a.size(); ++k) {
                option = nullptr;
                for (const OptionEntry& entry : optionTable) {
                    // A digit entry ('#') takes the level flags, its digit as its value.
                    if (entry.shortName == a[k] || (entry.shortName == '#' && a[k] >= '0' && a[k] <= '9')) {
                        option = &entry;
                    }
                }
                // For example, "-q9": q is recorded first because it is not last, then 9 ends the
                // cluster, so it becomes value and is recorded after the loop like any other
                // option. A digit in the middle, as in "-9q", is recorded at once and the loop
                // goes on.
                if (option != nullptr && option->shortName == '#') {
                    // A run of digits is one level: "-10" is not -1 then -0.
                    size_t end = a.find_first_not_of("0123456789", k);
                    end = end == std::string::npos ? a.size() : end;
                    // For example, "-10" spans two digits and "-0" starts with 0, so both are
                    // refused here.
                    if (end - k != 1 || a[k] == '0') {
                        *status = Usage("the level is -1 ... -9, not '-" + a.substr(k, end - k) + "'");
                        return false;
                    }
                    parsed->options[option->longName] = std::string(1, a[k]);
                    if (k + 1 == a.size()) {
                        value = std::string(1, a[k]);
                        hasValue = true;
                    }
                    continue;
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
                // A valueless flag that is not the last of its cluster is recorded here, in
                // options only. The cluster's last flag is recorded after the loop, through
                // option.
                if (k + 1 < a.size()) {
                    parsed->options[option->longName] = "";
                }
            }
        }
        // A value-taking option with nothing attached takes the next argument whatever it looks
        // like, so "-o --store" writes to a file named "--store".
        if (option->takesValue && !hasValue && option->shortName != '#') {
            if (i + 1 >= args.size()) {
                *status = Usage(std::string("option '--") + option->longName + "' needs a value");
                return false;
            }
            value = args[++i];
        }
        // options keeps the last value and repeated keeps every value, so -o given twice means the
        // last one, while --version-info accumulates.
        parsed->options[option->longName] = value;
        parsed->repeated[option->longName].push_back(value);
    }
    // --help anywhere ends the command with the help text and a success status, but only when
    // parsing got this far without a usage error.
    if (parsed->options.count("help") != 0) {
        out_ << kHelp;
        *status = kExitOk;
        return false;
    }
    return true;
}

// For a file that LooksLikeProgram, the container is the payload FindPayload locates and
// *signature is set. Any other file is taken whole as a bare payload, and *signature is left
// untouched, so callers start it empty to tell the two apart.
bool Cli::LoadContainer(const std::string& path, Bytes* container, int* status, std::string* signature) {
    Bytes file;
    std::string error;
    PathInfo info;
    if (!StatPath(path, &info, &error)) {
        *status = Refuse(path + ": " + error);
        return false;
    }
    // A missing path and a path that is not a regular file each get a message of their own once
    // StatPath has succeeded.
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
        if (signature != nullptr) {
            *signature = HasAuthenticodeSignature(file) ? "Authenticode signature present (not checked for trust)"
                                                        : "no Authenticode signature";
        }
    } else {
        *container = std::move(file);
    }
    return true;
}

bool Cli::FindLauncher(const Parsed& parsed, std::string* stub, int* status) {
    auto given = parsed.options.find("launcher");
    // A path given with --launcher is not checked here; LoadLauncher reads and checks it later.
    if (given != parsed.options.end()) {
        *stub = given->second;
        return true;
    }
    // Beside velpack in a build tree, in share/velpack once installed.
    std::string folder = ExecutableFolder();
    if (folder.empty()) {
        *status = Usage(std::string("no launcher: the folder of velpack is unknown; give one with --launcher "
                                    "STUB (or use --payload-only)"));
        return false;
    }
    // For a tool in prefix/bin, this is prefix/share/velpack.
    std::string shared = JoinPath(JoinPath(ParentFolder(folder), "share"), "velpack");
    // The folder beside the tool is tried first. Only a regular file counts, and a failed stat
    // just moves on to the next place.
    for (const std::string& place : {folder, shared}) {
        std::string candidate = JoinPath(place, kLauncherName);
        PathInfo info;
        std::string error;
        if (StatPath(candidate, &info, &error) && info.kind == PathKind::kFile) {
            *stub = candidate;
            return true;
        }
    }
    *status = Usage(std::string("no launcher: ") + kLauncherName + " is neither beside velpack (in " + folder +
                    ") nor in " + shared + "; give one with --launcher STUB (or use --payload-only)");
    return false;
}

bool Cli::LoadLauncher(const Parsed& parsed, const std::string& path, Bytes* stub, int* status) {
    std::string error;
    // A read failure and a launcher that CheckLauncher rejects both end as one refusal prefixed
    // with the path.
    if (!ReadFileBytes(path, stub, &error) ||
        !CheckLauncher(*stub, parsed.options.count("allow-pe32plus") != 0, &error)) {
        *status = Refuse(path + ": " + error);
        return false;
    }
    return true;
}

bool Cli::OutputIsFree(const std::string& out, const std::vector<Input>& inputs, int* status) {
    std::string outId;
    std::string folderId;
    // Inputs are matched against the ids FileIdentity gives, not against path text. An output
    // without an id matches no input, and the output's parent folder is what input folders are
    // compared with.
    bool outExists = FileIdentity(out, &outId);
    bool folderKnown = FileIdentity(ParentFolder(out), &folderId);
    for (const Input& input : inputs) {
        std::string id;
        PathInfo info;
        std::string error;
        if (!FileIdentity(input.path, &id) || !StatPath(input.path, &info, &error)) {
            continue; // told when the input is read
        }
        if (outExists && id == outId) {
            *status = Refuse(out + ": output is the " + input.role + " " + input.path);
            return false;
        }
        // Folders are packed flat: only their own files are taken.
        if (info.kind == PathKind::kFolder && folderKnown && id == folderId) {
            *status = Refuse(out + ": output lies in the input folder " + input.path + " and would be packed itself");
            return false;
        }
    }
    return true;
}

bool Cli::SetupLook(const Parsed& parsed, ResourceEdit* edit, int* status) {
    auto icon = parsed.options.find("icon");
    auto file = parsed.options.find("file-version");
    auto product = parsed.options.find("product-version");
    auto strings = parsed.repeated.find("version-info");
    // Any one of the three version options brings in a whole version resource.
    bool versioned =
        file != parsed.options.end() || product != parsed.options.end() || strings != parsed.repeated.end();
    std::vector<IconImage> images;
    std::string error;
    if (icon != parsed.options.end()) {
        Bytes ico;
        // The icon is read and parsed now, so a bad icon file fails before the launcher is loaded
        // or any data is packed. Icon problems are refusals, while bad version values below are
        // usage errors.
        if (!ReadFileBytes(icon->second, &ico, &error) || !ReadIcoFile(ico, &images, &error)) {
            *status = Refuse(icon->second + ": " + error);
            return false;
        }
    }
    Bytes version;
    if (versioned) {
        VersionInfo info;
        // Options that were not given are passed as an empty list or as null pointers, and
        // MakeVersionInfo decides how to treat them.
        if (!MakeVersionInfo(strings != parsed.repeated.end() ? strings->second : std::vector<std::string>(),
                             file != parsed.options.end() ? &file->second : nullptr,
                             product != parsed.options.end() ? &product->second : nullptr, &info, &error)) {
            *status = Usage(error);
            return false;
        }
        if (!BuildVersionResource(info, &version, &error)) {
            *status = Usage(error);
            return false;
        }
    }
    // With neither an icon nor version options, edit is set to null, which stands for no change to
    // the launcher's resources.
    if (images.empty() && !versioned) {
        *edit = nullptr;
        return true;
    }
    *edit = [images = std::move(images), version = std::move(version), versioned](std::vector<ResourceLeaf>* leaves,
                                                                                  std::string* problem) {
        if (!images.empty() && !ReplaceIconGroup(images, leaves, problem)) {
            return false;
        }
        if (versioned) {
            SetVersionResource(version, leaves);
        }
        return true;
    };
    return true;
}

int Cli::WriteSetup(const std::string& out, const Bytes& payload, const std::string& stubPath, const Bytes& stub,
                    const Parsed& parsed, const ResourceEdit& edit) {
    SetupFile setup;
    std::string error;
    // Open, one Add of the whole payload, then Commit, stopping at the first failure; the errors
    // are refused as SetupFile words them.
    if (!setup.Open(out, stubPath, stub, parsed.options.count("allow-pe32plus") != 0, edit, &error) ||
        !setup.Add(payload.data(), payload.size(), &error) || !setup.Commit(&error)) {
        return Refuse(error);
    }
    // The setup's warnings are printed with the launcher's path, and only after a successful
    // commit.
    for (const std::string& w : setup.Warnings()) {
        Warn(stubPath + ": " + w);
    }
    return kExitOk;
}

bool ParseJobs(const std::string& text, int* jobs) {
    // Only 1 to 4 decimal digits pass, so atoi cannot overflow. "0" and "0000" then fail the >= 1
    // test, "9999" is the largest value, and signs or spaces are refused.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *jobs = std::atoi(text.c_str());
    return *jobs >= 1;
}

int Cli::Pack(const std::vector<std::string>& args) {
    Parsed p;
    int status = kExitOk;
    static const std::vector<OptionEntry> optionTable = {
        {"output", 'o', true},        {"payload-only", 0, false},   {"launcher", 0, true}, {"invert", 0, false},
        {"store", 0, false},          {"jobs", 'j', true},          {"quiet", 'q', false}, {"help", 0, false},
        {"allow-pe32plus", 0, false}, {"level", '#', true},         {"icon", 0, true},     {"version-info", 0, true},
        {"file-version", 0, true},    {"product-version", 0, true},
    };
    if (!Parse(args, optionTable, &p, &status)) {
        return status;
    }
    // An empty value, as from "--output=", counts as no -o.
    if (p.options.count("output") == 0 || p.options["output"].empty()) {
        return Usage("pack needs -o OUT");
    }
    if (p.positional.empty()) {
        return Usage("pack needs at least one PATH");
    }
    PackOptions options;
    options.invert = p.options.count("invert") != 0;
    options.store = p.options.count("store") != 0;
    // Parse confines the digit flags to 1 to 9, but "--level=VALUE" arrives here unchecked; for
    // example, "--level=10" is refused here.
    if (p.options.count("level") != 0) {
        const std::string& level = p.options["level"];
        if (level.size() != 1 || level[0] < '1' || level[0] > '9') {
            return Usage("the level is -1 ... -9, not '" + level + "'");
        }
        options.level = level[0] - '0';
    }
    // "-j0", "-j 10000" and "-jx" are usage errors. Without -j, options.threads keeps its default.
    if (p.options.count("jobs") != 0 && !ParseJobs(p.options["jobs"], &options.threads)) {
        return Usage("-j needs a number of threads from 1 to 9999, not '" + p.options["jobs"] + "'");
    }
    bool payloadOnly = p.options.count("payload-only") != 0;
    if (payloadOnly) {
        // Each launcher-related option is refused under --payload-only rather than silently
        // ignored.
        for (const char* option :
             {"launcher", "allow-pe32plus", "icon", "version-info", "file-version", "product-version"}) {
            if (p.options.count(option) != 0) {
                return Usage(std::string("--payload-only and --") + option + " exclude each other");
            }
        }
    }
    const std::string& output = p.options["output"];
    std::vector<Input> inputs;
    for (const std::string& path : p.positional) {
        inputs.push_back({path, "input"});
    }
    std::string stubPath;
    if (!payloadOnly) {
        if (!FindLauncher(p, &stubPath, &status)) {
            return status;
        }
        // The launcher and the icon join the inputs, so the output cannot replace them either.
        inputs.push_back({stubPath, "launcher"});
        if (p.options.count("icon") != 0) {
            inputs.push_back({p.options["icon"], "icon"});
        }
    }
    if (!OutputIsFree(output, inputs, &status)) {
        return status;
    }
    // The launcher, icon and version are checked before the long part of the work.
    Bytes stub;
    ResourceEdit edit;
    // Under --payload-only neither call runs, and edit and stub stay empty.
    if (!payloadOnly && (!SetupLook(p, &edit, &status) || !LoadLauncher(p, stubPath, &stub, &status))) {
        return status;
    }

    std::vector<PackEntry> entries;
    std::vector<std::string> errors;
    // Every collection error is printed before the single refusal, so one run reports all bad
    // paths.
    CollectEntries(p.positional, &entries, &errors);
    if (!errors.empty()) {
        for (const std::string& e : errors) {
            Refuse(e);
        }
        return kExitRefused;
    }
    bool quiet = p.options.count("quiet") != 0;
    uint64_t total = 0;
    for (const PackEntry& e : entries) {
        total += e.size;
    }
    // Drawn only when the caller allows it and --quiet is absent. It is sized by the entry count
    // and the total of their sizes.
    ProgressLine progress(err_, progressLine_ && !quiet, entries.size(), total);
    // Credits an entry's size, looked up by its index into entries, once that entry is stored.
    options.onStored = [&](size_t index) { progress.Add(entries[index].size); };
    ContainerIo io;
    // Descriptions are judged while their data is at hand; each worker
    // writes only the flag of its own entry.
    std::vector<char> describes(entries.size(), 0);
    // describes holds chars rather than vector<bool>, so workers writing different indices write
    // separate bytes.
    io.load = [&](size_t index, Bytes* data, std::string* error) {
        if (!ReadEntryData(entries[index], data, error)) {
            return false;
        }
        // True only for an entry with a description name whose data holds an install value;
        // SetupParts later uses these flags to warn of a setup that cannot install.
        describes[index] = IsDescriptionName(entries[index].name) && HoldsInstallValue(*data);
        return true;
    };
    // The payload goes to the output as it is made, bare or behind the
    // launcher's image.
    ReplacingFile file;
    SetupFile setup;
    std::string error;
    // Only one of file and setup is opened, and the write lambda below is chosen to match.
    bool opened = payloadOnly
                      ? file.Open(output, &error)
                      : setup.Open(output, stubPath, stub, p.options.count("allow-pe32plus") != 0, edit, &error);
    if (!opened) {
        progress.Finish();
        // SetupFile's errors are passed on as they are, while the bare payload's error gets the
        // output path in front.
        return Refuse(payloadOnly ? output + ": " + error : error);
    }
    if (payloadOnly) {
        io.write = [&](const uint8_t* bytes, size_t size, std::string* problem) {
            if (file.Write(bytes, size, problem)) {
                return true;
            }
            *problem = output + ": " + *problem;
            return false;
        };
    } else {
        io.write = [&](const uint8_t* bytes, size_t size, std::string* problem) {
            return setup.Add(bytes, size, problem);
        };
    }
    uint64_t payloadSize = 0;
    // WriteContainer takes entry data through io.load and sends payload bytes through io.write as
    // they are made; payloadSize receives the payload's byte count.
    bool made = WriteContainer(entries, options, io, &payloadSize, &error);
    progress.Finish();
    if (!made) {
        return Refuse(error);
    }
    // written stays kExitOk only if the commit succeeded, and the launcher's warnings and the
    // missing-parts warnings follow only then.
    int written = kExitOk;
    if (payloadOnly) {
        if (!file.Commit(&error)) {
            written = Refuse(output + ": " + error);
        }
    } else if (!setup.Commit(&error)) {
        written = Refuse(error);
    } else {
        for (const std::string& w : setup.Warnings()) {
            Warn(stubPath + ": " + w);
        }
    }
    if (written == kExitOk) {
        SetupParts parts;
        // Every entry is added in order with its describes flag. WarnMissing then prints the
        // setup's warnings even under --quiet.
        for (size_t i = 0; i < entries.size(); ++i) {
            parts.Add(entries[i].name, describes[i] != 0);
        }
        WarnMissing(output, parts);
    }
    if (written == kExitOk && !quiet) {
        out_ << EscapeControls(output) << ": " << Counted(static_cast<int64_t>(entries.size()), "entry", "entries")
             << ", payload " << Counted(static_cast<int64_t>(payloadSize), "byte", "bytes") << "\n";
        // The output is whole by now: a lost summary must not read as a lost output.
        if (!out_.flush()) {
            return Refuse("cannot write the summary to standard output; " + output + " is written and complete");
        }
    }
    return written;
}

bool Cli::WalkSound(const std::string& path, const Bytes& container, bool decode,
                    const std::function<void(const RecordView&, Bytes*)>& visit, int* status) {
    // A container under 4 bytes is refused before the walk, with a message naming its size.
    std::string head = HeadProblem(container.size());
    if (!head.empty()) {
        *status = Refuse(path + ": " + head);
        return false;
    }
    ContainerWalk walk(container.data(), container.size());
    RecordView r;
    std::string problem;
    int count = 0;
    NameRule names;
    bool namesHold = true;
    for (;;) {
        // On kBroken, count, the number of records accepted so far, serves as the entry index,
        // because r holds no record to cite.
        WalkResult w = walk.Next(&r, &problem);
        if (w == WalkResult::kBroken) {
            *status = Refuse(path + ": entry " + std::to_string(count) + ": " + problem);
            return false;
        }
        if (w == WalkResult::kEnd) {
            break;
        }
        // The checkword covers the r.size bytes at r.offset; one mismatch ends the walk at once.
        if (RecordCheckword(container.data() + r.offset, r.size) != r.checkword) {
            *status = Refuse(path + ": entry " + std::to_string(r.index) +
                             ": checkword does not match: the record is damaged");
            return false;
        }
        Bytes data;
        std::string reason;
        // Data is decoded only when decode is set, as verify and extract set it. Without it,
        // damage inside an entry's stored data that still matches its checkword goes unnoticed.
        if (decode && !DecodeRecord(r, &data, &reason)) {
            *status = Refuse(path + ": entry " + std::to_string(r.index) + " (" + Cp1252ToUtf8(RecordName(r)) +
                             "): " + reason);
            return false;
        }
        ++count;
        // visit runs before the name is judged, so in a listing the entry's line comes first and
        // the refusal appears beneath it.
        visit(r, &data);
        const std::string refusal = names.Refusal(r);
        if (!refusal.empty()) {
            out_.flush(); // behind the entry's line of a listing
            // A refused name does not stop the walk: every bad name is reported, and the failure
            // is returned only after the loop.
            Refuse(path + ": entry " + std::to_string(r.index) + " (" + Cp1252ToUtf8(RecordName(r)) + "): " + refusal);
            namesHold = false;
        }
    }
    // Bytes after the last whole record: for example, 3 stray bytes after entries 0 and 1 give "3
    // bytes behind entry 1 are not a whole record".
    if (walk.Leftover() != 0) {
        std::string where = count == 0 ? "" : " behind entry " + std::to_string(count - 1);
        *status = Refuse(path + ": " + Counted(walk.Leftover(), "byte", "bytes") + where +
                         (walk.Leftover() == 1 ? " is" : " are") + " not a whole record");
        return false;
    }
    *status = namesHold ? *status : kExitRefused;
    return namesHold;
}

int Cli::Wrap(const std::vector<std::string>& args) {
    Parsed p;
    int status = kExitOk;
    static const std::vector<OptionEntry> optionTable = {
        {"output", 'o', true},     {"launcher", 0, true},     {"allow-pe32plus", 0, false},
        {"quiet", 'q', false},     {"help", 0, false},        {"icon", 0, true},
        {"version-info", 0, true}, {"file-version", 0, true}, {"product-version", 0, true}};
    if (!Parse(args, optionTable, &p, &status)) {
        return status;
    }
    if (p.options.count("output") == 0 || p.options["output"].empty()) {
        return Usage("wrap needs -o OUT");
    }
    if (p.positional.size() != 1) {
        return Usage("wrap takes exactly one PAYLOAD");
    }
    const std::string& path = p.positional[0];
    std::string stubPath;
    Bytes stub;
    ResourceEdit edit;
    // The payload, the icon and the launcher are the inputs the output must not replace.
    std::vector<Input> inputs = {{path, "payload"}};
    if (p.options.count("icon") != 0) {
        inputs.push_back({p.options["icon"], "icon"});
    }
    // SetupLook runs before FindLauncher, so a bad icon or version value is reported even when no
    // launcher is found.
    if (!SetupLook(p, &edit, &status) || !FindLauncher(p, &stubPath, &status)) {
        return status;
    }
    inputs.push_back({stubPath, "launcher"});
    // The output is checked before the launcher or the payload is read.
    if (!OutputIsFree(p.options["output"], inputs, &status) || !LoadLauncher(p, stubPath, &stub, &status)) {
        return status;
    }
    Bytes payload;
    std::string error;
    if (!ReadFileBytes(path, &payload, &error)) {
        return Refuse(path + ": " + error);
    }
    // A program given as PAYLOAD is refused rather than searched for the payload it carries.
    if (LooksLikeProgram(payload)) {
        return Refuse(path + ": is a program, not a bare payload");
    }
    // A payload that the launcher would stop in is refused before it ships.
    // Only descriptions are restored, to find their "Install=".
    SetupParts parts;
    // A record that fails to decode here simply counts as not holding an install value, because
    // the walk itself found the record sound.
    auto judge = [&parts](const RecordView& r, Bytes*) {
        const std::string name = RecordName(r);
        Bytes data;
        std::string reason;
        parts.Add(name, IsDescriptionName(name) && DecodeRecord(r, &data, &reason) && HoldsInstallValue(data));
    };
    // With decode off, wrap checks every checkword and name but restores only description records.
    if (!WalkSound(path, payload, false, judge, &status)) {
        return status;
    }
    const int written = WriteSetup(p.options["output"], payload, stubPath, stub, p, edit);
    if (written == kExitOk) {
        // Printed only when the setup was written; they warn of a setup that cannot install.
        WarnMissing(p.options["output"], parts);
    }
    return written;
}

int Cli::Inspect(const std::string& command, const std::vector<std::string>& args) {
    Parsed p;
    int status = kExitOk;
    // Each command accepts only its own options: -C for extract, --json and --raw for list.
    // Anything else is an unknown option.
    std::vector<OptionEntry> optionTable = {{"help", 0, false}};
    if (command == "extract") {
        optionTable.push_back({"directory", 'C', true});
    }
    if (command == "list") {
        optionTable.push_back({"json", 0, false});
        optionTable.push_back({"raw", 0, false});
    }
    if (!Parse(args, optionTable, &p, &status)) {
        return status;
    }
    if (p.positional.size() != 1) {
        return Usage(command + " takes exactly one FILE");
    }
    const std::string& path = p.positional[0];
    // Defaults to "." and is used only by extract.
    std::string folder = p.options.count("directory") != 0 ? p.options["directory"] : ".";
    if (command == "extract") {
        PathInfo info;
        std::string error;
        // The target folder is checked before the container is read, so a bad -C fails before any
        // decoding.
        if (!StatPath(folder, &info, &error)) {
            return Refuse(folder + ": " + error);
        }
        if (info.kind == PathKind::kMissing) {
            return Refuse(folder + ": no such folder");
        }
        if (info.kind != PathKind::kFolder) {
            return Refuse(folder + ": not a folder");
        }
    }
    Bytes container;
    std::string signature;
    if (!LoadContainer(path, &container, &status, &signature)) {
        return status;
    }
    if (command == "extract") {
        return Extract(path, container, folder);
    }
    int count = 0;
    bool list = command == "list";
    // The JSON array is closed after damage too: the entries before it stay readable.
    const bool json = p.options.count("json") != 0;
    if (json) {
        out_ << "[";
    }
    // Names are shown escaped unless asked for as they are.
    const bool raw = p.options.count("raw") != 0;
    // For verify, visit only counts; the lines below print only for list.
    auto visit = [&](const RecordView& r, Bytes*) {
        ++count;
        // The stored bytes as the launcher reads them, a zero among them too.
        const std::string name = RecordName(r);
        uint64_t time = 0;
        std::string problem;
        // Times are read only for list. For verify, kind stays kNone.
        const InfoTime kind = list ? ReadInfoTime(RecordInfo(r), &time, &problem) : InfoTime::kNone;
        if (json) {
            // Objects are separated by ",\n", so no trailing comma is left, and a time that is not
            // valid becomes null.
            out_ << (count == 1 ? "\n" : ",\n") << "  {\"index\": " << r.index << ", \"method\": " << r.method
                 << ", \"size\": " << r.dataSize << ", \"stored\": " << r.storedLength << ", \"time\": "
                 << (kind == InfoTime::kValid ? "\"" + FormatFileTime(time) + "\"" : std::string("null"))
                 << ", \"name\": " << JsonString(Cp1252ToUtf8(name)) << "}";
        } else if (list) {
            // A missing time prints "-" and a time that cannot be read prints "invalid time".
            // Names are escaped unless --raw is given.
            out_ << r.index << '\t' << r.method << '\t' << r.dataSize << '\t' << r.storedLength << '\t'
                 << (kind == InfoTime::kValid  ? FormatFileTime(time)
                     : kind == InfoTime::kNone ? std::string("-")
                                               : std::string("invalid time"))
                 << '\t' << (raw ? Cp1252ToUtf8(name) : EscapeControls(Cp1252ToUtf8(name))) << '\n';
        }
    };
    // list walks without decoding, while verify decodes every entry.
    bool sound = WalkSound(path, container, !list, visit, &status);
    if (json) {
        // An empty array prints as "[]".
        out_ << (count == 0 ? "]\n" : "\n]\n");
    }
    if (!sound) {
        return status;
    }
    // A program's summary says whether it is signed; a bare payload's list is the table alone.
    std::string signatureText = signature.empty() ? "" : ", " + signature;
    // verify always prints its summary; list prints one only for a program, and never with --json.
    if (command == "verify") {
        out_ << EscapeControls(path) << ": " << Counted(count, "entry", "entries") << ", all sound" << signatureText
             << "\n";
    } else if (!json && !signature.empty()) {
        out_ << EscapeControls(path) << ": " << Counted(count, "entry", "entries") << signatureText << "\n";
    }
    return kExitOk;
}

int Cli::Extract(const std::string& path, const Bytes& container, const std::string& folder) {
    // The whole container is checked before anything is written: a payload
    // the launcher would refuse (damaged, or a name it refuses) leaves the
    // folder as it was. What the check restored is kept for writing, up to a
    // bound; entries past it are restored again.
    constexpr uint64_t kKeptBytes = uint64_t{256} << 20;
    std::vector<RecordView> records;
    std::vector<Bytes> restored;
    uint64_t kept = 0;
    int status = kExitOk;
    // Every record is kept, but its data only while the running total stays within kKeptBytes. For
    // example, with 200 MiB kept, a 100 MiB entry gets an empty slot and is decoded again later,
    // while a later 10 MiB entry is still kept.
    auto keep = [&](const RecordView& r, Bytes* data) {
        records.push_back(r);
        restored.emplace_back();
        if (kept + data->size() <= kKeptBytes) {
            kept += data->size();
            restored.back() = std::move(*data);
        }
    };
    if (!WalkSound(path, container, true, keep, &status)) {
        return status;
    }
    // Then each entry on its own (every name holds by now): one that cannot
    // be written is reported, and the others are still written.
    for (size_t i = 0; i < records.size(); ++i) {
        const RecordView& r = records[i];
        const std::string name = RecordName(r);
        Bytes data = std::move(restored[i]);
        std::string error;
        // An empty slot marks data that was not kept. A zero-size entry already matches its size
        // and is not decoded again.
        if (data.size() != static_cast<size_t>(r.dataSize)) {
            DecodeRecord(r, &data, &error); // sound: the walk restored it once
        }
        uint64_t time = 0;
        std::string problem;
        // The time is read again for each entry, and only a valid time is handed to
        // WriteFileWithTime.
        const InfoTime kind = ReadInfoTime(RecordInfo(r), &time, &problem);
        // Every name passed the launcher's rule in WalkSound, so it is joined onto the folder as
        // it is, converted to UTF-8.
        std::string target = JoinPath(folder, Cp1252ToUtf8(name));
        PathInfo kept;
        // A write failure, a time the file system did not keep, and an invalid time each set the
        // refused status, but the loop goes on with the next entry.
        if (!WriteFileWithTime(target, data, kind == InfoTime::kValid ? &time : nullptr, &error)) {
            status = Refuse(target + ": " + error);
        } else if (kind == InfoTime::kValid && StatPath(target, &kept, &error) && !SameTime(kept.fileTime, time)) {
            // File systems clamp the times they cannot hold (ext4: 1901 to 2446).
            status =
                Refuse(path + ": entry " + std::to_string(r.index) + " (" + Cp1252ToUtf8(name) + "): time " +
                       FormatFileTime(time) + " cannot be kept here; the file has " + FormatFileTime(kept.fileTime));
        } else if (kind == InfoTime::kInvalid) {
            // Never a time made up from a bad key: the file keeps the time of its writing.
            status = Refuse(path + ": entry " + std::to_string(r.index) + " (" + Cp1252ToUtf8(name) + "): " + problem +
                            " is not a valid file time; written without it");
        }
    }
    return status;
}

int Cli::Run(const std::vector<std::string>& args) {
    // The command must come first. Options placed before it, other than --help, -h or --version,
    // are reported as unknown commands; for example, "-q pack" gives unknown command '-q'.
    if (args.empty()) {
        return Usage("no command given");
    }
    const std::string& command = args[0];
    // Everything after the command goes to that command's own parser.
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

int RunVelpack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressLine) {
    // Each call runs one command line with a fresh Cli and returns its exit status.
    Cli cli(out, err, progressLine);
    return cli.Run(args);
}

} // namespace velpack

/*
 * Finds and loads the launcher, keeps the output from landing on an input, and turns the icon and
 * version options into an edit of the launcher's resources. Each bool helper reports through
 * session.report and stores the code it returns in *status. Version problems are usage errors,
 * while unreadable files and refused launchers or icons are refusals. The warning helpers only
 * pass on what SetupFile and SetupParts collected, each prefixed with a path.
 */
#include "tools/velpack/cli/setup_output.h"

#include "tools/velpack/io/bytes.h"
#include "tools/velpack/pe/setup_writer.h"
#include "tools/velpack/io/files.h"
#include "tools/velpack/pe/icon_file.h"
#include "tools/velpack/pe/version_info.h"

namespace velpack {
namespace {

constexpr char kLauncherName[] = "velexe.exe";

} // namespace

bool FindLauncher(Session& session, const Parsed& parsed, std::string* stub, int* status) {
    auto given = parsed.options.find("launcher");
    // A launcher given with --launcher is taken without looking at it here; LoadLauncher reports a
    // bad one.
    if (given != parsed.options.end()) {
        *stub = given->second;
        return true;
    }
    // Beside velpack in a build tree, in share/velpack once installed.
    std::string folder = ExecutableFolder();
    // With no known folder there is nowhere to search, so the user is told to name a launcher.
    if (folder.empty()) {
        *status = session.report.Usage(std::string("no launcher: the folder of velpack is unknown; give one with "
                                                   "--launcher STUB (or use --payload-only)"));
        return false;
    }
    std::string shared = JoinPath(JoinPath(ParentFolder(folder), "share"), "velpack");
    // velpack's own folder comes first, then ../share/velpack; e.g. a velpack in prefix/bin tries
    // prefix/bin/velexe.exe, then prefix/share/velpack/velexe.exe.
    for (const std::string& place : {folder, shared}) {
        std::string candidate = JoinPath(place, kLauncherName);
        PathInfo info;
        std::string error;
        // A failed stat counts as not found; only a regular file is taken.
        if (StatPath(candidate, &info, &error) && info.kind == PathKind::kFile) {
            *stub = candidate;
            return true;
        }
    }
    *status =
        session.report.Usage(std::string("no launcher: ") + kLauncherName + " is neither beside velpack (in " + folder +
                             ") nor in " + shared + "; give one with --launcher STUB (or use --payload-only)");
    return false;
}

bool LoadLauncher(Session& session, const Parsed& parsed, const std::string& path, std::vector<uint8_t>* stub,
                  int* status) {
    std::string error;
    // A read error and a refused launcher share one message form; --allow-pe32plus decides what
    // CheckLauncher accepts.
    if (!ReadFileBytes(path, stub, &error) || !CheckLauncher(*stub, parsed.Has("allow-pe32plus"), &error)) {
        *status = session.report.Refuse(path + ": " + error);
        return false;
    }
    return true;
}

bool OutputIsFree(Session& session, const std::string& out, const std::vector<Input>& inputs, int* status) {
    std::string outId;
    std::string folderId;
    // Compared by FileIdentity rather than by path text; when the output does not exist yet, only
    // the folder test below can refuse it.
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
            *status = session.report.Refuse(out + ": output is the " + input.role + " " + input.path);
            return false;
        }
        // Folders are packed flat: only their own files are taken.
        if (info.kind == PathKind::kFolder && folderKnown && id == folderId) {
            *status = session.report.Refuse(out + ": output lies in the input folder " + input.path +
                                            " and would be packed itself");
            return false;
        }
    }
    return true;
}

bool SetupLook(Session& session, const Parsed& parsed, ResourceEdit* edit, int* status) {
    auto icon = parsed.options.find("icon");
    auto file = parsed.options.find("file-version");
    auto product = parsed.options.find("product-version");
    auto strings = parsed.repeated.find("version-info");
    // Any one of the three version options makes a whole version resource; the ones not given
    // reach MakeVersionInfo as an empty list or null pointers.
    bool versioned =
        file != parsed.options.end() || product != parsed.options.end() || strings != parsed.repeated.end();
    std::vector<IconImage> images;
    std::string error;
    if (icon != parsed.options.end()) {
        Bytes ico;
        if (!ReadFileBytes(icon->second, &ico, &error) || !ReadIcoFile(ico, &images, &error)) {
            *status = session.report.Refuse(icon->second + ": " + error);
            return false;
        }
    }
    Bytes version;
    if (versioned) {
        VersionInfo info;
        if (!MakeVersionInfo(strings != parsed.repeated.end() ? strings->second : std::vector<std::string>(),
                             file != parsed.options.end() ? &file->second : nullptr,
                             product != parsed.options.end() ? &product->second : nullptr, &info, &error)) {
            *status = session.report.Usage(error);
            return false;
        }
        if (!BuildVersionResource(info, &version, &error)) {
            *status = session.report.Usage(error);
            return false;
        }
    }
    // A null edit leaves the launcher's resources as they are.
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

void WarnLauncherChanges(Session& session, const std::string& stubPath, const SetupFile& setup) {
    // Each warning is prefixed with the launcher's path, as WarnMissing prefixes the output's.
    for (const std::string& w : setup.Warnings()) {
        session.report.Warn(stubPath + ": " + w);
    }
}

void WarnMissing(Session& session, const std::string& output, const SetupParts& parts) {
    for (const std::string& w : parts.Warnings()) {
        session.report.Warn(output + ": " + w);
    }
}

} // namespace velpack

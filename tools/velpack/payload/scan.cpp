/*
 * Turns the packer's path arguments into pack entries in two passes, and later reads each entry's
 * data while checking that the file did not change. CollectEntries first resolves the folders
 * given, so LinkTaken can judge every link against them. It then walks each path, listing a
 * folder's names in sorted order, and gathers Candidates that keep the PathInfo seen at listing. A
 * second pass names each candidate and refuses names repeated by NameKey and files too large.
 * Refusals pile up in errors rather than stopping the walk. ReadEntryData and ReadEntryPieces
 * compare the size and last-write time recorded at listing with what the read finds.
 */
#include "tools/velpack/payload/scan.h"

#include "archive/failure_text.h"
#include "tools/velpack/io/files.h"
#include "tools/velpack/payload/glob.h"
#include "tools/velpack/payload/names.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace velpack {
namespace {

// A file chosen for packing whose name is not yet checked; baseName is the name the entry gets
// (the folder listing's name, or the base name of a path given).
struct Candidate {
    std::string path;
    std::string baseName;
    PathInfo info; // as the file was listed
};

// True when path is no link, or a link packed as what it leads to: somewhere
// that exists and, unless links are followed anywhere, inside a folder
// packed or the folder holding the link; else the refusal is added.
bool LinkTaken(const std::string& path, const std::vector<std::string>& packed, bool followLinks,
               std::vector<std::string>* errors) {
    LinkInfo link;
    std::string error;
    // Failing to examine the path is itself a refusal, so the caller skips the path.
    if (!ExamineLink(path, &link, &error)) {
        errors->push_back(path + ": " + error);
        return false;
    }
    if (!link.isLink) {
        return true;
    }
    // A dangling link is refused here. So for a missing path the caller adds "no such file or
    // folder" only when this returns true, that is, when the path was no link.
    if (!link.leadsSomewhere) {
        errors->push_back(path + ": a link to " + link.target + ", which does not exist");
        return false;
    }
    std::string holder;
    // The folder holding the link counts only if it resolves; a failure to resolve it is not
    // reported and just leaves inside false, so only the packed folders can still admit the link.
    bool inside = followLinks || (ResolvePath(ParentFolder(path), &holder, &error) && PathInside(link.target, holder));
    // Any one packed folder holding the target is enough; once inside is true it stays true.
    for (const std::string& folder : packed) {
        inside = inside || PathInside(link.target, folder);
    }
    if (!inside) {
        errors->push_back(path + ": a link to " + link.target + ", outside the folders packed");
    }
    return inside;
}

// A pattern may match the bare name or the whole path; with no patterns nothing is excluded.
bool Excluded(const std::vector<std::string>& excludes, const std::string& name, const std::string& path) {
    for (const std::string& pattern : excludes) {
        if (GlobMatch(pattern, name) || GlobMatch(pattern, path)) {
            return true;
        }
    }
    return false;
}

} // namespace

void CollectEntries(const std::vector<std::string>& paths, std::vector<PackEntry>* entries,
                    std::vector<std::string>* errors, bool followLinks, const std::vector<std::string>& excludes,
                    size_t* leftOut) {
    // Counts what excludes left out; it reaches *leftOut even when errors end up non-empty.
    size_t left = 0;
    // The folders given, resolved, for judging where links lead.
    std::vector<std::string> packed;
    // Failures here are silent: the second pass stats each path again and reports what it cannot
    // read.
    for (const std::string& path : paths) {
        PathInfo info;
        std::string error;
        std::string resolved;
        if (StatPath(path, &info, &error) && info.kind == PathKind::kFolder && ResolvePath(path, &resolved, &error)) {
            packed.push_back(resolved);
        }
    }
    std::vector<Candidate> files;
    for (const std::string& path : paths) {
        PathInfo info;
        std::string error;
        // A path given is left out only when it stats as something other than a folder, so an
        // excluded folder given is still walked. A path that cannot be stated falls through and is
        // reported below. Example: excludes {"*.tmp"} and a file "a.tmp" given: left becomes 1 and
        // nothing else is checked.
        if (!excludes.empty() && Excluded(excludes, BaseName(path), path) && StatPath(path, &info, &error) &&
            info.kind != PathKind::kFolder) {
            ++left;
            continue;
        }
        if (!StatPath(path, &info, &error)) {
            errors->push_back(path + ": " + error);
            continue;
        }
        switch (info.kind) {
        case PathKind::kMissing:
            // A link leading nowhere says so.
            if (LinkTaken(path, packed, followLinks, errors)) {
                errors->push_back(path + ": no such file or folder");
            }
            break;
        case PathKind::kOther:
            errors->push_back(path + ": not a regular file or folder");
            break;
        case PathKind::kFile:
            if (LinkTaken(path, packed, followLinks, errors)) {
                files.push_back({path, BaseName(path), info});
            }
            break;
        case PathKind::kFolder: {
            std::vector<std::string> names;
            if (!ListFolderNames(path, &names, &error)) {
                errors->push_back(path + ": " + error);
                break;
            }
            // Sorting fixes the order of candidates, and so which of two same-key names is refused
            // as the repeat, whatever order the folder listing gave.
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                std::string full = JoinPath(path, name);
                // Inside a folder, exclusion comes before any stat or link check, so an excluded
                // sub-folder, link or special file is left out without an error.
                if (Excluded(excludes, name, full)) {
                    ++left;
                    continue;
                }
                PathInfo inner;
                // A refused link has already added its own error, so it is only skipped here.
                if (!LinkTaken(full, packed, followLinks, errors)) {
                    continue;
                }
                if (!StatPath(full, &inner, &error)) {
                    errors->push_back(full + ": " + error);
                } else if (inner.kind == PathKind::kFolder) {
                    // The sub-folder is reported against the folder being walked and is not
                    // descended into.
                    errors->push_back(path + ": folder holds the sub-folder \"" + name +
                                      "\" (the launcher writes flat files)");
                } else if (inner.kind != PathKind::kFile) {
                    errors->push_back(full + ": not a regular file");
                } else {
                    files.push_back({full, name, inner});
                }
            }
            break;
        }
        }
    }

    // The first path that claims a key keeps it; each later path with the same key is refused, and
    // the message names that first path.
    std::map<std::string, std::string> seen; // name key -> first path
    std::vector<PackEntry> out;
    for (const Candidate& c : files) {
        PackEntry entry;
        entry.source = c.path;
        std::string reason;
        // A name that cannot be converted is refused before it claims a key, so it never blocks a
        // later name.
        if (!MakeEntryName(c.baseName, &entry.name, &reason)) {
            errors->push_back(c.path + ": " + reason);
            continue;
        }
        // The key is claimed before the size check. A file that is too large therefore still makes
        // a later same-key name count as a repeat.
        auto [it, fresh] = seen.emplace(NameKey(entry.name), c.path);
        if (!fresh) {
            errors->push_back(c.path + ": " + CtStatusText(kNameRepeated) + ": " + it->second);
            continue;
        }
        const PathInfo& info = c.info;
        // INT32_MAX is 2147483647; a file of exactly 2 GiB (2147483648 bytes) is already over it,
        // which is why the message says "or larger".
        if (info.size > static_cast<uint64_t>(INT32_MAX)) {
            errors->push_back(c.path + ": file is 2 GiB or larger");
            continue;
        }
        entry.fileTime = info.fileTime;
        entry.size = info.size;
        out.push_back(std::move(entry));
    }
    if (leftOut != nullptr) {
        *leftOut = left;
    }
    // Any error counts, including ones the caller's vector held before the call; in that case
    // *entries is left untouched.
    if (!errors->empty()) {
        return;
    }
    *entries = std::move(out);
}

bool ReadEntryData(const PackEntry& entry, Bytes* data, std::string* error) {
    std::string reason;
    PathInfo after;
    // after receives the size and time that ReadFileBytes reports for the file.
    if (!ReadFileBytes(entry.source, data, &reason, &after)) {
        *error = entry.source + ": " + reason;
        return false;
    }
    // The entry carries the size and time the file was listed with: bytes of
    // another size, or a file written to since, would make an entry the file
    // never was.
    if (data->size() != entry.size || after.size != entry.size || after.fileTime != entry.fileTime) {
        *error = entry.source + ": changed while being read";
        return false;
    }
    return true;
}

bool ReadEntryPieces(const PackEntry& entry, size_t piece, const vel_encode::TakeBytes& take, std::string* error) {
    std::string reason;
    PathInfo after;
    uint64_t read = 0;
    // Wraps take so that the bytes handed on are tallied; take's result passes straight through,
    // so take can stop the read.
    auto counted = [&](const uint8_t* bytes, size_t size) {
        read += size;
        return take(bytes, size);
    };
    if (!ReadFilePieces(entry.source, piece, counted, &reason, &after)) {
        // An empty reason leaves *error as it was, so a message already set when take stopped the
        // read is kept.
        if (!reason.empty()) {
            *error = entry.source + ": " + reason;
        }
        return false;
    }
    // The tally stands in for a buffer size, because the pieces are not kept here.
    if (read != entry.size || after.size != entry.size || after.fileTime != entry.fileTime) {
        *error = entry.source + ": changed while being read";
        return false;
    }
    return true;
}

} // namespace velpack

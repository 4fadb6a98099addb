// Turning the packer's PATH arguments into entries.
#pragma once
#include "tools/velpack/payload/container_writer.h"

#include <string>
#include <vector>

namespace velpack {

// Each path is a file, or a folder whose regular files are all taken, sorted
// by name (a folder holding a sub-folder is refused: the launcher writes flat
// files). A symbolic link (a file of a folder, or a path that is a file) is
// taken as what it leads to when that lies inside a folder given or the
// folder holding the link, or anywhere with followLinks; a link leading
// elsewhere, or nowhere, is refused. Every refusal is added to errors as
// "path: reason"; entries are complete only when errors stays empty. Their
// data is not read here (ReadEntryData, while packing).
// A path that is no folder, or a name in a folder, is left out unexamined
// when its name or its path (as given, or the folder's joined with the name)
// matches one of excludes (GlobMatch); *leftOut counts them.
void CollectEntries(const std::vector<std::string>& paths, std::vector<PackEntry>* entries,
                    std::vector<std::string>* errors, bool followLinks = false,
                    const std::vector<std::string>& excludes = {}, size_t* leftOut = nullptr);

// Reads an entry's file; false with "source: reason", also when the file is
// no longer what it was when listed (its size or last-write time differ, or
// it reads to another size): "source: changed while being read".
bool ReadEntryData(const PackEntry& entry, Bytes* data, std::string* error);

// The same, the file handed to take in pieces of `piece` bytes (ReadFilePieces).
bool ReadEntryPieces(const PackEntry& entry, size_t piece, const vel_encode::TakeBytes& take, std::string* error);

} // namespace velpack

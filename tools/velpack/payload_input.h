// What the commands that read a payload share: the one FILE they take, its
// payload (bare, or found in a program), and the walk that checks it as the
// launcher would before anything is trusted.
#pragma once
#include "tools/velpack/bytes.h"
#include "tools/velpack/command.h"
#include "tools/velpack/container_reader.h"

#include <functional>
#include <string>

namespace velpack {

// Each of these is false when the command ends there, reported and with the
// exit code in *status.

// The one FILE a command takes.
bool OnlyFile(Session& session, const Parsed& parsed, const char* command, std::string* path, int* status);

// The payload of a bare payload file or of a program carrying one.
// signature, when not null, becomes what the summary lines say of a
// program's signature (empty for a bare payload).
bool LoadPayload(Session& session, const std::string& path, Bytes* container, int* status,
                 std::string* signature = nullptr);

// Walks every record, checking its checkword (and its data when decode),
// handing each sound one to visit with its restored data (empty without
// decode), then its name to the name rule; false at the first damage, or
// at the end when the rule refused names (each one reported).
bool WalkSound(Session& session, const std::string& path, const Bytes& container, bool decode,
               const std::function<void(const RecordView&, Bytes*)>& visit, int* status);

} // namespace velpack

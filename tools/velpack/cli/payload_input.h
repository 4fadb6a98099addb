// What the commands that read a payload share: the one FILE they take, its
// payload (bare, or found in a program), and the walk that checks it as the
// launcher would before anything is trusted.
#pragma once
#include "tools/velpack/io/bytes.h"
#include "tools/velpack/cli/command.h"
#include "tools/velpack/payload/container_reader.h"
#include "tools/velpack/pe/authenticode.h"

#include <functional>
#include <optional>
#include <string>

namespace velpack {

// Each of these is false when the command ends there, reported and with the
// exit code in *status.

// The one FILE a command takes.
bool OnlyFile(Session& session, const Parsed& parsed, const char* command, std::string* path, int* status);

// The payload of a bare payload file or of a program carrying one, left in
// the file (only a program's headers and resource tables are read).
// signature, when not null, receives a program's signature checked against
// the program (nothing for a bare payload).
bool LoadPayload(Session& session, const std::string& path, PayloadSource* container, int* status,
                 std::optional<SignatureCheck>* signature = nullptr);

// Walks every record, reading it in pieces of session.readPiece, checking
// its checkword (and its data when decode), handing each sound one to
// visit, then its name to the name rule; false at the first damage, or at
// the end when the rule refused names (each one reported). visit gets the
// restored data while the entries' data so far (this one's included) stays
// within keepBytes, else empty data.
bool WalkSound(Session& session, const std::string& path, const PayloadSource& container, bool decode,
               const std::function<void(const RecordView&, Bytes*)>& visit, int* status, uint64_t keepBytes = 0);

} // namespace velpack

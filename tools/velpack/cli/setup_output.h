// What pack and wrap share to make a setup program: the launcher found and
// checked, the output kept apart from the inputs, the setup's icon and
// version, and the warnings on what was made.
#pragma once
#include "tools/velpack/cli/command.h"
#include "tools/velpack/pe/resource_tree.h"
#include "tools/velpack/pe/setup_file.h"
#include "tools/velpack/payload/setup_parts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velpack {

// A file the command takes in, for refusing an output that would replace it.
struct Input {
    std::string path;
    const char* role; // "input", "launcher", "payload"
};

// Each of these is false when the command ends there, reported and with the
// exit code in *status.

// The launcher given with --launcher, else velexe.exe beside velpack or in
// its ../share/velpack.
bool FindLauncher(Session& session, const Parsed& parsed, std::string* stub, int* status);
bool LoadLauncher(Session& session, const Parsed& parsed, const std::string& path, std::vector<uint8_t>* stub,
                  int* status);
bool OutputIsFree(Session& session, const std::string& out, const std::vector<Input>& inputs, int* status);
// The change --icon and the version options make to the launcher's
// resources (none without them); false on a bad icon file or value.
bool SetupLook(Session& session, const Parsed& parsed, ResourceEdit* edit, int* status);

// What writing the setup changed in the launcher (a signature removed).
void WarnLauncherChanges(Session& session, const std::string& stubPath, const SetupFile& setup);
// A setup that is made but cannot install anything is said, even with --quiet.
void WarnMissing(Session& session, const std::string& output, const SetupParts& parts);

} // namespace velpack

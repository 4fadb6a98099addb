/*
 * Judges, from entry names and data, what a payload's setup will lack, using the launcher's own
 * name and value tests. SetupParts gathers three facts as entries are added in any order: whether
 * a description with an Install= value was seen, whether the install program is present by name
 * key, and the last pre-install name. Warnings turns the missing facts into messages.
 */
#include "tools/velpack/payload/setup_parts.h"

#include "archive/payload_names.h"
#include "tools/velpack/payload/names.h"

#include <cstdint>

namespace velpack {

bool IsDescriptionName(const std::string& name) {
    return ::IsDescriptionName(name.c_str()) != 0;
}

bool HoldsInstallValue(const std::vector<uint8_t>& data) {
    // ReadInstallValue takes an int32 length, so larger data is judged to hold no value.
    if (data.size() > static_cast<size_t>(INT32_MAX)) {
        return false;
    }
    char first[2]; // room for the value's first character: is there one
    return ReadInstallValue(data.data(), static_cast<int32_t>(data.size()), first, sizeof first) > 0;
}

void SetupParts::Add(const std::string& name, bool describes) {
    // described_ and program_ only ever turn true, so the order of Add calls does not change them.
    described_ = described_ || (describes && IsDescriptionName(name));
    // Comparing keys means any name that Windows would file as the install program counts.
    program_ = program_ || NameKey(name) == NameKey(kInstallProgramName);
    // Each match overwrites the last one, so the last pre-install name added wins.
    if (::IsPreInstallName(name.c_str())) {
        preInstall_ = name;
    }
}

std::vector<std::string> SetupParts::Warnings() const {
    std::vector<std::string> warnings;
    if (!described_) {
        warnings.push_back("no entry describes the installation (a name holding \".zep\" with an \"Install=\" "
                           "line); the setup will only " +
                           (preInstall_.empty() ? std::string("show \"Aucune information d'installation !\"")
                                                : "run " + Cp1252ToUtf8(preInstall_)));
    }
    // The launch-failure message is added only when a description exists; without one the setup
    // only shows the message from the first warning, or runs the pre-install entry.
    if (!program_) {
        warnings.push_back(
            std::string("no entry is named ") + kInstallProgramName +
            (described_ ? std::string("; the setup will show \"Impossible de lancer ") + kInstallProgramName + " !\""
                        : std::string()));
    }
    return warnings;
}

} // namespace velpack

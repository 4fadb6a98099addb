/*
 * Records, entry by entry, whether a setup has a description entry and an install program, and the
 * last pre-install program name seen; Warnings then turns anything missing into messages. The
 * flags only ever turn on, so Warnings should run after every Add.
 */
#include "tools/velpack/setup_parts.h"

#include "support/text.h"
#include "tools/velpack/names.h"

#include <climits>

namespace velpack {
namespace {

constexpr char kInstallProgram[] = "install.exe";

bool IsPreInstallName(const std::string& name) {
    return name.compare(0, 9, "AutoInst_") == 0 && TextSearch(name.c_str(), ".exe", 0, 0) != 0;
}

} // namespace

bool IsDescriptionName(const std::string& name) {
    return TextSearch(name.c_str(), ".zep", 0, 0) != 0;
}

bool HoldsInstallValue(const std::vector<uint8_t>& data) {
    // The size must fit in the int length that TextAfter takes.
    if (data.empty() || data.size() > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    const char* text = reinterpret_cast<const char*>(data.data());
    const char* after = TextAfter(text, "Install=", 0, static_cast<int>(data.size()));
    // The value must start inside the data with a non-control byte, so "Install=" followed by a
    // line end or the end of the data fails.
    return after != nullptr && after < text + data.size() && static_cast<unsigned char>(*after) >= 32;
}

void SetupParts::Add(const std::string& name, bool describes) {
    described_ = described_ || (describes && IsDescriptionName(name));
    program_ = program_ || NameKey(name) == NameKey(kInstallProgram);
    if (IsPreInstallName(name)) {
        // A later matching name replaces an earlier one.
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
    if (!program_) {
        warnings.push_back(
            std::string("no entry is named ") + kInstallProgram +
            (described_ ? std::string("; the setup will show \"Impossible de lancer ") + kInstallProgram + " !\""
                        : std::string()));
    }
    return warnings;
}

} // namespace velpack

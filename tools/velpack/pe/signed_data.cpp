/*
 * Maps dotted object identifiers to the readable names that both platform implementations share.
 * HashName covers the four supported hashes, and SubjectLine joins a certificate subject's
 * attributes into one line.
 */
#include "tools/velpack/pe/signed_data.h"

namespace velpack {

const char* HashName(const std::string& algorithm) {
    static const std::pair<const char*, const char*> kKnown[] = {
        {"1.3.14.3.2.26", "SHA1"},
        {"2.16.840.1.101.3.4.2.1", "SHA256"},
        {"2.16.840.1.101.3.4.2.2", "SHA384"},
        {"2.16.840.1.101.3.4.2.3", "SHA512"},
    };
    for (const auto& [oid, name] : kKnown) {
        if (algorithm == oid) {
            return name;
        }
    }
    // Callers read null as an algorithm they must refuse, both when checking a signature and when
    // starting an ImageHash.
    return nullptr;
}

std::string SubjectLine(const std::vector<std::pair<std::string, std::string>>& attributes) {
    static const std::pair<const char*, const char*> kShort[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.6", "C"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "ST"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"2.5.4.5", "serialNumber"},
        {"1.2.840.113549.1.9.1", "emailAddress"},
    };
    std::string line;
    for (const auto& [oid, value] : attributes) {
        std::string name = oid;
        for (const auto& [dotted, shortName] : kShort) {
            if (oid == dotted) {
                name = shortName;
            }
        }
        line += (line.empty() ? "" : ", ") + name + "=" + value;
    }
    return line;
}

} // namespace velpack

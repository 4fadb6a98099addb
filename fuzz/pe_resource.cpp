// Any bytes as a stub program: reading its resources, judging it as a
// launcher, finding a payload and embedding one (also with an icon and version
// information of its own, read against the stub's icon group) must never read
// or write out of bounds, and a program that was accepted must give the
// embedded payload back. Read from a file through a window, the program
// gives the payload, the messages and the signature's check of the bytes
// in memory.
#include "tools/velpack/io/file_window.h"
#include "tools/velpack/pe/authenticode.h"
#include "tools/velpack/pe/icon_file.h"
#include "tools/velpack/pe/resource_tree.h"
#include "tools/velpack/pe/setup_writer.h"
#include "tools/velpack/pe/version_info.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// The folder for the input as a file: the system's temporary one.
std::string TemporaryPath() {
    const char* folder = std::getenv("TMPDIR");
    folder = folder != nullptr ? folder : std::getenv("TEMP");
    return std::string(folder != nullptr ? folder : ".") + "/fuzz_pe_resource_" +
           std::to_string(std::random_device()()) + ".tmp";
}

bool SameSignature(const velpack::SignatureCheck& a, const velpack::SignatureCheck& b) {
    return a.state == b.state && a.signer == b.signer && a.reason == b.reason;
}

// The input as a real file, read through a window.
void CompareWindow(const std::vector<uint8_t>& file) {
    static const std::string path = TemporaryPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
        std::abort();
    }
    std::vector<uint8_t> payload;
    std::string error;
    const bool found = velpack::FindPayload(file, &payload, &error);
    bool same = false;
    {
        velpack::InputFile input;
        std::string windowError;
        if (!input.Open(path, &windowError)) {
            std::abort();
        }
        velpack::FileWindow window(input);
        uint64_t offset = 0;
        uint64_t size = 0;
        const bool located = velpack::LocatePayload(window, &offset, &size, &windowError);
        same = located == found && window.Error().empty() && (found || windowError == error) &&
               (!found || std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                               file.begin() + static_cast<std::ptrdiff_t>(offset + size)) == payload) &&
               SameSignature(velpack::CheckAuthenticode(window), velpack::CheckAuthenticode(file));
    }
    std::remove(path.c_str());
    if (!same) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    std::vector<velpack::ResourceLeaf> leaves;
    std::vector<uint8_t> payload;
    std::string error;
    velpack::ReadResources(file, &leaves, &error);
    velpack::FindPayload(file, &payload, &error);
    velpack::CheckLauncher(file, true, &error);
    CompareWindow(file);

    const std::vector<uint8_t> mine = {0x10, 0x01, 0, 0, 'v', 'e', 'l'};
    std::vector<uint8_t> out;
    std::vector<std::string> warnings;
    // PE32+ too: the x86_64 test builds wrap their own launcher.
    if (velpack::EmbedPayload(file, mine, &out, &warnings, &error, true)) {
        std::vector<uint8_t> back;
        size_t checksumAt = 0;
        if (!velpack::FindPayload(out, &back, &error) || back != mine ||
            !velpack::PeChecksumOffset(out, &checksumAt, &error)) {
            std::abort();
        }
        uint32_t stored = static_cast<uint32_t>(out[checksumAt]) | static_cast<uint32_t>(out[checksumAt + 1]) << 8 |
                          static_cast<uint32_t>(out[checksumAt + 2]) << 16 |
                          static_cast<uint32_t>(out[checksumAt + 3]) << 24;
        if (stored != velpack::PeChecksum(out, checksumAt)) {
            std::abort();
        }
        std::vector<velpack::IconImage> icon(1);
        icon[0].data = {40, 0, 0, 0};
        auto edit = [&](std::vector<velpack::ResourceLeaf>* leaves, std::string* problem) {
            velpack::SetVersionResource({1, 2, 3, 4}, leaves);
            return velpack::ReplaceIconGroup(icon, leaves, problem);
        };
        if (velpack::EmbedPayload(file, mine, &out, &warnings, &error, true, edit) &&
            (!velpack::FindPayload(out, &back, &error) || back != mine)) {
            std::abort();
        }
    }
    return 0;
}

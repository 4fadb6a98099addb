// The installation description's "Install=" value, the "auto=1" switch, entry
// name checks, the texts built for the started programs, and the payload
// walks that check the payload and find them.
#include "launcher/sequence.h"

#include "archive/archive.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    // Exactly size bytes, in a block of their own, so reads past them show.
    std::vector<unsigned char> block(data, data + size);
    char value[kInstallValueCapacity];
    ReadInstallValue(block.data(), static_cast<int32_t>(block.size()), value, sizeof value);
    if (std::strlen(value) >= sizeof value)
        __builtin_trap();

    // The same bytes as a payload: the walk for the pre-installation program
    // and the first "Install=" value.
    CtArchive archive(block.data(), static_cast<int32_t>(block.size()));
    char pre[kPreInstallNameCapacity];
    ScanPayload(archive, pre, value);
    CheckPayload(archive);

    std::string text(reinterpret_cast<const char*>(data), size);
    const char* line = text.c_str();
    AutoConfirms(line);
    IsSafeEntryName(line);
    IsPreInstallName(line);
    IsDescriptionName(line);
    char command[kInstallCommandCapacity];
    BuildInstallCommand(command, sizeof command, "C:\\Temp\\tmp_vel", line);
    char path[kProgramPathCapacity];
    BuildProgramPath(path, sizeof path, line, "AutoInst_a.exe");
    char programCommand[kProgramCommandCapacity];
    BuildProgramCommand(programCommand, sizeof programCommand, line, "AutoInst_a.exe", line);
    return 0;
}

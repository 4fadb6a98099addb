// Linked only into the test copy of the launcher: VELEXE_FAIL_WRITE=N makes
// the Nth file write of the run fail as on a full disk, which Windows cannot
// be made to do on cue.
#include "support/files.h"

#include <windows.h>

#include <cstdlib>

namespace {

struct FaultSwitch {
    FaultSwitch() {
        char value[16];
        DWORD length = GetEnvironmentVariableA("VELEXE_FAIL_WRITE", value, sizeof value);
        if (length > 0 && length < sizeof value)
            H_FILE::FailWriteNumber = std::atoi(value);
    }
} faultSwitch;

} // namespace

// Payload reports: the archive makes none, it returns codes.
#pragma once
#include "tests/log_capture.h"

// Channels 69 and 0 together, as every payload report reaches both.
struct PayloadReports {
    CaptureChannel payload{kLogPayload};
    CaptureChannel all{0};
    // The one report both channels must have received, or "" when none.
    std::string Only() const {
        if (payload.texts.size() != 1 || all.texts != payload.texts)
            return payload.texts.empty() && all.texts.empty()
                       ? ""
                       : "<" + std::to_string(payload.texts.size()) + " reports>";
        return payload.texts[0];
    }
};

// Payload reports as the archive tests expect them.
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

inline std::string DecompressReport(int code) {
    return "Erreur en d\xE9"
           "compr\xE9ssion code " +
           std::to_string(code);
}

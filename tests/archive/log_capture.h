// A log channel that keeps every text it receives.
#pragma once
#include "support/log.h"

#include <string>
#include <vector>

class CaptureChannel : public LogChannel {
  public:
    explicit CaptureChannel(uint16_t code) : LogChannel(code) {}
    void Write(const char *text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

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

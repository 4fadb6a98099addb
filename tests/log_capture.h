// A log channel for tests: keeps every text it receives, in order.
#pragma once
#include "support/log.h"

#include <string>
#include <vector>

class CaptureChannel : public LogChannel {
  public:
    explicit CaptureChannel(uint16_t code) : LogChannel(code) {}
    void Write(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

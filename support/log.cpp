#include "support/log.h"

#include "support/text.h"

#include <cstdio>

LogChannel* LogChannel::Head = nullptr;
char LogChannel::DefaultText[256] = "";

LogChannel::LogChannel(uint16_t channelCode) : next(Head), code(channelCode) {
    Head = this;
}

LogChannel::~LogChannel() {
    for (LogChannel** link = &Head; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
}

LogChannel* FindLogChannel(int32_t code) {
    uint16_t wanted = static_cast<uint16_t>(code & 0xFFFF);
    for (LogChannel* c = LogChannel::Head; c; c = c->next)
        if (c->code == wanted)
            return c;
    return nullptr;
}

void LogReport(int32_t code, const char* text) {
    if (!text)
        text = LogChannel::DefaultText;
    if (LogChannel* c = FindLogChannel(code))
        c->Write(text);
    if (code != 0)
        if (LogChannel* all = FindLogChannel(0))
            all->Write(text);
}

LogFileChannel::LogFileChannel(uint16_t channelCode, const char* path) : LogChannel(channelCode) {
    TextCopy(path_, path ? path : "", sizeof path_);
}

void LogFileChannel::Write(const char* text) {
    char stamp[32] = "";
    LogTimeStamp(stamp, sizeof stamp);
    // Opened per report so that every line reaches the disk even if the
    // program ends abruptly afterwards.
    if (FILE* f = std::fopen(path_, "ab")) {
        std::fputs(stamp, f);
        // A name from the payload may hold terminal sequences: every control
        // byte but a line break is written as "\x1B", as the packer shows it.
        for (const char* p = text; *p; ++p) {
            if (*p == '\r' || *p == '\n') {
                std::fputc(' ', f);
                continue;
            }
            char escaped[8];
            TextEscapeControls(escaped, sizeof escaped, p, 1);
            std::fputs(escaped, f);
        }
        std::fputs("\r\n", f);
        std::fclose(f);
    }
}

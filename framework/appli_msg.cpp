/*
 * Keeps every named handler in one doubly linked list, newest at Head, and offers a message to
 * each handler whose registered number matches. Constructors push at the head, and destructors of
 * linked handlers unlink them. HWND_REC_LOG turns such messages into log reports.
 */
#include "framework/appli_msg.h"

#include "support/log.h"
#include "support/text.h"

APPLI_MSG* APPLI_MSG::Head = nullptr;
APPLI_MSG* APPLI_MSG::Tail = nullptr;

APPLI_MSG::APPLI_MSG(const char* name_) {
    next = Head;
    prev = nullptr;
    Head = this;
    if (!Tail)
        Tail = this;
    else
        next->prev = this;
    number = 0;
    name[0] = 0;
    if (!name_ || !name_[0]) {
        // Never receives a message; its destruction must leave the list alone.
        Unlink();
        next = nullptr;
        prev = nullptr;
        linked_ = false;
        return;
    }
    linked_ = true;
    TextCopy(name, name_, sizeof name);
    number = RegisterMessageName(name_);
}

APPLI_MSG::~APPLI_MSG() {
    if (linked_)
        Unlink();
}

// Head and Tail are checked before the neighbours, so a lone handler leaves both ends null without
// touching any neighbour.
void APPLI_MSG::Unlink() {
    if (Tail == this)
        Tail = prev;
    else
        next->prev = prev;
    if (Head == this)
        Head = next;
    else
        prev->next = next;
}

uint8_t APPLI_MSG::Dispatch(FEN_MESSAGE& msg) {
    uint8_t called = 0;
    // The walk goes on after a match, so every handler registered under the same name is called.
    for (APPLI_MSG* handler = Head; handler; handler = handler->next) {
        if (handler->number == msg.message) {
            handler->Handle(msg);
            called = 1;
        }
    }
    return called;
}

void HWND_REC_LOG::Handle(FEN_MESSAGE& msg) {
    // Only the low 16 bits count: wParam 0x10005 gives channel code 5.
    int32_t code = static_cast<int32_t>(msg.wParam & 0xFFFF);
    if (!msg.lParam) {
        LogReport(code, LogChannel::DefaultText);
        return;
    }
    // The message may come from anywhere: never read past readable memory.
    char text[512];
    LogReport(code, CopyTextAt(msg.lParam, text, sizeof text));
}

// Handlers of registered window messages: every handler names a message; all
// handlers of the process form one list, newest at the head. Main windows offer
// each message they receive to the list before their own handling.
#pragma once
#include <cstdint>
#include "framework/fen_message.h"

class APPLI_MSG {
  public:
    // An empty or missing name leaves the handler out of the list (number 0).
    explicit APPLI_MSG(const char* name);
    APPLI_MSG(const APPLI_MSG&) = delete;
    APPLI_MSG& operator=(const APPLI_MSG&) = delete;

    // ---- Overridden by derived classes. Slot 0: a handler answers by setting
    // the record's result.
    virtual void Handle(FEN_MESSAGE& msg) = 0;

    // ---- Used by callers.
    // Calls every handler whose number equals msg.message, newest first; 1 when
    // at least one was called.
    static uint8_t Dispatch(FEN_MESSAGE& msg);

    // ---- The framework's own state: the list of handlers.
    APPLI_MSG* next; // toward the tail (oldest)
    APPLI_MSG* prev; // toward the head (newest)
    uint32_t number; // registered message number, 0 when refused
    char name[128];

    static APPLI_MSG* Head;
    static APPLI_MSG* Tail;

  protected:
    // Not virtual: handlers are destroyed as their own class.
    ~APPLI_MSG();

  private:
    void Unlink();
    bool linked_;
};

// The message number of a name, the same for every process (RegisterWindowMessageA
// on Windows; a process-local table in portable builds). 0 on refusal.
uint32_t RegisterMessageName(const char* name);

// Copies the text at a foreign address into buffer (capacity counts the zero)
// and returns buffer; an address that is not readable memory of this process
// gives an empty text instead of a fault.
char* CopyTextAt(intptr_t address, char* buffer, int capacity);

// Passes "VelPassLogMess" messages on to the log channels: wParam's low 16 bits
// are the channel code, lParam a text address in this process or 0.
class HWND_REC_LOG : public APPLI_MSG {
  public:
    explicit HWND_REC_LOG(const char* name) : APPLI_MSG(name) {}
    ~HWND_REC_LOG() = default;
    void Handle(FEN_MESSAGE& msg) override;
};

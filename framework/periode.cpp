/*
 * Keeps a singly linked list of period objects from Head; Start pushes an object at the head, and
 * Stop or the destructor unlinks it. Each Tick counts every linked object down by one, reloading
 * the count and calling OnPeriod when it reaches zero.
 */
#include "framework/periode.h"

PERIODE* PERIODE::Head = nullptr;

// countdown is initialised after period, so it takes the adjusted value: period 0 gives period 1
// and countdown 1.
PERIODE::PERIODE(uint32_t period_) : period(period_ ? period_ : 1), countdown(period) {}

PERIODE::~PERIODE() {
    Stop();
}

bool PERIODE::IsLinked() const {
    for (const PERIODE* p = Head; p; p = p->next)
        if (p == this)
            return true;
    return false;
}

void PERIODE::Start() {
    if (IsLinked())
        return;
    countdown = period;
    next = Head;
    Head = this;
}

void PERIODE::Stop() {
    for (PERIODE** link = &Head; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            next = nullptr;
            return;
        }
    }
}

void PERIODE::Tick(FEN_MESSAGE& msg) {
    PERIODE* p = Head;
    while (p) {
        // Taken first: the call may take the object out of the list.
        PERIODE* following = p->next;
        // With period 3, the third tick after Start reaches 0, reloads 3 and calls OnPeriod.
        p->countdown = p->countdown - 1;
        if (p->countdown == 0) {
            p->countdown = p->period;
            p->OnPeriod(msg);
        }
        p = following;
    }
}

void PERIODE::TickFromTimer(HWND hwnd, uint32_t message, uintptr_t eventId, uint32_t time) {
    FEN_MESSAGE msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = eventId;
    msg.lParam = static_cast<intptr_t>(static_cast<int32_t>(time));
    msg.result = 0;
    msg.callDefault = 0;
    Tick(msg);
}

// Objects called every so many timer ticks, driven by the exported TimerProc.
#pragma once
#include <cstdint>
#include "framework/fen_message.h"

class PERIODE {
  public:
    // period 0 counts as 1. The object is not in the list until Start.
    explicit PERIODE(uint32_t period);
    ~PERIODE(); // leaves the list
    PERIODE(const PERIODE&) = delete;
    PERIODE& operator=(const PERIODE&) = delete;

    // ---- Overridden by derived classes. Slot 0: called when the countdown runs out.
    virtual void OnPeriod(FEN_MESSAGE& msg) = 0;

    // ---- Used by callers.
    // Links at the head of the list with a full countdown; nothing when linked.
    void Start();
    // Leaves the list; nothing when not linked.
    void Stop();
    bool IsLinked() const;

    // One tick for every object of the list, in list order.
    static void Tick(FEN_MESSAGE& msg);

    // One timer message (the arguments of a SetTimer procedure): builds the
    // record and ticks the list.
    static void TickFromTimer(HWND hwnd, uint32_t message, uintptr_t eventId, uint32_t time);

    // ---- The framework's own state: the list and the countdown.
    PERIODE* next = nullptr;
    uint32_t period;
    uint32_t countdown;

    static PERIODE* Head;
};

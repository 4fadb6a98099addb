// Slot of a virtual operation in its class's table of virtual operations, read
// from the pointer to member (Itanium C++ ABI, used by GCC on every target of
// this project: the pointer holds 1 + the byte offset of the slot).
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

template <class F> long VirtualSlot(F member) {
    uintptr_t raw = 0;
    static_assert(sizeof(member) >= sizeof(raw), "pointer to member");
    std::memcpy(&raw, &member, sizeof raw);
    if ((raw & 1) == 0)
        return -1; // not virtual
    return static_cast<long>((raw - 1) / sizeof(void*));
}

template <class... F> std::vector<long> VirtualSlots(F... members) {
    return {VirtualSlot(members)...};
}

// first, first + 1, ... count values.
inline std::vector<long> Consecutive(long first, long count) {
    std::vector<long> slots;
    for (long i = 0; i < count; ++i)
        slots.push_back(first + i);
    return slots;
}

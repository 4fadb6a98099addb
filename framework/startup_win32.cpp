// All static objects of the framework live in this one translation unit and
// are made by one start-up object, so their order never depends on the link.
#include "framework/startup.h"

#include <windows.h>

#include <cstdlib>
#include <new>

#include "framework/palette_win32.h"

int32_t StartupSteps[32];
int32_t StartupStepCount;

namespace {

// Storage for a static object whose exit-time destruction is run by hand, once.
template <class T> struct StaticSlot {
    alignas(T) unsigned char bytes[sizeof(T)];
    bool made;
    bool gone;
    T* Get() { return made && !gone ? reinterpret_cast<T*>(bytes) : nullptr; }
    bool TakeForExit() {
        if (!made || gone)
            return false;
        gone = true;
        return true;
    }
};

StaticSlot<AUTO_OBJET> groupSlot;
StaticSlot<CtDynMemZone> zoneSlot;
StaticSlot<HWND_REC_LOG> logSlot;

void Record(int32_t step) {
    if (StartupStepCount < 32)
        StartupSteps[StartupStepCount++] = step;
}

struct FrameworkStartup {
    FrameworkStartup() {
        new (groupSlot.bytes) AUTO_OBJET(nullptr, "Groupe des BMPs");
        groupSlot.made = true;
        std::atexit(ExitBitmapGroup);
        Record(kStepBitmapGroup);

        new (zoneSlot.bytes) CtDynMemZone();
        zoneSlot.made = true;
        std::atexit(ExitMemoryZone);
        Record(kStepMemZone);

        new (logSlot.bytes) HWND_REC_LOG("VelPassLogMess");
        logSlot.made = true;
        std::atexit(ExitLogReceiver);
        Record(kStepLogReceiver);

        for (int item = 1; item <= PALETTE::kItemCount; ++item) {
            PALETTE::CreateItem(item);
            Record(item);
        }
    }
};

// First of the program's static initialisers, whatever the link order.
__attribute__((init_priority(101))) FrameworkStartup startup;

} // namespace

AUTO_OBJET* BitmapGroup() {
    return groupSlot.Get();
}
CtDynMemZone* MemoryZone() {
    return zoneSlot.Get();
}
HWND_REC_LOG* LogReceiver() {
    return logSlot.Get();
}

void ExitLogReceiver() {
    if (logSlot.TakeForExit())
        reinterpret_cast<HWND_REC_LOG*>(logSlot.bytes)->~HWND_REC_LOG();
}

void ExitMemoryZone() {
    if (zoneSlot.TakeForExit())
        reinterpret_cast<CtDynMemZone*>(zoneSlot.bytes)->~CtDynMemZone();
}

void ExitBitmapGroup() {
    if (groupSlot.TakeForExit())
        reinterpret_cast<AUTO_OBJET*>(groupSlot.bytes)->~AUTO_OBJET();
}

void FrameworkStartupLinked() {}

// The framework's static objects, made before the program's entry in a fixed
// order and destroyed at exit in reverse order, each at most once.
#pragma once
#include <cstdint>
#include "framework/appli_msg.h"
#include "framework/objet.h"
#include "support/mem.h"

// The bitmap group "Groupe des BMPs": a root other objects may attach to.
AUTO_OBJET* BitmapGroup();
CtDynMemZone* MemoryZone();
HWND_REC_LOG* LogReceiver();

// Steps of the start-up, in the order they ran: kStepBitmapGroup, kStepMemZone,
// kStepLogReceiver, then the drawing items 1..24.
enum StartupStep : int32_t {
    kStepBitmapGroup = 101,
    kStepMemZone = 102,
    kStepLogReceiver = 103,
};
extern int32_t StartupSteps[32];
extern int32_t StartupStepCount;

// The exit-time destructions (run by the C runtime at exit, in reverse order of
// construction). Each runs at most once; a later call does nothing.
void ExitLogReceiver();
void ExitMemoryZone();
void ExitBitmapGroup();

// Referenced by the application object so that the start-up is always linked.
void FrameworkStartupLinked();

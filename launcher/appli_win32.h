// The launcher's application object, its hidden main window and the
// installation sequence that the window runs once.
#pragma once
#include "framework/main_win32.h"
#include "launcher/sequence.h"

// The command line as the program received it, behind its own name, whole
// (Windows lets it hold 32,767 characters); filled once at entry.
extern char LauncherCommandLine[kCommandLineCapacity];
// Copies the system's command line into LauncherCommandLine.
void KeepCommandLine(const char* systemCommandLine);

class APPLI : public MAIN {
  public:
    APPLI(HINSTANCE instance, HINSTANCE prevInstance, char* commandLine, int32_t showMode);
    void CreateMainWindow() override;
    int ShowCommand() override; // SW_HIDE: the main window is never shown
};

class H_FEN : public MAIN_FENETRE {
  public:
    explicit H_FEN(const char* title);
    ~H_FEN() override;
    void Command(FEN_MESSAGE& msg) override;
    void AfterCreate() override;

    // The installation sequence (sequence_win32.cpp). Returns 1 when it went
    // through to its end, 0 when it stopped.
    int RunInstallation(const char* commandLine);

  private:
    // The message box for a program that could not be started.
    void ShowStartFailure(const char* programName);
};

// Command the hidden window posts itself to start the sequence.
constexpr uint32_t kCommandInstall = 400;

// Starting the set-up programs.
#pragma once

// Starts programPath (commandLine null: the path is the command line) in the
// current directory, with its window shown and no console. Returns 0 when the
// start failed ("Erreur CreateProcess %d" on log channel 101), 1 when started
// and wait is 0, otherwise the program's exit code once it has ended; the
// windows are served every 100 ms meanwhile. *started, when given, tells a
// start that failed (0) from a program that ended with exit code 0 (1).
int RunProgram(const char* programPath, const char* commandLine, int wait, int* started = nullptr);

// Starts command (the quoted programPath, then its parameters) with WinExec,
// window shown, without waiting. Returns 1 when started; 0 after "Erreur
// WinExec %d" with the system error code on log channel 101.
int StartProgram(const char* command, const char* programPath, const char* parameters);

// The system's "elevation required" (ERROR_ELEVATION_REQUIRED, which not every
// mingw header names).
constexpr unsigned long kErrorElevationRequired = 740;

// Both starts answer the system's "elevation required" by starting the
// program again through ShellExecuteExA, so that Windows can ask the user for
// the rights; "Erreur ShellExecuteEx %d" on channel 101 when that fails too.

// Fault injection for tests: when not 0, the next start's system call fails
// with this error code instead of being made; it is cleared once used.
extern unsigned long ProgramStartFault;

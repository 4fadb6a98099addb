// Starting the set-up programs.
#pragma once

// Starts programPath (commandLine null: the path is the command line) in the
// current directory, with its window shown and no console. Returns 0 when the
// start failed ("Erreur CreateProcess %d" on log channel 101), 1 when started
// and wait is 0, otherwise the program's exit code once it has ended; the
// windows are served every 100 ms meanwhile.
int RunProgram(const char* programPath, const char* commandLine, int wait);

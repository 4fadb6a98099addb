// This test program run again in another role (its first argument), its
// standard output and error read through a pipe: for what only a second
// process shows (start-up and exit of a whole program, two instances).
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct Child {
    PROCESS_INFORMATION pi = {};
    HANDLE output = nullptr;
};

inline bool StartChild(const char* role, Child* child) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string command = std::string("\"") + path + "\" " + role;
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&child->output, &writeEnd, &sa, 0))
        return false;
    SetHandleInformation(child->output, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    BOOL made = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &child->pi);
    CloseHandle(writeEnd);
    if (!made) {
        CloseHandle(child->output);
        child->output = nullptr;
    }
    return made != FALSE;
}

// Waits for the child (ending it when it overstays) and returns its output,
// line ends as Wine's console gives them made plain, and its exit code.
inline std::string FinishChild(Child* child, DWORD timeoutMs, DWORD* exitCode = nullptr) {
    if (WaitForSingleObject(child->pi.hProcess, timeoutMs) != WAIT_OBJECT_0)
        TerminateProcess(child->pi.hProcess, 1);
    std::string out;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(child->output, buffer, sizeof buffer, &got, nullptr) && got)
        out.append(buffer, got);
    if (exitCode)
        GetExitCodeProcess(child->pi.hProcess, exitCode);
    CloseHandle(child->output);
    CloseHandle(child->pi.hProcess);
    CloseHandle(child->pi.hThread);
    std::string clean;
    for (char c : out)
        if (c != '\r')
            clean += c;
    return clean;
}

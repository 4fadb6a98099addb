// Setup programs made from velexe.exe and a payload, run as their own
// processes under Wine, for the end-to-end tests: the case's folders, the
// running launcher, its message boxes and dialogs, what the started fixture
// programs recorded and what the launcher wrote to its log file.
#pragma once
#include "test_entries.h"
#include "tools/velpack/payload/container_writer.h"
#include "tools/velpack/pe/setup_writer.h"
#include "win32_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

inline constexpr char kTitle[] = "Morvane Informatique. Quenda 1.0a";
inline constexpr uint64_t kTime1 = 0x01D5A1B2C3D4E5F6ull;
inline constexpr uint64_t kTime2 = (uint64_t(30000000) << 32) | 3000000000u;

inline std::string FileBytes(const std::string& unixPath) {
    std::string bytes;
    EXPECT_TRUE(vt::ReadFileBytes(vt::WinPath(unixPath), &bytes)) << unixPath;
    return bytes;
}

inline const std::string& Fixture() {
    static const std::string bytes = FileBytes(VEL_FIXTURE_PROGRAM);
    return bytes;
}

inline velpack::PackEntry Pack(const std::string& name, const std::string& data, uint64_t time = kTime1) {
    velpack::PackEntry e;
    e.name = name;
    e.data.assign(data.begin(), data.end());
    e.fileTime = time;
    e.source = name;
    return e;
}

// A container made by the packer (compressed where it pays).
inline std::string Packed(const std::vector<velpack::PackEntry>& entries) {
    velpack::Bytes container;
    std::string error;
    velpack::PackOptions options;
    options.threads = 1;
    EXPECT_TRUE(velpack::BuildContainer(entries, options, &container, &error)) << error;
    return std::string(container.begin(), container.end());
}

// One case's folder: the setup program, and the temporary path it gets.
struct Case {
    std::string dir;
    std::string setup;
    std::string temp;
    std::string tmpVel;
    std::string log; // the launcher's log file (VELEXE_LOG)
};

// A second run at another screen DPI (wine_dpi.sh) gives folders of its own
// for its work and its pictures.
inline std::string UnixFolder(const char* variable, const char* built) {
    const char* given = std::getenv(variable);
    return given && *given ? given : built;
}

inline Case MakeCase(const char* name, const std::string& payload) {
    Case c;
    c.dir = vt::FreshFolder(vt::WinPath(UnixFolder("VEL_E2E_WORK", VEL_TEST_WORK)) + "\\e2e\\" + name);
    c.setup = c.dir + "\\setup.exe";
    c.temp = c.dir + "\\temp";
    c.tmpVel = c.temp + "\\tmp_vel";
    c.log = c.dir + "\\velexe.log";
    vt::MakeFolders(c.temp);
    std::string stub = FileBytes(VEL_LAUNCHER);
    std::vector<uint8_t> out;
    std::vector<std::string> warnings;
    std::string error;
    // The launcher of the x86_64 twin build (this program's own) is PE32+.
    const bool pe32Plus = sizeof(void*) == 8;
    EXPECT_TRUE(velpack::EmbedPayload(std::vector<uint8_t>(stub.begin(), stub.end()),
                                      std::vector<uint8_t>(payload.begin(), payload.end()), &out, &warnings, &error,
                                      pe32Plus))
        << error;
    EXPECT_TRUE(vt::WriteFileBytes(c.setup, std::string(out.begin(), out.end())));
    return c;
}

class Launcher {
  public:
    Launcher(const Case& c, const std::string& commandLine) {
        SetEnvironmentVariableA("TMP", c.temp.c_str());
        SetEnvironmentVariableA("TEMP", c.temp.c_str());
        SetEnvironmentVariableA("VELEXE_LOG", c.log.c_str());
        std::string line = "\"" + c.setup + "\"";
        if (!commandLine.empty())
            line += " " + commandLine;
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back(0);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        started_ = CreateProcessA(c.setup.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, c.dir.c_str(),
                                  &startup, &process_) != 0;
        EXPECT_TRUE(started_) << GetLastError();
    }
    ~Launcher() {
        if (!started_)
            return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.hProcess, 99);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }

    // The launcher's exit code once it has ended; -1 when it is still running
    // after the time given.
    long ExitCode(DWORD milliseconds = 60000) {
        if (!started_ || WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return static_cast<long>(code);
    }

    // A visible dialog box of the launcher meeting the test, waited for.
    HWND FindDialog(const std::function<bool(HWND)>& test, DWORD milliseconds = 30000, DWORD step = 20) {
        DWORD start = GetTickCount();
        do {
            Search search{process_.dwProcessId, &test, nullptr};
            EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
            if (search.found)
                return search.found;
            if (WaitForSingleObject(process_.hProcess, step) == WAIT_OBJECT_0)
                return nullptr;
        } while (GetTickCount() - start < milliseconds);
        return nullptr;
    }

  private:
    struct Search {
        DWORD pid;
        const std::function<bool(HWND)>* test;
        HWND found;
    };
    static BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
        Search* s = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        char cls[64] = {};
        GetClassNameA(hwnd, cls, sizeof cls);
        if (pid == s->pid && IsWindowVisible(hwnd) && std::string(cls) == "#32770" && (*s->test)(hwnd)) {
            s->found = hwnd;
            return FALSE;
        }
        return TRUE;
    }

    bool started_ = false;
    PROCESS_INFORMATION process_ = {};
};

inline std::string Text(HWND hwnd) {
    char text[1024] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

inline std::string ItemText(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? Text(item) : "<no control>";
}

// The record a fixture program left, waited for a while when expected.
inline bool Record(const std::string& program, std::string* record, bool expected) {
    std::string path = program + ".ran";
    for (int i = 0; i < (expected ? 200 : 10) && !vt::Exists(path); ++i)
        Sleep(100);
    if (!vt::Exists(path))
        return false;
    Sleep(50);
    return vt::ReadFileBytes(path, record);
}

inline std::string Description(const std::string& product) {
    return "[Produit]\r\nNom=Demo\r\nInstall=" + product + "\r\nVersion=1\r\n";
}

// The texts of the launcher's log file, one per line, without their times.
inline std::vector<std::string> LogTexts(const Case& c) {
    std::vector<std::string> texts;
    std::string bytes;
    if (!vt::ReadFileBytes(c.log, &bytes))
        return texts;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        size_t blank = line.find(' ');
        texts.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
        at = end + 2;
    }
    return texts;
}

} // namespace e2e

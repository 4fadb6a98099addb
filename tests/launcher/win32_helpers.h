// Small Win32 helpers shared by the launcher's tests under Wine.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// A Unix path of the build (given by CMake) as Wine sees it.
inline std::string WinPath(const std::string& unixPath) {
    std::string out = unixPath;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    if (!out.empty() && out[0] == '\\')
        out = "Z:" + out;
    return out;
}

inline bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool IsFolder(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

inline void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string full = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full);
            } else {
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

inline void MakeFolders(const std::string& path) {
    for (size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '\\')
            CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

// A fresh, empty folder.
inline std::string FreshFolder(const std::string& path) {
    RemoveTree(path);
    MakeFolders(path);
    return path;
}

// A copy of the fixture program (it behaves by its own name) under name, in
// the fresh folder area\folder of the test's work folder.
inline std::string FixtureCopy(const std::string& area, const std::string& folder, const std::string& name) {
    std::string dir = FreshFolder(WinPath(VEL_TEST_WORK) + "\\" + area + "\\" + folder);
    std::string path = dir + "\\" + name;
    EXPECT_TRUE(CopyFileA(WinPath(VEL_FIXTURE_PROGRAM).c_str(), path.c_str(), FALSE)) << path;
    return path;
}

inline bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

inline bool ReadFileBytes(const std::string& path, std::string* bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bytes->clear();
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes->append(buffer, got);
    CloseHandle(h);
    return true;
}

inline uint64_t LastWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

inline uint64_t NowFileTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// Names in a folder (no "." and ".."), sorted.
inline std::vector<std::string> ListNames(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    for (size_t i = 1; i < names.size(); ++i)
        for (size_t j = i; j > 0 && names[j] < names[j - 1]; --j)
            names[j].swap(names[j - 1]);
    return names;
}

// "key=value" line of a fixture record, or "<missing>".
inline std::string RecordValue(const std::string& record, const std::string& key) {
    size_t at = record.find(key + "=");
    if (at == std::string::npos)
        return "<missing>";
    at += key.size() + 1;
    size_t end = record.find('\n', at);
    return record.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// text without the quotes around it, when it has them.
inline std::string Unquoted(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

// Windows' own text for an error code, without its line end: what the
// launcher's messages quote.
inline std::string SystemText(DWORD code) {
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        --length;
    return std::string(text, length);
}

// 1 when this process (and so a launcher it starts) has an elevated token:
// an elevated launcher makes tmp_vel anew, moving an old one that holds more
// than files aside. Wine gives every process such a token.
inline bool Elevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const BOOL known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return known && elevation.TokenIsElevated;
}

// Names in folder beginning with prefix, sorted: the old tmp_vel folders an
// elevated launcher moved aside.
inline std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const std::string& name : ListNames(folder))
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    return names;
}

// The test process's temporary path points at dir for the length of a scope,
// and the current folder comes back at its end.
class TempPath {
  public:
    explicit TempPath(const std::string& dir) {
        GetCurrentDirectoryA(sizeof cwd_, cwd_);
        SetEnvironmentVariableA("TMP", dir.c_str());
        SetEnvironmentVariableA("TEMP", dir.c_str());
    }
    ~TempPath() { SetCurrentDirectoryA(cwd_); }
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;

  private:
    char cwd_[MAX_PATH];
};

} // namespace vt

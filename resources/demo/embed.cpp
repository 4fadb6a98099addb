// demo_embed STUB PAYLOAD OUT: a setup program made with the system's own
// resource update, for launchers the packer does not write into (x86_64).
#include <windows.h>

#include <cstdio>
#include <vector>

// Copies STUB to OUT and stores PAYLOAD's bytes in OUT as resource "EXE_DATA" number 1, language
// neutral. Exit code 2 is a usage error, and 1 is any failure.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: demo_embed STUB PAYLOAD OUT\n");
        return 2;
    }
    std::vector<char> payload;
    if (FILE* f = std::fopen(argv[2], "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            payload.insert(payload.end(), buffer, buffer + n);
        std::fclose(f);
    }
    // An empty file counts as unreadable, so the resource never has zero length.
    if (payload.empty()) {
        std::fprintf(stderr, "demo_embed: cannot read %s\n", argv[2]);
        return 1;
    }
    // FALSE lets an existing OUT be overwritten.
    if (!CopyFileA(argv[1], argv[3], FALSE)) {
        std::fprintf(stderr, "demo_embed: cannot copy %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    // FALSE keeps the stub's own resources, so only the payload entry is added or replaced;
    // EndUpdateResourceA writes the change to the file.
    HANDLE update = BeginUpdateResourceA(argv[3], FALSE);
    if (!update || !UpdateResourceA(update, "EXE_DATA", MAKEINTRESOURCEA(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                    payload.data(), static_cast<DWORD>(payload.size())) ||
        !EndUpdateResourceA(update, FALSE)) {
        std::fprintf(stderr, "demo_embed: cannot write the payload into %s (error %lu)\n", argv[3], GetLastError());
        return 1;
    }
    return 0;
}

/* A small Win32 program that stands in for the launcher: it finds its own
   payload resource and compares it with a file, and checks that its own
   resources survived the packer. Exit 0 when all hold. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static int Fail(const char* what, int code) {
    printf("probe: %s\n", what);
    return code;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        return Fail("usage: probe EXPECTED-PAYLOAD", 2);
    }
    HRSRC found = FindResourceA(NULL, MAKEINTRESOURCEA(1), "EXE_DATA");
    if (found == NULL) {
        return Fail("no EXE_DATA resource", 3);
    }
    DWORD size = SizeofResource(NULL, found);
    const unsigned char* payload = (const unsigned char*)LockResource(LoadResource(NULL, found));
    FILE* file = fopen(argv[1], "rb");
    if (file == NULL || payload == NULL) {
        return Fail("cannot read the expected payload", 4);
    }
    DWORD at = 0;
    int c;
    while ((c = fgetc(file)) != EOF) {
        if (at >= size || payload[at] != (unsigned char)c) {
            fclose(file);
            return Fail("payload differs", 5);
        }
        ++at;
    }
    fclose(file);
    if (at != size) {
        return Fail("payload has extra bytes", 6);
    }
    HRSRC own = FindResourceA(NULL, "PROBE_DATA", MAKEINTRESOURCEA(10));
    const char* ownData = own ? (const char*)LockResource(LoadResource(NULL, own)) : NULL;
    if (ownData == NULL || SizeofResource(NULL, own) < 14 || memcmp(ownData, "probe resource", 14) != 0) {
        return Fail("own RCDATA resource lost", 7);
    }
    char text[64];
    if (LoadStringA(NULL, 7, text, sizeof text) != 12 || strcmp(text, "probe string") != 0) {
        return Fail("own string table lost", 8);
    }
    printf("probe: payload ok, %lu bytes\n", (unsigned long)size);
    return 0;
}

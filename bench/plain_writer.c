/* plain_writer.exe LIST BLOB FOLDER: the reference of the many-entries
   benchmark. Writes the files a setup program would write, with nothing but
   CreateFileA, WriteFile, SetFileTime and CloseHandle, into FOLDER. LIST has
   one line per file, "name size low high" (the last-write time's halves),
   and BLOB holds the files' bytes one behind the other; both are read whole
   first, as a setup program has its payload in memory. Exit code 0 when every
   file was written. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* ReadWhole(const char* path, DWORD* size) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return NULL;
    *size = GetFileSize(h, NULL);
    char* bytes = malloc(*size + 1);
    DWORD got = 0;
    if (!bytes || !ReadFile(h, bytes, *size, &got, NULL) || got != *size) {
        CloseHandle(h);
        free(bytes);
        return NULL;
    }
    bytes[*size] = 0;
    CloseHandle(h);
    return bytes;
}

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    DWORD listSize = 0, blobSize = 0;
    char* list = ReadWhole(argv[1], &listSize);
    char* blob = ReadWhole(argv[2], &blobSize);
    if (!list || !blob || !SetCurrentDirectoryA(argv[3]))
        return 3;
    DWORD at = 0;
    for (char* line = strtok(list, "\r\n"); line; line = strtok(NULL, "\r\n")) {
        char name[260];
        unsigned long size, low, high;
        if (sscanf(line, "%259s %lu %lu %lu", name, &size, &low, &high) != 4 || size > blobSize - at)
            return 4;
        HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (h == INVALID_HANDLE_VALUE)
            return 5;
        DWORD written = 0;
        if (!WriteFile(h, blob + at, size, &written, NULL) || written != size)
            return 6;
        FILETIME time = {low, high};
        SetFileTime(h, NULL, NULL, &time);
        CloseHandle(h);
        at += size;
    }
    return 0;
}

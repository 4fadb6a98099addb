/* write_pieces.exe FILE MIB KIB: writes MIB mebibytes into FILE with
   WriteFile in pieces of KIB kibibytes, prints the seconds from CreateFile
   to CloseHandle, and deletes the file. The measure behind the launcher's
   write piece (kWritePieceBytes); see bench/README.md. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const long long total = (long long)atoi(argv[2]) << 20;
    const DWORD piece = (DWORD)atoi(argv[3]) << 10;
    char* bytes = malloc(piece);
    if (!bytes || piece == 0)
        return 3;
    for (DWORD i = 0; i < piece; ++i)
        bytes[i] = (char)(i * 7);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    HANDLE h = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 4;
    for (long long done = 0; done < total; done += piece) {
        DWORD written = 0;
        if (!WriteFile(h, bytes, piece, &written, NULL) || written != piece)
            return 5;
    }
    CloseHandle(h);
    QueryPerformanceCounter(&end);
    printf("%lu KiB pieces: %.3f s\n", (unsigned long)(piece >> 10),
           (double)(end.QuadPart - start.QuadPart) / frequency.QuadPart);
    DeleteFileA(argv[1]);
    return 0;
}

// The portable part of files.h: path joining.
#include "support/files.h"
#include "support/text.h"

// For "C:\dir\*.txt" and "a.txt", keep ends at 7, just past the last "\", giving "C:\dir\a.txt". A
// pattern with no "\" or ":" keeps nothing and yields the name alone.
int JoinPath(const char* pattern, const char* name, char* output, int capacity) {
    if (!output || capacity <= 0)
        return 0;
    output[0] = 0;
    if (!pattern || !name)
        return 0;
    int keep = 0;
    for (int i = 0; pattern[i]; ++i)
        if (pattern[i] == '\\' || pattern[i] == ':')
            keep = i + 1;
    int nameLength = TextLength(name);
    if (keep + nameLength >= capacity)
        return 0;
    for (int i = 0; i < keep; ++i)
        output[i] = pattern[i];
    for (int i = 0; i < nameLength; ++i)
        output[keep + i] = name[i];
    output[keep + nameLength] = 0;
    return 1;
}

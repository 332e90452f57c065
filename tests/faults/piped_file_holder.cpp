// Holds a file open for a fault test that runs on the Linux side, the way another program that
// reads the file would, until the test lets go:
//   piped_file_holder.exe PATH [read|readwrite|delete|none]
// The file is opened for reading and shared as the second word says: "read" (the default) lets
// others copy it but not rename, delete or write it, "readwrite" lets them also write it but not
// rename or delete it (a backup tool or a scanner), "delete" lets them rename or delete it but
// not read it (nor start it as a program), "none" lets them do nothing with it. Once it
// is open, "held" and a line end are written to standard output; the file is closed when
// standard input ends or brings a line. Exit status 0, or 2 when the file could not be opened,
// 3 on a wrong command line.
//
// tests/platform/file_holder.exe does the same for Windows tests, which hand it two named
// events; a Linux script has no way to make those, so this one talks through its pipes.
#include <windows.h>

#include <cstring>

namespace {

// The sharing that word names; false for a word that names none.
bool SharingOf(const char* word, DWORD& share) {
    if (std::strcmp(word, "read") == 0) {
        share = FILE_SHARE_READ;
    } else if (std::strcmp(word, "readwrite") == 0) {
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    } else if (std::strcmp(word, "delete") == 0) {
        share = FILE_SHARE_DELETE;
    } else if (std::strcmp(word, "none") == 0) {
        share = 0;
    } else {
        return false;
    }
    return true;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    DWORD share = FILE_SHARE_READ;
    if ((__argc != 2 && __argc != 3) || (__argc == 3 && !SharingOf(__argv[2], share))) {
        return 3;
    }
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE file = CreateFileA(__argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 2;
    }
    DWORD done = 0;
    WriteFile(output, "held\n", 5, &done, nullptr);
    FlushFileBuffers(output);
    char received = 0;
    while (ReadFile(input, &received, 1, &done, nullptr) && done == 1 && received != '\n') {
    }
    CloseHandle(file);
    return 0;
}

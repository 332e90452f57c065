// The program's entry point: runs the static constructors and hands control to the one
// application object.
#include <windows.h>

#include <cstdlib>

#include "application.h"

// Runs the static constructors once and registers the destructors with atexit.
extern "C" void __main();

// What the program registers to run at exit goes to the C runtime's own list, which exit() runs.
extern "C" int atexit(void (*function)()) {
    return _onexit(reinterpret_cast<_onexit_t>(function)) == nullptr ? -1 : 0;
}

namespace {

// The command line after the program's own name and the blanks that follow it, as WinMain
// receives it: the name ends at its closing quote when it starts with one, otherwise at the
// first blank.
char* ArgumentsOf(char* line) {
    if (*line == '"') {
        ++line;
        while (*line != '\0' && *line != '"') {
            ++line;
        }
        if (*line == '"') {
            ++line;
        }
    } else {
        while (*line != '\0' && *line != ' ' && *line != '\t') {
            ++line;
        }
    }
    while (*line == ' ' || *line == '\t') {
        ++line;
    }
    return line;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    CWinApp* application = AfxGetApp();
    if (application == nullptr) {
        return -1;
    }
    application->m_hInstance = instance;
    application->m_lpCmdLine = commandLine;
    if (!application->InitInstance()) {
        return application->ExitInstance();
    }
    return application->Run();
}

// Where Windows starts the program. The stack may be aligned to only 4 bytes here.
extern "C" __attribute__((force_align_arg_pointer)) void WinMainCRTStartup() {
    __main();
    std::exit(WinMain(GetModuleHandleA(nullptr), nullptr, ArgumentsOf(GetCommandLineA()),
                      SW_SHOWDEFAULT));
}

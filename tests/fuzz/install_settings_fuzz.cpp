// Any bytes as "install.txt": reading must never overrun a field, every value must come out
// without line ends, and a taken request must leave a well-formed six-line file behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "install_settings.h"
#include "scripted_launcher_probe.h"
#include "stdio_file_system.h"
#include "updater.h"

namespace {

// Aborting turns a broken invariant into a crash that libFuzzer reports, with the message on
// stderr naming which one failed.
void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// strnlen stops at size, so a field lacking a zero byte is never read past; a length below size
// proves the terminator lies inside the field.
void CheckField(const char* field, std::size_t size) {
    std::size_t length = strnlen(field, size);
    Check(length < size, "value has no terminator inside its field");
    Check(std::strpbrk(field, "\r\n") == nullptr, "value holds a line end");
}

std::string ReadAll(const char* name) {
    std::string bytes;
    if (std::FILE* file = std::fopen(name, "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, n);
        }
        std::fclose(file);
    }
    return bytes;
}

// The static flag makes the directory once per process, and the process id in its name keeps
// parallel fuzzing processes from sharing one file.
void EnterScratchDirectory() {
    static bool entered = false;
    if (!entered) {
        auto dir = std::filesystem::temp_directory_path() /
                   ("quorvanta-fuzz-settings-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        entered = true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EnterScratchDirectory();
    if (std::FILE* file = std::fopen(kInstallFileName, "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }

    InstallSettings settings;
    // Zeroing first means every field begins terminated, so any later failure reflects what the
    // read wrote.
    std::memset(&settings, 0, sizeof settings);
    StdioFileSystem files;
    Updater updater(files, NullRunLog(), LauncherImageRules{}, AnsweringProbe());
    ReadInstallSettings(files, settings, NullRunLog(), updater);

    for (const char* field : {settings.runtimePrefix, settings.childArg2, settings.childArg1,
                              settings.colourDepth, settings.graphicsRequest, settings.childArg0}) {
        CheckField(field, kTextFieldSize);
    }
    CheckField(settings.childProgram, kChildProgramSize);
    Check(!std::filesystem::exists(kInstallRewriteFileName), "the rewrite left its temporary");
    // For example, a prefix of "jre\bin\" must yield the program "jre\bin\javaw".
    Check(std::string(settings.childProgram) == std::string(settings.runtimePrefix) + "javaw",
          "program is not the prefix followed by javaw");

    // Only a backend request triggers the rewrite; the expected file keeps the six values in
    // order, replaces the fifth with "graphicsChanged", and ends each line with CRLF.
    if (IsBackendRequest(settings.graphicsRequest)) {
        std::string expected;
        const char* lines[] = {settings.runtimePrefix, settings.childArg2, settings.childArg1,
                               settings.colourDepth,   "graphicsChanged",  settings.childArg0};
        for (const char* line : lines) {
            expected += std::string(line) + "\r\n";
        }
        // ReadAll returns an empty string when the file cannot be opened, so a missing file fails
        // this check.
        Check(ReadAll(kInstallFileName) == expected, "rewritten file is not the six values");
    }
    return 0;
}

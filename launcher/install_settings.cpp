#include "install_settings.h"

#include <cstdio>
#include <cstring>

#include "windows_text_file.h"

void CutAtLineEnd(char* text) {
    text[std::strcspn(text, "\r\n")] = '\0';
}

bool IsBackendRequest(const char* graphicsRequest) {
    return std::strcmp(graphicsRequest, "opengl") == 0 ||
           std::strcmp(graphicsRequest, "directx") == 0;
}

namespace {

// Opens path with a stream buffer of the launcher's own, so that the C runtime allocates none.
// The launcher has one file open at a time, so one buffer serves them all.
std::FILE* OpenFile(const char* path, const char* mode) {
    static char buffer[BUFSIZ];
    std::FILE* file = std::fopen(path, mode);
    if (file) {
        std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    }
    return file;
}

void WriteDiagnostics(const char* first, const char* second) {
    std::FILE* file = OpenFile(kDiagnosticsFileName, "wb");
    if (!file) {
        return;
    }
    std::fputs(first, file);
    std::fputs(second, file);
    std::fclose(file);
}

// One value: the line's first 255 bytes without its line end. The rest of a longer line is
// passed over, so that it never becomes the value of the settings after it.
void ReadValue(WindowsTextReader& reader, char (&field)[kTextFieldSize], int line,
               const char* meaning, RunLog& log) {
    const std::size_t length = reader.ReadLine(field, sizeof field);
    const bool filled = length == sizeof field - 1 && field[length - 1] != '\n';
    // A full field is cut only when its line goes on with more of the value; a line end right
    // after it, or one inside it, leaves the value whole.
    const bool restHeldValue = filled && reader.SkipRestOfLine();
    CutAtLineEnd(field);
    const bool cut = restHeldValue && std::strlen(field) == sizeof field - 1;
    log.Line("settings: line %d (%s) \"%s\"%s", line, meaning, field,
             cut ? ", cut to its first 255 bytes" : "");
}

void ReadValues(std::FILE* file, InstallSettings& settings, RunLog& log) {
    WindowsTextReader reader(file);
    ReadValue(reader, settings.runtimePrefix, 1, "runtime prefix", log);
    ReadValue(reader, settings.childArg2, 2, "third word", log);
    ReadValue(reader, settings.childArg1, 3, "second word", log);
    ReadValue(reader, settings.colourDepth, 4, "colour depth", log);
    ReadValue(reader, settings.graphicsRequest, 5, "backend request", log);
    ReadValue(reader, settings.childArg0, 6, "first word", log);
}

void TakeRequest(FileSystem& files, const InstallSettings& settings, RunLog& log,
                 RequestKeeper& keeper) {
    if (!IsBackendRequest(settings.graphicsRequest)) {
        log.Line("settings: no backend request");
        return;
    }
    const FileResult kept = keeper.KeepRequest(settings.graphicsRequest);
    if (!kept) {
        log.Line("settings: request \"%s\" left in install.txt for a later start: it could not "
                 "be noted as pending (error %u)",
                 settings.graphicsRequest, kept.error());
        return;
    }
    const FileResult taken = RecordRequestTaken(files, settings);
    if (taken) {
        log.Line("settings: request \"%s\" taken, install.txt now says graphicsChanged",
                 settings.graphicsRequest);
    } else {
        log.Line("settings: request \"%s\" taken, but install.txt could not be rewritten "
                 "(error %u), so the next run takes it again",
                 settings.graphicsRequest, taken.error());
    }
}

bool StartsWith(const char* text, const char* start) {
    return std::strncmp(text, start, std::strlen(start)) == 0;
}

// Whether text is word once blanks and tabs around it are dropped and letter case is ignored.
bool LooselyEquals(const char* text, const char* word) {
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) {
        --length;
    }
    if (length != std::strlen(word)) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

// Values that are used exactly as read, but that an installer most likely did not mean so.
void WarnAboutOddValues(const InstallSettings& settings, RunLog& log) {
    if (StartsWith(settings.runtimePrefix, "\xEF\xBB\xBF")) {
        log.Line("settings: warning: install.txt starts with a UTF-8 byte-order mark, which is "
                 "read as part of the runtime prefix; save it as plain ANSI text without one");
    } else if (StartsWith(settings.runtimePrefix, "\xFF\xFE") ||
               StartsWith(settings.runtimePrefix, "\xFE\xFF")) {
        log.Line("settings: warning: install.txt starts with a UTF-16 byte-order mark; it is read "
                 "byte by byte, so save it as plain ANSI text");
    }
    const std::size_t prefixLength = std::strlen(settings.runtimePrefix);
    if (prefixLength > 0 && settings.runtimePrefix[prefixLength - 1] != '\\') {
        log.Line("settings: warning: the runtime prefix does not end in a backslash, so the "
                 "program looked for is \"%s\"",
                 settings.childProgram);
    }
    if (std::strcmp(settings.colourDepth, "32") != 0 &&
        std::strcmp(settings.colourDepth, "16") != 0) {
        log.Line("settings: warning: colour depth \"%s\" is neither 16 nor 32, so 16 is used",
                 settings.colourDepth);
    }
    if (!IsBackendRequest(settings.graphicsRequest) &&
        (LooselyEquals(settings.graphicsRequest, "opengl") ||
         LooselyEquals(settings.graphicsRequest, "directx"))) {
        log.Line("settings: warning: backend request \"%s\" is not exactly \"opengl\" or "
                 "\"directx\" in lower case, so it asks for nothing",
                 settings.graphicsRequest);
    }
}

void FormChildProgram(InstallSettings& settings) {
    std::strcpy(settings.childProgram, settings.runtimePrefix);
    std::strcat(settings.childProgram, kRuntimeProgramName);
}

} // namespace

FileResult RecordRequestTaken(FileSystem& files, const InstallSettings& settings) {
    // Six lines of at most 255 bytes and their line ends.
    char bytes[6 * (kTextFieldSize + 1)];
    std::size_t size = 0;
    const char* const lines[] = {settings.runtimePrefix, settings.childArg2,    settings.childArg1,
                                 settings.colourDepth,   kGraphicsRequestTaken, settings.childArg0};
    for (const char* line : lines) {
        AppendWindowsTextLine(bytes, sizeof bytes, size, line);
    }
    return files.ReplaceWholeFile(kInstallFileName, kInstallRewriteFileName, bytes, size);
}

void RemoveInterruptedRewrite(FileSystem& files) {
    files.RemoveTemporary(kInstallRewriteFileName);
}

void ReadInstallSettings(FileSystem& files, InstallSettings& settings, RunLog& log,
                         RequestKeeper& keeper) {
    RemoveInterruptedRewrite(files);
    std::FILE* file = OpenFile(kInstallFileName, "rb");
    if (!file) {
        log.Line("settings: install.txt missing or unreadable, every value is empty");
        WriteDiagnostics(kInstallReadError, "");
        return;
    }
    ReadValues(file, settings, log);
    FormChildProgram(settings);
    std::fclose(file);
    WarnAboutOddValues(settings, log);
    TakeRequest(files, settings, log, keeper);
}

void WriteLaunchDiagnostics(const InstallSettings& settings) {
    WriteDiagnostics(settings.childProgram, settings.childArg1);
}

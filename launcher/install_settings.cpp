#include "install_settings.h"

#include <cstdio>
#include <cstring>

#include "windows_text_file.h"

InstallSettings g_installSettings;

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
void ReadValue(WindowsTextReader& reader, char (&field)[kTextFieldSize]) {
    std::size_t length = reader.ReadLine(field, sizeof field);
    if (length == sizeof field - 1 && field[length - 1] != '\n') {
        reader.SkipRestOfLine();
    }
    CutAtLineEnd(field);
}

void ReadValues(std::FILE* file, InstallSettings& settings) {
    WindowsTextReader reader(file);
    ReadValue(reader, settings.runtimePrefix);
    ReadValue(reader, settings.childArg2);
    ReadValue(reader, settings.childArg1);
    ReadValue(reader, settings.colourDepth);
    ReadValue(reader, settings.graphicsRequest);
    ReadValue(reader, settings.childArg0);
}

void FormChildProgram(InstallSettings& settings) {
    std::strcpy(settings.childProgram, settings.runtimePrefix);
    std::strcat(settings.childProgram, kRuntimeProgramName);
}

} // namespace

bool RecordRequestTaken(FileSystem& files, const InstallSettings& settings) {
    // Six lines of at most 255 bytes and their line ends.
    char bytes[6 * (kTextFieldSize + 1)];
    std::size_t size = 0;
    const char* const lines[] = {settings.runtimePrefix, settings.childArg2,
                                 settings.childArg1,    settings.colourDepth,
                                 kGraphicsRequestTaken, settings.childArg0};
    for (const char* line : lines) {
        AppendWindowsTextLine(bytes, sizeof bytes, size, line);
    }
    return files.ReplaceWholeFile(kInstallFileName, kInstallRewriteFileName, bytes, size);
}

void RemoveInterruptedRewrite(FileSystem& files) {
    files.RemoveTemporary(kInstallRewriteFileName);
}

void ReadInstallSettings(FileSystem& files, InstallSettings& settings) {
    RemoveInterruptedRewrite(files);
    std::FILE* file = OpenFile(kInstallFileName, "rb");
    if (!file) {
        WriteDiagnostics(kInstallReadError, "");
        return;
    }
    ReadValues(file, settings);
    FormChildProgram(settings);
    std::fclose(file);

    if (IsBackendRequest(settings.graphicsRequest)) {
        RecordRequestTaken(files, settings);
    }
}

void WriteLaunchDiagnostics(const InstallSettings& settings) {
    WriteDiagnostics(settings.childProgram, settings.childArg1);
}

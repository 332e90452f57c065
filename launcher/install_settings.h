// The launch settings that the installer leaves in "install.txt", and the diagnostics file
// "output.txt".
#pragma once

#include <cstddef>

#include "file_system.h"
#include "run_log.h"

// A text value: at most 255 bytes and the terminator.
constexpr std::size_t kTextFieldSize = 256;
constexpr char kRuntimeProgramName[] = "javaw";
// childProgram holds a whole runtimePrefix followed by "javaw", so no prefix is ever cut into
// the name of a different program.
constexpr std::size_t kChildProgramSize = kTextFieldSize + sizeof(kRuntimeProgramName) - 1;

// The six lines of "install.txt", in file order, and the program they name.
struct InstallSettings {
    char runtimePrefix[kTextFieldSize];   // line 1
    char childArg2[kTextFieldSize];       // line 2: third word of the game's command line
    char childArg1[kTextFieldSize];       // line 3: second word
    char colourDepth[kTextFieldSize];     // line 4: "32" or anything else for 16
    char graphicsRequest[kTextFieldSize]; // line 5: "opengl", "directx" or no request
    char childArg0[kTextFieldSize];       // line 6: first word
    char childProgram[kChildProgramSize]; // runtimePrefix + "javaw"; empty without "install.txt"
};

constexpr char kInstallFileName[] = "install.txt";
// The rewritten settings before they replace "install.txt".
constexpr char kInstallRewriteFileName[] = "install.txt.new";
constexpr char kDiagnosticsFileName[] = "output.txt";
constexpr char kInstallReadError[] = "ERROR READING install.txt";
constexpr char kGraphicsRequestTaken[] = "graphicsChanged";

// Ends text at its first carriage return or line feed.
void CutAtLineEnd(char* text);

// True only for exactly "opengl" or exactly "directx".
bool IsBackendRequest(const char* graphicsRequest);

// Keeps a backend request where a later start finds it, before "install.txt" stops naming it:
// a request once taken is carried out by this start or a later one, whatever stops the run.
class RequestKeeper {
  public:
    virtual FileResult KeepRequest(const char* graphicsRequest) = 0;

  protected:
    ~RequestKeeper() = default;
};

// Reads "install.txt" from the working directory into settings, telling log each value, whether
// it was cut, and what became of the request. A pending backend request is taken at once: once
// keeper keeps it, RecordRequestTaken marks it taken, while settings keep the request for this
// run; a request that keeper can't keep stays in the file for a later start. A temporary left by
// an earlier rewrite that was cut short is removed first. Without a readable "install.txt",
// "output.txt" says so and every value stays empty.
void ReadInstallSettings(FileSystem& files, InstallSettings& settings, RunLog& log,
                         RequestKeeper& keeper);

// Removes the temporary that a rewrite cut short by a crash left beside "install.txt"; it is never
// read. ReadInstallSettings does this first.
void RemoveInterruptedRewrite(FileSystem& files);

// Replaces "install.txt" whole by the six values of settings with "graphicsChanged" in line 5,
// so that each request is carried out in one run only. The new file is written beside it and
// reaches the disk before it is renamed over it, so a crash or a power cut leaves the old or the
// new file whole. Fails when it could not be replaced: the request then stays in the file and
// the next run takes it again.
FileResult RecordRequestTaken(FileSystem& files, const InstallSettings& settings);

// Overwrites "output.txt" with childProgram followed by childArg1, without any line end.
void WriteLaunchDiagnostics(const InstallSettings& settings);

// Puts the game runtime's OpenGL or DirectX build of its five 3D files in force.
#pragma once

#include "file_system.h"
#include "run_log.h"
#include "temporary_files.h"

// One file of the runtime and where each backend keeps its own build of it.
struct BackendFile {
    const char* destination;
    const char* openGlSource;
    const char* directXSource;
};

// The five files, in the order in which they are put in place.
constexpr BackendFile kBackendFiles[] = {
    {".\\jre\\bin\\j3daudio.dll", ".\\jre\\opengl\\bin\\j3daudio.dll",
     ".\\jre\\directx\\bin\\j3daudio.dll"},
    {".\\jre\\bin\\j3d.dll", ".\\jre\\opengl\\bin\\j3d.dll", ".\\jre\\directx\\bin\\j3d.dll"},
    {".\\jre\\lib\\ext\\j3dutils.jar", ".\\jre\\opengl\\lib\\ext\\j3dutils.jar",
     ".\\jre\\directx\\lib\\ext\\j3dutils.jar"},
    {".\\jre\\lib\\ext\\j3dcore.jar", ".\\jre\\opengl\\lib\\ext\\j3dcore.jar",
     ".\\jre\\directx\\lib\\ext\\j3dcore.jar"},
    {".\\jre\\lib\\ext\\j3daudio.jar", ".\\jre\\opengl\\lib\\ext\\j3daudio.jar",
     ".\\jre\\directx\\lib\\ext\\j3daudio.jar"},
};

// Whether path is where the switch stages a backend file, and destination, when not empty, is
// the runtime file of that same row: the only record entries of the switch a start acts on.
bool IsBackendStaging(const char* path, const char* destination);

// Puts the OpenGL build of the five runtime files in force when graphicsRequest is exactly
// "opengl", the DirectX build otherwise. Each backend file is first copied beside the runtime
// file that it replaces; once every copy is made, each is renamed over its runtime file in row
// order, so that a kill during the copies leaves the runtime as it was, and a start after a kill
// during the renames completes them. Each row stands alone: one whose source is missing or whose
// copy or rename fails keeps its file as it was, and the others still switch. The backend
// folders are only read. A staged name that a file has already is not the switch's to use: its
// row keeps its file. Without a record the switch is still carried out; only the completion
// after a kill is lost.
void SwitchRenderingBackend(FileSystem& files, TemporaryFiles& temporaries,
                            const char* graphicsRequest);
// The same, telling log for each row whether its file was put in place or kept, and why.
void SwitchRenderingBackend(FileSystem& files, TemporaryFiles& temporaries,
                            const char* graphicsRequest, RunLog& log);
// The same with a record of temporaries of its own.
void SwitchRenderingBackend(FileSystem& files, const char* graphicsRequest);

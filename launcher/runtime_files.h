// The five files of the game runtime that the rendering backend decides, where each backend keeps
// its own build of them, and the reserved names beside them under which the switch stages a copy
// and keeps the old file aside.
#pragma once

#include <cstddef>

#include "file_system.h"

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
constexpr std::size_t kBackendRows = sizeof kBackendFiles / sizeof kBackendFiles[0];

// The source of row in the backend that graphicsRequest names: OpenGL for exactly "opengl",
// DirectX otherwise.
const char* BackendSourceOf(std::size_t row, const char* graphicsRequest);

// Writes where row is staged ("~qv1" to "~qv5" beside its runtime file) into path.
void StagedPathOf(char (&path)[kEntryNameSize], std::size_t row);

// The row whose staged path is path, or kBackendRows when path is none of them.
std::size_t StagedRowOf(const char* path);

// Writes where the old file of row waits aside while the switch runs ("~qo1" to "~qo5" beside its
// runtime file) into path.
void AsidePathOf(char (&path)[kEntryNameSize], std::size_t row);

// The row whose aside path is path, or kBackendRows when path is none of them.
std::size_t AsideRowOf(const char* path);

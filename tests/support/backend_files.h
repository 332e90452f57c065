// The runtime's five backend files as the launcher lists them (kBackendFiles), in the form the
// tests write trees in: relative to the installation, without the leading ".\".
#pragma once

#include <string>
#include <vector>

#include "file_tree.h"
#include "runtime_files.h"

// "jre\bin\j3daudio.dll" and the four others, in row order.
inline std::vector<std::string> RuntimeFiles() {
    std::vector<std::string> files;
    for (const BackendFile& file : kBackendFiles) {
        files.push_back(file.destination + 2);
    }
    return files;
}

// Where backend ("opengl" or "directx") keeps its build of runtimeFile.
inline std::string BackendPath(const std::string& backend, const std::string& runtimeFile) {
    return "jre\\" + backend + runtimeFile.substr(3);
}

// tree with the runtime files of the given rows taken from backend: each holds backend's name
// and its own, as the tests' backend folders give them.
inline FileTree Switched(FileTree tree, const std::string& backend,
                         const std::vector<int>& rows = {0, 1, 2, 3, 4}) {
    const std::vector<std::string> files = RuntimeFiles();
    for (int row : rows) {
        tree[files[static_cast<std::size_t>(row)]] =
            backend + " " + files[static_cast<std::size_t>(row)];
    }
    return tree;
}

// The runtime's five backend files as the launcher lists them (kBackendFiles), in the form the
// tests write trees in: relative to the installation, without the leading ".\".
#pragma once

#include <set>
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

// Where the switch keeps row's temporary of kind ('v' staged, 'o' the old file aside), in the
// form of RuntimeFiles().
inline std::string RuntimeTemporary(int row, char kind) {
    const std::string file = RuntimeFiles()[static_cast<std::size_t>(row)];
    return ParentOf(file) + "\\~q" + kind + std::to_string(row + 1);
}

// What a stop at any moment may leave of the runtime in tree, which began as before and is being
// switched to after: every runtime file holds its bytes of before or of after; a file missing
// from its place waits whole under its row's aside name (before's bytes) or staged name (after's),
// named there by the record with its place, so that the next start puts it there; and the rows,
// waiting ones counted as what they wait with, are never some of before and some of after. Empty
// when so; otherwise what is wrong.
inline std::string RuntimeFault(const FileTree& tree, const FileTree& before,
                                const FileTree& after) {
    const std::vector<std::string> files = RuntimeFiles();
    const auto recordEntry = tree.find("quorvanta-temporaries.txt");
    const std::string record =
        recordEntry != tree.end() && recordEntry->second ? *recordEntry->second : "";
    std::set<std::string> states;
    for (int row = 0; row < static_cast<int>(files.size()); ++row) {
        const std::string& file = files[static_cast<std::size_t>(row)];
        const auto now = tree.find(file);
        if (now != tree.end()) {
            if (now->second != before.at(file) && now->second != after.at(file)) {
                return file + " holds neither its old nor its new bytes";
            }
            states.insert(now->second == before.at(file) ? "before" : "after");
            continue;
        }
        bool waits = false;
        for (const char kind : {'o', 'v'}) {
            const FileTree& state = kind == 'o' ? before : after;
            const std::string temporary = RuntimeTemporary(row, kind);
            const auto waiting = tree.find(temporary);
            if (waiting != tree.end() && waiting->second == state.at(file) &&
                record.find(".\\" + temporary + ">.\\" + file + "\r\n") != std::string::npos) {
                waits = true;
                states.insert(kind == 'o' ? "before" : "after");
            }
        }
        if (!waits) {
            return file + " is missing, and no temporary that the record names waits for it";
        }
    }
    return states.size() > 1 ? std::string("the runtime is mixed") : std::string();
}

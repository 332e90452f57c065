// A case of the merge table laid out on the in-memory tree: its files, those held open, the
// running image and the junctions.
#pragma once

#include <string>

#include "fake_file_system.h"
#include "patch_merge_cases.h"

inline FakeFileSystem CaseFiles(const PatchMergeCase& c) {
    FakeFileSystem files(c.before);
    for (const auto& [path, shareReading] : c.held) {
        files.HoldOpen(path, shareReading);
    }
    if (!c.runningImage.empty()) {
        files.SetRunningImage(c.runningImage);
    }
    for (const std::string& junction : c.junctions) {
        files.MarkReparsePoint(junction);
    }
    return files;
}

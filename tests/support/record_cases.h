// Records of temporaries as a crash, an update or a hand may leave them, and what a start (the
// sweep, then the merge of ".\patch\") leaves of the installation. Only the launcher's own
// temporaries, where it makes them, may be removed or renamed; every other line is dropped. The
// same cases run on the in-memory tree and, under Wine, on real directories.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "file_tree.h"

struct RecordCase {
    std::string name;
    std::string record;                    // the bytes of quorvanta-temporaries.txt
    FileTree inside = {};                  // files the lines name, added to RecordInstallation()
    FileTree after = {};                   // what the start leaves of them
    std::vector<std::string> outside = {}; // files outside the installation that lines name
};

inline std::ostream& operator<<(std::ostream& out, const RecordCase& c) {
    return out << c.name;
}

// An installation whose patch carries the launcher's bookkeeping, which must stay in the patch,
// and one ordinary update. "quorvanta.exe" is the running launcher.
inline FileTree RecordInstallation() {
    return {{"install.txt", "settings"},
            {"saves\\slot1.sav", "a saved game"},
            {"jre\\bin\\j3d.dll", "old j3d"},
            {"quorvanta.exe", "old image"},
            {"patch\\quorvanta-temporaries.txt", ".\\install.txt\r\n.\\saves\\slot1.sav\r\n"},
            {"patch\\quorvanta-temporaries.new", ".\\install.txt\r\n"},
            {"patch\\install.txt.new", "settings from the patch"},
            {"patch\\~qvc", "a patch file with a reserved name"},
            {"patch\\data\\y.bin", "y"}};
}

// What every case's start leaves of RecordInstallation(): the update in place, the bookkeeping
// still in the patch, no record.
inline FileTree RecordInstallationAfter() {
    FileTree after = RecordInstallation();
    after.erase("patch\\data\\y.bin");
    after["data\\y.bin"] = "y";
    return after;
}

// The installation a case starts from, with the record and the files it names (those outside
// the installation are left to the runner), and what the start must leave of it.
inline FileTree RecordCaseBefore(const RecordCase& c) {
    FileTree before = RecordInstallation();
    for (const auto& [path, bytes] : c.inside) {
        before[path] = bytes;
    }
    before["quorvanta-temporaries.txt"] = c.record;
    return before;
}

inline FileTree RecordCaseAfter(const RecordCase& c) {
    FileTree after = RecordInstallationAfter();
    for (const auto& [path, bytes] : c.after) {
        after[path] = bytes;
    }
    return after;
}

inline std::vector<RecordCase> RecordCases() {
    const std::string deep(300, 'd');
    return {
        {"NamesTheSettings", ".\\install.txt\r\ninstall.txt\r\n"},
        {"NamesASaveFile", ".\\saves\\slot1.sav\r\n"},
        {"NamesParentSteps",
         "..\\x\r\n..\\~qvc\r\n.\\data\\..\\..\\~qvc\r\n",
         {},
         {},
         {"..\\x", "..\\~qvc"}},
        {"NamesADrive", "C:\\x\r\nC:\\~qvc\r\nC:~qvc\r\n"},
        {"NamesAServer", "\\\\server\\x\r\n\\\\server\\share\\~qvc\r\n\\~qvc\r\n"},
        {"NamesADevice", "NUL\r\n.\\NUL\\~qvc\r\n.\\con.txt\\~qvc\r\n"},
        {"RenamesToADestinationNotItsOwn",
         ".\\data\\~qvc>.\\install.txt\r\n"
         ".\\jre\\bin\\~qv2>.\\saves\\slot1.sav\r\n"
         ".\\jre\\bin\\~qv1>.\\jre\\bin\\j3d.dll\r\n"
         ".\\~qvn>.\\install.txt\r\n"
         ".\\~qva>.\\install.txt\r\n",
         {{"data\\~qvc", "c"},
          {"jre\\bin\\~qv2", "2"},
          {"jre\\bin\\~qv1", "1"},
          {"~qvn", "n"},
          {"~qva", "a"}},
         {{"data\\~qvc", "c"},
          {"jre\\bin\\~qv2", "2"},
          {"jre\\bin\\~qv1", "1"},
          {"~qvn", "n"},
          {"~qva", "a"}}},
        // An old runtime file aside goes back only to its own row's file.
        {"PutsBackToADestinationNotItsOwn",
         ".\\jre\\bin\\~qo2>.\\install.txt\r\n"
         ".\\jre\\bin\\~qo1>.\\jre\\bin\\j3d.dll\r\n"
         ".\\jre\\bin\\~qo2>.\\saves\\slot1.sav\r\n",
         {{"jre\\bin\\~qo2", "2"}, {"jre\\bin\\~qo1", "1"}},
         {{"jre\\bin\\~qo2", "2"}, {"jre\\bin\\~qo1", "1"}}},
        {"ReservedNameInTheWrongPlace",
         ".\\data\\~qva\r\n.\\data\\~qv2\r\n.\\data\\~qo2\r\n.\\data\\~qo2>.\\jre\\bin\\j3d."
         "dll\r\n",
         {{"data\\~qva", "a"}, {"data\\~qv2", "2"}, {"data\\~qo2", "o"}},
         {{"data\\~qva", "a"}, {"data\\~qv2", "2"}, {"data\\~qo2", "o"}}},
        {"LineTooLong",
         ".\\" + deep + "\\~qvc\r\n.\\jre\\bin\\~qv2>.\\" + deep + "\r\n",
         {{"jre\\bin\\~qv2", "2"}},
         {{"jre\\bin\\~qv2", "2"}}},
        {"LastLineWithoutLineEnd",
         ".\\data\\~qvc\r\n.\\jre\\bin\\~qvc",
         {{"data\\~qvc", "c"}, {"jre\\bin\\~qvc", "someone's"}},
         {{"jre\\bin\\~qvc", "someone's"}}},
        // The launcher's own lines are still carried out: a copy cut short removed, a staged
        // backend file renamed into place, the aside image of an earlier update removed.
        {"OwnTemporaries",
         ".\\data\\~qvc\r\n.\\jre\\bin\\~qv2>.\\jre\\bin\\j3d.dll\r\n.\\~qva\r\n..\\~qvc\r\n",
         {{"data\\~qvc", "cut copy"}, {"jre\\bin\\~qv2", "staged j3d"}, {"~qva", "old aside"}},
         {{"jre\\bin\\j3d.dll", "staged j3d"}},
         {"..\\~qvc"}},
        // An old runtime file aside: put back into its place where that is empty, removed once
        // its row's file is in place, and kept where a file the launcher did not put there has
        // taken its place.
        {"OwnOldFilesAside",
         ".\\jre\\bin\\~qo1>.\\jre\\bin\\j3daudio.dll\r\n.\\jre\\lib\\ext\\~qo3\r\n",
         {{"jre\\bin\\~qo1", "old audio"},
          {"jre\\lib\\ext\\~qo3", "old utils"},
          {"jre\\lib\\ext\\j3dutils.jar", "new utils"}},
         {{"jre\\bin\\j3daudio.dll", "old audio"}, {"jre\\lib\\ext\\j3dutils.jar", "new utils"}}},
        {"OldFileAsideWhosePlaceIsTaken",
         ".\\jre\\bin\\~qo2>.\\jre\\bin\\j3d.dll\r\n",
         {{"jre\\bin\\~qo2", "old j3d aside"}},
         {{"jre\\bin\\~qo2", "old j3d aside"},
          {"quorvanta-temporaries.txt", ".\\jre\\bin\\~qo2>.\\jre\\bin\\j3d.dll\r\n"}}},
    };
}

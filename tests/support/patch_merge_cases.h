// Patch trees and what a merge of ".\patch\" into ".\" leaves of them. The same cases run on the
// in-memory tree and, under Wine, on real directories.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "file_tree.h"
#include "launcher_image_builder.h"

struct PatchMergeCase {
    std::string name;
    FileTree before; // files and empty directories; their parents exist too
    FileTree after;
    std::string source = ".\\patch\\";
    std::string destination = ".\\";
    // Files that another process holds open during the merge: the path, and whether it shares
    // reading (without sharing delete).
    std::vector<std::pair<std::string, bool>> held = {};
    // The file that is the running launcher's own image, if any.
    std::string runningImage = "";
    // Directories of before that are junctions (directory links) leading out of the patch tree;
    // what before lists below one lies behind it, elsewhere. After the merge each is still a
    // junction wherever after lists it.
    std::vector<std::string> junctions = {};
    // What Wine leaves, where it differs from Windows and the in-memory tree: Wine renames a
    // directory with a file inside held open, where Windows refuses.
    std::optional<FileTree> afterUnderWine = std::nullopt;
};

inline std::ostream& operator<<(std::ostream& out, const PatchMergeCase& c) {
    return out << c.name;
}

inline std::string Name(std::size_t length, char fill = 'n') {
    return std::string(length, fill);
}

inline std::vector<PatchMergeCase> PatchMergeCases() {
    const std::string d100 = Name(100, 'd');
    const std::string e100 = Name(100, 'e');
    return {
        {"NoPatchDirectory", {{"game.txt", "old"}}, {{"game.txt", "old"}}},
        {"EmptyPatchDirectory",
         {{"patch", kDirectory}, {"game.txt", "old"}},
         {{"patch", kDirectory}, {"game.txt", "old"}}},
        {"TopFileReplacesInstalledFile",
         {{"patch\\game.txt", "new"}, {"game.txt", "old"}, {"other.txt", "kept"}},
         {{"patch", kDirectory}, {"game.txt", "new"}, {"other.txt", "kept"}}},
        {"NestedFilesCreateMissingDirectories",
         {{"patch\\data\\maps\\m1.dat", "m1"}, {"patch\\data\\x.dat", "x"}, {"data\\old.dat", "o"}},
         {{"patch", kDirectory},
          {"data\\old.dat", "o"},
          {"data\\x.dat", "x"},
          {"data\\maps\\m1.dat", "m1"}}},
        {"NestedEmptyDirectoriesAreCreatedAndRemoved",
         {{"patch\\a\\b\\c", kDirectory}, {"patch\\a\\d", kDirectory}},
         {{"patch", kDirectory}, {"a\\b\\c", kDirectory}, {"a\\d", kDirectory}}},
        {"NamesBeginningWithADotMove",
         {{"patch\\.hidden", "h"}, {"patch\\..two", "t"}, {"patch\\.config\\.settings", "s"}},
         {{"patch", kDirectory}, {".hidden", "h"}, {"..two", "t"}, {".config\\.settings", "s"}}},
        // Every file below "lib" stays, with each directory that holds one; the directories
        // without a file below them go.
        {"DirectoryWhereDestinationHoldsAFile",
         {{"patch\\lib\\x.jar", "new"},
          {"patch\\lib\\empty", kDirectory},
          {"patch\\lib\\deep\\more\\y.jar", "y"},
          {"patch\\lib\\deep\\none\\deeper", kDirectory},
          {"patch\\top.txt", "top"},
          {"lib", "a file"}},
         {{"patch\\lib\\x.jar", "new"},
          {"patch\\lib\\deep\\more\\y.jar", "y"},
          {"lib", "a file"},
          {"top.txt", "top"}}},
        {"FileWhereDestinationHoldsADirectory",
         {{"patch\\config", "a file"}, {"patch\\other.txt", "o"}, {"config\\inner.txt", "i"}},
         {{"patch\\config", "a file"}, {"other.txt", "o"}, {"config\\inner.txt", "i"}}},
        // A failed subdirectory keeps its parent from going, but the parent still moves its own
        // files.
        {"FailedSubdirectoryDoesNotMarkItsParent",
         {{"patch\\a\\b\\f.txt", "f"}, {"patch\\a\\ok.txt", "ok"}, {"a\\b", "a file"}},
         {{"patch\\a\\b\\f.txt", "f"}, {"a\\ok.txt", "ok"}, {"a\\b", "a file"}}},
        {"OtherSourceIsRemovedOnceEmptied",
         {{"update\\u.txt", "u"}, {"update\\sub\\v.txt", "v"}},
         {{"u.txt", "u"}, {"sub\\v.txt", "v"}},
         ".\\update\\"},
        {"MergeIntoASubdirectory",
         {{"patch\\u.txt", "u"}, {"target", kDirectory}},
         {{"patch", kDirectory}, {"target\\u.txt", "u"}},
         ".\\patch\\",
         ".\\target\\"},
        // An entry whose path would pass 255 bytes is never cut to a different name: it stays, and
        // so does its directory.
        {"FileOf255Moves",
         {{"patch\\" + Name(247), "x"}},
         {{"patch", kDirectory}, {Name(247), "x"}}},
        {"FileOf256Stays", {{"patch\\" + Name(248), "x"}}, {{"patch\\" + Name(248), "x"}}},
        // The nested rows below merge into destination directories that exist, so that the
        // files go one by one; a new directory arrives whole, whatever lengths lie below it
        // (the "NewFolder" rows further down).
        {"NestedFileOf255Moves",
         {{"patch\\d\\" + Name(245), "x"}, {"d", kDirectory}},
         {{"patch", kDirectory}, {"d\\" + Name(245), "x"}}},
        {"NestedFileOf256StaysWithItsDirectory",
         {{"patch\\d\\" + Name(246), "x"}, {"patch\\d\\short.txt", "s"}, {"d", kDirectory}},
         {{"patch\\d\\" + Name(246), "x"}, {"d\\short.txt", "s"}}},
        {"FileOf300Stays",
         {{"patch\\" + d100 + "\\" + e100 + "\\" + Name(90), "x"},
          {d100 + "\\" + e100, kDirectory}},
         {{"patch\\" + d100 + "\\" + e100 + "\\" + Name(90), "x"},
          {d100 + "\\" + e100, kDirectory}}},
        // A directory's own level lists it with its path followed by "\*", which must fit too.
        {"DirectoryWhoseListingFits",
         {{"patch\\x\\" + Name(243), kDirectory}, {"x\\" + Name(243), kDirectory}},
         {{"patch", kDirectory}, {"x\\" + Name(243), kDirectory}}},
        {"DirectoryWhoseListingWouldNotFit",
         {{"patch\\x\\" + Name(244), kDirectory}, {"x\\" + Name(244), kDirectory}},
         {{"patch\\x\\" + Name(244), kDirectory}, {"x\\" + Name(244), kDirectory}}},
        {"LongDestinationKeepsTheFileThatWouldNotFit",
         {{"p\\" + Name(50, 'a'), "a"}, {"p\\" + Name(60, 'b'), "b"}, {Name(200, 'D'), kDirectory}},
         {{"p\\" + Name(60, 'b'), "b"}, {Name(200, 'D') + "\\" + Name(50, 'a'), "a"}},
         ".\\p\\",
         ".\\" + Name(200, 'D') + "\\"},
        // The rename needs the source's delete sharing, a copy does not: the update is copied in
        // place and its source, which can't be deleted, stays too.
        {"SourceHeldWithoutDeleteSharing",
         {{"patch\\data\\held.bin", "new"}, {"data\\held.bin", "old"}},
         {{"patch\\data\\held.bin", "new"}, {"data\\held.bin", "new"}},
         ".\\patch\\",
         ".\\",
         {{"patch\\data\\held.bin", true}}},
        // Neither the rename nor the copy's rename can replace a file in use: it keeps its old
        // bytes, its update waits, and no temporary is left beside it.
        {"DestinationHeldOpen",
         {{"patch\\data\\held.bin", "new"},
          {"patch\\data\\free.bin", "free"},
          {"data\\held.bin", "old"}},
         {{"patch\\data\\held.bin", "new"}, {"data\\held.bin", "old"}, {"data\\free.bin", "free"}},
         ".\\patch\\",
         ".\\",
         {{"data\\held.bin", false}}},
        // The running image goes aside under a reserved name, recorded for the next start to
        // remove, and its update takes its name.
        {"RunningLauncherImage",
         {{"patch\\quorvanta.exe", NewLauncherImage()}, {"quorvanta.exe", "old image"}},
         {{"patch", kDirectory},
          {"quorvanta.exe", NewLauncherImage()},
          {"~qva", "old image"},
          {"quorvanta-temporaries.txt", ".\\~qva\r\n"}},
         ".\\patch\\",
         ".\\",
         {},
         "quorvanta.exe"},
        // No room for "<name>.suffix" beside a 240-byte name: the copy goes to a short name
        // beside it, so the destination is never written in place.
        {"LongNameWithTheRenameRefused",
         {{"patch\\" + Name(240), "new"}, {Name(240), "old"}},
         {{"patch\\" + Name(240), "new"}, {Name(240), "new"}},
         ".\\patch\\",
         ".\\",
         {{"patch\\" + Name(240), true}}},
        {"SourceWithoutRoomForItsListing",
         {{Name(252, 's') + "\\f.txt", "f"}},
         {{Name(252, 's') + "\\f.txt", "f"}},
         ".\\" + Name(252, 's') + "\\"},
        // A directory whose destination does not exist moves whole, by one rename: its files,
        // its subdirectories, empty ones too, arrive as they are.
        {"NewFolderMovesWhole",
         {{"patch\\pack\\a.dat", "a"},
          {"patch\\pack\\sub\\b.dat", "b"},
          {"patch\\pack\\empty", kDirectory},
          {"patch\\top.txt", "top"}},
         {{"patch", kDirectory},
          {"pack\\a.dat", "a"},
          {"pack\\sub\\b.dat", "b"},
          {"pack\\empty", kDirectory},
          {"top.txt", "top"}}},
        {"NewFolderNestedInAnExistingOne",
         {{"patch\\data\\level9\\map.dat", "map"},
          {"patch\\data\\level9\\art\\tiles.dat", "tiles"},
          {"patch\\data\\old.dat", "new"},
          {"data\\old.dat", "old"},
          {"data\\kept.dat", "kept"}},
         {{"patch", kDirectory},
          {"data\\level9\\map.dat", "map"},
          {"data\\level9\\art\\tiles.dat", "tiles"},
          {"data\\old.dat", "new"},
          {"data\\kept.dat", "kept"}}},
        // The rename without replace fails onto a file of that name, which stays as it is; the
        // merge file by file then fails too, and the update waits whole.
        {"NewFolderWhoseDestinationIsAFile",
         {{"patch\\pack\\a.dat", "a"}, {"patch\\pack\\sub\\b.dat", "b"}, {"pack", "a file"}},
         {{"patch\\pack\\a.dat", "a"}, {"patch\\pack\\sub\\b.dat", "b"}, {"pack", "a file"}}},
        // Windows refuses to rename a directory with a file inside held open: the directory then
        // goes file by file, its subdirectory without the held file still whole, and the held
        // file is copied (it shares reading) and stays too. Wine renames the directory anyway.
        {"NewFolderWithAFileHeldOpenInside",
         {{"patch\\pack\\held.bin", "held"},
          {"patch\\pack\\free.bin", "free"},
          {"patch\\pack\\sub\\deep.bin", "deep"}},
         {{"patch\\pack\\held.bin", "held"},
          {"pack\\held.bin", "held"},
          {"pack\\free.bin", "free"},
          {"pack\\sub\\deep.bin", "deep"}},
         ".\\patch\\",
         ".\\",
         {{"patch\\pack\\held.bin", true}},
         "",
         {},
         FileTree{{"patch", kDirectory},
                  {"pack\\held.bin", "held"},
                  {"pack\\free.bin", "free"},
                  {"pack\\sub\\deep.bin", "deep"}}},
        // A junction inside a new directory arrives with it, still a junction, and nothing behind
        // it is touched; a junction at the level being merged stays where it is, as does one in
        // a directory that is merged file by file.
        {"NewFolderHoldingAJunction",
         {{"patch\\pack\\link\\precious.txt", "p"},
          {"patch\\pack\\a.dat", "a"},
          {"patch\\toplink\\other.txt", "o"}},
         {{"pack\\link\\precious.txt", "p"},
          {"pack\\a.dat", "a"},
          {"patch\\toplink\\other.txt", "o"}},
         ".\\patch\\",
         ".\\",
         {},
         "",
         {"patch\\pack\\link", "patch\\toplink"}},
        {"JunctionInAnExistingFolderStays",
         {{"patch\\sub\\link\\precious.txt", "p"},
          {"patch\\sub\\ok.txt", "ok"},
          {"sub", kDirectory}},
         {{"patch\\sub\\link\\precious.txt", "p"}, {"sub\\ok.txt", "ok"}},
         ".\\patch\\",
         ".\\",
         {},
         "",
         {"patch\\sub\\link"}},
        // Nothing is trusted by its name: reserved and bookkeeping names inside a new directory
        // arrive with it as they are.
        {"NewFolderWithReservedNamesArrivesAsItIs",
         {{"patch\\pack\\~qvc", "c"},
          {"patch\\pack\\~qva", "a"},
          {"patch\\pack\\quorvanta-temporaries.txt", "r"},
          {"patch\\pack\\quorvanta.exe", "e"}},
         {{"patch", kDirectory},
          {"pack\\~qvc", "c"},
          {"pack\\~qva", "a"},
          {"pack\\quorvanta-temporaries.txt", "r"},
          {"pack\\quorvanta.exe", "e"}}},
        // The launcher's own bookkeeping never comes in: reserved names at any depth, and the
        // record, its update and the settings rewrite's temporary at the top only.
        {"BookkeepingStaysInThePatch",
         {{"patch\\~qvc", "c"},
          {"patch\\quorvanta-temporaries.txt", "record"},
          {"patch\\quorvanta-temporaries.new", "record update"},
          {"patch\\install.txt.new", "settings"},
          {"patch\\sub\\~qv1", "row 1"},
          {"patch\\sub\\install.txt.new", "deeper"},
          {"patch\\top.txt", "top"},
          {"sub", kDirectory}},
         {{"patch\\~qvc", "c"},
          {"patch\\quorvanta-temporaries.txt", "record"},
          {"patch\\quorvanta-temporaries.new", "record update"},
          {"patch\\install.txt.new", "settings"},
          {"patch\\sub\\~qv1", "row 1"},
          {"sub\\install.txt.new", "deeper"},
          {"top.txt", "top"}}},
        // The new-directory forms of the length rows above: one rename of the directory, which
        // fits, and whatever lies below it arrives, though the merge file by file would have
        // left it waiting for its length.
        {"NewFolderWithAFileOf255",
         {{"patch\\d\\" + Name(245), "x"}},
         {{"patch", kDirectory}, {"d\\" + Name(245), "x"}}},
        {"NewFolderWithAFileOf256ArrivesWhole",
         {{"patch\\d\\" + Name(246), "x"}, {"patch\\d\\short.txt", "s"}},
         {{"patch", kDirectory}, {"d\\" + Name(246), "x"}, {"d\\short.txt", "s"}}},
        {"NewFoldersWithAFileOf300ArriveWhole",
         {{"patch\\" + d100 + "\\" + e100 + "\\" + Name(90), "x"}},
         {{"patch", kDirectory}, {d100 + "\\" + e100 + "\\" + Name(90), "x"}}},
        {"NewFolderWithADirectoryWhoseListingFits",
         {{"patch\\x\\" + Name(243), kDirectory}},
         {{"patch", kDirectory}, {"x\\" + Name(243), kDirectory}}},
        {"NewFolderWithADirectoryWhoseListingWouldNotFit",
         {{"patch\\x\\" + Name(244), kDirectory}},
         {{"patch", kDirectory}, {"x\\" + Name(244), kDirectory}}},
        // The directory's own path must fit for its rename: a name of 248 bytes at the top of
        // ".\patch\" does not (256 bytes), so it stays, as any entry of that length does.
        {"NewFolderOf256Stays",
         {{"patch\\" + Name(248) + "\\f", "f"}},
         {{"patch\\" + Name(248) + "\\f", "f"}}},
    };
}

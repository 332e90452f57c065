// An in-memory directory tree behind the launcher's file operations. It logs every call as a
// line of text, can make any single call fail, and lists directories in whatever order a test
// chooses; it behaves as the Windows calls do where the launch logic depends on it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_system.h"
#include "file_tree.h"

// What a call made to fail on purpose reports, unless the test names another error.
constexpr std::uint32_t kInjectedError = 1117;

class FakeFileSystem : public FileSystem {
  public:
    // Receives a directory's entry names, sorted, and returns them in listing order; "." and
    // ".." appear where the returned list puts them, or not at all.
    using ListingOrder = std::function<std::vector<std::string>(std::vector<std::string>)>;

    static std::vector<std::string> DotsFirst(std::vector<std::string> names) {
        names.insert(names.begin(), {".", ".."});
        return names;
    }

    explicit FakeFileSystem(const FileTree& tree = {}) {
        for (const auto& [path, bytes] : WithParents(tree)) {
            nodes_[path] = Node{!bytes.has_value(), bytes.value_or(""), false};
        }
    }

    // Makes the directory at path a junction: listed like any directory, flagged as a reparse
    // point.
    void MarkReparsePoint(const std::string& path) { nodes_.at(path).reparsePoint = true; }

    // Whether the directory at path is a junction (see MarkReparsePoint); false when nothing is
    // there.
    bool IsReparsePoint(const std::string& path) const {
        const auto node = nodes_.find(path);
        return node != nodes_.end() && node->second.reparsePoint;
    }

    // Another process holds the file open: sharing reading only, a rename of it or onto it and
    // its delete fail, but it can be copied; sharing nothing, it can't be copied either.
    void HoldOpen(const std::string& path, bool shareReading) {
        nodes_.at(path).held = shareReading ? kHeldForWriting : kHeldWhole;
    }
    // The file at path is this launcher's running image: it can be renamed but not replaced,
    // written or deleted, wherever it goes.
    void SetRunningImage(const std::string& path) {
        runningImage_ = path;
        imagePath_ = path;
        nodes_.at(path).held = kHeldForWriting;
    }

    // Every call whose log line is exactly this fails with error, without any effect.
    void FailCall(const std::string& line, std::uint32_t error = kInjectedError) {
        failingLines_[line] = error;
    }
    // The call with this number, counting all calls from 1, fails without any effect.
    void FailCallNumber(int number) { failingNumbers_.insert(number); }
    // The process is killed before the call with this number: that call and every later one
    // has no effect.
    void KillAtCallNumber(int number) { killedAt_ = number; }

    ListingOrder listingOrder = DotsFirst;

    // Room left for copies, in bytes; a copy that does not fit fails as a full disk does.
    void SetDiskSpace(std::size_t bytes) { diskSpace_ = bytes; }

    // The power fails: every file whose bytes never reached the disk keeps its name but loses
    // its bytes, as a journalling file system leaves it. Renames and removals are kept.
    void CutPower() {
        for (auto& [path, node] : nodes_) {
            if (!node.directory && !node.flushed) {
                node.bytes.clear();
            }
        }
    }

    // Every content that ReplaceWholeFile gave path, oldest first.
    std::vector<std::string> History(const std::string& path) const {
        const auto found = history_.find(Key(path));
        return found == history_.end() ? std::vector<std::string>{} : found->second;
    }

    FileTree Contents() const {
        FileTree tree;
        for (const auto& [path, node] : nodes_) {
            tree[path] = node.directory ? kDirectory : std::optional<std::string>(node.bytes);
        }
        return tree;
    }
    const std::vector<std::string>& Log() const { return log_; }
    std::size_t OpenListings() const { return listings_.size(); }
    std::size_t LongestPath() const { return longestPath_; }

    FileResult OpenListing(const char* pattern, DirectoryEntry& entry,
                           ListingHandle& handle) override {
        handle = kNoListing;
        if (!Begin("list", pattern)) {
            return Injected();
        }
        std::string directory = pattern;
        if (directory.empty() || directory.back() != '*') {
            ADD_FAILURE() << "listing pattern without \"*\": " << pattern;
            return FileResult::Failed(kErrorInvalidName);
        }
        directory.pop_back();
        const std::string key = Key(directory);
        if (!IsDirectory(key)) {
            return FileResult::Failed(kErrorPathNotFound);
        }
        Listing listing{pattern, listingOrder(ChildNames(key)), 0, key};
        if (listing.names.empty()) {
            return FileResult::Failed(kErrorFileNotFound);
        }
        const int id = nextListing_++;
        listings_[id] = listing;
        Fill(listings_[id], entry);
        handle = reinterpret_cast<ListingHandle>(static_cast<std::intptr_t>(id));
        return FileResult::Done();
    }

    FileResult NextEntry(ListingHandle handle, DirectoryEntry& entry) override {
        Listing* listing = Find(handle);
        if (listing == nullptr) {
            return FileResult::Failed(kErrorNoMoreFiles);
        }
        if (!Begin("next", listing->pattern)) {
            return Injected();
        }
        if (listing->position + 1 >= listing->names.size()) {
            return FileResult::Failed(kErrorNoMoreFiles);
        }
        ++listing->position;
        Fill(*listing, entry);
        return FileResult::Done();
    }

    void CloseListing(ListingHandle handle) override {
        Listing* listing = Find(handle);
        if (listing == nullptr) {
            return;
        }
        Begin("close", listing->pattern);
        listings_.erase(static_cast<int>(reinterpret_cast<std::intptr_t>(handle)));
    }

    // A rename replaces the destination's node at once, as on one volume; the node keeps
    // whether another process holds it.
    FileResult MoveReplacing(const char* source, const char* destination) override {
        if (!Begin("move", std::string(source) + " -> " + destination, {source, destination})) {
            return Injected();
        }
        return Move(Key(source), Key(destination), true);
    }

    FileResult MoveNew(const char* source, const char* destination) override {
        if (!Begin("move-new", std::string(source) + " -> " + destination, {source, destination})) {
            return Injected();
        }
        return Move(Key(source), Key(destination), false);
    }

    FileResult CopyNew(const char* source, const char* destination) override {
        if (!Begin("copy", std::string(source) + " -> " + destination, {source, destination})) {
            return Injected();
        }
        const auto file = nodes_.find(Key(source));
        const std::string to = Key(destination);
        if (!IsDirectory(ParentOf(to))) {
            return FileResult::Failed(kErrorPathNotFound);
        }
        if (nodes_.count(to) != 0) {
            return FileResult::Failed(kErrorFileExists);
        }
        if (file == nodes_.end()) {
            return FileResult::Failed(kErrorFileNotFound);
        }
        if (file->second.directory) {
            return FileResult::Failed(kErrorAccessDenied);
        }
        if (file->second.held == kHeldWhole) {
            return FileResult::Failed(kErrorSharingViolation);
        }
        if (diskSpace_ != kUnlimited) {
            if (diskSpace_ < file->second.bytes.size()) {
                return FileResult::Failed(kErrorDiskFull);
            }
            diskSpace_ -= file->second.bytes.size();
        }
        nodes_[to] = Node{false, file->second.bytes, false};
        return FileResult::Done();
    }

    // Three steps, each of which can fail or be where a kill lands, as the Windows realisation
    // takes them: the bytes written beside (not yet on the disk), flushed, then renamed over
    // path. A failed step removes what was written beside.
    FileResult ReplaceWholeFile(const char* path, const char* beside, const char* bytes,
                                std::size_t size) override {
        const std::string key = Key(path);
        const std::string besideKey = Key(beside);
        if (!Begin("replace", std::string(path) + " via " + beside, {path, beside})) {
            return Injected();
        }
        const auto temporary = nodes_.find(besideKey);
        if (!IsDirectory(ParentOf(besideKey))) {
            return FileResult::Failed(kErrorPathNotFound);
        }
        if (temporary != nodes_.end() &&
            (temporary->second.directory || temporary->second.held != kFree)) {
            return FileResult::Failed(kErrorAccessDenied);
        }
        nodes_[besideKey] = Node{false, std::string(bytes, size), false};
        nodes_[besideKey].flushed = false;
        if (!Begin("replace:flush", beside)) {
            return AbandonReplacement(besideKey, Injected());
        }
        nodes_[besideKey].flushed = true;
        if (!Begin("replace:rename", std::string(beside) + " -> " + path)) {
            return AbandonReplacement(besideKey, Injected());
        }
        const FileResult renamed = Move(besideKey, key, true);
        if (!renamed) {
            return AbandonReplacement(besideKey, renamed);
        }
        history_[key].push_back(nodes_[key].bytes);
        return FileResult::Done();
    }

    FileResult ReadFileStart(const char* path, char* bytes, std::size_t capacity, std::size_t& size,
                             bool& whole) override {
        size = 0;
        whole = false;
        if (!Begin("read", path)) {
            return Injected();
        }
        const auto file = nodes_.find(Key(path));
        if (file == nodes_.end()) {
            return FileResult::Failed(IsDirectory(ParentOf(Key(path))) ? kErrorFileNotFound
                                                                       : kErrorPathNotFound);
        }
        if (file->second.directory) {
            return FileResult::Failed(kErrorAccessDenied);
        }
        if (file->second.held == kHeldWhole) {
            return FileResult::Failed(kErrorSharingViolation);
        }
        size = std::min(capacity, file->second.bytes.size());
        std::memcpy(bytes, file->second.bytes.data(), size);
        whole = size == file->second.bytes.size();
        return FileResult::Done();
    }

    PathKind KindOf(const char* path) override {
        if (!Begin("kind", path)) {
            return PathKind::kUnknown;
        }
        const std::string key = Key(path);
        if (IsDirectory(key)) {
            return PathKind::kDirectory;
        }
        return nodes_.count(key) != 0 ? PathKind::kFile : PathKind::kNothing;
    }

    FileResult RemoveFile(const char* path) override {
        if (!Begin("delete", path)) {
            return Injected();
        }
        return RemoveNode(path, FileResult::Failed(kErrorFileNotFound));
    }

    FileResult RemoveTemporary(const char* path) override {
        if (!Begin("remove", path)) {
            return Injected();
        }
        return RemoveNode(path, FileResult::Done());
    }

    bool IsRunningImage(const char* path) override {
        return Begin("is-running-image", path) && imagePath_ == Key(path);
    }

    FileResult MakeDirectory(const char* path) override {
        if (!Begin("mkdir", path)) {
            return Injected();
        }
        const std::string key = Key(path);
        if (key.empty() || nodes_.count(key) != 0) {
            return FileResult::Failed(kErrorAlreadyExists);
        }
        if (!IsDirectory(ParentOf(key))) {
            return FileResult::Failed(kErrorPathNotFound);
        }
        nodes_[key] = Node{true, "", false};
        return FileResult::Done();
    }

    FileResult RemoveEmptyDirectory(const char* path) override {
        if (!Begin("rmdir", path)) {
            return Injected();
        }
        const std::string key = Key(path);
        if (key.empty() || !IsDirectory(key)) {
            return FileResult::Failed(kErrorPathNotFound);
        }
        if (!ChildNames(key).empty()) {
            return FileResult::Failed(kErrorDirectoryNotEmpty);
        }
        nodes_.erase(key);
        return FileResult::Done();
    }

  private:
    enum Held { kFree, kHeldForWriting, kHeldWhole };
    struct Node {
        bool directory;
        std::string bytes;
        bool reparsePoint;
        Held held = kFree;
        // Whether the bytes have reached the disk; CutPower() drops those that have not.
        bool flushed = true;
    };

    FileResult Move(const std::string& from, const std::string& to, bool replacing) {
        if (!replacing && IsDirectory(from) && !from.empty()) {
            return MoveTree(from, to);
        }
        const auto file = nodes_.find(from);
        const auto target = nodes_.find(to);
        if (file == nodes_.end()) {
            return FileResult::Failed(kErrorFileNotFound);
        }
        if (file->second.directory || from == to) {
            return FileResult::Failed(kErrorAccessDenied);
        }
        if (file->second.held != kFree && from != runningImage_) {
            return FileResult::Failed(kErrorSharingViolation);
        }
        if (!IsDirectory(ParentOf(to))) {
            return FileResult::Failed(kErrorPathNotFound);
        }
        if (target != nodes_.end() && !replacing) {
            return FileResult::Failed(kErrorAlreadyExists);
        }
        if (target != nodes_.end() && (target->second.directory || target->second.held != kFree)) {
            return FileResult::Failed(kErrorAccessDenied);
        }
        nodes_[to] = file->second;
        nodes_.erase(from);
        if (from == runningImage_) {
            runningImage_ = to;
        }
        return FileResult::Done();
    }
    // A directory renamed without replace, as Windows does it: the whole subtree at once, each
    // node as it is (a junction inside stays a junction, its held state goes with it). Fails
    // when anything is at the destination, its parent is missing, it lies inside the directory
    // itself, or any file inside is held open, the running image included.
    FileResult MoveTree(const std::string& from, const std::string& to) {
        const std::string inside = from + "\\";
        if (nodes_.count(to) != 0) {
            return FileResult::Failed(kErrorAlreadyExists);
        }
        if (!IsDirectory(ParentOf(to))) {
            return FileResult::Failed(kErrorPathNotFound);
        }
        if (to == from || to.compare(0, inside.size(), inside) == 0) {
            return FileResult::Failed(kErrorSharingViolation);
        }
        std::vector<std::string> moved;
        for (const auto& [path, node] : nodes_) {
            if (path == from || path.compare(0, inside.size(), inside) == 0) {
                if (node.held != kFree || path == runningImage_) {
                    return FileResult::Failed(kErrorAccessDenied);
                }
                moved.push_back(path);
            }
        }
        for (const std::string& path : moved) {
            nodes_[to + path.substr(from.size())] = nodes_.at(path);
            nodes_.erase(path);
        }
        return FileResult::Done();
    }
    struct Listing {
        std::string pattern;
        std::vector<std::string> names;
        std::size_t position;
        std::string directory;
    };

    // A failed replacement removes what it wrote beside; a killed one can't.
    FileResult AbandonReplacement(const std::string& besideKey, FileResult failure) {
        if (killedAt_ == 0 || calls_ < killedAt_) {
            nodes_.erase(besideKey);
        }
        return failure;
    }

    // The failure of a call that was made to fail, with the error asked for.
    FileResult Injected() const {
        const auto line = failingLines_.find(log_.back());
        return FileResult::Failed(line == failingLines_.end() ? kInjectedError : line->second);
    }

    // Removes the file at path, which can't be a directory or held open; whenAbsent when there
    // is none.
    FileResult RemoveNode(const char* path, FileResult whenAbsent) {
        const auto file = nodes_.find(Key(path));
        if (file == nodes_.end()) {
            return whenAbsent;
        }
        if (file->second.directory) {
            return FileResult::Failed(kErrorAccessDenied);
        }
        if (file->second.held != kFree) {
            return FileResult::Failed(kErrorSharingViolation);
        }
        Erase(file);
        return FileResult::Done();
    }

    // A removed file gives its room back.
    void Erase(std::map<std::string, Node>::iterator file) {
        if (diskSpace_ != kUnlimited) {
            diskSpace_ += file->second.bytes.size();
        }
        nodes_.erase(file);
    }

    // Logs the call and checks the length of its paths; false when the call is to fail on
    // purpose.
    bool Begin(const char* operation, const std::string& subject,
               const std::vector<std::string>& paths = {}) {
        const std::string line = std::string(operation) + " " + subject;
        log_.push_back(line);
        ++calls_;
        for (const std::string& path : paths.empty() ? std::vector<std::string>{subject} : paths) {
            longestPath_ = std::max(longestPath_, path.size());
            EXPECT_LT(path.size(), kEntryNameSize) << line;
        }
        return failingLines_.count(line) == 0 && failingNumbers_.count(calls_) == 0 &&
               (killedAt_ == 0 || calls_ < killedAt_);
    }

    // ".\a\b\" and "a\b" name the same node "a\b"; ".\" and "" name the working directory.
    static std::string Key(std::string path) {
        while (path.compare(0, 2, ".\\") == 0) {
            path.erase(0, 2);
        }
        if (path == ".") {
            path.clear();
        }
        while (!path.empty() && path.back() == '\\') {
            path.pop_back();
        }
        return path;
    }

    bool IsDirectory(const std::string& key) const {
        if (key.empty()) {
            return true;
        }
        const auto node = nodes_.find(key);
        return node != nodes_.end() && node->second.directory;
    }

    std::vector<std::string> ChildNames(const std::string& directory) const {
        std::vector<std::string> names;
        for (const auto& [path, node] : nodes_) {
            if (ParentOf(path) == directory) {
                names.push_back(directory.empty() ? path : path.substr(directory.size() + 1));
            }
        }
        return names;
    }

    void Fill(const Listing& listing, DirectoryEntry& entry) const {
        const std::string& name = listing.names[listing.position];
        std::uint32_t attributes = 0x20; // archive
        if (name == "." || name == "..") {
            attributes = kFileAttributeDirectory;
        } else {
            const std::string key =
                listing.directory.empty() ? name : listing.directory + "\\" + name;
            const auto node = nodes_.find(key);
            if (node != nodes_.end() && node->second.directory) {
                attributes = kFileAttributeDirectory;
            }
            if (node != nodes_.end() && node->second.reparsePoint) {
                attributes |= kFileAttributeReparsePoint;
            }
            if (name[0] == '.') {
                attributes |= 0x2; // hidden, as Wine reports a name that begins with a dot
            }
        }
        EXPECT_LT(name.size(), sizeof entry.name);
        std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
        entry.attributes = attributes;
    }

    Listing* Find(ListingHandle handle) {
        const auto listing =
            listings_.find(static_cast<int>(reinterpret_cast<std::intptr_t>(handle)));
        if (listing == listings_.end()) {
            ADD_FAILURE() << "call on a listing that is not open";
            return nullptr;
        }
        return &listing->second;
    }

    std::map<std::string, Node> nodes_;
    std::map<std::string, std::vector<std::string>> history_;
    std::map<int, Listing> listings_;
    int nextListing_ = 1;
    std::vector<std::string> log_;
    int calls_ = 0;
    std::map<std::string, std::uint32_t> failingLines_;
    std::set<int> failingNumbers_;
    int killedAt_ = 0;
    std::size_t longestPath_ = 0;
    std::string runningImage_; // where the running image's file is now
    std::string imagePath_;    // the name under which it was started
    static constexpr std::size_t kUnlimited = SIZE_MAX;
    std::size_t diskSpace_ = kUnlimited;
};

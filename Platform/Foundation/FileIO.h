#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Whole-file reads with a size limit and atomic whole-file writes. Every save goes through
// WriteFileAtomically, so a failed or interrupted save never destroys the previous file.
namespace plat {

enum class ReadFileResult { kOk, kNotFound, kTooLarge, kError };

// Reads the whole regular file into out (replacing its contents). A file larger than maxBytes is
// not read (kTooLarge, out empty).
[[nodiscard]] ReadFileResult ReadWholeFile(const std::string& path, size_t maxBytes, std::string& out);

// Writes all bytes to fd, retrying after EINTR and short writes. False on any other error.
[[nodiscard]] bool WriteAllToFd(int fd, const void* bytes, size_t size);
// The same at a file offset (pwrite; the file position does not move). `written`, when given, is
// how many bytes reached the file, also after a failure.
[[nodiscard]] bool WriteAllAt(int fd, const void* bytes, size_t size, uint64_t offset,
                              size_t* written = nullptr);

// How WriteFileAtomically makes a new file. An existing file keeps its permission bits and owner.
struct AtomicWriteOptions {
    // Permission bits of a new file, masked by the umask (and the folder's default ACL).
    mode_t mode = 0666;
    // Creates missing parent folders (with folderMode) first.
    bool makeFolders = false;
    mode_t folderMode = 0700;
};

// Writes the bytes to a temporary file in the target's folder, flushes it to disk, renames it over
// the target and flushes the folder. The target is path with its symbolic links followed (a link
// stays a link). A target with other hard links, or one this process may write but whose owner a
// new file cannot take, is rewritten in place (every link sees the new contents, the owner stays):
// the flushed temporary file is first renamed to a kept copy (see ReadSavedFile), which is removed
// once the target is on disk whole.
// True when the target holds the new contents. *error (when given) is then 0, or the errno of a
// step after they were in place (flushing the folder, closing the file): the disk reported an error
// and the save may not survive a crash. False when the save failed: *error is the errno of the step
// that failed, and the target keeps its old contents, unless SaveWasCutOff (a rewrite in place
// could not be finished nor undone: the next ReadSavedFile puts the kept copy in place).
[[nodiscard]] bool WriteFileAtomically(const std::string& path, const void* bytes, size_t size,
                                       const AtomicWriteOptions& options = {}, int* error = nullptr);

// Whether path's file may hold part of a save, whose complete contents are kept beside it (a kept
// copy of this file is there, and the file no longer holds what it held before that rewrite).
bool SaveWasCutOff(const std::string& path);

// What ReadSavedFile found of a save that was interrupted while it rewrote the file in place.
enum class SaveRecovery {
    kNone,
    kWrittenBack,  // the kept copy was written over the file, which now holds that save whole
    kFromCopy,     // the file could not be written: out holds the kept copy, which stays on disk
};

// Reads a file that WriteFileAtomically saves. A kept copy beside it (or in another folder, found
// through the file's attribute, when the save went through another link) is written back first
// when it is proven to be made for this very file (its anchor, a hidden hard link made with it, is
// a link to the file; or, for a copy without one, the birth times are known and equal) and the file
// is in a state of that rewrite (the contents before it whole, or the start of the new ones); the
// copy is only removed once the file holds it. A copy of a file that is gone (its anchor is the
// last link, or another file took its inode) is removed, also when another file in the folder is
// opened; any other copy naming the file's inode is never applied: it is renamed to "<name> (kept
// copy).<ext>" beside it, name being the file it was made for, and *setAside (when given) lists
// where such copies are now. Otherwise as ReadWholeFile.
// Temporaries of saves that never reached the file stay: the caller removes them once the file
// reads whole.
[[nodiscard]] ReadFileResult ReadSavedFile(const std::string& path, size_t maxBytes, std::string& out,
                                           SaveRecovery* recovery = nullptr,
                                           std::vector<std::string>* setAside = nullptr);

// The name WriteFileAtomically gives the copy it keeps while it rewrites path's file, as that file
// is now, in place with the bytes (empty when the file cannot be read). For tests that stage a
// cut-off save.
std::string KeptCopyPath(const std::string& path, const void* bytes, size_t size);

// The file a save of path writes: path with its symbolic links followed, also to a target that
// does not exist yet (at most 40 links; path itself when there are more).
std::string SaveTarget(const std::string& path);
// The name pattern of WriteFileAtomically's temporary files for path's target: "." + a short
// prefix of the file name + ".orbsave-" + 6 characters, so that long names still save.
std::string TemporaryPrefix(const std::string& target);
// The temporary files an interrupted WriteFileAtomically of path left beside its target (regular
// files of exactly that pattern only; never a kept copy), newest first.
std::vector<std::string> StaleTemporaries(const std::string& path);
// Removes them. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& path);

// Why a write failed, in words for a message ("the disk is full").
std::string WriteErrorText(int error);
// The end of a message on a save of path that failed with error: what the file on disk holds now.
std::string SaveFailedText(const std::string& path, int error);
// The message on a save of path that put the new contents in place, after which the disk reported
// error.
std::string SavedWithErrorText(const std::string& what, const std::string& path, int error);
// The message on kept copies that ReadSavedFile set aside beside path (empty when there are none).
std::string SetAsideText(const std::string& path, const std::vector<std::string>& aside);

// mkdir -p with the given mode for each folder made. True when the folder exists afterwards.
[[nodiscard]] bool MakeFolders(const std::string& folder, mode_t mode = 0700);

}  // namespace plat

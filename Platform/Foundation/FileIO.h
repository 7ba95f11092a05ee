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
// once the target is on disk whole. On failure the target keeps its old contents and *error (when
// given) is the errno of the step that failed (0 on success).
[[nodiscard]] bool WriteFileAtomically(const std::string& path, const void* bytes, size_t size,
                                       const AtomicWriteOptions& options = {}, int* error = nullptr);

// What ReadSavedFile found of a save that was interrupted while it rewrote the file in place.
enum class SaveRecovery {
    kNone,
    kWrittenBack,  // the kept copy was written over the file, which now holds that save whole
    kFromCopy,     // the file could not be written: out holds the kept copy, which stays on disk
};

// Reads a file that WriteFileAtomically saves. A kept copy beside it (an in-place rewrite was cut
// off, so the file may hold the new text followed by the old tail) is written back first; the
// copy is only removed once the file holds it. Otherwise as ReadWholeFile. Temporaries of saves
// that never reached the file stay: the caller removes them once the file reads whole.
[[nodiscard]] ReadFileResult ReadSavedFile(const std::string& path, size_t maxBytes, std::string& out,
                                           SaveRecovery* recovery = nullptr);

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

// mkdir -p with the given mode for each folder made. True when the folder exists afterwards.
[[nodiscard]] bool MakeFolders(const std::string& folder, mode_t mode = 0700);

}  // namespace plat

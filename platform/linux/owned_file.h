// Opening a file that only this user (or root) can have written: the
// settings database and the extra CA file are trusted for what is in them,
// so a file that someone else could have put there is refused.
#pragma once

#include <filesystem>
#include <string>

namespace vt::platform {

enum class OthersAccess {
    Refuse,  // a file that group or others may write to is refused
    Narrow,  // a file of this user loses any access by group and others
};

// Opens `file` with `flags` (O_RDONLY, optionally O_CREAT: a new file gets
// mode 0600) without following a symbolic link and without blocking on a
// FIFO, then checks the opened file, so that the file checked is the one
// used: a regular file, belonging to this user or to root, that nobody else
// may write to (`others` says what happens to a file of this user that
// others may use; root's file is always refused then). Returns the
// descriptor (blocking again, close-on-exec) or -1 with errno set; a file
// that exists but is refused sets EPERM and the reason in `problem`.
int openOwnedFile(const std::filesystem::path& file, int flags, OthersAccess others, std::string& problem);

}  // namespace vt::platform

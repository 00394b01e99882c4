#pragma once
// The temporary folder and temporary file names, in the shapes of the
// original platform, and the identity that new files of a thread belong to.
// The file calls themselves are the file layer's (platform/file/WinFile.h).

#include "platform/base/WinTypes.h"

// The temporary folder, with a trailing "/": $TMPDIR when it is an absolute
// path in UTF-8, else "/tmp/". A program started by CreateProcessAsUserW
// with an inherited environment sees the same folder. Answers the length
// without NUL, or the size needed with NUL when the buffer is too small.
extern "C" DWORD GetTempPathW(DWORD capacity, LPWSTR buffer);

// Forms "<folder>/<first 3 units of prefix><hex>.tmp" into a buffer of
// MAX_PATH units. With unique 0 it picks a number whose file does not exist,
// creates that file exclusively (owner-only, never through a link) and
// answers the number; else it answers unique without creating anything.
// 0 on failure.
extern "C" UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR buffer);

namespace pwg::platform {
// The identity that new files of this thread belong to (set by the
// impersonation calls of the process layer); uid -1 means the process's own.
void setThreadFileOwner(long uid, long gid);
// Gives a file this thread has just created to that identity, when the
// process may give files away (root) and the identity is another.
void giveToThreadFileOwner(int fd);
} // namespace pwg::platform

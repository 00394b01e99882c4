#pragma once
// Copying files, in the shape of the original platform's call. Paths are
// UTF-16 here and UTF-8 on the file system.

#include "platform/base/WinTypes.h"

// Copies a regular file. The copy is written beside the target under a
// temporary name and renamed into place, so a reader never sees half a
// file and a failed copy leaves the old target as it was. The copy gets the
// source's permission bits. Errors: ERROR_FILE_NOT_FOUND (no source),
// ERROR_PATH_NOT_FOUND (no target folder), ERROR_ACCESS_DENIED (a folder as
// source or target, or no right to write), ERROR_FILE_EXISTS (failIfExists
// and the target exists), ERROR_INVALID_PARAMETER (no path).
extern "C" BOOL CopyFileW(LPCWSTR existingFile, LPCWSTR newFile, BOOL failIfExists);

// The operating-system services on Windows: how the host platform (host_platform.h, the same
// class) gives each DOS service over Win32. The build selects these files on WIN32.
//
// The implementation is split by concern, over a private header (win32_state.h): win32_errors
// (the error table), win32_convert (UTF-16 and CP865), win32_paths (the DOS path mapping and
// the path services), win32_files (files, sharing, handles), win32_program (the dynamic call)
// and win32_process (command tail, standard streams, environment, clock, memory, end of
// process). Every Win32 call goes through the one table of win32_syscalls.h, where a test can
// fail any of them by name.
//
// Where Windows differs from the Linux platform:
//
// - Command tail: the real command line (GetCommandLineW) with the program name cut off as DOS
//   does: a quoted name up to its closing quote, else up to the first blank or tab. The rest
//   is kept as typed, its leading blank included (nothing after the name: length 0), converted
//   to code page 865 ("?" for a character without a CP865 form) and cut to 126 characters.
//   That is when the constructor is given main's own arguments; arguments a caller made up (a
//   test) are read as UTF-8 and joined by single blanks behind a blank, as on Linux.
// - Standard output and standard error: the CP865 bytes as they are when the stream is a file
//   or a pipe; on a console the text is converted to UTF-16 and written with WriteConsoleW, so
//   it shows right whatever the console's code page. A line end is CR LF.
// - Environment: the name matched exactly, in case too (Windows itself does not), over the
//   environment block; the value converted to CP865.
// - Paths: drive letters and "\" are Windows's own: "C:\DATA" is C:\DATA and "C:NAME" is NAME
//   in the current directory of drive C. Each component is validated and matched against the
//   names of its directory (FindFirstFileExW) by the CHARCONV "U" rule exactly as on Linux:
//   host names converted from UTF-16 to CP865 (one without a CP865 form never matches), the
//   first of several in UTF-16 order. A reserved device name (CON, PRN, AUX, NUL, COM1-COM9,
//   LPT1-LPT9, CONIN$, CONOUT$, CLOCK$, with any extension) is no file: 5 as the last
//   component, 3 as a directory part, for every service.
// - Attributes: 10h a directory, 01h a file with the read-only attribute, else 20h. The
//   platform itself refuses (5) to delete, open read_write or create over a read-only file,
//   so that an administrator (and Wine, which ignores the attribute) is held to it too. Only
//   disk files open; a directory gives 5. Opens for reading and writing and creates never go
//   through a reparse point (a symbolic link, a junction): one there is refused with 5, itself
//   and its target unchanged; reading may go through one.
// - Sharing: the share modes of CreateFileW. read shares reading only, read_write and create
//   share nothing; a conflict is 32 and leaves nothing open. create takes its exclusive open
//   of an existing file before it empties it.
// - Rename: MoveFileExW without replacing; a taken new name gives 5.
// - Handles: small numbers from 5 up, each naming one Win32 handle opened here and not yet
//   closed; anything else gives 6, and so does a write to a handle opened for reading. Open
//   files are closed when the platform is destroyed.
// - Read-ahead (win32_readahead.h): as on Linux, one buffer of 64 KiB for each file opened for
//   reading only, with every read giving exactly what the unbuffered read gives; the share
//   modes keep anyone from changing such a file while it is open, so no buffer is dropped for it.
// - Read, write, seek: as on Linux. Offsets are 64-bit (SetFilePointerEx). A full disk
//   (ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL) is a short write.
// - Errors: dos_error_from_win32 (win32_errors.cpp) is the only table.
// - Date and time: GetLocalTime unless a test set another clock; hundredths from the
//   milliseconds.
// - Dynamic call: the program NAME is NAME.DLL, matched like a path component, looked for in
//   the folder of the executable (unless VELD_NO_INSTALLED_MODULE is set and not empty: the
//   tests' switch) and then in each absolute folder of PATH (";" separated,
//   quotes around an entry dropped; the variable found without regard to case, as Windows
//   names it "Path"); never in the current folder, and a relative PATH entry is skipped. The
//   file is opened once, sharing reading only, so nobody can change, replace or delete it
//   while it is checked and loaded; it must be a disk file, not a directory, and no one but
//   this user, the administrators, SYSTEM and TrustedInstaller may own it or be granted write
//   access to it by its ACL (11 otherwise). It is then loaded with LoadLibraryExW and
//   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32, so the libraries it needs
//   are not looked for in the current folder either; its entry point is the exported NAME.
//   Failures: 2 not found, 5 already active, 8 no memory, 11 otherwise.
#pragma once

#include "platform/host_platform.h"

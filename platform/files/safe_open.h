// Opening files that outside input names without ever blocking or following a planted link:
// output files and captures, input files, and side files that are renamed over their target.
#pragma once

#include <cstdio>
#include <span>
#include <string>

namespace platform {

// Opens path for writing (appending, or emptying it) without blocking: a FIFO without a reader
// fails at once instead of freezing the program. Only a regular file is taken, or a FIFO when
// fifo_ok (a live capture into a pipe; writes then wait for the reader as a pipe's writes do).
// Returns the stream, or null with the cause in why ("not a regular file", the system's text).
std::FILE* open_output_file(const char* path, bool append, bool fifo_ok, std::span<char> why);

// Opens a regular file for reading without blocking on a FIFO; anything else is refused.
std::FILE* open_input_file(const char* path, std::span<char> why);

// Creates path afresh for a side file: a regular file left there (an earlier attempt) is
// replaced; anything else (a symbolic link, a FIFO, a folder) is refused, and the file is
// created with O_EXCL|O_NOFOLLOW so that nothing planted in between is followed.
std::FILE* create_side_file(const char* path, std::span<char> why);

// For content that replaces path only once complete: a new regular file beside path (its
// folder, a name of mkstemp's, so nothing planted is followed), with temp set to its name.
// path itself must be a regular file or absent; a link is resolved to the file it names.
// On success final is the file that replace_file renames over.
std::FILE* create_temp_beside(const char* path, std::string& temp, std::string& final,
                              std::span<char> why);

// Renames the finished temp over final (from create_temp_beside); false with the cause in
// why, temp then removed.
bool replace_file(const std::string& temp, const std::string& final, std::span<char> why);

} // namespace platform

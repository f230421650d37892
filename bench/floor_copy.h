#pragma once

#include <filesystem>
#include <span>

namespace quorvel::bench {

// The floor the conversion is measured against: a copy of each file, whole,
// to its converted copy's name, with the conversion's durability (the
// source's permission bits, flushed to disk before it is named) and none of
// its metadata work.
//
// Built like the worker: one thread copies each file into an unnamed file
// (O_TMPFILE; a temporary file beside the name where the file system has
// none) with copy_file_range and starts its writeback, while a second thread
// flushes (fdatasync) and names the copy before it, in order, with one copy
// in flight. Throws at the first failure, after the copy in flight.
void copy_in_two_threads(std::span<const std::filesystem::path> files);

// The serial floor: each file copied the way the conversion writes
// (QSaveFile, the source's permissions, append_file_range, commit with its
// flush and rename), the next started only once that copy is named.
void copy_to_converted_name(const std::filesystem::path& file);

}  // namespace quorvel::bench

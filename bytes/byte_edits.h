#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

// One change to a file: the `removed` bytes at `offset` give way to
// `inserted`. An insertion removes nothing; an overwrite inserts as many
// bytes as it removes.
struct ByteEdit {
    std::uint64_t offset = 0;
    std::uint64_t removed = 0;
    std::vector<std::byte> inserted;
};

// Edits in ascending order of offset that do not overlap (edits at one point
// are made in the order listed); every byte outside them is the source's.
using ByteEdits = std::vector<ByteEdit>;

// Sorts the edits and checks that they fit a source of `source_size` bytes
// without overlapping. Returns false for a list that cannot be applied.
bool put_in_order(ByteEdits& edits, std::uint64_t source_size);

// The same edits moved `distance` bytes further into a larger file.
ByteEdits shifted(ByteEdits edits, std::uint64_t distance);

// The size of the source once the edits are made.
std::uint64_t size_after(const ByteEdits& edits, std::uint64_t source_size);

// The source with the edits made (ordered edits only).
std::vector<std::byte> apply_edits(std::span<const std::byte> source, const ByteEdits& edits);

// The bytes [at, at + length) of the source with the (ordered) edits made,
// without making the whole copy; fewer where the copy ends first.
std::vector<std::byte> edited_range(std::span<const std::byte> source, const ByteEdits& edits, std::uint64_t at,
                                    std::uint64_t length);

// Whether `result` is `source` with exactly these edits: every byte outside
// them compared, not assumed.
bool is_source_with_edits(std::span<const std::byte> source, const ByteEdits& edits,
                          std::span<const std::byte> result);

}  // namespace quorvel

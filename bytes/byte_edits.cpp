/*
 * Describes changes to a file as a list of replacements and applies, previews or verifies them
 * while the source stays untouched. put_in_order comes first: apply_edits and edited_range rely on
 * the order and bounds it establishes and check neither again, while is_source_with_edits tests
 * both as it goes. These three walk the list once with a cursor in the source, which jumps over an
 * edit's removed bytes once its insertion is dealt with.
 */
#include "byte_edits.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

bool put_in_order(ByteEdits& edits, std::uint64_t source_size)
{
    // Stable, so that insertions at one offset keep the order they were listed in.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const ByteEdit& a, const ByteEdit& b) { return a.offset < b.offset; });
    std::uint64_t end_of_previous = 0;
    for (const ByteEdit& edit : edits) {
        // Comparing `removed` with what is left after the offset avoids a sum that could wrap.
        // After removing 4 bytes at 10, an edit at 14 passes; one at 13, or a second one at 10, is
        // refused.
        if (edit.offset > source_size || edit.removed > source_size - edit.offset || edit.offset < end_of_previous)
            return false;
        end_of_previous = edit.offset + edit.removed;
    }
    return true;
}

ByteEdits shifted(ByteEdits edits, std::uint64_t distance)
{
    for (ByteEdit& edit : edits)
        edit.offset += distance;
    return edits;
}

std::uint64_t size_after(const ByteEdits& edits, std::uint64_t source_size)
{
    std::uint64_t size = source_size;
    for (const ByteEdit& edit : edits)
        size = size - edit.removed + edit.inserted.size();
    return size;
}

std::vector<std::byte> apply_edits(std::span<const std::byte> source, const ByteEdits& edits)
{
    std::vector<std::byte> out;
    out.reserve(static_cast<size_t>(size_after(edits, source.size())));
    std::uint64_t at = 0;
    for (const ByteEdit& edit : edits) {
        out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(at),
                   source.begin() + static_cast<std::ptrdiff_t>(edit.offset));
        out.insert(out.end(), edit.inserted.begin(), edit.inserted.end());
        at = edit.offset + edit.removed;
    }
    out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(at), source.end());
    return out;
}

std::vector<std::byte> edited_range(std::span<const std::byte> source, const ByteEdits& edits, std::uint64_t at,
                                    std::uint64_t length)
{
    std::vector<std::byte> out;
    // A length that would wrap is cut to the largest offset, which means "up to the copy's end".
    const std::uint64_t end = length > ~std::uint64_t{0} - at ? ~std::uint64_t{0} : at + length;
    std::uint64_t copy_at = 0;  // where the next piece starts in the copy
    // the part of a piece of the copy, starting at copy_at, that lies in [at, end)
    const auto take = [&](const std::byte* piece, std::uint64_t size) {
        // For [10, 15) and an 8-byte piece starting at 8, from is 10 and to is 15, so the piece's
        // bytes 2 to 6 are taken.
        const std::uint64_t from = std::max(at, copy_at), to = std::min(end, copy_at + size);
        if (from < to)
            out.insert(out.end(), piece + (from - copy_at), piece + (to - copy_at));
        copy_at += size;
    };
    std::uint64_t from = 0;  // in the source
    for (const ByteEdit& edit : edits) {
        take(source.data() + from, edit.offset - from);
        take(edit.inserted.data(), edit.inserted.size());
        from = edit.offset + edit.removed;
        // Later pieces lie wholly past the range.
        if (copy_at >= end)
            return out;
    }
    take(source.data() + from, source.size() - from);
    return out;
}

bool is_source_with_edits(std::span<const std::byte> source, const ByteEdits& edits,
                          std::span<const std::byte> result)
{
    std::uint64_t from = 0;  // in the source
    std::uint64_t to = 0;    // in the result
    const auto same = [&](std::uint64_t length) {
        if (from + length > source.size() || to + length > result.size())
            return false;
        return length == 0 || std::memcmp(source.data() + from, result.data() + to, static_cast<size_t>(length)) == 0;
    };
    for (const ByteEdit& edit : edits) {
        // The order is tested first because the subtraction would wrap for an edit that starts
        // before the cursor.
        if (edit.offset < from || !same(edit.offset - from))
            return false;
        to += edit.offset - from;
        if (to + edit.inserted.size() > result.size() ||
            !std::equal(edit.inserted.begin(), edit.inserted.end(), result.begin() + static_cast<std::ptrdiff_t>(to)))
            return false;
        to += edit.inserted.size();
        from = edit.offset + edit.removed;
    }
    if (from > source.size() || !same(source.size() - from))
        return false;
    // The sizes must match too, or extra bytes at the result's end would go unnoticed.
    return to + (source.size() - from) == result.size();
}

}  // namespace quorvel

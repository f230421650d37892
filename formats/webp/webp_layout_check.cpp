/*
 * Splits source and copy into RIFF chunks, sets the EXIF chunks aside and compares the rest byte
 * for byte. The check of a rewrite runs the check of an edited copy first, then compares the TIFF
 * structures inside the two EXIF chunks. Each mismatch goes to differs, which must not return: the
 * code after it dereferences what was just tested. The chunk lists hold views, so both files'
 * bytes must outlive them.
 */
#include "webp_format.h"

#include "bounded_bytes.h"
#include "byte_comparison.h"
#include "conversion_failure.h"
#include "exif_header.h"
#include "tiff_structure_check.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quorvel {

using namespace byte_comparison;

namespace {

// WebP: every chunk but EXIF the same; an extended header the same but for
// its Exif flag, or new where the source was a simple file.

constexpr std::uint8_t webp_exif_flag = 0x08;

struct RiffChunk {
    std::string code;
    Bytes whole;  // code, size, data and padding
};
struct RiffChunks {
    std::vector<RiffChunk> chunks;
    Bytes after_end;  // anything after the RIFF's end
};

std::optional<RiffChunks> riff_chunks(Bytes file)
{
    const BoundedBytes riff(file, true);
    const auto size = riff.u32(4);
    if (!size || !riff.has_text(0, "RIFF") || !riff.has_text(8, "WEBP") || !riff.holds(8, *size))
        return std::nullopt;
    const std::uint64_t end = 8 + std::uint64_t{*size};
    RiffChunks result;
    for (std::uint64_t at = 12; at < end;) {
        // With fewer than 8 bytes left this may read beyond the RIFF's end, but the size test
        // below then fails, as a chunk takes at least 8.
        const auto length = riff.u32(at + 4);
        if (!length)
            return std::nullopt;
        // The padding byte counts here though the length field omits it: 5 bytes of data make 8 +
        // 5 + 1 = 14.
        const std::uint64_t whole = 8 + std::uint64_t{*length} + *length % 2;
        if (whole > end - at)
            return std::nullopt;
        result.chunks.push_back({*riff.text(at, 4), part(file, at, whole)});
        at += whole;
    }
    result.after_end = file.subspan(static_cast<size_t>(end));
    return result;
}

// Any letter case counts, so an "eXIF" chunk in the copy is a second Exif chunk, not a kept one.
bool is_webp_exif(const RiffChunk& chunk)
{
    std::string upper = chunk.code;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "EXIF";
}

}  // namespace

void check_edited_webp(Bytes source, Bytes copy)
{
    const std::optional<RiffChunks> a = riff_chunks(source);
    const std::optional<RiffChunks> b = riff_chunks(copy);
    if (!a || !b)
        differs("its chunks cannot be read");
    if (!same(a->after_end, b->after_end))
        differs("the bytes after the RIFF changed");
    std::vector<RiffChunk> kept_a, kept_b;
    std::copy_if(a->chunks.begin(), a->chunks.end(), std::back_inserter(kept_a),
                 [](const RiffChunk& c) { return !is_webp_exif(c); });
    std::copy_if(b->chunks.begin(), b->chunks.end(), std::back_inserter(kept_b),
                 [](const RiffChunk& c) { return !is_webp_exif(c); });
    // Exactly one chunk may have been filtered out of the copy; this also makes its chunk list
    // non-empty for the front() below.
    if (b->chunks.size() != kept_b.size() + 1)
        differs("not one EXIF chunk");
    // where the source had it (behind a new extended header), or after the image
    const auto exif_a = std::find_if(a->chunks.begin(), a->chunks.end(), is_webp_exif);
    const auto exif_b = std::find_if(b->chunks.begin(), b->chunks.end(), is_webp_exif);
    // A header new in the copy shifts every source chunk by one place.
    const bool new_header = a->chunks.empty() || a->chunks.front().code != "VP8X";
    const auto image = std::find_if(b->chunks.begin(), b->chunks.end(), [](const RiffChunk& c) {
        return c.code == "VP8 " || c.code == "VP8L" || c.code == "ANMF";
    });
    // For a simple source of VP8 and EXIF, the EXIF at index 1 is expected at 2. Without Exif in
    // the source, it must come after the first image or frame; a copy with no image fails too,
    // since end() lies behind every chunk.
    if (exif_a != a->chunks.end() ? exif_a - a->chunks.begin() + (new_header ? 1 : 0) != exif_b - b->chunks.begin()
                                  : exif_b < image)
        differs("the EXIF chunk moved");
    // The second front() test catches an EXIF chunk placed ahead of the header, which the filtered
    // list would hide.
    if (kept_b.empty() || kept_b.front().code != "VP8X" || b->chunks.front().code != "VP8X")
        differs("no extended header first");
    const Bytes header = kept_b.front().whole;
    // Offset 8 is the first data byte, after the code and the size.
    const std::optional<std::uint8_t> flags = BoundedBytes(header).u8(8);
    if (!flags || (*flags & webp_exif_flag) == 0)
        differs("the extended header does not flag the Exif");
    if (!kept_a.empty() && kept_a.front().code == "VP8X") {
        // Only the Exif bit is set in the source's header before comparing, so a change to another
        // flag or to the canvas size shows.
        std::vector<std::byte> flagged(kept_a.front().whole.begin(), kept_a.front().whole.end());
        if (flagged.size() >= 9)
            flagged[8] |= std::byte{webp_exif_flag};
        if (!same(flagged, header))
            differs("the extended header changed");
        kept_a.erase(kept_a.begin());
    }
    // Both lists now start behind the header, if they had one, and line up.
    kept_b.erase(kept_b.begin());
    // Given both ends, std::equal also fails when a chunk was added or lost.
    if (!std::equal(kept_a.begin(), kept_a.end(), kept_b.begin(), kept_b.end(),
                    [](const RiffChunk& x, const RiffChunk& y) { return same(x.whole, y.whole); }))
        differs("a chunk other than EXIF changed");
}

void check_rewritten_webp(Bytes source, Bytes copy, bool maker_note_decoded)
{
    check_edited_webp(source, copy);
    const std::optional<RiffChunks> a = riff_chunks(source);
    const std::optional<RiffChunks> b = riff_chunks(copy);
    if (!a || !b)
        differs("its chunks cannot be read");
    const auto exif_of = [](const RiffChunks& riff) -> std::optional<Bytes> {
        const auto chunk = std::find_if(riff.chunks.begin(), riff.chunks.end(), is_webp_exif);
        if (chunk == riff.chunks.end())
            return std::nullopt;
        // The length field is read again because whole may end in a padding byte, which is not
        // part of the block.
        const auto length = BoundedBytes(chunk->whole, true).u32(4);
        Bytes block = chunk->whole.subspan(8, static_cast<size_t>(*length));
        // Skipped on either side by itself, so a prefix that only one file has makes no
        // difference.
        if (BoundedBytes(block).has(0, exif_header, exif_header_size))
            block = block.subspan(static_cast<size_t>(exif_header_size));
        return block;
    };
    const std::optional<Bytes> exif_a = exif_of(*a);
    const std::optional<Bytes> exif_b = exif_of(*b);
    if (!exif_b)
        differs("no EXIF chunk");
    // A source without Exif gives nothing to compare.
    if (exif_a)
        check_rewritten_tiff(*exif_a, *exif_b, maker_note_decoded, TiffSetting::embedded_block);
}

}  // namespace quorvel

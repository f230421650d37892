// The editor of the Exif structure alone, without exiv2: on each input as a
// file of its sniffed type (exif_date_edits) and as a bare TIFF structure
// (tiff_date_edits). Whatever it hands back must be an edit list that fits
// the source, whose result is the source outside the edits, carries a TIFF
// structure the editor reads again, and needs no more than in-place edits the
// second time round, edits that change nothing.
#include "byte_edits.h"
#include "exif_date_edits.h"
#include "fuzz_outcome.h"
#include "image_type.h"
#include "tiff_date_edits.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace {

using namespace quorvel;
using namespace quorvel::fuzz;
using Bytes = std::span<const std::byte>;

bool same_order(const ByteEdits& a, const ByteEdits& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ByteEdit& x, const ByteEdit& y) {
        return x.offset == y.offset && x.removed == y.removed && x.inserted == y.inserted;
    });
}

// The edits are ordered, fit the source and make exactly the result; returns
// the edited bytes.
std::vector<std::byte> applied(Bytes source, const ByteEdits& edits)
{
    ByteEdits ordered = edits;
    check(put_in_order(ordered, source.size()), "edits overlap or leave the source");
    check(same_order(ordered, edits), "edits handed back out of order");
    std::vector<std::byte> result = apply_edits(source, edits);
    check(is_source_with_edits(source, edits, result), "the result is not the source with the edits");
    // counted here instead of trusting size_after
    std::uint64_t expected = source.size();
    for (const ByteEdit& edit : edits)
        expected += edit.inserted.size() - edit.removed;
    check(result.size() == expected && size_after(edits, source.size()) == expected, "the result has the wrong size");
    return result;
}

bool only_in_place(const ByteEdits& edits)
{
    return std::all_of(edits.begin(), edits.end(), [](const ByteEdit& e) { return e.inserted.size() == e.removed; });
}

// What the edits take off a PNG by deflating a text chunk's raw profile
// anew, which may come out shorter than the source's: the one way a copy
// may shrink.
std::uint64_t shrunk_by_deflating(Bytes file, ImageType type, const ByteEdits& edits)
{
    std::uint64_t shrunk = 0;
    for (const ByteEdit& edit : edits) {
        if (type != ImageType::png || edit.removed <= edit.inserted.size() || edit.removed < 8)
            continue;
        const Bytes chunk_type = file.subspan(static_cast<size_t>(edit.offset) + 4, 4);
        const auto is = [&](const char* name) {
            return std::equal(chunk_type.begin(), chunk_type.end(), name,
                              [](std::byte b, char c) { return std::to_integer<char>(b) == c; });
        };
        if (is("zTXt") || is("iTXt"))
            shrunk += edit.removed - edit.inserted.size();
    }
    return shrunk;
}

bool is_tiff_header(Bytes block)
{
    static const std::byte ii[] = {std::byte{'I'}, std::byte{'I'}, std::byte{0x2A}, std::byte{0}};
    static const std::byte mm[] = {std::byte{'M'}, std::byte{'M'}, std::byte{0}, std::byte{0x2A}};
    return block.size() >= 8 && (std::equal(ii, ii + 4, block.begin()) || std::equal(mm, mm + 4, block.begin()));
}

bool contains(Bytes haystack, Bytes needle)
{
    return std::search(haystack.begin(), haystack.end(),
                       std::boyer_moore_horspool_searcher(needle.begin(), needle.end())) != haystack.end();
}

// tiff_date_edits on a TIFF structure: appended data only at its end, and on
// its own result only in-place edits that change nothing.
void check_tiff_edits(Bytes tiff, ImageType type)
{
    std::optional<TiffDateEdits> first;
    editor_refused(Stage::edit_tiff, type, [&] { first = tiff_date_edits(tiff, test_date); });
    if (!first)
        return;
    // tiff_date_edits leaves the ordering to its caller, as edits_in_block does it
    check(put_in_order(first->edits, tiff.size()), "TIFF edits overlap or leave the structure");
    const std::vector<std::byte> edited = applied(tiff, first->edits);
    check(first->appends == !only_in_place(first->edits), "'appends' does not match the edits");
    for (const ByteEdit& edit : first->edits)
        check(edit.inserted.size() == edit.removed || edit.offset == tiff.size(), "an insertion before the end");
    check(edited.size() >= tiff.size(), "the structure shrank");

    std::optional<TiffDateEdits> again;
    if (editor_refused(Stage::edit_tiff, type, [&] { again = tiff_date_edits(edited, test_date); }) || !again)
        broken("the editor declines its own TIFF result");
    check(!again->appends && only_in_place(again->edits), "the TIFF result still needs a new IFD");
    check(put_in_order(again->edits, edited.size()), "TIFF edits overlap or leave the structure");
    check(applied(edited, again->edits) == edited, "a second edit of the TIFF result changes it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const Bytes file{reinterpret_cast<const std::byte*>(data), size};
    const ImageType type = sniff_image_type(file);

    check_tiff_edits(file, type);
    if (type == ImageType::unsupported)
        return 0;

    std::optional<ExifDateEdits> first;
    if (editor_refused(Stage::edit, type, [&] { first = exif_date_edits(file, type, test_date); }) || !first)
        return 0;
    const std::vector<std::byte> copy = applied(file, first->edits);
    check(copy.size() + shrunk_by_deflating(file, type, first->edits) >= file.size(),
          "the copy is smaller than the source");
    check(is_tiff_header(first->exif_block), "the Exif block is not a TIFF structure");
    // a HEIF Exif item may lie in several extents, in any order
    check(type == ImageType::heif || contains(copy, first->exif_block), "the Exif block is not in the copy");
    check_tiff_edits(first->exif_block, type);

    // the copy has both dates as 20-byte ASCII: nothing more to add
    const ImageType copy_type = sniff_image_type(copy);
    check(copy_type == type, "the copy is of another type");
    std::optional<ExifDateEdits> again;
    if (editor_refused(Stage::edit_again, type, [&] { again = exif_date_edits(copy, copy_type, test_date); }) ||
        !again)
        broken("the editor declines its own copy");
    check(only_in_place(again->edits), "the copy still needs the file to grow");
    check(applied(copy, again->edits) == copy, "a second edit of the copy changes it");
    check(again->exif_block == first->exif_block, "the copy's Exif block reads differently the second time");
    return 0;
}

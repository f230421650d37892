/*
 * Works out how a copy was made by computing the editor's edits for the source afresh and checking
 * the copy against them.
 */
#include "copy_kind.h"

#include "byte_edits.h"
#include "conversion_failure.h"
#include "exif_date_edits.h"
#include "image_type.h"
#include "tiff_date_edits.h"

#include <algorithm>
#include <optional>

namespace quorvel::test {

std::string copy_kind(std::span<const std::byte> source, std::span<const std::byte> copy, const std::string& date)
{
    std::optional<ExifDateEdits> edits;
    try {
        edits = exif_date_edits(source, sniff_image_type(source), date);
    } catch (const ConversionFailure& failure) {
        return std::string("converted, but the editor refuses it here (") + failure.what() + ")";
    }
    if (!edits)
        return "rewritten";
    if (!is_source_with_edits(source, edits->edits, copy))
        return "converted, but not as the editor's edits make it";
    // Inserting as many bytes as are removed keeps every later offset; an empty list of edits
    // passes too.
    if (std::all_of(edits->edits.begin(), edits->edits.end(),
                    [](const ByteEdit& edit) { return edit.inserted.size() == edit.removed; }))
        return "in_place";
    // Some edit changed the length, so the block's content decides: equal to the minimal one for
    // this date, it was added.
    return edits->exif_block == minimal_exif_block(date) ? "exif_added" : "appended";
}

}  // namespace quorvel::test

/*
 * Hands a whole file to the shared TIFF editing and checking code, with TiffSetting::whole_file
 * where that code also serves embedded blocks.
 */
#include "tiff_format.h"

#include "block_edits.h"
#include "tiff_structure_check.h"

namespace quorvel {

std::optional<ExifDateEdits> tiff_file_date_edits(std::span<const std::byte> file, const std::string& date)
{
    // The block runs from 0 to the file's end, so offsets in the structure are file offsets too.
    std::optional<BlockEdits> block = edits_in_block(file, 0, file.size(), date, TiffSetting::whole_file);
    if (!block)
        return std::nullopt;
    // The block's growth is dropped: no enclosing chunk size has to follow it.
    return ExifDateEdits{std::move(block->edits), std::move(block->exif_block)};
}

void check_edited_tiff_file(std::span<const std::byte> source, std::span<const std::byte> copy)
{
    check_edited_tiff(source, copy);
}

void check_rewritten_tiff_file(std::span<const std::byte> source, std::span<const std::byte> copy,
                               bool maker_note_decoded)
{
    check_rewritten_tiff(source, copy, maker_note_decoded, TiffSetting::whole_file);
}

}  // namespace quorvel

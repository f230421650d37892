/*
 * Runs the TIFF editor on one stretch of a file, then moves the resulting edits from the stretch's
 * offsets to the file's.
 */
#include "block_edits.h"

#include "tiff_date_edits.h"

namespace quorvel {

std::optional<BlockEdits> edits_in_block(std::span<const std::byte> file, std::uint64_t begin, std::uint64_t end,
                                         const std::string& date, TiffSetting setting)
{
    if (begin > end || end > file.size())
        return std::nullopt;
    const auto block = file.subspan(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
    std::optional<TiffDateEdits> inside = tiff_date_edits(block, date, setting);
    if (!inside || !put_in_order(inside->edits, block.size()))
        return std::nullopt;
    BlockEdits result;
    // Has to come before the shift: these offsets still count from the block's start. With begin
    // 100, an edit at 8 ends up at 108.
    result.exif_block = apply_edits(block, inside->edits);
    result.growth = result.exif_block.size() - block.size();
    result.edits = shifted(std::move(inside->edits), begin);
    return result;
}

}  // namespace quorvel

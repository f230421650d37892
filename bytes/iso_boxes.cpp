/*
 * Lists the boxes of one nesting level by hopping from each box's end to the next. Contents are
 * not descended into: a caller passes a box's content() and end() as the new range. One malformed
 * box discards the whole list.
 */
#include "iso_boxes.h"

#include "bounded_bytes.h"

namespace quorvel {

std::optional<std::vector<IsoBox>> read_iso_boxes(std::span<const std::byte> bytes, std::uint64_t begin,
                                                  std::uint64_t end)
{
    if (begin > end || end > bytes.size())
        return std::nullopt;
    // nothing is read past `end`
    const BoundedBytes file(bytes.first(static_cast<size_t>(end)));
    std::vector<IsoBox> boxes;
    for (std::uint64_t at = begin; at < end;) {
        const std::optional<std::uint32_t> size32 = file.u32(at);
        // Fewer than 8 bytes left before `end` cannot hold a header, so they fail the read.
        const std::optional<std::string> type = file.text(at + 4, 4);
        if (!size32 || !type)
            return std::nullopt;
        IsoBox box{at, 8, *size32, *type};
        if (*size32 == 1) {
            const std::optional<std::uint64_t> size64 = file.u64(at + 8);
            if (!size64)
                return std::nullopt;
            box.header = 16;
            box.size = *size64;
        } else if (*size32 == 0) {
            box.size = end - at;
            box.sized_to_end = true;
        }
        // The lower bound also keeps the loop advancing, as each box takes at least 8 bytes.
        if (box.size < box.header || box.size > end - at)
            return std::nullopt;
        boxes.push_back(box);
        at = box.end();
    }
    return boxes;
}

// The pointer refers into `boxes` and lasts only as long as that list is unchanged.
const IsoBox* find_iso_box(const std::vector<IsoBox>& boxes, const char* type)
{
    for (const IsoBox& box : boxes) {
        if (box.type == type)
            return &box;
    }
    return nullptr;
}

}  // namespace quorvel

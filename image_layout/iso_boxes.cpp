/*
 * Splits a stretch of a file into the ISO base media boxes lying end to end in it. The walk gives
 * either boxes that fill the stretch exactly or nothing, and the lookup searches such a list.
 */
#include "iso_boxes.h"

namespace quorvel {
namespace {

// A big-endian integer of `width` bytes; the caller checked the bounds.
std::uint64_t big_endian(std::span<const std::byte> bytes, std::uint64_t at, unsigned width)
{
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = (value << 8) | std::to_integer<std::uint64_t>(bytes[static_cast<size_t>(at) + i]);
    return value;
}

}  // namespace

std::optional<std::vector<IsoBox>> read_iso_boxes(std::span<const std::byte> bytes, std::uint64_t begin,
                                                  std::uint64_t end)
{
    if (begin > end || end > bytes.size())
        return std::nullopt;
    std::vector<IsoBox> boxes;
    for (std::uint64_t at = begin; at < end;) {
        if (end - at < 8)
            return std::nullopt;
        const std::uint64_t size32 = big_endian(bytes, at, 4);
        IsoBox box{at, 8, size32, std::string(reinterpret_cast<const char*>(bytes.data()) + static_cast<size_t>(at) + 4, 4)};
        if (size32 == 1) {
            if (end - at < 16)
                return std::nullopt;
            box.header = 16;
            box.size = big_endian(bytes, at + 8, 8);
        } else if (size32 == 0) {
            box.size = end - at;
            box.sized_to_end = true;
        }
        // A size below its own header is refused, so `at` moves on by at least 8 each turn and the
        // loop ends. Comparing with what is left keeps a huge 64-bit size from overflowing.
        if (box.size < box.header || box.size > end - at)
            return std::nullopt;
        boxes.push_back(box);
        at = box.end();
    }
    return boxes;
}

// Gives the first match, as a pointer into `boxes`, which must outlive it.
const IsoBox* find_iso_box(const std::vector<IsoBox>& boxes, const char* type)
{
    for (const IsoBox& box : boxes) {
        if (box.type == type)
            return &box;
    }
    return nullptr;
}

}  // namespace quorvel

/*
 * Replays over a FileReader the way exiv2 walks a file's boxes, and gathers the blocks it would
 * decode in the order it meets them. An infe box supplies an item's id and iloc its place; the two
 * are joined only once the enclosing meta box has been walked, so ids and places are kept as state
 * from box to box. Checks go through enforce, whose exception unwinds the whole walk and drops
 * even the blocks already gathered. Nesting that is too deep throws ConversionFailure instead,
 * which passes through to the caller.
 */
#include "heif_exiv2_reading.h"

#include "bounded_bytes.h"
#include "conversion_failure.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace quorvel {
namespace {

// Carries no reason, since the caller learns only that exiv2 would fail. It is thrown by enforce
// alone and does not leave exiv2_heif_reads.
struct Exiv2Fails {};

void enforce(bool condition)
{
    if (!condition)
        throw Exiv2Fails{};
}

// Walks the boxes as exiv2's box handler does, with its checks: where one
// fails, exiv2 opens nothing of the file.
class Exiv2BoxWalk {
public:
    // The reader is held by reference and must outlive the walk. The limit on visits follows the
    // file's size: 1600 bytes give 100, and as the count is compared before each insertion, 101
    // boxes can pass.
    explicit Exiv2BoxWalk(const FileReader& file) : file_(file), visits_max_(file.size / 16) {}

    static constexpr int max_depth = 64;

    // Good for one call, because the result is moved out of the object.
    std::vector<Exiv2MetadataRead> reads()
    {
        // A box's end lies at least 8 bytes after its start, so the loop advances and stops
        // exactly at the file's end. Stray bytes fail: with 4 bytes left after the last box, the
        // 8-byte header does not fit.
        for (std::uint64_t at = 0; at < file_.size;)
            at = box(at, file_.size, 0);
        return std::move(reads_);
    }

private:
    std::vector<std::byte> read(std::uint64_t at, std::uint64_t length) const { return file_.read(at, length); }

    std::uint64_t uint(std::uint64_t at, unsigned width) const
    {
        const std::vector<std::byte> bytes = read(at, width);
        // A FileReader gives fewer bytes at the end of the file instead of failing, so a short
        // read has to be caught here before the value is taken.
        enforce(bytes.size() == width);
        return *BoundedBytes(bytes).uint(0, width);
    }

    // The address of the box after this one.
    std::uint64_t box(std::uint64_t address, std::uint64_t parent_end, int depth)
    {
        // The visits are counted afresh for each top-level box, so the limit covers one such box
        // with everything nested in it.
        if (depth == 0)
            visits_.clear();
        // exiv2's own reader recurses as deep as the boxes nest, without a
        // limit: a file nested deeper than any real one is refused before
        // exiv2 ever opens its copy
        if (depth > max_depth)
            throw ConversionFailure(FailureCause::not_writable_kind, "a HEIF file whose boxes nest too deep");
        enforce(!visits_.count(address) && visits_.size() <= visits_max_);
        visits_.insert(address);

        std::uint64_t header = 8;
        enforce(address <= parent_end && header <= parent_end - address);
        std::uint64_t length = uint(address, 4);
        const std::vector<std::byte> type_bytes = read(address + 4, 4);
        const std::string type = *BoundedBytes(type_bytes).text(0, type_bytes.size());
        if (length == 1) {
            header = 16;
            enforce(header <= parent_end - address);
            length = uint(address + 8, 8);
        }
        const std::uint64_t content = address + header;
        // The length is compared with the header first, so that the subtraction cannot wrap. A
        // size field of 0, the ISO form for a box that runs to the end of the file, fails here,
        // even for an mdat. With a parent ending at 100 and a box at 60, the content starts at 68
        // and the length may be 40 at most.
        enforce(length >= header && length - header <= parent_end - content);
        const std::uint64_t size = length - header;
        const std::uint64_t end = content + size;
        // Media data is stepped over unread; items inside it are reached later through their file
        // offsets.
        if (type == "mdat")
            return end;

        const bool full = type == "meta" || type == "iinf" || type == "iloc" || type == "THMB" || type == "PRVW";
        std::uint64_t skip = 0;
        std::uint8_t version = 0;
        if (full) {
            enforce(size >= 4);
            version = static_cast<std::uint8_t>(uint(content, 1));
            skip = 4;
        }

        if (type == "ftyp") {
            enforce(size >= 4);
        } else if (type == "iinf") {
            // Only 2 bytes of the count are read. A version 1 box with 5 entries stores 00 00 00
            // 05, so the count taken is 0 and no infe is visited.
            enforce(size - skip >= 2);
            std::uint64_t count = uint(content + skip, 2);
            for (std::uint64_t at = content + skip + 2; count-- > 0;)
                at = box(at, end, depth + 1);
        } else if (type == "infe") {
            item_info(content, size);
        } else if (type == "moov" || type == "iprp" || type == "ipco" || type == "meta") {
            for (std::uint64_t at = content + skip; at < end;)
                at = box(at, end, depth + 1);
            if (type == "meta") {
                // Looking up the ids after the children makes the order of iinf and iloc
                // irrelevant. An id still at 0xFFFF finds nothing, as item_locations stores no
                // such key. The places are cleared afterwards, but the ids stay for a later meta
                // box.
                if (const auto found = locations_.find(exif_id_); found != locations_.end())
                    exif_item(found->second.first, found->second.second);
                if (const auto found = locations_.find(xmp_id_); found != locations_.end())
                    xmp(found->second.first, found->second.second);
                locations_.clear();
            }
        } else if (type == "iloc") {
            item_locations(content, size, length, version);
        } else if (type == "ispe") {
            enforce(size >= 12);
        } else if (type == "uuid") {
            const std::vector<std::byte> uuid = read(content, 16);
            const auto is = [&](const char* id) { return uuid.size() == 16 && BoundedBytes(uuid).has(0, id, 16); };
            const bool cano = is("\x85\xC0\xB6\x87\x82\x0F\x11\xE0\x81\x11\xF4\xCE\x46\x2B\x6A\x48");
            const bool canp = is("\xEA\xF4\x2B\x5E\x1C\x98\x4B\x88\xB9\xFB\xB7\xDC\x40\x6E\x4D\x16");
            // Both of these ids introduce nested boxes; the second has 8 more bytes before the
            // first of them.
            if (cano || canp) {
                for (std::uint64_t at = content + 16 + (canp ? 8 : 0); at < end;)
                    at = box(at, end, depth + 1);
            } else if (is("\xBE\x7A\xCF\xCB\x97\xA9\x42\xE8\x9C\x71\x99\x94\x91\xE3\xAF\xAC")) {
                xmp(content + 16, length);
            }
        } else if (type == "CMT1" || type == "CMT2" || type == "CMT3" || type == "CMT4") {
            if (length > 8) {
                enforce(content <= file_.size && length - 8 <= file_.size - content);
                tiff(read(content, length - 8));
            }
        } else if (type == "Exif") {
            exif_item(content, size);
        } else if (type == "xml ") {
            xmp(content, size);
        }
        return end;
    }

    void item_info(std::uint64_t content, std::uint64_t size)
    {
        // The text starts 8 bytes in, after version, flags, a 2-byte id and 2 bytes of protection.
        // In a version 3 infe the 4-byte id pushes the protection field to that place; where it is
        // 0 the text is empty and the item goes unnoticed.
        enforce(size >= 8);
        const std::uint32_t id = static_cast<std::uint32_t>(uint(content + 4, 2));
        const std::vector<std::byte> text = read(content + 8, size - 8);
        const auto terminator = std::find(text.begin(), text.end(), std::byte{0});
        enforce(terminator != text.end());
        const std::string name(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(terminator - text.begin()));
        // The type and the name form one string, so an item of type hvc1 named "Exif thumb" counts
        // as Exif too. A later match replaces an earlier one.
        if (name.find("Exif") != std::string::npos)
            exif_id_ = id;
        else if (name.find("mime") != std::string::npos)
            xmp_id_ = id;
    }

    void item_locations(std::uint64_t content, std::uint64_t size, std::uint64_t length, std::uint8_t version)
    {
        const std::vector<std::byte> data = read(content, size);
        const BoundedBytes box(data);
        std::uint64_t skip = 4;
        enforce(size - skip >= 2);
        const unsigned sizes = *box.u8(skip);
        skip += 2;
        const unsigned count_width = version < 2 ? 2 : 4;
        enforce(size - skip >= count_width);
        const std::uint64_t count = *box.uint(skip, count_width);
        skip += count_width;
        // The 16 is the box header plus the 8 bytes before the first entry. Three 14-byte entries
        // make a length of 58: 58 / 14 is 4, above the count, and 42 / 3 gives the step of 14. A
        // count that passes implies a length of at least 28, so length - 16 cannot wrap.
        if (count == 0 || count >= length / 14 || sizes != 0x44 || (length - 16) % count != 0)
            return;
        const std::uint64_t step = (length - 16) / count;
        const unsigned id_width = version > 2 ? 4 : 2;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = skip + i * step;
            // With a 4-byte count the entries start 2 bytes later than the 16 allows for, so the
            // last one comes up short and the walk fails.
            enforce(at <= size && size - at >= id_width && size - at >= step);
            const std::uint32_t id = static_cast<std::uint32_t>(*box.uint(at, id_width));
            std::uint64_t offset = 0;
            // An entry with one extent and no base offset takes 14 bytes, or 16 with a
            // construction method. At 18 the field after the id and data reference is taken, which
            // is the base offset in version 0. Other steps leave the offset at 0, and the entry is
            // skipped before its length is read.
            if (step == 14 || step == 16)
                offset = *box.u32(at + step - 8);
            else if (step == 18)
                offset = *box.u32(at + 4);
            if (offset == 0)
                continue;
            const std::uint64_t place_length = *box.u32(at + step - 4);
            if (place_length != 0 && id != 0xFFFF)
                locations_[id] = {offset, place_length};
        }
    }

    // exiv2 searches the item for the first "II" or "MM" and decodes from there
    void exif_item(std::uint64_t start, std::uint64_t length)
    {
        enforce(start <= file_.size && length <= file_.size - start);
        if (length <= 8)
            return;
        std::vector<std::byte> bytes = read(start, length);
        const BoundedBytes item(bytes);
        // A mark counts only with at least 10 bytes from its start. In an item that begins 00 00
        // 00 06 "Exif" 00 00 "MM", the match is at 10. An item without a mark adds nothing and is
        // no failure.
        for (size_t i = 0; i + 9 < bytes.size(); ++i) {
            if (item.has_text(i, "II") || item.has_text(i, "MM")) {
                bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
                tiff(std::move(bytes));
                return;
            }
        }
    }

    // A TIFF structure whose header does not hold makes exiv2 fail.
    void tiff(std::vector<std::byte> bytes)
    {
        if (bytes.empty())
            return;
        const bool little = BoundedBytes(bytes).has_text(0, "II");
        const BoundedBytes structure(bytes, little);
        // The size is tested first because the reads after it need 8 bytes. The number 42 and the
        // first directory's offset are read in the order the mark names; an offset of 8 needs at
        // least 9 bytes.
        enforce(bytes.size() >= 8 && (little || structure.has_text(0, "MM")) && structure.u16(2) == 42 &&
                *structure.u32(4) < bytes.size());
        reads_.push_back({Exiv2MetadataRead::Kind::exif, std::move(bytes)});
    }

    void xmp(std::uint64_t start, std::uint64_t length)
    {
        enforce(start <= file_.size && length <= file_.size - start);
        reads_.push_back({Exiv2MetadataRead::Kind::xmp, read(start, length)});
    }

    const FileReader& file_;
    std::uint64_t visits_max_;
    std::set<std::uint64_t> visits_;
    // 0xFFFF stands for no item found yet.
    std::uint32_t exif_id_ = 0xFFFF, xmp_id_ = 0xFFFF;
    std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> locations_;  // id: start, length
    std::vector<Exiv2MetadataRead> reads_;
};

}  // namespace

std::optional<std::vector<Exiv2MetadataRead>> exiv2_heif_reads(const FileReader& file)
{
    // An empty list and nothing differ: the first is a file exiv2 opens without finding metadata,
    // the second one it cannot open.
    try {
        return Exiv2BoxWalk(file).reads();
    } catch (const Exiv2Fails&) {
        return std::nullopt;
    }
}

}  // namespace quorvel

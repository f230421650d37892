/*
 * Builds small TIFF blocks holding Exif dates and maker notes, some laid out in unusual ways.
 * tiff() fixes the positions of the tables first and appends the values behind them. The with_
 * functions take a copy of its result, append another table at the end and then patch the link
 * that leads to it. Offsets count from the start of the block, so a note's own offsets are filled
 * in after it has been placed.
 */
#include "tiff_structures.h"

#include "tiny_images.h"

#include <algorithm>

namespace quorvel::test {

// The count takes in the closing zero: "Canon" gives 6.
Entry ascii(std::uint16_t tag, const std::string& text)
{
    return {tag, 2, static_cast<std::uint32_t>(text.size() + 1), 0, text + '\0'};
}

Tiff tiff(std::vector<Entry> ifd0, std::optional<std::vector<Entry>> exif, bool big_endian)
{
    Tiff t;
    t.big_endian = big_endian;
    // A table is a 2-byte count, 12 bytes per entry and a 4-byte next link. One entry plus the
    // Exif pointer take 30 bytes, so the Exif table starts at 38.
    const std::size_t ifd0_size = 2 + 12 * (ifd0.size() + (exif ? 1 : 0)) + 4;
    t.exif_offset = static_cast<std::uint32_t>(8 + ifd0_size);
    if (exif)
        ifd0.push_back({0x8769, 4, 1, t.exif_offset});
    std::size_t data_at = t.exif_offset + (exif ? 2 + 12 * exif->size() + 4 : 0);
    t.bytes.resize(data_at);
    t.bytes[0] = t.bytes[1] = static_cast<std::byte>(big_endian ? 'M' : 'I');
    t.put(2, 42, 2);
    t.put(4, 8, 4);
    const auto write_ifd = [&](std::size_t at, std::vector<Entry>& entries) {
        t.put(at, static_cast<std::uint32_t>(entries.size()), 2);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Entry& e = entries[i];
            if (!e.data.empty()) {
                // Values go to the current end of the block, past both tables; an entry without
                // data keeps the value it was given.
                e.value = static_cast<std::uint32_t>(t.bytes.size());
                for (char c : e.data)
                    t.bytes.push_back(static_cast<std::byte>(c));
            }
            const std::size_t entry = Tiff::entry_at(at, i);
            t.put(entry, e.tag, 2);
            t.put(entry + 2, e.type, 2);
            t.put(entry + 4, e.count, 4);
            t.put(entry + 8, e.value, 4);
        }
    };
    write_ifd(8, ifd0);
    if (exif)
        write_ifd(t.exif_offset, *exif);
    return t;
}

// The order matters: original_date_at reads entry 0, and a note pushed after these two is entry 2.
std::vector<Entry> both_dates()
{
    return {ascii(0x9003, old_date), ascii(0x9004, old_date)};
}

// One little-endian entry in 18 bytes. `count` goes into the table's count field alone, so it can
// claim more entries than are there.
Entry canon_maker_note(std::uint32_t value, std::uint16_t count)
{
    std::string note;
    const auto put = [&](std::uint32_t v, unsigned width) {
        for (unsigned i = 0; i < width; ++i)
            note.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(count, 2);
    put(0x0001, 2);  // CameraSettings
    put(3, 2);
    put(8, 4);
    put(value, 4);
    put(0, 4);
    return {0x927C, 7, static_cast<std::uint32_t>(note.size()), 0, note};
}

// Little-endian whatever the block's own order is, unlike Tiff's put.
void put_le(Tiff& t, std::size_t at, std::uint32_t value)
{
    for (unsigned i = 0; i < 4; ++i)
        t.bytes[at + i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

std::string le_bytes(std::uint32_t value, unsigned width)
{
    std::string out;
    for (unsigned i = 0; i < width; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

Bytes big_endian_with_little_endian_note(std::string second,
                                         std::function<std::uint32_t(const Tiff&, std::uint32_t)> place,
                                         std::function<std::uint32_t(const Tiff&, std::uint32_t)> footer)
{
    // `second` stands for the whole 12-byte second entry. The first entry's offset stays 0 here,
    // as the note's position isn't known before tiff() returns.
    std::string note = le_bytes(2, 2) + le_bytes(0x0001, 2) + le_bytes(3, 2) + le_bytes(8, 4) + le_bytes(0, 4) +
                       second + le_bytes(0, 4) + std::string(16, '\x55');
    if (footer)
        note += std::string("II*\0", 4) + le_bytes(0, 4);
    std::vector<Entry> exif = both_dates();
    exif.push_back({0x927C, 7, static_cast<std::uint32_t>(note.size()), 0, note});
    Tiff t = tiff({ascii(0x010F, "Canon")}, exif, true);
    const std::uint32_t at = t.get(Tiff::entry_at(t.exif_offset, 2) + 8);
    // The offset field is 10 bytes into the note: 2 of count, then 8 of tag, type and count.
    put_le(t, at + 2 + 8, place(t, at));
    if (footer)
        put_le(t, at + static_cast<std::uint32_t>(note.size()) - 4, footer(t, at));
    return t.bytes;
}

std::uint32_t original_date_at(const Tiff& t)
{
    return t.get(Tiff::entry_at(t.exif_offset, 0) + 8);
}

Bytes with_second_exif_ifd(Tiff t, std::uint16_t date_type)
{
    // TIFF wants tables to start at an even offset.
    if (t.bytes.size() % 2)
        t.bytes.push_back(std::byte{0});
    const auto ifd1 = static_cast<std::uint32_t>(t.bytes.size());
    const std::uint32_t exif = ifd1 + 2 + 12 + 4;
    // From a block of 100 bytes: IFD1 at 100, its Exif table at 118, the two 20-byte dates at 148
    // and 168.
    const std::uint32_t values = exif + 2 + 2 * 12 + 4;
    t.bytes.resize(values + 40);
    const auto entry = [&](std::size_t at, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                           std::uint32_t value) {
        t.put(at, tag, 2);
        t.put(at + 2, type, 2);
        t.put(at + 4, count, 4);
        t.put(at + 8, value, 4);
    };
    t.put(ifd1, 1, 2);
    entry(ifd1 + 2, 0x8769, 4, 1, exif);
    t.put(exif, 2, 2);
    entry(exif + 2, 0x9003, date_type, 20, values);
    entry(exif + 14, 0x9004, date_type, 20, values + 20);
    for (std::uint32_t date_at : {values, values + 20})
        std::copy_n(reinterpret_cast<const std::byte*>(old_date.data()), old_date.size(), t.bytes.begin() + date_at);
    t.put(ifd0_next_link_at(t), ifd1, 4);
    return t.bytes;
}

std::size_t ifd0_next_link_at(const Tiff& t)
{
    const std::uint32_t ifd0 = t.get(4);
    // The count has 2 bytes but get reads 4: it is the low half in little-endian order and the
    // high half in big-endian, where 00 02 01 0F gives 2.
    std::uint32_t entries = t.get(ifd0) & 0xFFFF;
    if (t.big_endian)
        entries = t.get(ifd0) >> 16;
    return Tiff::entry_at(ifd0, entries);
}

Bytes with_ifd_moved_to_end(Tiff t, std::uint32_t ifd, std::size_t link_at, std::size_t tail)
{
    if (t.bytes.size() % 2)
        t.bytes.push_back(std::byte{0});
    std::uint32_t entries = t.get(ifd) & 0xFFFF;
    if (t.big_endian)
        entries = t.get(ifd) >> 16;
    // `tail` adds bytes after the entries: 4 takes the next link along, 0 ends the block at the
    // last entry.
    const std::size_t table = 2 + 12 * entries;
    const auto at = static_cast<std::uint32_t>(t.bytes.size());
    t.bytes.insert(t.bytes.end(), t.bytes.begin() + ifd, t.bytes.begin() + static_cast<std::ptrdiff_t>(ifd + table + tail));
    t.put(link_at, at, 4);
    return t.bytes;
}

// Writes the entries' `value` fields and ignores their `data`, so offsets must be given ready.
Bytes with_ifd1(Tiff t, const std::vector<Entry>& entries, std::uint32_t next)
{
    if (t.bytes.size() % 2)
        t.bytes.push_back(std::byte{0});
    const auto ifd1 = static_cast<std::uint32_t>(t.bytes.size());
    t.bytes.resize(ifd1 + 2 + 12 * entries.size() + 4);
    t.put(ifd1, static_cast<std::uint32_t>(entries.size()), 2);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = Tiff::entry_at(ifd1, i);
        t.put(at, entries[i].tag, 2);
        t.put(at + 2, entries[i].type, 2);
        t.put(at + 4, entries[i].count, 4);
        t.put(at + 8, entries[i].value, 4);
    }
    t.put(Tiff::entry_at(ifd1, entries.size()), next, 4);
    t.put(ifd0_next_link_at(t), ifd1, 4);
    return t.bytes;
}

Bytes jpeg_with_exif_block(const Bytes& structure)
{
    // The length 6 keeps both zero bytes; the block's offsets count from after this prefix.
    Bytes payload = bytes_of(std::string("Exif\0\0", 6));
    payload.insert(payload.end(), structure.begin(), structure.end());
    return tiny_jpeg_with(jpeg_segment(0xE1, payload));
}

}  // namespace quorvel::test

// The editor against its readers: wherever the editor hands back edits for
// a file and the checks a conversion runs before it writes pass them, the
// Exif structure as exiv2 and as exiftool read it must hold the new dates
// and read otherwise as in the source (own_reading.h); and exiv2, opening
// the edited file, must read the two new dates and every other Exif, IPTC
// and XMP entry as it reads them from the source.
#include "byte_edits.h"
#include "copy_check.h"
#include "exif_date_edits.h"
#include "exiv2_compat.h"
#include "exiv2_reading.h"
#include "fuzz_outcome.h"
#include "image_type.h"
#include "own_reading.h"
#include "tiff_date_edits.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace quorvel;
using namespace quorvel::fuzz;
using Bytes = std::span<const std::byte>;

const std::set<std::string> new_dates = {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized"};
const std::set<std::string> removed = {"Exif.Photo.SubSecTimeOriginal", "Exif.Photo.SubSecTimeDigitized",
                                       "Exif.Photo.OffsetTimeOriginal", "Exif.Photo.OffsetTimeDigitized"};

// Entries whose value is a place in the file rather than metadata. Only
// Exif.Image.ExifTag: its value is the Exif IFD's offset, which changes when
// the editor writes that IFD anew at the end, and it is new where IFD0 had
// no Exif IFD. Every other link (GPS, interoperability, maker note, strips,
// thumbnail) is kept byte for byte, with what it points at, so its value
// must not change.
bool is_moved_link(const std::string& key)
{
    return key == "Exif.Image.ExifTag";
}

struct Reading {
    std::multiset<std::string> exif;  // key, type, count and value of each kept entry
    std::multiset<std::string> iptc;
    std::multiset<std::string> xmp;
    std::vector<std::string> originals, digitizeds;  // values of the two dates
    int stale = 0;                                    // entries meant to be removed
};

// An entry's key, type, count and value: its text where it is short enough
// to read in a report, its bytes otherwise (exiv2's text of a long value
// costs more than the rest of the comparison).
std::string text_of(const Exiv2::Metadatum& entry)
{
    const char* type = entry.typeName();
    std::string text = entry.key() + " " + (type ? type : "?") + " " + std::to_string(entry.count()) + ": ";
    // an XMP entry has no bytes, only its text
    if (entry.count() <= 64 || dynamic_cast<const Exiv2::Xmpdatum*>(&entry))
        return text + entry.toString();
    std::vector<Exiv2::byte> bytes(static_cast<size_t>(entry.size()));
    entry.copy(bytes.data(), Exiv2::littleEndian);
    return text + "(" + std::to_string(bytes.size()) + " bytes) " +
           std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Reading reading_of(Exiv2::Image& image)
{
    Reading r;
    for (const auto& entry : image.exifData()) {
        const std::string key = entry.key();
        if (key == "Exif.Photo.DateTimeOriginal")
            r.originals.push_back(entry.toString());
        else if (key == "Exif.Photo.DateTimeDigitized")
            r.digitizeds.push_back(entry.toString());
        else if (removed.count(key))
            ++r.stale;
        else if (!is_moved_link(key))
            r.exif.insert(text_of(entry));
    }
    for (const auto& entry : image.iptcData())
        r.iptc.insert(text_of(entry));
    for (const auto& entry : image.xmpData())
        r.xmp.insert(text_of(entry));
    return r;
}

// exiv2's reading of a file held in memory; nothing where it cannot read it.
std::optional<Reading> read_with_exiv2(Bytes bytes, ImageType type, Stage stage)
{
    std::optional<Reading> result;
    refused(stage, type, [&] {
        auto image = open_exiv2_image(reinterpret_cast<const Exiv2::byte*>(bytes.data()), bytes.size());
        if (!image)
            throw std::runtime_error("exiv2 does not open it");
        image->readMetadata();
        result = reading_of(*image);
    });
    return result;
}

void report_difference(const char* what, const std::multiset<std::string>& source,
                       const std::multiset<std::string>& copy)
{
    std::vector<std::string> only_source, only_copy;
    std::set_difference(source.begin(), source.end(), copy.begin(), copy.end(), std::back_inserter(only_source));
    std::set_difference(copy.begin(), copy.end(), source.begin(), source.end(), std::back_inserter(only_copy));
    for (const auto& entry : only_source)
        std::fprintf(stderr, "%s only in the source: %.300s\n", what, entry.c_str());
    for (const auto& entry : only_copy)
        std::fprintf(stderr, "%s only in the copy: %.300s\n", what, entry.c_str());
}

void check_same(const char* what, const std::multiset<std::string>& source, const std::multiset<std::string>& copy)
{
    if (source == copy)
        return;
    report_difference(what, source, copy);
    broken("exiv2 reads other entries in the copy than in the source");
}

// Whether one of the XMP packets among `file`'s bytes reads as `xmp`.
bool holds_packet_reading(Bytes file, const std::multiset<std::string>& xmp)
{
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    for (size_t begin = text.find("<?xpacket begin"); begin != std::string_view::npos;
         begin = text.find("<?xpacket begin", begin + 1)) {
        const size_t end = text.find("<?xpacket end", begin);
        if (end == std::string_view::npos)
            return false;
        Exiv2::XmpData found;
        if (Exiv2::XmpParser::decode(found, std::string(text.substr(begin, text.find("?>", end) + 2 - begin))) != 0)
            continue;
        std::multiset<std::string> entries;
        for (const auto& entry : found)
            entries.insert(text_of(entry));
        if (entries == xmp)
            return true;
    }
    return false;
}

bool all_new(const std::vector<std::string>& dates)
{
    return !dates.empty() &&
           std::all_of(dates.begin(), dates.end(), [](const std::string& d) { return d == test_date; });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silence_exiv2();
    enable_heif_reading();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const Bytes file{reinterpret_cast<const std::byte*>(data), size};
    const ImageType type = sniff_image_type(file);
    if (type == ImageType::unsupported)
        return 0;

    std::optional<ExifDateEdits> edits;
    if (editor_refused(Stage::edit, type, [&] { edits = exif_date_edits(file, type, test_date); }) || !edits)
        return 0;
    if (!put_in_order(edits->edits, file.size()))
        broken("edits overlap or leave the source");
    const std::vector<std::byte> copy = apply_edits(file, edits->edits);

    // the checks convert_file runs before it writes: a copy they refuse is
    // never written, and no finding
    if (refused(Stage::read_block, type,
                [&] { check_edited_copy(file, [&] { return file; }, type, *edits, test_date); }))
        return 0;
    check_readings_kept(type, file, copy, test_date, CopyMade::edited);

    const std::optional<Reading> source = read_with_exiv2(file, type, Stage::read_input);
    if (!source)
        return 0;  // nothing to compare against
    // exiv2 finds no Exif where the editor edits the source's own block: it
    // reads the source's Exif from elsewhere or not at all, and so the copy's
    const bool new_block = edits->exif_block == minimal_exif_block(test_date);
    if (!new_block && source->exif.empty() && source->originals.empty() && source->digitizeds.empty() &&
        source->stale == 0)
        return 0;
    const std::optional<Reading> edited = read_with_exiv2(copy, type, Stage::read_copy);
    if (!edited)
        broken("exiv2 reads the source but not the copy");
    // exiv2's HEIF reader follows item locations only in the simplest layouts
    // (every iloc entry of one length): where it finds no Exif at all in a
    // copy given a new item, it is no reference for it
    if (type == ImageType::heif && new_block && edited->exif.empty() && edited->originals.empty())
        return 0;
    if (!all_new(edited->originals) || !all_new(edited->digitizeds)) {
        for (const auto& d : edited->originals)
            std::fprintf(stderr, "DateTimeOriginal in the copy: %s\n", d.c_str());
        for (const auto& d : edited->digitizeds)
            std::fprintf(stderr, "DateTimeDigitized in the copy: %s\n", d.c_str());
        broken("exiv2 does not read the new dates in the copy");
    }
    check(edited->stale == 0, "the copy keeps an entry of the old dates");
    check_same("Exif", source->exif, edited->exif);
    check_same("IPTC", source->iptc, edited->iptc);
    // exiv2 may find in a HEIF copy an XMP item it missed in the source:
    // that is no finding where the packet is the source's own
    if (!(type == ImageType::heif && source->xmp.empty() && holds_packet_reading(file, edited->xmp)))
        check_same("XMP", source->xmp, edited->xmp);
    return 0;
}

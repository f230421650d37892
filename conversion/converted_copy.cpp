#include "converted_copy.h"

#include "capture_date.h"
#include "conversion_failure.h"
#include "copy_check.h"
#include "copy_writer.h"
#include "early_writeback.h"
#include "exif_date_edits.h"
#include "failure_cause_of.h"
#include "file_trailer.h"
#include "image_type.h"
#include "jpeg_layout.h"
#include "metadata_rewrite.h"
#include "path_text.h"
#include "source_bytes.h"

#include <QFile>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace quorvel {
namespace {

// What the editor is given: for a JPEG whose segments before the image data
// all lie in the head, the head alone; otherwise the whole file.
std::span<const std::byte> bytes_to_edit(SourceBytes& source, ImageType type)
{
    if (type == ImageType::jpeg && std::holds_alternative<StartOfScan>(find_start_of_scan(source.head())))
        return source.head();
    return source.whole();
}

// A JPEG cut short in its image data has no end-of-image marker after its
// scan. The marker is nearly always in the last bytes; data appended after it
// (a phone's trailer) is searched backwards.
bool jpeg_is_complete(SourceBytes& source, std::span<const std::byte> through_scan)
{
    const JpegScan scan = find_start_of_scan(through_scan);
    const auto* found = std::get_if<StartOfScan>(&scan);
    return !found || holds_end_of_image(source.tail(found->offset)) ||
           holds_end_of_image(source.whole().subspan(static_cast<size_t>(found->offset)));
}

}  // namespace

std::filesystem::path converted_copy_path(const std::filesystem::path& file)
{
    const std::filesystem::path data_path = file.parent_path();
    const std::filesystem::path file_name = file.filename();
    return data_path / (std::filesystem::path(copy_prefix) += file_name);
}

PreparedCopy::PreparedCopy(std::unique_ptr<CopyWriter> writer) : writer_(std::move(writer)) {}
PreparedCopy::PreparedCopy(PreparedCopy&&) noexcept = default;
PreparedCopy& PreparedCopy::operator=(PreparedCopy&&) noexcept = default;
PreparedCopy::~PreparedCopy() = default;

void PreparedCopy::name()
{
    writer_->commit();
}

PreparedCopy prepare_copy(const std::filesystem::path& file)
{
    const std::filesystem::path copy_path = converted_copy_path(file);

    QFile source(to_qstring(file));
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw ConversionFailure(FailureCause::unreadable, "source cannot be opened");
    const QFileDevice::Permissions permissions = source.permissions();
    const std::string taimudatakeisiki = capture_date_of(file);

    // Only the bytes the metadata lives in are read; the rest of the file
    // goes from the source to the copy in the kernel.
    SourceBytes source_bytes(source);
    const ImageType type = sniff_image_type(source_bytes.head());
    if (type == ImageType::unsupported)
        throw ConversionFailure(FailureCause::not_writable_kind, "not a still image whose metadata can be written");
    const std::span<const std::byte> bytes = bytes_to_edit(source_bytes, type);
    if (type == ImageType::jpeg && !jpeg_is_complete(source_bytes, bytes))
        throw ConversionFailure(FailureCause::cut_short, "image data cut short");

    const auto refuse_where_a_trailer_would_shift = [&](bool grows) {
        if (grows && ends_with_afcp_trailer(source_bytes.tail(0)))
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    "a trailer whose places count from the start of the file");
    };
    if (const std::optional<ExifDateEdits> edits = exif_date_edits(bytes, type, taimudatakeisiki)) {
        refuse_where_a_trailer_would_shift(size_after(edits->edits, source_bytes.size()) != source_bytes.size());
        // exiv2 must read both new dates from the copy as readers find it
        // before the copy is named, and the window's time limit covers that
        // check, which a crafted block could hang. Where the disk takes the
        // copy in the background, the check runs while it does (Linux, whose
        // copy is an unnamed file until it is named, so a crash leaves
        // nothing); elsewhere it runs before any file is made.
        const auto pass_check = [&] {
            check_edited_copy(bytes, [&] { return source_bytes.whole(); }, type, *edits, taimudatakeisiki);
        };
        if (!writeback_runs_in_background)
            pass_check();
        auto copy = std::make_unique<CopyWriter>(copy_path, permissions);
        copy->write_edited(source, source_bytes.size(), bytes, edits->edits);
        copy->start_writeback();
        if (writeback_runs_in_background)
            pass_check();
        return PreparedCopy(std::move(copy));
    }
    if (type == ImageType::heif)
        throw ConversionFailure(FailureCause::not_writable_kind, "a HEIF photo the editor cannot change in place");

    // Layouts the editor leaves alone, and formats it does not know
    // (JPEG 2000): exiv2 rewrites the whole file in memory.
    refuse_where_a_trailer_would_shift(true);
    const RewrittenImage rewritten = rewrite_capture_dates(source_bytes.whole(), taimudatakeisiki);
    check_rewritten_copy(source_bytes.whole(), rewritten.bytes(), taimudatakeisiki);
    auto copy = std::make_unique<CopyWriter>(copy_path, permissions);
    copy->write(rewritten.bytes());
    copy->start_writeback();
    return PreparedCopy(std::move(copy));
}

void convert_file(const std::filesystem::path& file, const std::function<void()>& on_writing)
{
    PreparedCopy copy = prepare_copy(file);
    if (on_writing)
        on_writing();
    copy.name();
}

}  // namespace quorvel

#include "converted_copy.h"

#include "conversion_failure.h"
#include "copy_check.h"
#include "copy_writer.h"
#include "early_writeback.h"
#include "exif_date_edits.h"
#include "failure_cause_of.h"
#include "file_trailer.h"
#include "image_formats.h"
#include "image_type.h"
#include "jpeg_layout.h"
#include "metadata_rewrite.h"
#include "path_text.h"
#include "source_bytes.h"
#include "source_status.h"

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
// all lie in the head (read further where they run past its first bytes),
// the head alone; otherwise the whole file.
std::span<const std::byte> bytes_to_edit(SourceBytes& source, ImageType type)
{
    if (type != ImageType::jpeg)
        return source.whole();
    JpegScan scan = find_start_of_scan(source.head());
    if (std::holds_alternative<NeedMoreBytes>(scan) && source.lengthen_head())
        scan = find_start_of_scan(source.head());
    return std::holds_alternative<StartOfScan>(scan) ? source.head() : source.whole();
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

// What the check of an edited copy reads: the source, held open, the
// bytes the editor was given and its edits.
struct UncheckedCopy::PendingCheck {
    PendingCheck(std::unique_ptr<QFile> file, std::uint64_t size)
        : source(std::move(file)), source_bytes(*source, size)
    {
    }

    std::unique_ptr<QFile> source;
    SourceBytes source_bytes;
    std::span<const std::byte> edited;
    ImageType type = ImageType::unsupported;
    ExifDateEdits edits;
    std::string date;

    void run()
    {
        check_edited_copy(edited, [&] { return source_bytes.whole(); }, type, edits, date);
    }
};

UncheckedCopy::UncheckedCopy(std::unique_ptr<CopyWriter> writer, std::unique_ptr<PendingCheck> check)
    : writer_(std::move(writer)), check_(std::move(check))
{
}
UncheckedCopy::UncheckedCopy(UncheckedCopy&&) noexcept = default;
UncheckedCopy& UncheckedCopy::operator=(UncheckedCopy&&) noexcept = default;
UncheckedCopy::~UncheckedCopy() = default;

PreparedCopy UncheckedCopy::check() &&
{
    if (check_) {
        check_->run();
        check_.reset();
    }
    return PreparedCopy(std::move(writer_));
}

UncheckedCopy write_copy(const std::filesystem::path& file)
{
    const std::filesystem::path copy_path = converted_copy_path(file);

    auto opened = std::make_unique<QFile>(to_qstring(file));
    if (!opened->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw ConversionFailure(FailureCause::unreadable, "source cannot be opened");
    const SourceStatus status = status_of(*opened, file);
    const QFileDevice::Permissions permissions = status.permissions;
    const std::string& taimudatakeisiki = status.capture_date;

    // Only the bytes the metadata lives in are read; the rest of the file
    // goes from the source to the copy in the kernel.
    auto pending = std::make_unique<UncheckedCopy::PendingCheck>(std::move(opened), status.size);
    QFile& source = *pending->source;
    SourceBytes& source_bytes = pending->source_bytes;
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
    if (std::optional<ExifDateEdits> edits = exif_date_edits(bytes, type, taimudatakeisiki)) {
        refuse_where_a_trailer_would_shift(size_after(edits->edits, source_bytes.size()) != source_bytes.size());
        // exiv2 must read both new dates from the copy as readers find it
        // before the copy is named, and the window's time limit covers that
        // check, which a crafted block could hang.
        pending->edited = bytes;
        pending->type = type;
        pending->edits = std::move(*edits);
        pending->date = taimudatakeisiki;
        if (!writeback_runs_in_background)
            pending->run();
        auto copy = std::make_unique<CopyWriter>(copy_path, permissions);
        copy->write_edited(source, source_bytes.size(), bytes, pending->edits.edits);
        copy->start_writeback();
        if (!writeback_runs_in_background)
            pending.reset();
        return UncheckedCopy(std::move(copy), std::move(pending));
    }
    if (!image_format(type).exiv2_may_rewrite)
        throw ConversionFailure(FailureCause::not_writable_kind, "a HEIF photo the editor cannot change in place");

    // Layouts the editor leaves alone, and formats it does not know
    // (JPEG 2000): exiv2 rewrites the whole file in memory.
    refuse_where_a_trailer_would_shift(true);
    const RewrittenImage rewritten = rewrite_capture_dates(source_bytes.whole(), taimudatakeisiki);
    check_rewritten_copy(source_bytes.whole(), rewritten.bytes(), taimudatakeisiki);
    auto copy = std::make_unique<CopyWriter>(copy_path, permissions);
    copy->write(rewritten.bytes());
    copy->start_writeback();
    return UncheckedCopy(std::move(copy), nullptr);
}

PreparedCopy prepare_copy(const std::filesystem::path& file)
{
    return write_copy(file).check();
}

void convert_file(const std::filesystem::path& file, const std::function<void()>& on_writing)
{
    PreparedCopy copy = prepare_copy(file);
    if (on_writing)
        on_writing();
    copy.name();
}

}  // namespace quorvel

#include "converted_copy.h"

#include "capture_date.h"
#include "conversion_failure.h"
#include "copy_check.h"
#include "early_writeback.h"
#include "exif_date_edits.h"
#include "failure_cause_of.h"
#include "file_trailer.h"
#include "file_range_copy.h"
#include "image_type.h"
#include "jpeg_layout.h"
#include "metadata_rewrite.h"
#include "path_text.h"
#include "source_bytes.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace quorvel {
namespace {

// Unedited stretches shorter than this are written from memory; longer ones
// are left to the kernel.
constexpr std::uint64_t kernel_copy_from = 64 * 1024;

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

// The copy is about to replace whatever holds its name: refuse where that is
// a file the user protected (read-only attribute), as a plain copy would.
void check_replaceable(const std::filesystem::path& copy_path)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(copy_path, ec);
    if (ec || !std::filesystem::exists(status))
        return;
    if (std::filesystem::is_directory(status))
        throw ConversionFailure(FailureCause::name_taken, "a folder holds the copy's name");
    // QSaveFile writes through a link to whatever it points at, which may
    // be the source itself
    if (std::filesystem::is_symlink(status))
        throw ConversionFailure(FailureCause::name_taken, "a link holds the copy's name");
    const auto write_bits = std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                            std::filesystem::perms::others_write;
    if (std::filesystem::is_regular_file(status) && (status.permissions() & write_bits) == std::filesystem::perms::none)
        throw ConversionFailure(FailureCause::name_taken, "the earlier copy is read-only");
}

// Common file systems take names of up to 255 units: bytes on Linux,
// UTF-16 units on Windows, which is what each platform's native path holds.
bool longer_than_file_systems_take(const std::filesystem::path& file_name)
{
    return file_name.native().size() > 255;
}

class CopyWriter {
public:
    CopyWriter(const std::filesystem::path& copy_path, QFileDevice::Permissions permissions)
        : out_(to_qstring(copy_path))
    {
        check_replaceable(copy_path);
        clear_system_error();
        if (!out_.open(QIODevice::WriteOnly)) {
            // QSaveFile refuses an earlier copy this user may not write (a
            // WriteError) before it tries the folder (an OpenError)
            if (out_.error() == QFileDevice::WriteError)
                throw ConversionFailure(FailureCause::name_taken, "the earlier copy cannot be replaced");
            // Windows (and wine) report a name too long with codes that
            // also mean other things; the name itself tells
            if (longer_than_file_systems_take(copy_path.filename()))
                throw ConversionFailure(FailureCause::name_too_long, "the copy's name is too long");
            throw write_failure("copy cannot be created");
        }
        if (!out_.setPermissions(permissions))
            throw ConversionFailure(FailureCause::general, "copy's permissions cannot be set");
    }

    void write(std::span<const std::byte> bytes)
    {
        const auto length = static_cast<qint64>(bytes.size());
        clear_system_error();
        if (out_.write(reinterpret_cast<const char*>(bytes.data()), length) != length)
            throw write_failure("copy cannot be written");
    }

    // Writes the source, of `size` bytes, with the edits made: the edits and
    // short stretches within `in_memory` (the source's first bytes) from
    // memory, other stretches by the kernel. What went through memory is
    // then read back from the file where it should have landed, so a short
    // or misplaced write (Qt's buffer and the kernel's copies share one file
    // position) cannot go unnoticed; the kernel's copies are checked by
    // their length, and the copy's size by the edits.
    void write_edited(QFile& source, std::uint64_t size, std::span<const std::byte> in_memory, const ByteEdits& edits)
    {
        struct Written {
            qint64 at;
            std::span<const std::byte> bytes;
        };
        std::vector<Written> from_memory;
        const auto write_remembered = [&](std::span<const std::byte> bytes) {
            from_memory.push_back({out_.pos(), bytes});
            write(bytes);
        };
        const qint64 start = out_.pos();
        std::uint64_t at = 0;
        const auto copy_source = [&](std::uint64_t end) {
            if (end - at >= kernel_copy_from || end > in_memory.size())
                append_file_range(source, static_cast<qint64>(at), static_cast<qint64>(end - at), out_);
            else
                write_remembered(in_memory.subspan(static_cast<size_t>(at), static_cast<size_t>(end - at)));
        };
        for (const ByteEdit& edit : edits) {
            copy_source(edit.offset);
            write_remembered(edit.inserted);
            at = edit.offset + edit.removed;
        }
        copy_source(size);
        if (static_cast<std::uint64_t>(out_.pos() - start) != size_after(edits, size))
            throw ConversionFailure(FailureCause::general, "the copy's size does not match its edits");
        clear_system_error();
        if (!out_.flush())
            throw write_failure("copy cannot be written");
        for (const Written& piece : from_memory) {
            const std::vector<std::byte> back = read_written(out_, piece.at, static_cast<qint64>(piece.bytes.size()));
            if (!std::equal(back.begin(), back.end(), piece.bytes.begin(), piece.bytes.end()))
                throw ConversionFailure(FailureCause::general, "the copy does not read back as written");
        }
    }

    // Hands what is written so far to the disk, which takes it while this
    // process goes on.
    void start_writeback()
    {
        clear_system_error();
        if (!quorvel::start_writeback(out_))
            throw write_failure("copy cannot be written");
    }

    // Flushes the copy to disk and gives it its name.
    void commit()
    {
        // QSaveFile::commit() ignores a failed flush of the bytes still in
        // its buffer and would give a cut-short copy the copy's name
        clear_system_error();
        if (!out_.flush())
            throw write_failure("copy cannot be written");
        if (!out_.commit())
            throw write_failure("copy cannot be saved");
    }

private:
    QSaveFile out_;
};

}  // namespace

std::filesystem::path converted_copy_path(const std::filesystem::path& file)
{
    const std::filesystem::path data_path = file.parent_path();
    const std::filesystem::path file_name = file.filename();
    return data_path / (std::filesystem::path(copy_prefix) += file_name);
}

void convert_file(const std::filesystem::path& file, const std::function<void()>& on_writing)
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
            if (on_writing)
                on_writing();
        };
        if (!writeback_runs_in_background)
            pass_check();
        CopyWriter copy(copy_path, permissions);
        copy.write_edited(source, source_bytes.size(), bytes, edits->edits);
        copy.start_writeback();
        if (writeback_runs_in_background)
            pass_check();
        copy.commit();
        return;
    }
    if (type == ImageType::heif)
        throw ConversionFailure(FailureCause::not_writable_kind, "a HEIF photo the editor cannot change in place");

    // Layouts the editor leaves alone, and formats it does not know
    // (JPEG 2000): exiv2 rewrites the whole file in memory.
    refuse_where_a_trailer_would_shift(true);
    const RewrittenImage rewritten = rewrite_capture_dates(source_bytes.whole(), taimudatakeisiki);
    check_rewritten_copy(source_bytes.whole(), rewritten.bytes(), taimudatakeisiki);
    if (on_writing)
        on_writing();
    CopyWriter copy(copy_path, permissions);
    copy.write(rewritten.bytes());
    copy.commit();
}

}  // namespace quorvel

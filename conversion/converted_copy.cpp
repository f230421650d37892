#include "converted_copy.h"

#include "capture_date.h"
#include "conversion_failure.h"
#include "failure_cause_of.h"
#include "file_range_copy.h"
#include "image_type.h"
#include "jpeg_layout.h"
#include "metadata_rewrite.h"
#include "path_text.h"

#include <QFile>
#include <QSaveFile>
#include <optional>
#include <vector>

namespace quorvel {
namespace {

using Bytes = std::vector<std::byte>;

constexpr qint64 first_read = 64 * 1024;
constexpr qint64 tail_read = 64 * 1024;

Bytes read_at(QFile& source, qint64 offset, qint64 length)
{
    Bytes bytes(static_cast<size_t>(length));
    if (!source.seek(offset))
        throw ConversionFailure(FailureCause::unreadable, "source cannot be read");
    qint64 done = 0;
    while (done < length) {
        const qint64 got = source.read(reinterpret_cast<char*>(bytes.data()) + done, length - done);
        if (got <= 0)
            throw ConversionFailure(FailureCause::unreadable, "source cannot be read");
        done += got;
    }
    return bytes;
}

// A JPEG cut short in its image data has no end-of-image marker after its
// scan. The marker is nearly always in the last bytes; data appended after it
// (a phone's trailer) is searched backwards, chunk by chunk.
bool jpeg_is_complete(QFile& source, qint64 start_of_scan, qint64 size)
{
    qint64 end = size;
    qint64 chunk = tail_read;
    while (end > start_of_scan) {
        // overlap by one byte so a marker split across two chunks is seen
        const qint64 begin = std::max(start_of_scan, end - chunk);
        if (holds_end_of_image(read_at(source, begin, end - begin)))
            return true;
        end = begin + 1;
        if (end - start_of_scan <= 1)
            break;
        chunk = 1 << 20;
    }
    return false;
}

struct JpegSplit {
    Bytes head;          // every segment before the image data, then the scan marker
    qint64 image_data;   // where the bytes that follow the head start in the file
};

// Finds the segments exiv2 has to see. Returns nothing for a layout that is
// better left to exiv2's reading of the whole file.
std::optional<JpegSplit> split_jpeg(QFile& source, Bytes head, qint64 size)
{
    for (;;) {
        const JpegScan scan = find_start_of_scan(head);
        if (const auto* found = std::get_if<StartOfScan>(&scan)) {
            const auto marker_end = static_cast<qint64>(found->offset) + 2;
            head.resize(static_cast<size_t>(marker_end));
            return JpegSplit{std::move(head), marker_end};
        }
        if (std::holds_alternative<UnusualLayout>(scan) || static_cast<qint64>(head.size()) >= size)
            return std::nullopt;
        const auto have = static_cast<qint64>(head.size());
        const qint64 more = std::min(have, size - have);
        Bytes next = read_at(source, have, more);
        head.insert(head.end(), next.begin(), next.end());
    }
}

bool ends_with_scan_marker(std::span<const std::byte> bytes)
{
    return bytes.size() >= 2 && bytes[bytes.size() - 2] == std::byte{0xFF} && bytes.back() == std::byte{0xDA};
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

    void append_range(QFile& source, qint64 offset, qint64 length)
    {
        append_file_range(source, offset, length, out_);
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
    if (!source.open(QIODevice::ReadOnly))
        throw ConversionFailure(FailureCause::unreadable, "source cannot be opened");
    const qint64 size = source.size();
    const QFileDevice::Permissions permissions = source.permissions();
    const std::string taimudatakeisiki = capture_date_of(file);

    Bytes head = read_at(source, 0, std::min(size, first_read));
    const ImageType type = sniff_image_type(head);
    if (type == ImageType::unsupported)
        throw ConversionFailure(FailureCause::not_writable_kind, "not a still image whose metadata can be written");

    if (type == ImageType::jpeg) {
        std::optional<JpegSplit> split = split_jpeg(source, std::move(head), size);
        if (split && !jpeg_is_complete(source, split->image_data, size))
            throw ConversionFailure(FailureCause::cut_short, "image data cut short");
        if (split) {
            const RewrittenImage rewritten = rewrite_capture_dates(std::move(split->head), taimudatakeisiki);
            // exiv2 ends its output with the scan marker it was given; anything
            // else means it read the segments differently, so the image data
            // cannot simply be appended.
            if (ends_with_scan_marker(rewritten.bytes())) {
                if (on_writing)
                    on_writing();
                CopyWriter copy(copy_path, permissions);
                copy.write(rewritten.bytes());
                copy.append_range(source, split->image_data, size - split->image_data);
                copy.commit();
                return;
            }
        }
    }

    // Formats whose metadata and image data interleave, and unusual JPEGs:
    // exiv2 rewrites the whole file in memory.
    const RewrittenImage rewritten = rewrite_capture_dates(read_at(source, 0, size), taimudatakeisiki);
    if (on_writing)
        on_writing();
    CopyWriter copy(copy_path, permissions);
    copy.write(rewritten.bytes());
    copy.commit();
}

}  // namespace quorvel

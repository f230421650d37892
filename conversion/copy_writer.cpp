#include "copy_writer.h"

#include "conversion_failure.h"
#include "early_writeback.h"
#include "failure_cause_of.h"
#include "file_range_copy.h"
#include "path_text.h"
#include "temporary_copy_name.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#elif !defined(__linux__)
#include <cstdio>
#include <unistd.h>
#endif

namespace quorvel {
namespace {

// Unedited stretches shorter than this are written from memory; longer ones
// are left to the kernel.
constexpr std::uint64_t kernel_copy_from = 64 * 1024;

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

#ifndef __linux__

// Waits until the disk holds what has been written to `file`.
bool flush_to_disk(QFileDevice& file)
{
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Gives `from` the name `to`, replacing a file that has it.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
#ifdef _WIN32
    return MoveFileExW(long_path_form(from).c_str(), long_path_form(to).c_str(), MOVEFILE_REPLACE_EXISTING);
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

#endif

}  // namespace

#ifdef __linux__

CopyWriter::CopyWriter(const std::filesystem::path& copy_path, QFileDevice::Permissions permissions)
    : out_(to_qstring(copy_path))
{
    check_replaceable(copy_path);
    clear_system_error();
    if (!out_.open(QIODevice::WriteOnly)) {
        // QSaveFile refuses an earlier copy this user may not write (a
        // WriteError) before it tries the folder (an OpenError)
        if (out_.error() == QFileDevice::WriteError)
            throw ConversionFailure(FailureCause::name_taken, "the earlier copy cannot be replaced");
        if (longer_than_file_systems_take(copy_path.filename()))
            throw ConversionFailure(FailureCause::name_too_long, "the copy's name is too long");
        throw write_failure("copy cannot be created");
    }
    if (!out_.setPermissions(permissions))
        throw ConversionFailure(FailureCause::general, "copy's permissions cannot be set");
}

CopyWriter::~CopyWriter() = default;

#else

CopyWriter::CopyWriter(const std::filesystem::path& copy_path, QFileDevice::Permissions permissions)
    : copy_path_(copy_path), permissions_(permissions)
{
    check_replaceable(copy_path);
    const QFileInfo earlier(to_qstring(copy_path));
    if (earlier.exists() && !earlier.isWritable())
        throw ConversionFailure(FailureCause::name_taken, "the earlier copy cannot be replaced");
    // Windows (and wine) report a name too long with codes that also mean
    // other things; the name itself tells
    if (longer_than_file_systems_take(copy_path.filename()))
        throw ConversionFailure(FailureCause::name_too_long, "the copy's name is too long");
    open_temporary_file();
}

void CopyWriter::open_temporary_file()
{
    // a name another run has just taken is tried again with other letters
    for (int attempt = 0;; ++attempt) {
        out_.setFileName(to_qstring(temporary_copy_path(copy_path_)));
        clear_system_error();
        if (out_.open(QIODevice::ReadWrite | QIODevice::NewOnly))
            return;
        const int error = last_system_error();
        if (!out_.exists() || attempt == 99)
            throw ConversionFailure(cause_of_write_error(error), "copy cannot be created");
    }
}

CopyWriter::~CopyWriter()
{
    if (committed_)
        return;
    out_.close();
    // read-only where the copy's permissions were given before a failed rename
    if (!out_.remove() && out_.setPermissions(out_.permissions() | QFileDevice::WriteOwner))
        out_.remove();
}

#endif

void CopyWriter::write(std::span<const std::byte> bytes)
{
    const auto length = static_cast<qint64>(bytes.size());
    clear_system_error();
    if (out_.write(reinterpret_cast<const char*>(bytes.data()), length) != length)
        throw write_failure("copy cannot be written");
}

// What went through memory is read back from the file where it should have
// landed, so a short or misplaced write (Qt's buffer and the kernel's copies
// share one file position) cannot go unnoticed; the kernel's copies are
// checked by their length, and the copy's size by the edits.
void CopyWriter::write_edited(QFile& source, std::uint64_t size, std::span<const std::byte> in_memory,
                              const ByteEdits& edits)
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
    // pieces that follow each other in the file are read back at once
    for (auto first = from_memory.begin(); first != from_memory.end();) {
        auto end = first + 1;
        qint64 length = static_cast<qint64>(first->bytes.size());
        for (; end != from_memory.end() && end->at == first->at + length; ++end)
            length += static_cast<qint64>(end->bytes.size());
        const std::vector<std::byte> back = read_written(out_, first->at, length);
        auto from = back.begin();
        for (; first != end; ++first) {
            const auto piece_end = from + static_cast<std::ptrdiff_t>(first->bytes.size());
            if (!std::equal(from, piece_end, first->bytes.begin(), first->bytes.end()))
                throw ConversionFailure(FailureCause::general, "the copy does not read back as written");
            from = piece_end;
        }
    }
}

void CopyWriter::start_writeback()
{
    clear_system_error();
    if (!quorvel::start_writeback(out_))
        throw write_failure("copy cannot be written");
}

void CopyWriter::commit()
{
    // QSaveFile::commit() ignores a failed flush of the bytes still in
    // its buffer and would give a cut-short copy the copy's name
    clear_system_error();
    if (!out_.flush())
        throw write_failure("copy cannot be written");
#ifdef __linux__
    if (!out_.commit())
        throw write_failure("copy cannot be saved");
#else
    if (!flush_to_disk(out_))
        throw write_failure("copy cannot be written");
    out_.close();
    if (!out_.setPermissions(permissions_))
        throw ConversionFailure(FailureCause::general, "copy's permissions cannot be set");
    clear_system_error();
    if (!replace_file(to_path(out_.fileName()), copy_path_))
        throw write_failure("copy cannot be saved");
    committed_ = true;
#endif
}

}  // namespace quorvel

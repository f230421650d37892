#pragma once

#include "conversion_failure.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorvel::worker_protocol {

// The program argument that turns the executable into a conversion worker.
inline constexpr const char* worker_argument = "--conversion-worker";

// A request names one file: the length of the path's UTF-8 bytes in four
// big-endian bytes, then those bytes. The worker takes the requests in order
// and answers each with `converted` or `failed`; `writing` comes first when
// the new metadata is ready and checked, and what is left is writing the
// copy to the disk and naming it. A file's answers all come after those of
// the file before. `failed` is followed by one byte, the failure's cause
// (its FailureCause value). The end of the worker's input stops it: it
// finishes the file in hand and starts no other, even one asked for before.
inline constexpr char writing = 'w';
inline constexpr char converted = '+';
inline constexpr char failed = '-';

inline char code_of(FailureCause cause)
{
    return static_cast<char>(cause);
}

// The cause a code stands for; general for a code that stands for none.
inline FailureCause cause_of_code(char code)
{
    const auto value = static_cast<unsigned char>(code);
    if (value > static_cast<unsigned char>(last_failure_cause))
        return FailureCause::general;
    return static_cast<FailureCause>(value);
}

// Longer than any path a file system takes: a longer request is garbage.
inline constexpr std::uint32_t longest_path = 64 * 1024;

inline QByteArray request_for(const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    const auto length = static_cast<std::uint32_t>(utf8.size());
    QByteArray request;
    request.reserve(4 + utf8.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        request.append(static_cast<char>((length >> shift) & 0xFF));
    return request + utf8;
}

inline std::optional<std::uint32_t> request_length(const std::array<unsigned char, 4>& header)
{
    std::uint32_t length = 0;
    for (const unsigned char byte : header)
        length = (length << 8) | byte;
    if (length == 0 || length > longest_path)
        return std::nullopt;
    return length;
}

}  // namespace quorvel::worker_protocol

/*
 * Answers requests one at a time: a request is a four-byte header that gives a length, then that
 * many bytes of UTF-8 path, and the answer is a single status byte. The first failed conversion
 * ends the loop, so requests after it are not read.
 */
#include "conversion_worker.h"

#include "converted_copy.h"
#include "path_text.h"
#include "standard_streams.h"
#include "worker_protocol.h"

#include <QByteArray>
#include <array>

namespace quorvel {
namespace {

namespace protocol = worker_protocol;

// The next path asked for; nothing at the end of input or on garbage.
std::optional<QString> next_request()
{
    std::array<unsigned char, 4> header{};
    if (!read_standard_input(header.data(), header.size()))
        return std::nullopt;
    const std::optional<std::uint32_t> length = protocol::request_length(header);
    if (!length)
        return std::nullopt;
    QByteArray utf8(static_cast<qsizetype>(*length), Qt::Uninitialized);
    if (!read_standard_input(utf8.data(), *length))
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

}  // namespace

int serve_conversions()
{
    while (const std::optional<QString> path = next_request()) {
        try {
            convert_file(to_path(*path));
        } catch (...) {
            // The result of this write is not looked at, since the exit status is 1 either way.
            write_standard_output(&protocol::failed, 1);
            return 1;
        }
        if (!write_standard_output(&protocol::converted, 1))
            return 1;
    }
    return 0;
}

}  // namespace quorvel

#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// Reads integers out of bytes from a file, never past their end. Every
// offset is a 64-bit count checked against the size before it is used, so
// no value read from the file can make an access wrap around.
class BoundedBytes {
public:
    BoundedBytes(std::span<const std::byte> bytes, bool little_endian = false)
        : bytes_(bytes), little_(little_endian)
    {
    }

    std::uint64_t size() const { return bytes_.size(); }
    bool little_endian() const { return little_; }
    std::span<const std::byte> all() const { return bytes_; }

    // Whether [offset, offset + length) lies inside the bytes.
    bool holds(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    std::optional<std::span<const std::byte>> range(std::uint64_t offset, std::uint64_t length) const
    {
        if (!holds(offset, length))
            return std::nullopt;
        return bytes_.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
    }

    std::optional<std::uint8_t> u8(std::uint64_t offset) const { return read(offset, 1); }
    std::optional<std::uint16_t> u16(std::uint64_t offset) const
    {
        const auto value = read(offset, 2);
        return value ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value)) : std::nullopt;
    }
    std::optional<std::uint32_t> u32(std::uint64_t offset) const
    {
        const auto value = read(offset, 4);
        return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
    }
    std::optional<std::uint64_t> u64(std::uint64_t offset) const { return read(offset, 8); }
    // An unsigned integer of 0 to 8 bytes (ISO box fields have such widths).
    std::optional<std::uint64_t> uint(std::uint64_t offset, unsigned width) const { return read(offset, width); }

    // Whether the bytes at `offset` are `text` (without its terminating NUL
    // unless the text holds one of its own).
    template <size_t N>
    bool has_text(std::uint64_t offset, const char (&text)[N]) const
    {
        return has(offset, text, N - 1);
    }
    bool has(std::uint64_t offset, const char* text, size_t length) const
    {
        if (!holds(offset, length))
            return false;
        for (size_t i = 0; i < length; ++i) {
            if (bytes_[static_cast<size_t>(offset) + i] != static_cast<std::byte>(text[i]))
                return false;
        }
        return true;
    }
    // Whether the bytes at `offset` are `expected`, such as a magic number.
    bool has(std::uint64_t offset, std::initializer_list<unsigned char> expected) const
    {
        if (!holds(offset, expected.size()))
            return false;
        size_t i = static_cast<size_t>(offset);
        for (unsigned char byte : expected) {
            if (bytes_[i++] != std::byte{byte})
                return false;
        }
        return true;
    }

    // The bytes at [offset, offset + length) as text, such as a box's or a
    // chunk's four-character code.
    std::optional<std::string> text(std::uint64_t offset, std::uint64_t length) const
    {
        const auto bytes = range(offset, length);
        if (!bytes)
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    }

private:
    std::optional<std::uint64_t> read(std::uint64_t offset, unsigned width) const
    {
        if (width > 8 || !holds(offset, width))
            return std::nullopt;
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            const auto byte = std::to_integer<std::uint64_t>(bytes_[static_cast<size_t>(offset) + (little_ ? width - 1 - i : i)]);
            value = (value << 8) | byte;
        }
        return value;
    }

    std::span<const std::byte> bytes_;
    bool little_;
};

// Appends integers to a growing byte buffer in one byte order.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::byte>& out, bool little_endian = false) : out_(out), little_(little_endian) {}

    void uint(std::uint64_t value, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i) {
            const unsigned shift = 8 * (little_ ? i : width - 1 - i);
            out_.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
        }
    }
    void u8(std::uint8_t value) { uint(value, 1); }
    void u16(std::uint16_t value) { uint(value, 2); }
    void u32(std::uint32_t value) { uint(value, 4); }
    void bytes(std::span<const std::byte> more) { out_.insert(out_.end(), more.begin(), more.end()); }
    void text(const char* text, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            out_.push_back(static_cast<std::byte>(text[i]));
    }

private:
    std::vector<std::byte>& out_;
    bool little_;
};

// An integer in `width` bytes of the given order, as its own small buffer.
inline std::vector<std::byte> encode_uint(std::uint64_t value, unsigned width, bool little_endian)
{
    std::vector<std::byte> out;
    ByteWriter(out, little_endian).uint(value, width);
    return out;
}

}  // namespace quorvel

/*
 * Finds an Exif raw profile in the data of a PNG text chunk, and builds that data anew around
 * another profile. Reading checks the keyword, steps over the fields the chunk type puts before
 * the text, inflates the text where flagged, then parses its hex. The bytes before the text are
 * kept unchanged in `head`, so writing only appends a new text to them. Both directions share
 * raw_profile_text: a text is accepted only where that function reproduces it exactly. Failure is
 * an empty optional when reading and an empty vector when writing.
 */
#include "png_text_exif.h"

#include "bounded_bytes.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace quorvel {
namespace {

constexpr std::string_view exif_keywords[] = {"Raw profile type exif", "Raw profile type APP1"};
constexpr std::size_t bytes_a_line = 36;
// far beyond any Exif structure's hex, which a JPEG segment bounds to 64 kB
constexpr std::size_t largest_text = 8u << 20;

std::string_view text_of(std::span<const std::byte> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Gives nothing for a damaged or cut-short stream, for bytes left after its end, or for too long a
// text. The limit is tested before each round, so the output can pass it by at most one buffer.
std::optional<std::vector<std::byte>> inflated(std::span<const std::byte> compressed)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    stream.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(compressed.data()));
    // Keeps the cast to zlib's narrower type from wrapping; longer input is refused below.
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(compressed.size(), largest_text));
    std::vector<std::byte> out;
    int result = Z_OK;
    while (result == Z_OK && out.size() <= largest_text) {
        std::byte buffer[16384];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), buffer, reinterpret_cast<std::byte*>(stream.next_out));
    }
    // nothing may follow the compressed text in the chunk
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0 && compressed.size() <= largest_text;
    inflateEnd(&stream);
    if (!whole)
        return std::nullopt;
    return out;
}

// An empty result means failure without ambiguity, as even an empty text deflates to a few bytes.
std::vector<std::byte> deflated(std::string_view text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<std::byte> out(size);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    // compress2 has replaced the worst-case size with the one it used.
    out.resize(size);
    return out;
}

// A 40-byte profile gives its length as six spaces and "40", then lines of 72 and 8 digits.
std::string raw_profile_text(const std::string& name, std::span<const std::byte> profile)
{
    static constexpr char hex[] = "0123456789abcdef";
    char length[24];
    std::snprintf(length, sizeof length, "%8zu", profile.size());
    std::string text = "\n" + name + "\n" + length;
    text.reserve(text.size() + profile.size() * 2 + profile.size() / bytes_a_line + 2);
    for (std::size_t i = 0; i < profile.size(); ++i) {
        // True at byte 0 too, which ends the length's line.
        if (i % bytes_a_line == 0)
            text += '\n';
        const auto byte = std::to_integer<unsigned>(profile[i]);
        text += hex[byte >> 4];
        text += hex[byte & 0x0F];
    }
    return text + "\n";
}

// The profile a raw profile's text gives, where the text is laid out
// exactly as raw_profile_text lays it out.
std::optional<std::pair<std::string, std::vector<std::byte>>> read_raw_profile(std::string_view text)
{
    if (text.size() < 2 || text[0] != '\n')
        return std::nullopt;
    const std::size_t name_end = text.find('\n', 1);
    if (name_end == std::string_view::npos || name_end == 1)
        return std::nullopt;
    const std::size_t length_end = text.find('\n', name_end + 1);
    if (length_end == std::string_view::npos)
        return std::nullopt;
    std::uint64_t length = 0;
    bool digits = false;
    for (std::size_t i = name_end + 1; i < length_end; ++i) {
        const char c = text[i];
        if (c == ' ' && !digits)
            continue;
        // Testing the length before it is multiplied keeps it from overflowing on a long run of
        // digits.
        if (c < '0' || c > '9' || length > text.size())
            return std::nullopt;
        length = length * 10 + static_cast<unsigned>(c - '0');
        digits = true;
    }
    // Each byte takes two digits, so a larger length cannot be met; this also bounds the reserve
    // below.
    if (!digits || length == 0 || length > text.size() / 2)
        return std::nullopt;
    std::vector<std::byte> profile;
    profile.reserve(static_cast<std::size_t>(length));
    const auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    // Starts on the newline after the length. Newlines are skipped wherever they stand between
    // pairs, since the comparison below settles the layout.
    for (std::size_t i = length_end; i + 1 < text.size() && profile.size() < length;) {
        if (text[i] == '\n') {
            ++i;
            continue;
        }
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        profile.push_back(static_cast<std::byte>(high << 4 | low));
        i += 2;
    }
    std::string name(text.substr(1, name_end - 1));
    // Rebuilding the text refuses what the loop let through: lines of another width, a length
    // padded otherwise, or anything after the last newline.
    if (profile.size() != length || raw_profile_text(name, profile) != text)
        return std::nullopt;
    return std::pair(std::move(name), std::move(profile));
}

}  // namespace

PngExifKeyword png_exif_keyword(std::span<const std::byte> chunk_data)
{
    const std::string_view data = text_of(chunk_data);
    const std::string_view keyword = data.substr(0, data.find('\0'));
    for (std::string_view exif : exif_keywords) {
        // The keyword is shorter than the data only if a NUL ended it. Without one, even the exact
        // words count as `longer`.
        if (keyword == exif && keyword.size() < data.size())
            return PngExifKeyword::exact;
        if (keyword.size() >= exif.size() && keyword.substr(0, exif.size()) == exif)
            return PngExifKeyword::longer;
    }
    return PngExifKeyword::none;
}

std::optional<PngTextExif> read_png_text_exif(std::string_view type, std::span<const std::byte> data)
{
    if (png_exif_keyword(data) != PngExifKeyword::exact)
        return std::nullopt;
    const BoundedBytes bytes(data);
    const std::string_view all = text_of(data);
    // An exact keyword has its NUL, so the search cannot fail here.
    std::size_t text_at = all.find('\0') + 1;
    PngTextExif result;
    if (type == "zTXt") {
        // compression method 0, deflate, the only one there is
        if (!bytes.has(text_at, {0}))
            return std::nullopt;
        text_at += 1;
        result.compressed = true;
    } else if (type == "iTXt") {
        const auto flag = bytes.u8(text_at);
        if (!flag || *flag > 1 || !bytes.has(text_at + 1, {0}))
            return std::nullopt;
        result.compressed = *flag == 1;
        // the language tag and the translated keyword, each ending in a NUL
        const std::size_t language_end = all.find('\0', text_at + 2);
        // A failed search is passed on, because npos + 1 wraps to 0 and would find the keyword's
        // own NUL.
        const std::size_t translated_end =
            language_end == std::string_view::npos ? language_end : all.find('\0', language_end + 1);
        if (translated_end == std::string_view::npos)
            return std::nullopt;
        text_at = translated_end + 1;
    } else if (type != "tEXt") {
        return std::nullopt;
    }
    result.head.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(text_at));
    const std::span<const std::byte> stored = data.subspan(text_at);
    std::optional<std::vector<std::byte>> text;
    if (result.compressed)
        text = inflated(stored);
    else
        text = std::vector<std::byte>(stored.begin(), stored.end());
    if (!text)
        return std::nullopt;
    auto profile = read_raw_profile(text_of(*text));
    if (!profile)
        return std::nullopt;
    result.name = std::move(profile->first);
    result.profile = std::move(profile->second);
    return result;
}

// `text` should come from read_png_text_exif, so that `head` and `compressed` agree. An empty
// profile would give a text the reader refuses.
std::vector<std::byte> png_text_exif_data(const PngTextExif& text, std::span<const std::byte> profile)
{
    const std::string raw = raw_profile_text(text.name, profile);
    std::vector<std::byte> data = text.head;
    if (text.compressed) {
        const std::vector<std::byte> compressed = deflated(raw);
        if (compressed.empty())
            return {};
        data.insert(data.end(), compressed.begin(), compressed.end());
    } else {
        const auto bytes = std::as_bytes(std::span(raw.data(), raw.size()));
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    return data;
}

// 0 is a valid offset, so callers must test the optional and not its value.
std::optional<std::uint64_t> tiff_start_in_profile(std::span<const std::byte> profile)
{
    const BoundedBytes bytes(profile);
    if (bytes.has(0, "Exif\0\0", 6))
        return 6;
    if (bytes.has(0, {'I', 'I', 0x2A, 0x00}) || bytes.has(0, {'M', 'M', 0x00, 0x2A}))
        return 0;
    return std::nullopt;
}

}  // namespace quorvel

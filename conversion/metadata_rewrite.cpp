#include "metadata_rewrite.h"

#include "conversion_failure.h"
#include "exiv2_compat.h"
#include "exiv2_reading.h"

namespace quorvel {
namespace {

// exiv2 updates some formats (TIFF) in place inside the bytes it was opened
// on before it writes the result elsewhere: the image it rewrites works on
// its own copy, never on the caller's bytes.
std::unique_ptr<Exiv2::Image> open_own_copy(std::span<const std::byte> bytes)
{
    silence_exiv2();
    auto io = std::make_unique<Exiv2::MemIo>();
    const auto size = static_cast<Exiv2Size>(bytes.size());
    if (io->write(reinterpret_cast<const Exiv2::byte*>(bytes.data()), size) != size)
        throw ConversionFailure(FailureCause::general, "no memory for the image");
    auto img = open_exiv2_image(std::move(io));
    if (!img)
        throw ConversionFailure(FailureCause::not_writable_kind, "not an image exiv2 can open");
    return img;
}

}  // namespace

RewrittenImage::RewrittenImage(std::unique_ptr<Exiv2::Image> img) : img_(std::move(img)) {}
RewrittenImage::RewrittenImage(RewrittenImage&&) noexcept = default;
RewrittenImage& RewrittenImage::operator=(RewrittenImage&&) noexcept = default;
RewrittenImage::~RewrittenImage() = default;

std::span<const std::byte> RewrittenImage::bytes() const
{
    Exiv2::BasicIo& io = img_->io();
    const auto size = static_cast<size_t>(io.size());
    if (size == 0)
        return {};
    return {reinterpret_cast<const std::byte*>(io.mmap()), size};
}

RewrittenImage rewrite_capture_dates(std::span<const std::byte> original, const std::string& taimudatakeisiki)
{
    std::unique_ptr<Exiv2::Image> img = open_own_copy(original);
    img->readMetadata();

    set_new_dates(img->exifData(), taimudatakeisiki);

    // Nothing here touches XMP: hand back the packet exactly as read instead
    // of letting exiv2 re-encode (or drop) it.
    img->writeXmpFromPacket(true);
    img->writeMetadata();
    return RewrittenImage(std::move(img));
}

}  // namespace quorvel

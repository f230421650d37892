/*
 * Checks what convert_file leaves on disk when it has to refuse a photo. Small helpers build
 * damaged or unsupported sources in memory, and a table pairs each with the failure cause it must
 * give. One loop writes each source into its own temporary folder beside an earlier copy, runs the
 * conversion, then compares bytes and file names with those from before. A second test takes write
 * permission on the folder away instead, then gives it back to show that the same photo converts.
 */
#include "converted_copy.h"
#include "failure_of.h"
#include "forked_child.h"
#include "metadata_snapshot.h"
#include "temp_dir.h"
#include "test_files.h"
#include "tiny_images.h"
#include "tiny_jp2.h"
#include "tiny_psd.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Plain text rather than image data, so a converted photo written over it would show up in the
// byte comparison.
const test::Bytes earlier_copy = test::bytes_of("a good copy from an earlier run");

// Keeps the first `keep` bytes. The value must not exceed the current size, because resize would
// then pad with zero bytes instead of cutting.
test::Bytes cut(test::Bytes bytes, size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

// A tiny JPEG with an Exif block, and where that block ends.
test::Bytes jpeg_with_exif(const fs::path& folder, size_t* exif_end)
{
    const fs::path file = folder / "with-exif.tmp";
    test::write_bytes(file, test::tiny_jpeg());
    // The 400-character comment makes the block long enough that a cut 200 bytes before its end
    // still falls inside it.
    test::add_exif_entries(file, {{"Exif.Image.Make", "Quorvel Test Camera"},
                                  {"Exif.Photo.UserComment", std::string(400, 'x')}});
    test::Bytes bytes = test::read_bytes(file);
    fs::remove(file);
    const test::JpegParts parts = test::split_jpeg_parts(bytes);
    // Starts at 2 to count the start-of-image marker. Each segment then adds its two marker bytes
    // and its payload, so the sum is right only if the payload includes the segment's length
    // field. The walk stops after the first 0xE1 segment, the one that carries Exif.
    size_t end = 2;
    for (const auto& [marker, payload] : parts.segments) {
        end += 2 + payload.size();
        if (marker == 0xE1)
            break;
    }
    *exif_end = end;
    return bytes;
}

test::Bytes box_file(const char* brand)
{
    // The size field 0x18 is 24: 8 bytes of size and type, 4 of brand and 12 zeros, so a brand
    // must have four characters. The explicit length 8 keeps the leading zero bytes, and the split
    // literal stops the "f" of "ftyp" from being read as part of the hex escape.
    test::Bytes bytes = test::bytes_of(std::string("\0\0\0\x18" "ftyp", 8) + brand + std::string(12, '\0'));
    bytes.resize(4096, std::byte{0x42});
    return bytes;
}

struct FailureCase {
    const char* what;
    // Receives the test folder because the Exif row needs a real file to edit; the other rows
    // ignore it.
    std::function<test::Bytes(const fs::path& folder)> source_bytes;
    FailureCause cause;
};

// Each row: convert_file throws with the row's cause, the source is
// unchanged, no file appears, and the earlier copy under the "henkan" name is
// intact.
TEST(ConvertedCopyFailure, LeavesNothingBehindAndKeepsTheEarlierCopy)
{
    const FailureCase cases[] = {
        {"text file", [](const fs::path&) { return test::bytes_of("just some notes, not a photo\n"); },
         FailureCause::not_writable_kind},
        {"zero-byte file", [](const fs::path&) { return test::Bytes{}; }, FailureCause::not_writable_kind},
        {"JPEG cut short in its image data",
         [](const fs::path&) { return cut(test::tiny_jpeg(), test::tiny_jpeg().size() - 20); },
         FailureCause::cut_short},
        {"JPEG cut short inside its Exif block",
         [](const fs::path& folder) {
             size_t exif_end = 0;
             test::Bytes jpeg = jpeg_with_exif(folder, &exif_end);
             return cut(jpeg, exif_end - 200);
         },
         FailureCause::cut_short},
        {"HEIC photo", [](const fs::path&) { return box_file("heic"); }, FailureCause::not_writable_kind},
        {"MP4 video", [](const fs::path&) { return box_file("isom"); }, FailureCause::not_writable_kind},
        // exiv2 lays the header box out anew, without the capture resolution
        // and with an sRGB colour space whatever the source's was
        {"JPEG 2000 with a capture-resolution box",
         [](const fs::path&) { return test::tiny_jp2({.capture_resolution = true}); }, FailureCause::metadata_not_kept},
        {"greyscale JPEG 2000", [](const fs::path&) { return test::tiny_jp2({.greyscale = true}); },
         FailureCause::metadata_not_kept},
        {"PSD cut short in its image resources", [](const fs::path&) { return cut(test::tiny_psd(), 100); },
         FailureCause::cut_short},
        {"PSD that ends before its image data",
         [](const fs::path&) { return cut(test::tiny_psd(), test::tiny_psd().size() - 14); }, FailureCause::cut_short},
        {"PSD whose resource name lacks its padding byte",
         [](const fs::path&) { return test::tiny_psd({.unpadded_name = true}); }, FailureCause::not_writable_kind},
        // exiv2 merges the two, exiftool reads the first
        {"PSD with two Exif resources",
         [](const fs::path&) { return test::tiny_psd({.exif = test::exif_block_with_dates(), .exif_twice = true}); },
         FailureCause::metadata_not_kept},
        // exiv2 cannot open a large document: one the editor declines stays refused
        {"PSB whose Exif is no TIFF structure",
         [](const fs::path&) { return test::tiny_psd({.exif = test::bytes_of("no TIFF here"), .large = true}); },
         FailureCause::not_writable_kind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        // PSD and JPEG 2000 rows also get this .jpg name, so their expected causes cannot depend
        // on a matching extension.
        const fs::path source = dir / "photo.jpg";
        const test::Bytes bytes = c.source_bytes(dir.path());
        test::write_bytes(source, bytes);
        test::write_bytes(converted_copy_path(source), earlier_copy);
        // Taken once the source and the earlier copy exist, so any extra or missing name
        // afterwards comes from convert_file.
        const auto names_before = test::names_in(dir.path());

        EXPECT_EQ(test::failure_of([&] { convert_file(source); }), c.cause);

        EXPECT_EQ(test::read_bytes(source), bytes);
        EXPECT_EQ(test::names_in(dir.path()), names_before);
        EXPECT_EQ(test::read_bytes(converted_copy_path(source)), earlier_copy);
    }
}

TEST(ConvertedCopyFailure, AFolderItCannotWriteToFailsCleanly)
{
#ifdef _WIN32
    GTEST_SKIP() << "the folder is made unwritable through POSIX permissions and the user \"nobody\"";
#else
    test::TempDir dir;
    const fs::path folder = dir / "read-only";
    fs::create_directory(folder);
    const fs::path source = folder / "photo.jpg";
    test::write_bytes(source, test::tiny_jpeg());
    // Other users may pass through the parent but not list it. In the inner folder they may also
    // list names, but not create any.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);

    // Runs without root because root ignores permission bits and would be able to write here
    // anyway.
    EXPECT_EQ(test::failure_without_root([](const fs::path& file) { convert_file(file); }, source),
              FailureCause::folder_not_writable);
    EXPECT_EQ(test::names_in(folder), std::set<std::string>{"photo.jpg"});

    // the same photo in a folder it may write to converts: the failure above
    // was the folder's, not the photo's
    fs::permissions(folder, fs::perms::others_all, fs::perm_options::add);
    // An empty result means that nothing was thrown.
    EXPECT_EQ(test::failure_without_root([](const fs::path& file) { convert_file(file); }, source), std::nullopt);
#endif
}

}  // namespace
}  // namespace quorvel

/*
 * Converts real files in a temporary folder and judges the copy left beside each. The date written
 * comes from the source's modification time read as local time, so every test runs under Tokyo
 * time, and those that check a date set that time as the last step before converting. Copies are
 * read back through the program's own date reader, through metadata snapshots and through
 * exiftool, so a mistake shared by writer and reader can still show. Names, permissions, folders
 * and long paths have tests of their own.
 */
#include "converted_copy.h"
#include "exif_date_edits.h"
#include "exiv2_reading.h"
#include "image_type.h"
#include "metadata_snapshot.h"
#include "path_text.h"
#include "temp_dir.h"
#include "test_files.h"
#include "tiny_images.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// 2019-07-14 03:34:56.999 UTC, which is 12:34:56.999 in Tokyo
constexpr long long modified_seconds = 1563075296;
// Nearly a whole second, so rounding instead of dropping the fraction would give 12:34:57 and
// fail.
constexpr long modified_nanoseconds = 999'000'000;
const std::string expected_date = "2019:07:14 12:34:56";

// Entries whose values are places in the file, which a new Exif IFD changes:
// links to sub-blocks, and the maker note as one blob (its entries are
// compared one by one). PhotometricInterpretation describes a TIFF's pixels.
bool is_layout_entry(const std::string& key)
{
    // Keys match whole, so an entry missing from this list is still compared and shows up as a
    // difference if the conversion touches it.
    static const std::set<std::string> layout = {
        "Exif.Image.ExifTag",
        "Exif.Image.GPSTag",
        "Exif.Photo.InteroperabilityTag",
        "Exif.Thumbnail.JPEGInterchangeFormat",
        "Exif.Image.StripOffsets",
        "Exif.MakerNote.Offset",
        "Exif.Photo.MakerNote",
        "Exif.Image.PhotometricInterpretation",
    };
    return layout.count(key) > 0;
}

// The dates, and what qualified the old dates (checked on their own below).
bool is_rewritten_entry(const std::string& key)
{
    static const std::set<std::string> rewritten = {
        "Exif.Photo.DateTimeOriginal",   "Exif.Photo.DateTimeDigitized",   "Exif.Photo.SubSecTimeOriginal",
        "Exif.Photo.SubSecTimeDigitized", "Exif.Photo.OffsetTimeOriginal", "Exif.Photo.OffsetTimeDigitized",
    };
    return rewritten.count(key) > 0;
}

// Both source and copy pass through this filter, so what remains must be equal on the two sides.
// The multimap keeps a key that occurs twice as two entries, and losing one of them counts as a
// change.
std::multimap<std::string, std::string> kept_exif(const test::MetadataSnapshot& snapshot)
{
    std::multimap<std::string, std::string> kept;
    for (const auto& [key, value] : snapshot.exif) {
        if (!is_layout_entry(key) && !is_rewritten_entry(key))
            kept.emplace(key, value);
    }
    return kept;
}

class ConvertedCopy : public ::testing::Test {
protected:
    // Runs before each test, because the expected dates are Tokyo wall-clock times: under UTC the
    // same instant would read 03:34:56.
    void SetUp() override { QUORVEL_REQUIRE_TIME_ZONE("Asia/Tokyo"); }
    test::TempDir dir;
};

TEST_F(ConvertedCopy, EveryCameraPhotoGetsBothDatesAndKeepsEverythingElse)
{
    QUORVEL_REQUIRE_FIXTURES();
    for (const std::string& name : test::fixture_names()) {
        SCOPED_TRACE(name);
        const fs::path source = test::place_fixture(name, dir.path());
        // Mode 0640 gives the permission comparison below a known value, whatever mode the fixture
        // had.
        fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        test::set_mtime(source, modified_seconds, modified_nanoseconds);
        // Read before the conversion, to be the baseline for every comparison that follows.
        const test::Bytes source_bytes = test::read_bytes(source);

        convert_file(source);

        const fs::path copy = dir / ("henkan" + name);
        // A missing copy ends the whole test, not just this photo, since everything below reads
        // it.
        ASSERT_TRUE(fs::exists(copy));
        const test::Bytes copy_bytes = test::read_bytes(copy);

        // the source is only read
        EXPECT_EQ(test::read_bytes(source), source_bytes);
        // Compared in nanoseconds, 1563075296999000000 here, so that even a change within the same
        // second is noticed.
        EXPECT_EQ(test::mtime_ns(source), modified_seconds * 1'000'000'000LL + modified_nanoseconds);
        EXPECT_EQ(fs::status(copy).permissions(), fs::status(source).permissions());

        const CaptureDates dates = read_capture_dates(copy_bytes);
        EXPECT_EQ(dates.original, expected_date);
        EXPECT_EQ(dates.digitized, expected_date);

        const test::MetadataSnapshot before = test::read_metadata(source_bytes);
        const test::MetadataSnapshot after = test::read_metadata(copy_bytes);
        // Comparing with an empty list makes a failure print the entries that differ.
        EXPECT_EQ(test::differences(kept_exif(before), kept_exif(after)), std::vector<std::string>{});
        EXPECT_EQ(test::differences(before.iptc, after.iptc), std::vector<std::string>{});
        EXPECT_EQ(after.xmp_packet, before.xmp_packet);
        EXPECT_EQ(after.comment, before.comment);

        if (name.ends_with(".jpg")) {
            const test::JpegParts source_parts = test::split_jpeg_parts(source_bytes);
            const test::JpegParts copy_parts = test::split_jpeg_parts(copy_bytes);
            // EXPECT_TRUE on the comparison keeps a failure from printing the image bytes, as
            // EXPECT_EQ would.
            EXPECT_TRUE(copy_parts.image_data == source_parts.image_data) << "image data changed";
        }

        // the copy is the source with a few bytes edited
        const std::optional<ExifDateEdits> edits =
            exif_date_edits(source_bytes, sniff_image_type(source_bytes), expected_date);
        ASSERT_TRUE(edits.has_value());
        // The edits are worked out again from the source bytes, so a byte changed anywhere else in
        // the copy fails here. Whether the edits themselves are right is for the metadata checks
        // above.
        EXPECT_TRUE(is_source_with_edits(source_bytes, edits->edits, copy_bytes));
    }
}

TEST_F(ConvertedCopy, ExiftoolReadsTheNewDates)
{
    QUORVEL_REQUIRE_FIXTURES();
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    for (const std::string& name : test::fixture_names()) {
        SCOPED_TRACE(name);
        const fs::path source = test::place_fixture(name, dir.path());
        test::set_mtime(source, modified_seconds, modified_nanoseconds);
        convert_file(source);

        // -s3 prints bare values, one a line, and CreateDate is exiftool's name for
        // DateTimeDigitized. Sending errors into the same output means that a warning, too, breaks
        // the exact comparison below.
        const std::string command = "exiftool -s3 -EXIF:DateTimeOriginal -EXIF:CreateDate '" +
                                    (dir / ("henkan" + name)).string() + "' 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string output;
        std::array<char, 256> buffer{};
        // fgets hands over at most 255 characters at a time; appending the pieces restores longer
        // lines.
        while (fgets(buffer.data(), buffer.size(), pipe.get()))
            output += buffer.data();
        EXPECT_EQ(output, expected_date + "\n" + expected_date + "\n");
    }
}

TEST_F(ConvertedCopy, APhotoWithoutMetadataGetsOnlyTheTwoDates)
{
    QUORVEL_REQUIRE_FIXTURES();
    const fs::path source = test::place_fixture("no_metadata.jpg", dir.path());
    test::set_mtime(source, modified_seconds);
    convert_file(source);

    const test::MetadataSnapshot after = test::read_metadata(test::read_bytes(dir / "henkanno_metadata.jpg"));
    std::set<std::string> keys;
    for (const auto& [key, value] : after.exif) {
        // A new Exif block needs links such as Exif.Image.ExifTag to be found at all; they are
        // left out, so the two dates must be all that remains.
        if (!is_layout_entry(key))
            keys.insert(key);
    }
    EXPECT_EQ(keys, (std::set<std::string>{"Exif.Photo.DateTimeDigitized", "Exif.Photo.DateTimeOriginal"}));
    EXPECT_TRUE(after.iptc.empty());
    EXPECT_TRUE(after.xmp_packet.empty());
}

TEST_F(ConvertedCopy, DropsTheFractionAndZoneThatBelongedToTheOldDates)
{
    QUORVEL_REQUIRE_FIXTURES();
    const fs::path source = test::place_fixture("Canon_40D.jpg", dir.path());
    test::add_exif_entries(source, {{"Exif.Photo.SubSecTimeOriginal", "123"},
                                    {"Exif.Photo.SubSecTimeDigitized", "123"},
                                    {"Exif.Photo.OffsetTimeOriginal", "-05:00"},
                                    {"Exif.Photo.OffsetTimeDigitized", "-05:00"},
                                    {"Exif.Photo.SubSecTime", "456"},
                                    {"Exif.Image.DateTime", "2001:02:03 04:05:06"}});
    // Has to follow add_exif_entries, whose writing to the file changes its modification time.
    test::set_mtime(source, modified_seconds);
    convert_file(source);

    const test::MetadataSnapshot after = test::read_metadata(test::read_bytes(dir / "henkanCanon_40D.jpg"));
    for (const char* key : {"Exif.Photo.SubSecTimeOriginal", "Exif.Photo.SubSecTimeDigitized",
                            "Exif.Photo.OffsetTimeOriginal", "Exif.Photo.OffsetTimeDigitized"})
        EXPECT_EQ(after.exif.count(key), 0u) << key;
    // the file's own change date and its fraction are not the capture dates
    EXPECT_EQ(after.exif.count("Exif.Photo.SubSecTime"), 1u);
    EXPECT_NE(after.exif.find("Exif.Image.DateTime")->second.find("2001:02:03 04:05:06"), std::string::npos);
}

TEST_F(ConvertedCopy, NamesTheCopyHenkanPlusTheSourceName)
{
    // Only names are worked out here, so none of these paths has to exist. A name that already
    // starts with henkan gets a second one: an earlier copy is treated like any other photo.
    const struct {
        fs::path source;
        fs::path copy;
    } cases[] = {
        {"/photos/IMG_0001.JPG", "/photos/henkanIMG_0001.JPG"},
        {"/photos/henkanIMG_0001.JPG", "/photos/henkanhenkanIMG_0001.JPG"},
        {"/IMG_0001.JPG", "/henkanIMG_0001.JPG"},
        {u8"/写真/夏 休み 🌻.jpg", u8"/写真/henkan夏 休み 🌻.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(converted_copy_path(c.source), c.copy);
}

// The copy has its source's permission bits and no others, whatever the
// user converting may do beyond them: root may write a read-only photo, and
// a member of its group what the group may.
TEST_F(ConvertedCopy, TheCopyHasItsSourcesPermissionBitsAndNoOthers)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX permission bits";
#else
    // The modes include files nobody may write (0444, 0400), others allowed where the group is not
    // (0604), and execute bits (0755).
    for (const fs::perms mode : {fs::perms(0444), fs::perms(0400), fs::perms(0604), fs::perms(0640), fs::perms(0755)}) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode));
        const std::string name = std::string("mode_") + octal + ".jpg";
        SCOPED_TRACE(name);
        const fs::path source = dir / name;
        test::write_bytes(source, test::tiny_jpeg());
        // The mode comes after the bytes: with 0444 set first, an ordinary user could not write
        // the file.
        fs::permissions(source, mode);
        convert_file(source);
        EXPECT_EQ(fs::status(dir / ("henkan" + name)).permissions(), mode);
    }
#endif
}

TEST_F(ConvertedCopy, WorksInJapaneseFoldersAndReplacesAnEarlierCopy)
{
    QUORVEL_REQUIRE_FIXTURES();
    const fs::path folder = dir / u8"日本語 フォルダ";
    fs::create_directory(folder);
    const fs::path source = folder / u8"夏休み の写真.jpg";
    fs::copy_file(test::fixtures_dir() / "Nikon_D70.jpg", source);
    // the fixtures are read-only, and a copy takes its source's permissions:
    // a read-only earlier copy would be refused
    fs::permissions(source, fs::perms::owner_write, fs::perm_options::add);
    const fs::path copy = folder / u8"henkan夏休み の写真.jpg";
    // Not an image, so the date read below can only come from a copy that took its place.
    test::write_bytes(copy, test::bytes_of("an earlier run's copy"));

    test::set_mtime(source, modified_seconds);
    convert_file(source);
    EXPECT_EQ(read_capture_dates(test::read_bytes(copy)).original, expected_date);

    // An hour later, so the second copy must read 13:34:56; the first one left in place would
    // still say 12:34:56.
    test::set_mtime(source, modified_seconds + 3600);
    convert_file(source);
    EXPECT_EQ(read_capture_dates(test::read_bytes(copy)).original, "2019:07:14 13:34:56");
    // Exactly these two names: a leftover temporary file would fail here, as would a second copy
    // under another name.
    EXPECT_EQ(test::names_in(folder), (std::set<std::string>{"夏休み の写真.jpg", "henkan夏休み の写真.jpg"}));
}

// Windows stops most programs at 260 characters of path; Qt and the file
// work go past it.
TEST_F(ConvertedCopy, APhotoWhosePathIsLongerThan260CharactersConverts)
{
    QString folder = to_qstring(dir.path());
    // Each round adds 75 UTF-16 units: a slash, 12 characters, a digit, an underscore and 60 x's.
    // From a base of 20 that gives 95, 170, 245 and 320, so four folders. No single name comes
    // near the usual limit of 255.
    for (int depth = 0; folder.size() <= 260; ++depth)
        folder += QStringLiteral("/とても長い名前のフォルダ%1_").arg(depth) + QString(60, QLatin1Char('x'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString photo = folder + QStringLiteral("/写真.jpg");
    const test::Bytes jpeg = test::tiny_jpeg();
    QFile out(photo);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<qint64>(jpeg.size()));
    // Closed before the time is set, because bytes still buffered would be written on closing and
    // change the modification time again.
    out.close();
    test::set_mtime(to_path(photo), modified_seconds);

    convert_file(to_path(photo));

    QFile copy(folder + QStringLiteral("/henkan写真.jpg"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << "no copy beside the photo";
    const QByteArray copied = copy.readAll();
    const CaptureDates dates = read_capture_dates(std::as_bytes(std::span(copied.constData(), copied.size())));
    EXPECT_EQ(dates.original, expected_date);
    EXPECT_EQ(dates.digitized, expected_date);
    // Windows does not remove a file that is still open, so this comes before the clean-up.
    copy.close();
    // the test's own clean-up goes through the C++ library, which stops at 260
    QDir(to_qstring(dir.path())).removeRecursively();
}

}  // namespace
}  // namespace quorvel

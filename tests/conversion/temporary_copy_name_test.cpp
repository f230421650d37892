// The temporary files copies are written into where the system has no
// unnamed files (Windows): those a worker left behind when it ended are
// found by their names and removed, and no other file is touched.
#include "converted_copy.h"
#include "path_text.h"
#include "temp_dir.h"
#include "temporary_copy_name.h"
#include "test_files.h"

#include <QString>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryCopyName, AnEndedWorkersTemporaryFilesOfTheCopyAreRemovedAndNothingElse)
{
    const test::TempDir dir;
    const fs::path copy = converted_copy_path(dir / "IMG_0001.JPG");
    const struct {
        std::string name;
        bool read_only;
        bool removed;
    } cases[] = {
        {test::utf8_of(temporary_copy_path(copy).filename()), false, true},
        // the copy's permissions come just before its name: a read-only
        // photo's copy is read-only where the worker ended there
        {test::utf8_of(temporary_copy_path(copy).filename()), true, true},
        {"IMG_0001.JPG", false, false},
        {"henkanIMG_0001.JPG", false, false},
        {"henkanIMG_0001.JPG.backup", false, false},
        {"henkanIMG_0001.JPG.quorvel-abc12.tmp", false, false},
        {"henkanIMG_0001.JPG.quorvel-abc1234.tmp", false, false},
        {"henkanIMG_0001.JPG.quorvel-ABC123.tmp", false, false},
        {"henkanIMG_0001.JPG.quorvel-abc_12.tmp", false, false},
        {"henkanIMG_0001.JPG.quorvel-abc123.tmp.jpg", false, false},
        {"xhenkanIMG_0001.JPG.quorvel-abc123.tmp", false, false},
        {"henkanIMG_0002.JPG.quorvel-abc123.tmp", false, false},
    };
    std::set<std::string> kept;
    for (const auto& c : cases) {
        const fs::path file = dir / test::path_from_utf8(c.name);
        test::write_bytes(file, test::bytes_of("unfinished"));
        if (c.read_only)
            fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        if (!c.removed)
            kept.insert(c.name);
        EXPECT_EQ(is_temporary_name_of(to_qstring(file.filename()), copy), c.removed) << c.name;
    }
    const std::string folder = "henkanIMG_0001.JPG.quorvel-abc999.tmp";
    fs::create_directory(dir / folder);
    kept.insert(folder);

    remove_leftover_temporary_files(copy);

    EXPECT_EQ(test::names_in(dir.path()), kept);
}

// A name at the file system's limit of 255 units still gets a temporary
// name that fits, cut between two characters, and the retry finds it.
TEST(TemporaryCopyName, ALongNameIsCutBetweenCharactersAndStillFound)
{
    const test::TempDir dir;
    // the cut falls inside the face, a character written as two UTF-16 units
    const fs::path copy = dir / test::path_from_utf8("henkan" + std::string(229, 'a') + "\xF0\x9F\x98\x80" + "b.jpg");
    const fs::path temporary = temporary_copy_path(copy);
    const QString name = to_qstring(temporary.filename());

    EXPECT_EQ(temporary.parent_path(), copy.parent_path());
    EXPECT_LE(name.size(), 255);
    EXPECT_TRUE(name.isValidUtf16()) << "a character was cut in two";
    EXPECT_TRUE(is_temporary_name_of(name, copy));
    test::write_bytes(temporary, test::bytes_of("unfinished"));
    remove_leftover_temporary_files(copy);
    EXPECT_TRUE(test::names_in(dir.path()).empty());
}

}  // namespace
}  // namespace quorvel

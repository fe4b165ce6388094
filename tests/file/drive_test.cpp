// The drive table and path resolution: registration, the search order,
// write redirection to ram:// with its copy of read-only files, extra drives.
#include <string.h>

#include "core/zavError.h"
#include "fileTestSupport.h"

namespace {

class DriveTest : public FileTest {};

TEST_F(DriveTest, InitialTableAndPrefixRegistration) {
    EXPECT_STREQ(zavFileGetDrivePrefix(ZAV_FILE_DRIVE_RAW), "");
    EXPECT_STREQ(zavFileGetDrivePrefix(ZAV_FILE_DRIVE_ROM), "app/native");
    EXPECT_EQ(zavFileGetDrivePrefix(ZAV_FILE_DRIVE_TMP), nullptr) << "tmp:// stays unregistered";
    EXPECT_EQ(zavFileGetDrivePrefix(ZAV_FILE_DRIVE_MEMORY), nullptr) << "memory drive has no prefix";
    EXPECT_EQ(zavFileGetInt(ZAV_FILE_PROP_HAS_ROM_DRIVE), 1);

    // A bare drive name looked up with the directory flag resolves to the drive's own root, which
    // gives the test the drive record and its index and readOnly fields.
    zavFS* rom = zavFileGetFS("rom://", ZAV_FS_LOOKUP_DIRECTORY, ZAV_ID_FILE);
    ASSERT_NE(rom, nullptr);
    EXPECT_EQ(rom->index, 0);
    EXPECT_EQ(rom->readOnly, 1);
    EXPECT_EQ(zavFileGetFS("ram://", ZAV_FS_LOOKUP_DIRECTORY, ZAV_ID_FILE)->readOnly, 0);

    // Names match case-insensitively as a prefix; unknown names change nothing.
    EXPECT_EQ(zavFileSetDrivePrefix("bogus://", "x"), 1);
    // The directory exists, so the 1 returned below cannot be blamed on a missing folder.
    makeDir("other");
    EXPECT_EQ(zavFileSetDrivePrefix("ROM://x", "other"), 1) << "already registered";
    EXPECT_EQ(error(), ZAV_FILE_ERROR_NO_SLOT);
    EXPECT_STREQ(zavFileGetDrivePrefix(0), "other") << "the prefix is replaced at once";

    // Unregistering and registering again works (the name survives removal).
    EXPECT_EQ(zavFileSetDrivePrefix("rom://", nullptr), 0);
    EXPECT_EQ(zavFileGetInt(ZAV_FILE_PROP_HAS_ROM_DRIVE), 0);
    EXPECT_EQ(zavFileReadDriveIndex("rom://a"), -1);
    EXPECT_EQ(zavFileSetDrivePrefix("rom://", "app/native"), 0);
    EXPECT_EQ(zavFileReadDriveIndex("Rom://a"), 0);
    EXPECT_EQ(zavFileReadDriveIndex(nullptr), -1);
    EXPECT_EQ(zavFileReadDriveIndex("tmp://a"), -1) << "only drives in use";

    EXPECT_EQ(zavFileGetInt(99), -1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    // error() cleared the record one line earlier, so the argument error read next must come from
    // zavFileSetInt itself.
    EXPECT_EQ(zavFileSetInt(1, 1), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
}

TEST_F(DriveTest, SearchOrderPrefersHigherDrives) {
    put("app/native/both.txt", "rom");
    put("data/both.txt", "ram");
    put("app/native/romonly.txt", "rom");
    zavFile* f = zavFileOpen("both.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "ram");
    zavFileClose(f);

    zavFS* fs = zavFileGetFS("romonly.txt", 0, ZAV_ID_FILE);
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->index, 0);
    // An explicit drive resolves to itself only.
    EXPECT_EQ(zavFileGetFS("ram://romonly.txt", 0, ZAV_ID_FILE), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_MISSING);
    // level() can follow error() because fetching the code clears the code and leaves the level in
    // place.
    EXPECT_EQ(level(), 1);
    EXPECT_EQ(zavFileGetFS("nothing", ZAV_FS_LOOKUP_SILENT, ZAV_ID_FILE), nullptr);
    EXPECT_EQ(error(), 0) << "silent lookups record nothing";

    // raw:// is taken at once, without existence checks.
    EXPECT_EQ(zavFileGetFS("raw://no/such", 0, ZAV_ID_FILE)->index, ZAV_FILE_DRIVE_RAW);
    // The directory flag brings the existence check back: no/such is refused, while data, part of
    // the sandbox, is accepted.
    EXPECT_EQ(zavFileGetFS("raw://no/such", ZAV_FS_LOOKUP_DIRECTORY, ZAV_ID_FILE), nullptr);
    EXPECT_EQ(zavFileGetFS("raw://data", ZAV_FS_LOOKUP_DIRECTORY, ZAV_ID_FILE)->index, ZAV_FILE_DRIVE_RAW);
}

TEST_F(DriveTest, WritingAReadOnlyFileCopiesItToRamFirst) {
    put("app/native/levels/deep/save.dat", "original");
    zavFile* f = zavFileOpen("levels/deep/save.dat", "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(get("data/levels/deep/save.dat"), "original") << "copied with its directories";
    // The write starts at offset 0 of the copy and replaces two bytes, turning "original" into
    // "ORiginal" with the tail kept.
    zavFileWrite("OR", 1, 2, f);
    zavFileClose(f);
    EXPECT_EQ(get("data/levels/deep/save.dat"), "ORiginal");
    EXPECT_EQ(get("app/native/levels/deep/save.dat"), "original") << "rom:// untouched";

    // Naming rom:// explicitly finds rom:// and refuses the write.
    EXPECT_EQ(zavFileOpen("rom://levels/deep/save.dat", "r+"), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_DENIED);

    // A new file on a path without a drive goes to ram:// (the directory is
    // made there when rom:// has it).
    put("app/native/maps/readme", "r");
    f = zavFileOpen("maps/new.bin", "wb");
    ASSERT_NE(f, nullptr);
    zavFileClose(f);
    EXPECT_TRUE(exists("data/maps/new.bin"));
    EXPECT_FALSE(exists("app/native/maps/new.bin"));
    EXPECT_FALSE(exists("data/maps/readme")) << "only the file written is copied";

    // No parent directory anywhere: not found.
    EXPECT_EQ(zavFileOpen("nowhere/x.bin", "wb"), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_MISSING);
}

TEST_F(DriveTest, ExtraDrivesFromConfiguration) {
    // Six complete pairs are configured for five places, so the last one shows what happens on
    // overflow.
    for (int i = 0; i < 6; ++i) makeDir("extra" + std::to_string(i));
    put("extra0/a.txt", "zero");
    const char* ids[] = {"one://", "two://", "three://", "four://", "five://", "six://"};
    for (int i = 0; i < 6; ++i) {
        setConfig("FileExtraDrive" + std::to_string(i) + "ID", ids[i]);
        setConfig("FileExtraDrive" + std::to_string(i) + "Prefix", "extra" + std::to_string(i));
    }
    // SetUp started the file module before these values were set, so the configuration has to be
    // read again for them to take effect.
    zavFileReadConfig();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(zavFileReadDriveIndex((std::string(ids[i]) + "x").c_str()), 6 + i);
    EXPECT_EQ(zavFileReadDriveIndex("six://x"), -1) << "a sixth extra drive is ignored";

    zavFile* f = zavFileOpen("one://a.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "zero");
    zavFileClose(f);
    EXPECT_EQ(zavFileGetFS("a.txt", ZAV_FS_LOOKUP_SILENT, ZAV_ID_FILE), nullptr)
        << "extra drives answer only for their own prefix";
}

TEST_F(DriveTest, ConfigurationStopsAtAnIncompletePair) {
    makeDir("e0");
    makeDir("e1");
    setConfig("FileExtraDrive0ID", "e0://");
    setConfig("FileExtraDrive0Prefix", "e0");
    setConfig("FileExtraDrive1ID", "e1://");  // no prefix
    setConfig("FileExtraDrive2ID", "e2://");
    // Pair 2 is complete and its directory exists, so its absence afterwards shows that reading
    // ended at pair 1 instead of skipping over it.
    setConfig("FileExtraDrive2Prefix", "e1");
    setConfig("FileExtraDrive3ID", "missing://");
    zavFileReadConfig();
    EXPECT_EQ(zavFileReadDriveIndex("e0://x"), 6);
    EXPECT_EQ(zavFileReadDriveIndex("e2://x"), -1);
}

TEST_F(DriveTest, MountAndUnmount) {
    makeDir("vfs");
    // The directory comes first and the drive name second, the reverse of zavFileSetDrivePrefix.
    EXPECT_EQ(zavFileMountDrive("no-such-dir", "gone://"), 1);
    EXPECT_EQ(zavFileReadDriveIndex("gone://"), -1);
    EXPECT_EQ(zavFileMountDrive("vfs", "vfs://"), 0);
    EXPECT_EQ(zavFileReadDriveIndex("VFS://a"), 6) << "the failed mount left drive 6 free";
    put("vfs/f", "v");
    // This file stays open across the unmount below, to show what happens to its handle.
    zavFile* f = zavFileOpen("vfs://f", "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zavFileMountDrive("vfs", ""), 1) << "an empty name would match every path";

    // Unmounting compares the whole name, case-sensitively, and closes files.
    EXPECT_EQ(zavFileUnmountDrive("VFS://"), 0);
    EXPECT_EQ(zavFileReadDriveIndex("vfs://a"), 6);
    EXPECT_EQ(zavFileUnmountDrive("vfs://"), 0);
    EXPECT_EQ(zavFileReadDriveIndex("vfs://a"), -1);
    EXPECT_EQ(zavFileClose(f), 1) << "files on a removed drive have no valid handle";

    // The unmount freed index 6, so five mounts fill 6 to 10. They may share one directory,
    // because the names are what differ.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(zavFileMountDrive("vfs", ("m" + std::to_string(i) + "://").c_str()), 0);
    EXPECT_EQ(zavFileMountDrive("vfs", "m5://"), 1) << "drives 6 to 10 are full";
}

TEST_F(DriveTest, SystemPathForPlatformServices) {
    put("app/native/music/song.ogg", "x");
    char out[256];
    ASSERT_EQ(zavFileGetSystemPath(out, "music/song.ogg", ZAV_FILE_ACCESS_R, sizeof out, ZAV_ID_AUDIO), 0);
    EXPECT_STREQ(out, "app/native/music/song.ogg");
    // For write access the file need not exist yet: the path is placed on the writable drive,
    // under data.
    ASSERT_EQ(zavFileGetSystemPath(out, "zavaudio.tmp", ZAV_FILE_ACCESS_W, sizeof out, ZAV_ID_AUDIO), 0);
    EXPECT_STREQ(out, "data/zavaudio.tmp");
    EXPECT_EQ(zavFileGetSystemPath(out, "missing.ogg", ZAV_FILE_ACCESS_R, sizeof out, ZAV_ID_AUDIO), 1);
    // The error is recorded under the module id passed by the caller, so error(), which asks the
    // file module, is not the way to read it.
    EXPECT_EQ(zavErrorGet(ZAV_ID_AUDIO), ZAV_FILE_ERROR_MISSING);
}

}  // namespace

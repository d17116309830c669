// How local failures of a transfer are told: the reason in the user's words, a full disk
// measured where the file was to go, and one text for many failures.

#include "app/local_failures.h"
#include "tests/support/small_disk.h"

#include <QRegularExpression>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

TEST(LocalFailures, TheReasonIsSaidInTheUsersWords) {
    const std::string missing = "/nowhere/f.bin";
    struct Row {
        int Error;
        QString Reason;
    };
    const Row rows[] = {
        {EROFS, "read-only file system"}, {EACCES, "permission denied"},
        {EPERM, "permission denied"},     {ENAMETOOLONG, "name too long"},
        {EIO, "input/output error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Error);
        EXPECT_EQ(LocalFailureReason(row.Error, missing), row.Reason);
    }
    // Used-up quota counts as a full disk just as a lack of space does; a read-only file system
    // does not.
    EXPECT_TRUE(DiskIsFull(ENOSPC) && DiskIsFull(EDQUOT) && !DiskIsFull(EROFS));
}

// Measured on the directory nearest the file that exists, named by its file system.
TEST(LocalFailures, AFullDiskIsMeasuredWhereTheFileWasToGo) {
    // A file system of its own can be filled to the last byte without touching the machine's
    // disks.
    tern::test::ScopedSmallDisk disk(64 * 1024, false);
    if (disk.Path().empty()) GTEST_SKIP() << "a disk of its own needs root";
    std::filesystem::create_directories(disk.Path() + "/sub");
    {
        std::ofstream fill(disk.Path() + "/sub/fill", std::ios::binary);
        const std::string block(4096, 'x');
        // Writes blocks of 4096 bytes until the stream fails, which is when the disk is full. The
        // braces close the file before anything is measured.
        while (fill.write(block.data(), block.size()))
            ;
    }
    // The text names the root of the small disk, not the directory sub in which the file was to
    // go.
    const QString expected =
        "No space left on the device: 0 bytes free on " + QString::fromStdString(disk.Path());
    // The directory missing does not exist, so the measuring has to climb to sub; in the next line
    // sub is the file's own directory.
    EXPECT_EQ(LocalFailureReason(ENOSPC, disk.Path() + "/sub/missing/f.bin"), expected);
    EXPECT_EQ(LocalFailureReason(EDQUOT, disk.Path() + "/sub/f.bin"), expected);
}

TEST(LocalFailures, OneTextTellsOneOrMany) {
    struct Row {
        int Count;
        bool Stopped;
        QString Starts, Ends;
    };
    const Row rows[] = {
        {1, false, "Error opening /d/f0: permission denied",
         "Error opening /d/f0: permission denied"},
        {1, true, "Error opening /d/f0: permission denied", "nothing more can be written there."},
        {3, false, "3 local files could not be transferred:\n\nError opening /d/f0",
         "/d/f2: permission denied"},
        {25, false, "25 local files could not be transferred:", "... and 5 more (see the log)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Count);
        LocalFailures failures;
        // Files are numbered from 0, so three failures end with /d/f2.
        for (int i = 0; i < row.Count; ++i)
            failures.Add(QString("Error opening /d/f%1").arg(i), "permission denied");
        if (row.Stopped) failures.Stopped();
        const QString text = failures.Summary();
        EXPECT_TRUE(text.startsWith(row.Starts)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(row.Ends)) << text.toStdString();
        // A single failure is one line, and the note on stopping adds two line breaks. Several
        // have a heading, a blank line and at most 20 entries: 3 failures give 2 + 3 - 1 = 4
        // breaks, 25 give 2 + 20 - 1 + 1 = 22, the last for the line that counts the other 5.
        EXPECT_EQ(text.count('\n'),
                  row.Count == 1 ? (row.Stopped ? 2 : 0)
                                 : 2 + std::min(row.Count, 20) - 1 + (row.Count > 20 ? 1 : 0));
        // The limit of 20 is the summary's alone: all 25 lines are still kept here.
        EXPECT_EQ(failures.Lines().size(), row.Count);
        failures.Clear();
        EXPECT_TRUE(failures.Empty());
    }
}

} // namespace

/*
 * Tests how mount tables become a drive list, which drive holds a folder, and which folder each
 * drive shows, ending with a check against this machine's real mounts.
 */
#include "app/drives.h"

#include <gtest/gtest.h>

using namespace tozelka;

namespace {

TEST(Drives, MountTableKeepsRealFileSystemsRootFirst)
{
    // Pseudo file systems, the per-user tmpfs under /run/user, the read-only squashfs loop and the
    // malformed line are all expected to be dropped, while /tmp's tmpfs is kept.
    const QString table = QStringLiteral(
        "proc /proc proc rw,relatime 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/sdb1 /media/user/USB\\040STICK vfat rw 0 0\n"
        "/dev/sda1 / ext4 rw 0 0\n"
        "devpts /dev/pts devpts rw 0 0\n"
        "tmpfs /run/user/1000 tmpfs rw 0 0\n"
        "/dev/sdc1 /run/media/user/CARD exfat rw 0 0\n"
        "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
        "/dev/sdd1 /mnt/data ext4 rw 0 0\n"
        "/dev/sde1 /mnt/data xfs rw 0 0\n"
        "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
        "broken line\n");
    // Root comes first, then the rest sorted by mount point. The escaped "\040" reads as a space,
    // and of the two /mnt/data entries the later one (xfs) wins.
    const QList<Drive> expected{
        {QStringLiteral("/"), QStringLiteral("/dev/sda1"), QStringLiteral("ext4")},
        {QStringLiteral("/media/user/USB STICK"), QStringLiteral("/dev/sdb1"), QStringLiteral("vfat")},
        {QStringLiteral("/mnt/data"), QStringLiteral("/dev/sde1"), QStringLiteral("xfs")},
        {QStringLiteral("/run/media/user/CARD"), QStringLiteral("/dev/sdc1"), QStringLiteral("exfat")},
        {QStringLiteral("/tmp"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs")},
    };
    EXPECT_EQ(parseMountTable(table), expected);
}

TEST(Drives, DriveOfAFolderIsTheDeepestMountHoldingIt)
{
    const QList<Drive> drives{{QStringLiteral("/"), {}, {}},
                              {QStringLiteral("/work"), {}, {}},
                              {QStringLiteral("/work/main/card"), {}, {}}};
    // Matching stops at path separators, so "/workshop" falls to root (0) and
    // "/work/main/cardigan" to "/work" (1).
    const std::pair<const char*, int> cases[] = {
        {"/", 0},         {"/home/user", 0},           {"/workshop", 0}, {"/work", 1},
        {"/work/a/b", 1}, {"/work/main/card", 2},      {"/work/main/card/x", 2}, {"/work/main/cardigan", 1},
    };
    for (const auto& [folder, index] : cases)
        EXPECT_EQ(driveIndexOf(drives, QString::fromLatin1(folder)), index) << folder;
    // With no mount holding the folder, the result is -1.
    EXPECT_EQ(driveIndexOf({{QStringLiteral("/work"), {}, {}}}, QStringLiteral("/home")), -1);

    // A drive shows the current directory if it holds it, else its root.
    EXPECT_EQ(driveCurrentFolder(drives, 1, QStringLiteral("/work/a")), QStringLiteral("/work/a"));
    EXPECT_EQ(driveCurrentFolder(drives, 0, QStringLiteral("/work/a")), QStringLiteral("/"));
    // Drive 2 does not hold "/work/a", so its root is shown.
    EXPECT_EQ(driveCurrentFolder(drives, 2, QStringLiteral("/work/a")), QStringLiteral("/work/main/card"));
}

TEST(Drives, ThisMachineListsTheRootFirst)
{
    // Reads the live mounts, so the result depends on the host running the test.
    const QList<Drive> drives = mountedDrives();
    ASSERT_FALSE(drives.isEmpty());
    EXPECT_EQ(drives.first().root, QStringLiteral("/"));
    for (const Drive& drive : drives)
        EXPECT_FALSE(drive.root.startsWith(QStringLiteral("/proc"))) << drive.root.toStdString();
}

} // namespace

#pragma once

// The choosers' drive list. On Linux a "drive" is a mounted file system: its mount point is the
// drive's root, and the drive of a folder is the file system that holds it.

#include <QList>
#include <QString>

namespace tozelka {

struct Drive {
    QString root;       // mount point, "/" for the root file system
    QString device;     // what is mounted there, as the mount table names it
    QString type;       // file system type

    friend bool operator==(const Drive&, const Drive&) = default;
};

// The drives of a mount table in the /proc/self/mounts format: the root first, then the others
// by mount point. Kernel and system pseudo file systems and mounts under /proc, /sys, /dev and
// /run (but /run/media, where removable media may appear) are left out; a mount point mounted
// twice is listed once.
QList<Drive> parseMountTable(const QString& table);

// The drives of this machine: the mount table of this process, keeping only mount points that
// are folders. Never empty: without a readable mount table the root alone is listed.
QList<Drive> mountedDrives();

// Index of the drive that holds `folder` (an absolute, clean path): the drive with the longest
// mount point that is `folder` or one of its parents. -1 when none does.
int driveIndexOf(const QList<Drive>& drives, const QString& folder);

// The folder a drive shows when it is chosen: the program's current directory if it lies on that
// drive, otherwise the drive's root. Choosing in the lists never changes the current directory.
QString driveCurrentFolder(const QList<Drive>& drives, int index, const QString& currentDirectory);

// Whether a drive's folder can be listed now (a drive whose medium is gone cannot).
bool isFolderReadable(const QString& folder);

} // namespace tozelka

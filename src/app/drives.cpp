/*
 * Reads the kernel's mount table into the choosers' drive list and answers which drive holds a
 * folder. parseMountTable takes each line's device, mount point and type, drops pseudo and system
 * mounts, keeps the last mount on each point and sorts the root first; mountedDrives feeds it this
 * process's table and makes sure a root drive leads. driveIndexOf picks the longest mount point
 * above a folder, and driveCurrentFolder uses it to choose the folder a drive opens in.
 */
#include "app/drives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tozelka {

namespace {

// The mount table writes blanks, tabs, newlines and backslashes in paths as \ooo octal escapes.
QString unescapeMountField(const QString& field)
{
    // Works on UTF-8 bytes, so escapes that encode single bytes of a multibyte name are joined
    // before the bytes are decoded.
    QByteArray bytes = field.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // A backslash needs three more bytes, all octal digits, to count as an escape:
        // "my\040disk" becomes "my disk" (octal 40 is 32, a blank); anything else is copied as it
        // stands.
        if (bytes[i] == '\\' && i + 3 < bytes.size()) {
            const QByteArray digits = bytes.mid(i + 1, 3);
            bool ok = true;
            for (char c : digits)
                ok = ok && c >= '0' && c <= '7';
            if (ok) {
                out += char(digits.toInt(nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += bytes[i];
    }
    return QString::fromUtf8(out);
}

bool isPseudoFileSystem(const QString& type)
{
    static const QStringList pseudo{
        QStringLiteral("proc"),        QStringLiteral("sysfs"),      QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),      QStringLiteral("cgroup"),     QStringLiteral("cgroup2"),
        QStringLiteral("mqueue"),      QStringLiteral("securityfs"), QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),     QStringLiteral("pstore"),     QStringLiteral("bpf"),
        QStringLiteral("configfs"),    QStringLiteral("fusectl"),    QStringLiteral("hugetlbfs"),
        QStringLiteral("autofs"),      QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"),  QStringLiteral("nsfs"),       QStringLiteral("selinuxfs"),
        QStringLiteral("rootfs"),      QStringLiteral("squashfs"),   QStringLiteral("ramfs"),
        QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.portal"),
    };
    return pseudo.contains(type);
}

bool isUnder(const QString& path, const QString& folder)
{
    // The added separator keeps "/running" from counting as under "/run".
    return path == folder || path.startsWith(folder + u'/');
}

bool isSystemPlace(const QString& mountPoint)
{
    // Checked first because /run/media lies under /run, which the loop below would drop.
    if (isUnder(mountPoint, QStringLiteral("/run/media")))
        return false;
    for (const char* place : {"/proc", "/sys", "/dev", "/run", "/var/run", "/var/lock"}) {
        if (isUnder(mountPoint, QString::fromLatin1(place)))
            return true;
    }
    return false;
}

} // namespace

QList<Drive> parseMountTable(const QString& table)
{
    QList<Drive> drives;
    const QStringList lines = table.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Blanks inside paths are still escaped here, so splitting on blanks gives device, mount
        // point and type as fields 0, 1 and 2; shorter lines are skipped.
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 3)
            continue;
        Drive drive{QDir::cleanPath(unescapeMountField(fields[1])), unescapeMountField(fields[0]), fields[2]};
        if (!drive.root.startsWith(u'/') || isPseudoFileSystem(drive.type) || isSystemPlace(drive.root))
            continue;
        // A later mount on the same place hides the earlier one.
        auto same = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.root == drive.root; });
        if (same != drives.end())
            *same = drive;
        else
            drives.append(drive);
    }
    std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) {
        const bool aRoot = a.root == u'/';
        const bool bRoot = b.root == u'/';
        if (aRoot != bRoot)
            return aRoot;
        return a.root < b.root;
    });
    return drives;
}

QList<Drive> mountedDrives()
{
    QList<Drive> drives;
    QFile file(QStringLiteral("/proc/self/mounts"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        drives = parseMountTable(QString::fromUtf8(file.readAll()));
    // The root is kept without a check; any other mount point that is not a folder is dropped.
    drives.removeIf([](const Drive& d) { return d.root != u'/' && !QFileInfo(d.root).isDir(); });
    if (drives.isEmpty() || drives.first().root != u'/')
        drives.prepend(Drive{QStringLiteral("/"), QString(), QString()});
    return drives;
}

int driveIndexOf(const QList<Drive>& drives, const QString& folder)
{
    int best = -1;
    for (int i = 0; i < drives.size(); ++i) {
        const QString& root = drives[i].root;
        // The root holds every absolute path; for "/home/u/maps" with drives "/" and "/home" both
        // hold it and the longer "/home" wins, ties keeping the earlier drive.
        const bool holds = root == u'/' ? folder.startsWith(u'/') : isUnder(folder, root);
        if (holds && (best < 0 || root.size() > drives[best].root.size()))
            best = i;
    }
    return best;
}

QString driveCurrentFolder(const QList<Drive>& drives, int index, const QString& currentDirectory)
{
    if (index < 0 || index >= drives.size())
        return currentDirectory;
    // With drives "/" and "/home" and the current directory /home/u, choosing "/home" opens
    // /home/u but choosing "/" opens "/".
    if (driveIndexOf(drives, currentDirectory) == index)
        return currentDirectory;
    return drives[index].root;
}

bool isFolderReadable(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

} // namespace tozelka

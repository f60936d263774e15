#include "common/module.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace tozelka {

QString failureText(const ModuleFailure& failure)
{
    const QString what = failure.kind == ModuleFailureKind::Missing ? QStringLiteral("module not loaded")
                                                                   : QStringLiteral("module without its entry point");
    return failure.detail.isEmpty() ? what : what + QStringLiteral(": ") + failure.detail;
}

QString moduleFolder()
{
    // The program's own file, whatever it was started as: bin/PROGRAM installed, or build/src,
    // build/tests, build/bench in the build tree, all one folder below the modules' lib/tozelka.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QDir::cleanPath(QFileInfo(program).absolutePath() + QStringLiteral("/../lib/tozelka"));
}

namespace {

// A module's libraries look their symbols up among their own dependencies first. The default
// order searches the program's libraries (fifty-odd in the windows' program: Qt Gui, Qt Widgets
// and all they bring) for each of the thousands of symbols PROJ, libcurl and the rest need
// before reaching the library that has it: a third of the 30 ms the GeoTIFF module took to
// load. The objects found are the same either way (every library is loaded once), except where
// something interposes its own definitions from outside: the sanitizers' and memory checkers'
// allocators, or any library preloaded on purpose. Those keep the default order.
int bindingMode()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 0;
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return 0;
#endif
#endif
    return qEnvironmentVariableIsEmpty("LD_PRELOAD") && qEnvironmentVariableIsEmpty("LD_AUDIT") ? RTLD_DEEPBIND : 0;
#endif
}

} // namespace

Result<void*, ModuleFailure> openModule(const char* fileName)
{
    static std::mutex mutex;
    static std::map<std::string, Result<void*, ModuleFailure>> opened;
    const std::lock_guard lock(mutex);
    if (const auto found = opened.find(fileName); found != opened.end())
        return found->second;

    const auto remember = [&](Result<void*, ModuleFailure> result) {
        opened.emplace(fileName, result);
        return result;
    };
    const QByteArray path = QFile::encodeName(moduleFolder() + u'/' + QString::fromUtf8(fileName));
    void* library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL | bindingMode());
    if (!library)
        return remember(ModuleFailure{ModuleFailureKind::Missing, QString::fromLocal8Bit(dlerror())});
    using Entry = void* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(library, kModuleEntryName));
    if (!entry)
        return remember(ModuleFailure{ModuleFailureKind::NoEntryPoint, QString::fromLocal8Bit(dlerror())});
    return remember(entry());
}

} // namespace tozelka

#pragma once

// Libraries that only some commands need (PROJ for datums, libzip for archives, libtiff and
// libgeotiff for GeoTIFF) live in small modules of our own, each linked to its library in the
// normal way and opened on first use: linked into the programs, their dozens of dependencies would
// load at every start, for every command. A module exports one entry point that hands out its
// interface, an abstract class the core declares; the module implements it.
//
// The modules are installed in lib/tozelka beside the programs' bin (the build tree lays them out
// the same way), and found from the running program's own place.

#include "common/result.h"

#include <QString>

namespace tozelka {

// The symbol every module exports: extern "C" void* tozelka_module_interface();
#define TOZELKA_MODULE_ENTRY tozelka_module_interface
inline constexpr char kModuleEntryName[] = "tozelka_module_interface";

// Why a module could not be opened, with the system's own words (dlerror) in the detail.
enum class ModuleFailureKind {
    Missing,      // the module, or a library it needs, cannot be loaded
    NoEntryPoint, // it loads but does not export the entry point (a module of another version)
};
struct ModuleFailure {
    ModuleFailureKind kind = ModuleFailureKind::Missing;
    QString detail;
};
QString failureText(const ModuleFailure& failure);

// The module's interface, from the module file `fileName` ("libtozelka_proj.so"). Opened once for
// the whole run and never closed; safe to call from any thread.
Result<void*, ModuleFailure> openModule(const char* fileName);

template <typename Interface>
Result<Interface*, ModuleFailure> moduleInterface(const char* fileName)
{
    auto opened = openModule(fileName);
    if (!opened)
        return opened.error();
    return static_cast<Interface*>(*opened);
}

// The folder the modules are looked for in.
QString moduleFolder();

} // namespace tozelka

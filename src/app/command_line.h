#pragma once

// The window program's command line: --help and --version, nothing else yet.

#include <QString>
#include <QStringList>

namespace tozelka {

// What the command line asks of the program.
struct CommandLineAnswer {
    bool start = true; // false: the program prints `text` and ends with `exitCode`
    int exitCode = 0;  // 0 after --help or --version, 2 for a command line it does not understand
    QString text;      // for standard output when exitCode is 0, for standard error otherwise
};

inline constexpr int kExitUsage = 2;

// Reads the arguments, the program's name first as in argv.
CommandLineAnswer readCommandLine(const QStringList& arguments);

} // namespace tozelka

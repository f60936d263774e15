#pragma once

// Runs the real tozelka-batch program, for what only the program itself does: its main, its
// streams as files and pipes, its exit status.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tozelka::testing {

struct ProcessRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// `standardOutputFile`, when given, receives standard output instead of a pipe.
inline ProcessRun runBatchProgram(const QStringList& arguments, const QString& standardOutputFile = QString())
{
    QProcess process;
    if (!standardOutputFile.isEmpty())
        process.setStandardOutputFile(standardOutputFile);
    process.start(QStringLiteral(TOZELKA_BATCH_EXE), arguments);
    ProcessRun run;
    run.finished = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace tozelka::testing

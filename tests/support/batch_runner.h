#pragma once

// Runs tozelka-batch commands in the test's own process and keeps what they printed. Standard
// output is a buffer device, as the program's is a file device, so binary output to "-" works.

#include "batch/batch.h"

#include <QBuffer>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace tozelka::testing {

struct BatchRun {
    int status = -1;
    QString out;
    QByteArray outBytes;
    QString err;
};

inline BatchRun runBatchCommand(const QStringList& arguments)
{
    BatchRun run;
    QBuffer outBuffer(&run.outBytes);
    outBuffer.open(QIODevice::WriteOnly);
    QTextStream out(&outBuffer);
    out.setEncoding(QStringConverter::Utf8);
    QTextStream err(&run.err);
    run.status = batch::runBatch(arguments, out, err);
    out.flush();
    err.flush();
    run.out = QString::fromUtf8(run.outBytes);
    return run;
}

} // namespace tozelka::testing

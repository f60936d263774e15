#pragma once

// Runs tozelka-batch commands in the test's own process and keeps what they printed.

#include "batch/batch.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace tozelka::testing {

struct BatchRun {
    int status = -1;
    QString out;
    QString err;
};

inline BatchRun runBatchCommand(const QStringList& arguments)
{
    BatchRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.status = batch::runBatch(arguments, out, err);
    out.flush();
    err.flush();
    return run;
}

} // namespace tozelka::testing

#include "batch/batch.h"

namespace tozelka::batch {

int runMap(const QStringList&, QTextStream&, QTextStream& err)
{
    err << "not available yet\n";
    return kExitFailure;
}

int runDots(const QStringList&, QTextStream&, QTextStream& err)
{
    err << "not available yet\n";
    return kExitFailure;
}

} // namespace tozelka::batch

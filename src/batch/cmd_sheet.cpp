#include "batch/batch.h"

namespace tozelka::batch {

int runInfo(const QStringList&, QTextStream&, QTextStream& err)
{
    err << "not available yet\n";
    return kExitFailure;
}

int runXyz(const QStringList&, QTextStream&, QTextStream& err)
{
    err << "not available yet\n";
    return kExitFailure;
}

} // namespace tozelka::batch

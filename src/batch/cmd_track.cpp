#include "batch/batch.h"

namespace tozelka::batch {

int runTrack(const QStringList&, QTextStream&, QTextStream& err)
{
    err << "not available yet\n";
    return kExitFailure;
}

} // namespace tozelka::batch

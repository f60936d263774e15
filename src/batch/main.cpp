#include "batch/batch.h"
#include "common/output_file.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Standard output as an unbuffered file device: a write that fails (a full disk, a file size
    // limit) is seen at once by the text stream and by binary writers alike.
    QFile standardOutput;
    standardOutput.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    QFile standardError;
    standardError.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    QTextStream out(&standardOutput);
    QTextStream err(&standardError);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);
    int status = tozelka::batch::runBatch(app.arguments().mid(1), out, err);
    out.flush();
    // Output that did not all arrive is a failure, whatever the command thought of it.
    if (out.status() != QTextStream::Ok || standardOutput.error() != QFileDevice::NoError) {
        err << tozelka::OutputTexts::kStandardOutputFailed << '\n';
        if (status == tozelka::batch::kExitOk)
            status = tozelka::batch::kExitFailure;
    }
    err.flush();
    return status;
}

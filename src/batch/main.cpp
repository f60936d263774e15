#include "batch/batch.h"
#include "batch/drawing_module.h"
#include "common/module.h"
#include "common/output_file.h"
#include "common/paths.h"

#include <QCoreApplication>
#include <QFile>

#include <memory>

#include <unistd.h>

int main(int argc, char** argv)
{
    // Standard error carries the tool's own messages only, not the chatter of Qt's plugins (libpng's
    // "Write Error" after a failed write is reported by the command itself).
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Standard output and error as unbuffered file devices: a write that fails (a full disk, a file
    // size limit) is seen at once by the text stream and by binary writers alike.
    QFile standardOutput;
    standardOutput.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    QFile standardError;
    standardError.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    QTextStream out(&standardOutput);
    QTextStream err(&standardError);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);

    // The arguments by their bytes: a file name that is not UTF-8 still names its file
    // (QCoreApplication::arguments would have replaced those bytes).
    const auto arguments = [&argc, argv] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << tozelka::pathFromLocal(argv[i]);
        return list;
    };
    // Text in a picture needs Qt's fonts, which come with a QGuiApplication on the offscreen
    // platform, made by the drawing module; every other command starts without either.
    std::unique_ptr<QCoreApplication> app;
    if (tozelka::batch::drawsText(arguments())) {
        using tozelka::batch::DrawingModule;
        const auto drawing = tozelka::moduleInterface<DrawingModule>(tozelka::batch::kDrawingModuleFile);
        if (!drawing)
            return tozelka::batch::moduleMissing(err, drawing.error());
        app = (*drawing)->makeApplication(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // No more plugins: PNG is built into Qt Gui, and looking up the image format plugins before the
    // first PNG would load every one of them (and the JPEG library) for nothing.
    QCoreApplication::setLibraryPaths({});
    // Read again once the application has taken out the options that were its own.
    int status = tozelka::batch::runBatch(arguments(), out, err);
    out.flush();
    // Output that did not all arrive is a failure, whatever the command thought of it (a command
    // that already failed has said why).
    const bool lost = out.status() != QTextStream::Ok || standardOutput.error() != QFileDevice::NoError;
    if (lost && status == tozelka::batch::kExitOk)
        status = tozelka::batch::fail(err, tozelka::kStandardOutputName,
                                      tozelka::failureText(tozelka::OutputFailure::StandardOutput));
    err.flush();
    return status;
}

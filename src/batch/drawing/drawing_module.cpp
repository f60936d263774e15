// The drawing module's entry point: its commands, and the application that draws text.

#include "batch/drawing/drawing.h"
#include "batch/drawing_module.h"
#include "common/module.h"

#include <QGuiApplication>

namespace tozelka::batch {

namespace {

// Sends each drawing command to its run function in the files named in drawing.h.
class Module final : public DrawingModule {
public:
    int run(Drawn command, const Invocation& run) override
    {
        switch (command) {
        case Drawn::Map: return runMap(run);
        case Drawn::Dots: return runDots(run);
        case Drawn::Contours: return runContours(run);
        case Drawn::Track: return runTrack(run);
        case Drawn::Listing: return runListing(run);
        case Drawn::Profile: return runProfile(run);
        case Drawn::Relief: return runRelief(run);
        case Drawn::Hillshade: return runHillshade(run);
        case Drawn::Slope: return runSlope(run);
        case Drawn::Sight: return runSight(run);
        case Drawn::Viewshed: return runViewshed(run);
        case Drawn::Panorama: return runPanorama(run);
        case Drawn::Summits: return runSummits(run);
        }
        return kExitUsage; // not reached: every command is one of the above
    }

    // The offscreen platform is set before the QGuiApplication is built, so the commands can draw
    // text without a display.
    std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv) override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }
};

} // namespace

} // namespace tozelka::batch

// Hands out one static Module that lives as long as the process. It is cast to DrawingModule so
// that the caller's void* converts back to that type.
extern "C" __attribute__((visibility("default"))) void* TOZELKA_MODULE_ENTRY()
{
    static tozelka::batch::Module module;
    return static_cast<tozelka::batch::DrawingModule*>(&module);
}

#pragma once

// The interface of the drawing module (drawing/): the batch commands that draw a picture (map,
// dots, contours, track, relief, hillshade, slope), follow a track (listing, profile) or look over
// the terrain (sight, viewshed, panorama, summits), with Qt Gui, the renderers and GeographicLib
// linked to it. The program opens it when one of them runs
// (runBatch), or before it makes its application when a picture needs fonts (main.cpp).

#include <memory>

class QCoreApplication;

namespace tozelka::batch {

struct Invocation;

inline constexpr char kDrawingModuleFile[] = "libtozelka_drawing.so";

// The module's commands (their words and options are declared with the others, in batch.cpp).
enum class Drawn { Map, Dots, Contours, Track, Listing, Profile, Relief, Hillshade, Slope, Sight, Viewshed, Panorama, Summits };

class DrawingModule {
public:
    // Runs `command` with `run`: its exit status.
    virtual int run(Drawn command, const Invocation& run) = 0;
    // A QGuiApplication on the offscreen platform, whose fonts the profile's plot is drawn with.
    virtual std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv) = 0;

protected:
    ~DrawingModule() = default;
};

} // namespace tozelka::batch

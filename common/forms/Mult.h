#pragma once
#include <memory>

class QImage;
class QLabel;

// Busy pictures drawn one frame per call. Both pictures share one frame counter
// (all instances), which every NextFrame advances.
class IWaitHand
{
public:
    virtual ~IWaitHand() = default;
    // A clock face with one hand.
    void NextFrame(QImage &Image) { DrawHand(Image); }
    void NextFrame(QLabel *Image);

protected:
    virtual void DrawHand(QImage &Image) = 0;
};

class IWaitFigure
{
public:
    virtual ~IWaitFigure() = default;
    // A mast with radiating arcs; pumps window messages after drawing.
    void NextFrame(QImage &Image) { DrawFigure(Image, nullptr); }
    void NextFrame(QLabel *Image);

protected:
    // Draws into Image, shows it on Shown (when given), then pumps.
    virtual void DrawFigure(QImage &Image, QLabel *Shown) = 0;
};

// Kept by its users through std::shared_ptr<IWaitHand> / std::shared_ptr<IWaitFigure>.
class TMult : public IWaitHand, public IWaitFigure
{
public:
    // The shared frame counter; frame = FrameCounter mod 8. Never reset by the program.
    static int FrameCounter;

    // Frame k of either picture on Image, without touching the counter.
    static void PaintHand(QImage &Image, int k);
    static void PaintFigure(QImage &Image, int k);

protected:
    void DrawHand(QImage &Image) override;
    void DrawFigure(QImage &Image, QLabel *Shown) override;
};

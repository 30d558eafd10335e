// The animated GIF viewer: plays a GIF file for ever on a timer, each frame
// for its own delay, centred in the control and shrunk to fit when larger.
// The first frame of every loop starts from a plain background of BackColor.
#pragma once

#include <cstdint>
#include <filesystem>

#include <QImage>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QWidget>

#include "cGIFViewerCore.h"

namespace zopra {

class ucGIFViewer : public QWidget {
    Q_OBJECT
public:
    explicit ucGIFViewer(QWidget* Parent = nullptr);

    // Stops, reads the file and starts it (playing when AutoPlay is on);
    // false when it cannot be read or holds no pictures.
    bool LoadFromFile(const std::filesystem::path& Filename);
    // The same with a document read elsewhere (on another thread, say).
    bool LoadDocument(cGIF&& Gif);
    // Shows Picture (a document's first picture, say) until a document is
    // loaded or the viewer emptied.
    void ShowStill(const QImage& Picture);
    bool ShowsStill() const noexcept { return !still_.isNull(); }
    // Plays from the current frame when there are at least 2 frames.
    void Play();
    void Pause();
    // The next tick draws frame 1.
    void Rewind();
    // While paused: draws the current frame at once and moves on.
    void NextFrame();
    // Empties the viewer.
    void Destroy();

    bool GIFLoaded() const noexcept { return core_.GIFLoaded(); }
    uint16_t GIFWidth() const noexcept { return core_.GIFWidth(); }
    uint16_t GIFHeight() const noexcept { return core_.GIFHeight(); }
    int16_t GIFFrames() const noexcept { return core_.GIFFrames(); }
    int16_t GIFCurrentFrame() const noexcept { return core_.GIFCurrentFrame(); }
    // A copy of the picture as it is shown now; null when nothing is loaded.
    QImage GIFCurrentFrameImage() const;
    bool GIFIsPlaying() const noexcept { return timer_.isActive(); }
    // The interval the timer waits before the next frame.
    int32_t TimerInterval() const noexcept { return timer_.interval(); }

    bool AutoPlay() const noexcept { return autoPlay_; }
    void AutoPlay(bool New_AutoPlay) noexcept { autoPlay_ = New_AutoPlay; }
    // A red-green-blue value or a desktop colour. Changing it starts the
    // animation again from frame 1, playing only if it was playing.
    int32_t BackColor() const noexcept { return backColor_; }
    // BackColor as the red-green-blue value it shows.
    uint32_t BackRGB() const;
    void BackColor(int32_t New_BackColor);
    // 0 none, 1 a thin frame (the style's sunken panel).
    int16_t BorderStyle() const noexcept { return borderStyle_; }
    void BorderStyle(int16_t New_BorderStyle);

    // Where the picture is drawn inside the control.
    QRect FitRect() const noexcept { return fit_; }

signals:
    // After each frame is composited: the frame just drawn.
    void GIFFrameRendered(int Frame);
    void Click();
    void DblClick();
    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPointF At);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void StartAnimation(bool PlayNow);
    void OnTick();
    QStyleOptionFrame FrameOption() const;
    QRect Inner() const;
    void UpdateFit();

    cGIFViewerCore core_;
    QImage still_;
    QTimer timer_;
    QRect fit_;
    bool autoPlay_ = false;
    int32_t backColor_;
    int16_t borderStyle_ = 0;
};

}  // namespace zopra

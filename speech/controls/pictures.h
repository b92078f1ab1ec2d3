#pragma once
// The library's pictures, drawn in code: the toolbox pictures 101 (speak)
// and 103 (listen), 16 x 15, and the pictures the controls draw, 203
// (speak) and 208 (listen), 32 x 32.

#include <QImage>
#include <QWidget>

namespace vocalith {

// A null image for an unknown number.
QImage SpeechPicture(int id);

// A control's face: a rectangle over its bounds with the picture over it.
class PictureWindow : public QWidget {
public:
    PictureWindow(int pictureId, const QString& accessibleName);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage m_picture;
};

}  // namespace vocalith

// Draws tovrin's three pictures into the folder given as the only argument:
//   Tovrinico2.png       the window icon
//   icons/tovrin-N.png   the same icon at N x N pixels, for the desktop's icon theme
//   TovrinPeppers.png    the Player tab picture
//   speakers_small.png   four speakers as two pairs, front and back, for the How To window
// (icons/tovrin.svg, the scalable icon, is the icon's drawing written by hand.)
// Build with `cmake --build build --target drawimages` and run
// `QT_QPA_PLATFORM=offscreen build/drawimages resources`.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>

namespace {

const QColor pink(255, 192, 203);
const QColor blue(0x3b, 0x5e, 0xa2);

// Drawn on a 64-pixel grid and scaled to size.
void icon(const QString& path, int size = 64)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setBrush(Qt::black);
    p.setPen(QPen(pink, 3));
    p.drawRoundedRect(QRectF(2.5, 2.5, 59, 59), 12, 12);
    // Four speaker cones in a square, one per channel of a 4.0 file.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        const QPointF centre(i % 2 ? 45 : 19, i < 2 ? 19 : 45);
        p.setBrush(i < 2 ? pink : QColor(0x27, 0x7f, 0xbc));
        p.drawEllipse(centre, 10, 10);
        p.setBrush(Qt::black);
        p.drawEllipse(centre, 4, 4);
    }
    image.save(path);
}

void pepper(QPainter& p, QPointF base, double angle, double scale, QColor body)
{
    p.save();
    p.translate(base);
    p.rotate(angle);
    p.scale(scale, scale);
    QPainterPath shape;
    shape.moveTo(0, 0);
    shape.cubicTo(28, 4, 34, 60, 18, 120);
    shape.cubicTo(12, 145, 2, 165, -6, 170);
    shape.cubicTo(-4, 150, -18, 110, -22, 70);
    shape.cubicTo(-26, 30, -20, 2, 0, 0);
    QLinearGradient shade(-22, 0, 30, 0);
    shade.setColorAt(0, body.darker(160));
    shade.setColorAt(0.55, body);
    shade.setColorAt(1, body.darker(130));
    p.setPen(QPen(body.darker(200), 2));
    p.setBrush(shade);
    p.drawPath(shape);
    // A highlight and the stem.
    p.setPen(QPen(QColor(255, 255, 255, 110), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 24), QPointF(12, 70));
    p.setPen(QPen(QColor(46, 125, 50), 7, Qt::SolidLine, Qt::RoundCap));
    QPainterPath stem;
    stem.moveTo(-2, 2);
    stem.cubicTo(-4, -14, 6, -26, 18, -30);
    p.setBrush(Qt::NoBrush);
    p.drawPath(stem);
    p.restore();
}

void peppers(const QString& path)
{
    // Transparent, so the picture sits on the scheme's background.
    QImage image(230, 250, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    pepper(p, QPointF(70, 40), -18, 1.0, QColor(211, 47, 47));
    pepper(p, QPointF(118, 28), 4, 1.1, QColor(239, 108, 0));
    pepper(p, QPointF(165, 46), 24, 0.95, QColor(183, 28, 28));
    QFont font;
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.setPen(pink);
    p.drawText(QRectF(0, 212, 230, 34), Qt::AlignCenter, "tovrin");
    image.save(path);
}

void speaker(QPainter& p, QPointF centre, const QString& number, QColor colour)
{
    p.setPen(QPen(colour, 2));
    p.setBrush(QColor(30, 30, 30));
    p.drawRoundedRect(QRectF(centre.x() - 22, centre.y() - 32, 44, 64), 6, 6);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(centre.x(), centre.y() + 8), 14, 14);
    p.drawEllipse(QPointF(centre.x(), centre.y() - 20), 5, 5);
    QFont font;
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(centre.x() - 30, centre.y() + 36, 60, 20), Qt::AlignCenter, number);
}

void speakers(const QString& path)
{
    QImage image(420, 262, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor front = pink;
    const QColor back(0x27, 0x7f, 0xbc);
    // Front pair on outputs 1-2, back pair on outputs 3-4 behind the listener,
    // where 4.0 puts them (and where an exported file places channels 3-4).
    speaker(p, QPointF(60, 50), "1", front);
    speaker(p, QPointF(360, 50), "2", front);
    speaker(p, QPointF(110, 185), "3", back);
    speaker(p, QPointF(310, 185), "4", back);
    // The listener, facing the front pair.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 200));
    p.drawEllipse(QPointF(210, 112), 13, 13);
    p.drawRoundedRect(QRectF(188, 127, 44, 26), 10, 10);
    QFont font;
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(front);
    p.drawText(QRectF(8, 242, 200, 18), Qt::AlignLeft, "front pair: outputs 1-2");
    p.setPen(back);
    p.drawText(QRectF(212, 242, 200, 18), Qt::AlignRight, "back pair: outputs 3-4");
    image.save(path);
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    icon(folder + "/Tovrinico2.png");
    QDir(folder).mkpath("icons");
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon(folder + QString("/icons/tovrin-%1.png").arg(size), size);
    peppers(folder + "/TovrinPeppers.png");
    speakers(folder + "/speakers_small.png");
    return 0;
}

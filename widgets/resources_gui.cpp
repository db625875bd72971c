#include "widgets/resources_gui.h"

#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QWidget>

namespace tovrin {
namespace {
QString dir = QStringLiteral(":/images");
}

QString resourcedir() { return dir; }
void setresourcedir(const QString& folder) { dir = folder; }

QPixmap loadpicture(const QString& name, QString* why)
{
    const QString path = dir + "/" + name;
    QPixmap picture;
    if (!QFileInfo::exists(path)) {
        if (why) *why = "No such file or directory: '" + path + "'";
    } else {
        // Read by the name's ending alone: guessing from the content would load
        // every image plugin installed, at start-up, for three PNG files.
        QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            picture = QPixmap::fromImage(image);
        else if (why)
            *why = "cannot read the picture '" + path + "'";
    }
    return picture;
}

void seticon(QWidget* window)
{
    const QPixmap icon = loadpicture("Tovrinico2.png");
    if (!icon.isNull()) window->setWindowIcon(QIcon(icon));
}

}  // namespace tovrin

/*
 * Loads pictures by name from one shared folder, at first Qt's built-in resources; changing the
 * folder affects only later loads.
 */
#include "app/resources_gui.h"

#include <QFileInfo>
#include <QIcon>
#include <QWidget>

namespace tovrin {
namespace {
QString dir = QStringLiteral(":/images");
}

QString resourcedir() { return dir; }
void setresourcedir(const QString& folder) { dir = folder; }

// On failure the picture returned is null and why, if given, says the reason; on success why stays
// untouched.
QPixmap loadpicture(const QString& name, QString* why)
{
    const QString path = dir + "/" + name;
    QPixmap picture;
    if (!QFileInfo::exists(path)) {
        if (why)
            *why = "No such file or directory: '" + path + "'";
    } else if (!picture.load(path) && why) {
        *why = "cannot read the picture '" + path + "'";
    }
    return picture;
}

void seticon(QWidget* window)
{
    // Without a readable picture the window keeps its present icon.
    const QPixmap icon = loadpicture("Tovrinico2.png");
    if (!icon.isNull())
        window->setWindowIcon(QIcon(icon));
}

}  // namespace tovrin

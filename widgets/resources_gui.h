// The pictures compiled into the application.
#pragma once

#include <QPixmap>
#include <QString>

class QWidget;

namespace tovrin {

// Where pictures are looked up: the compiled-in resources unless changed.
QString resourcedir();
void setresourcedir(const QString& dir);

// The picture of that name; a null pixmap, and why, when it cannot be loaded.
QPixmap loadpicture(const QString& name, QString* why = nullptr);

// Sets the window icon from "Tovrinico2.png"; a missing icon is ignored.
void seticon(QWidget* window);

}  // namespace tovrin

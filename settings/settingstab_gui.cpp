// The Settings tab: a left column, a right column and a region below both.
// The rows belong to the parts they set up; this file lays out the regions.
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/colours_gui.h"
#include "app/tabs_gui.h"
#include "settings/speakertests_gui.h"

namespace tovrin {

void buildsettingstab(QWidget* tab)
{
    const TabColumns c = splittab(tab, 10);
    auto* bottom = new QGridLayout;
    bottom->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    c.outer->addLayout(bottom);
    c.outer->addStretch(1);

    auto* scheme = new QPushButton("Umbrix mode on/off");
    scheme->setObjectName("buttonumbrix");
    scheme->setMinimumWidth(scheme->fontMetrics().horizontalAdvance(QString(18, 'x')));
    QObject::connect(scheme, &QPushButton::clicked, scheme, [] { umbrix(); });
    c.right->addWidget(scheme, 26, 0, Qt::AlignLeft);

    buildspeakertests(c.right, 32);
    buildaudiosettings(c.left, bottom);
}

}  // namespace tovrin

/*
 * Turns label, button and tab texts padded for layout into names fit for a screen reader, all
 * cleaned by spokentext. Labels are answered live, through the interface that labelfactory hands
 * to Qt. Buttons, tabs and labelled widgets instead get a name stored at the time of the call,
 * which does not follow later text changes.
 */
#include "widgets/accessible_gui.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QTabBar>

namespace tovrin {
namespace {

// A label as a screen reader sees it. Its text is read at each question,
// so that a spacer that later shows a message ("Track info saved") is
// heard from then on.
class LabelAccessible final : public QAccessibleWidget {
public:
    explicit LabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        const QString given = label()->accessibleName();
        return given.isEmpty() ? spokentext(label()->text()) : given;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (spacer()) s.invisible = true;
        return s;
    }

private:
    QLabel* label() const { return static_cast<QLabel*>(widget()); }
    bool spacer() const
    {
        const QLabel* l = label();
        // A set name, a picture or a movie each keeps a blank label visible to the reader.
        return l->accessibleName().isEmpty() && spokentext(l->text()).isEmpty() && l->pixmap().isNull() && !l->movie();
    }
};

QAccessibleInterface* labelfactory(const QString& classname, QObject* object)
{
    // Qt asks again with each base class name, so subclasses of QLabel can arrive here too.
    if (classname == QLatin1String("QLabel")) {
        if (auto* label = qobject_cast<QLabel*>(object)) return new LabelAccessible(label);
    }
    return nullptr;
}

}  // namespace

QString spokentext(const QString& text)
{
    // Break points that only help wrapping are not spoken either.
    QString plain = text;
    // simplified() does not count the zero-width space as a blank, so it has to go first.
    plain.remove(QChar(0x200B));
    return plain.simplified();
}

void installaccessiblelabels()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(labelfactory);
}

void plainaccessiblenames(QWidget* root)
{
    for (QTabBar* tabs : root->findChildren<QTabBar*>()) {
        for (int i = 0; i < tabs->count(); ++i) tabs->setAccessibleTabName(i, spokentext(tabs->tabText(i)));
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        const QString spoken = spokentext(button->text());
        // Plain texts get no stored name, so Qt keeps reading the button's current text.
        if (button->accessibleName().isEmpty() && !spoken.isEmpty() && spoken != button->text())
            button->setAccessibleName(spoken);
    }
}

void labelwidget(QLabel* label, QWidget* widget)
{
    label->setBuddy(widget);
    QString name = spokentext(label->text());
    // The blanks are already trimmed, so "Title:\n" ends in its colon here and gives "Title".
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    widget->setAccessibleName(name);
}

}  // namespace tovrin

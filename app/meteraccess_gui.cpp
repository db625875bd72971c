// The level meters as a screen reader finds them: one read-only bar per output,
// named as under the meter ("Out 5 (front center)"), its value the level in
// dB. The meters are painted in one widget, so each bar is a child of that
// widget's interface without an object of its own.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <map>

#include "app/playerview_gui.h"

namespace tovrin {
namespace {

// The bottom of the scale, and also the level reported for an output that has a name but no entry
// in the levels list.
constexpr double floordb = -60.0;

// With no object behind it, a bar takes its window and its parent from the meters widget. It can
// outlive that widget, since Qt keeps it by id, so the widget is held in a QPointer that turns
// null when the widget goes.
class MeterBar final : public QAccessibleInterface, public QAccessibleValueInterface {
public:
    MeterBar(LevelMeters* meters, int index) : meters_(meters), index_(index) {}

    // Also false once the names list has shrunk past this bar: with 6 names, index 5 is valid and
    // index 6 is not.
    bool isValid() const override { return meters_ && index_ < static_cast<int>(meters_->names().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return meters_ ? meters_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(meters_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ProgressBar; }  // read-only, with a value
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        if (!meters_ || !meters_->isVisible()) s.invisible = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return meters_->names()[static_cast<std::size_t>(index_)];
        // Rounded for reading aloud: a level of -12.4 gives "-12 dB", while currentValue() keeps
        // the fraction.
        if (t == QAccessible::Value) return QStringLiteral("%1 dB").arg(qRound(level()));
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid()) return {};
        const int count = static_cast<int>(meters_->names().size());
        // isValid() has ensured at least one name, so count is not zero. The division drops the
        // remainder: a width of 800 with 6 names gives slots of 133, bar 5 starts at 665, and the
        // last 2 pixels belong to no bar.
        const int slot = meters_->width() / count;
        return QRect(meters_->mapToGlobal(QPoint(index_ * slot, 0)), QSize(slot, meters_->height()));
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the value interface is the second base and has an address of its own,
        // which a plain this turned into void* would miss.
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    }

    QVariant currentValue() const override { return level(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 0.0; }
    QVariant minimumValue() const override { return floordb; }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    double level() const
    {
        const auto& levels = meters_->levels();
        return index_ < static_cast<int>(levels.size()) ? levels[static_cast<std::size_t>(index_)] : floordb;
    }

    QPointer<LevelMeters> meters_;
    int index_;
};

class MetersAccessible final : public QAccessibleWidget {
public:
    explicit MetersAccessible(LevelMeters* meters) : QAccessibleWidget(meters, QAccessible::Grouping) {}
    ~MetersAccessible() override
    {
        // Qt drops an interface by itself only when its object is destroyed; the bars have none,
        // so they are deleted here by id.
        for (const auto& [index, id] : bars_) QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QStringLiteral("Level meters") : QAccessibleWidget::text(t);
    }
    int childCount() const override { return static_cast<int>(meters()->names().size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        // One bar per index, reused on every call, so that indexOfChild() can compare pointers.
        // Bars stay in the map when the names list shrinks and serve again if it grows.
        auto found = bars_.find(index);
        if (found == bars_.end())
            found = bars_.emplace(index, QAccessible::registerAccessibleInterface(new MeterBar(meters(), index))).first;
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (const auto& [index, id] : bars_)
            if (QAccessible::accessibleInterface(id) == child) return index;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // x and y are screen coordinates, as rect() gives them. The search goes through child(),
        // so it creates bars not yet asked for.
        for (int k = 0; k < childCount(); ++k)
            if (QAccessibleInterface* bar = child(k); bar && bar->rect().contains(x, y)) return bar;
        return nullptr;
    }

private:
    LevelMeters* meters() const { return static_cast<LevelMeters*>(widget()); }
    mutable std::map<int, QAccessible::Id> bars_;  // created when first asked for
};

// Qt offers an object's class names from its own class up through its bases, so a LevelMeters is
// caught at "QWidget" and told from other widgets by the cast. Returning nullptr leaves the object
// to Qt's other factories.
QAccessibleInterface* meterfactory(const QString& classname, QObject* object)
{
    if (classname != QLatin1String("QWidget")) return nullptr;
    if (auto* meters = dynamic_cast<LevelMeters*>(object)) return new MetersAccessible(meters);
    return nullptr;
}

}  // namespace

void installmeteraccessibility()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(meterfactory);
}

}  // namespace tovrin

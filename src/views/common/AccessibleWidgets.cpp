#include "views/common/AccessibleWidgets.h"

#include "views/common/BoundedChildrenInterface.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QVariant>

namespace {

// The role a marked widget reads as, and whether a choice is the chosen one.
constexpr const char* roleProperty = "murmoraAccessibleRole";
constexpr const char* chosenProperty = "murmoraAccessibleChosen";
constexpr const char* namedComboProperty = "murmoraAccessibleNamedCombo";

class MarkedWidget : public QAccessibleWidget
{
public:
    MarkedWidget(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (role() == QAccessible::RadioButton) {
            state.checkable = true;
            state.checked = widget()->property(chosenProperty).toBool();
        }
        return state;
    }
};

// A combo box named by its accessible name, with its popup list as its child and its current item
// as its value.
class NamedComboBox : public QAccessibleWidget
{
public:
    explicit NamedComboBox(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return comboBox()->currentText();
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return comboBox()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && comboBox()->view() ? QAccessible::queryAccessibleInterface(comboBox()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == comboBox()->view() ? 0 : -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            comboBox()->showPopup();
    }

private:
    QComboBox* comboBox() const { return static_cast<QComboBox*>(widget()); }
};

// Set while Qt's own interface of a widget is made, for a bounded one to pass on to. Qt caches
// that interface for the widget as it makes it; the bounded one, cached after it, is the one Qt
// finds for the widget from then on.
bool makingQtInterface = false;

QAccessibleInterface* boundedQtInterface(QObject* object)
{
    makingQtInterface = true;
    QAccessibleInterface* qtInterface = QAccessible::queryAccessibleInterface(object);
    makingQtInterface = false;
    return qtInterface ? new BoundedChildrenInterface(qtInterface) : nullptr;
}

// Asked for each class of the object, the most derived first, before Qt's own factory.
QAccessibleInterface* interfaceFor(const QString& className, QObject* object)
{
    if (makingQtInterface)
        return nullptr;
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->property(namedComboProperty).toBool())
        if (auto* box = qobject_cast<QComboBox*>(widget))
            return new NamedComboBox(box);
    if (const QVariant role = widget->property(roleProperty); role.isValid())
        return new MarkedWidget(widget, QAccessible::Role(role.toInt()));
    // No interface matched a class nearer the widget, so Qt's factory makes its scroll area
    // interface here, whose child() indexes its list of parts unchecked: a part leaves the list
    // when it is hidden (a scroll bar with its page), and a screen reader asks by its old count.
    if (className == QLatin1String("QScrollArea") || className == QLatin1String("QAbstractScrollArea"))
        return boundedQtInterface(object);
    return nullptr;
}

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&interfaceFor);
        return true;
    }();
    (void)installed;
}

void mark(QWidget& widget, QAccessible::Role role)
{
    install();
    widget.setProperty(roleProperty, int(role));
}

}  // namespace

namespace AccessibleWidgets {

void nameComboBox(QComboBox& box, const QString& name)
{
    install();
    box.setProperty(namedComboProperty, true);
    box.setAccessibleName(name);
}

void markChoice(QWidget& widget)
{
    mark(widget, QAccessible::RadioButton);
}

void setChosen(QWidget& widget, bool chosen)
{
    if (widget.property(chosenProperty).toBool() == chosen)
        return;
    widget.setProperty(chosenProperty, chosen);
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(&widget, changed);
    QAccessible::updateAccessibility(&event);
}

void markListItem(QWidget& widget)
{
    mark(widget, QAccessible::ListItem);
}

void markText(QWidget& widget, const QString& text)
{
    mark(widget, QAccessible::StaticText);
    widget.setAccessibleName(text);
}

}  // namespace AccessibleWidgets

#include "views/common/AccessibleWidgets.h"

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

QAccessibleInterface* interfaceFor(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->property(namedComboProperty).toBool())
        if (auto* box = qobject_cast<QComboBox*>(widget))
            return new NamedComboBox(box);
    if (const QVariant role = widget->property(roleProperty); role.isValid())
        return new MarkedWidget(widget, QAccessible::Role(role.toInt()));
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

#pragma once

#include <QString>

class QComboBox;
class QWidget;

// What a screen reader reads of widgets where Qt's own accessible interfaces fall short. Qt keeps
// the first accessible interface it makes for a widget, and naming a widget or adding items to it
// makes one: call these right after creating the widget. From the first call on, a scroll area
// whose interface is made answers a child index past its parts with no child, where Qt's own
// reads past its list. Main thread only.
namespace AccessibleWidgets {

// The combo box is named `name`, what it is for; its current item stays its value. (Qt names a
// combo box by its current item on Linux, whatever accessible name it is given.)
void nameComboBox(QComboBox& box, const QString& name);

// The widget reads as one choice of a group, a radio button that is checked while chosen.
void markChoice(QWidget& widget);
void setChosen(QWidget& widget, bool chosen);

// The widget reads as an item of a list.
void markListItem(QWidget& widget);

// The widget reads as static text, `text` being what it draws.
void markText(QWidget& widget, const QString& text);

}  // namespace AccessibleWidgets

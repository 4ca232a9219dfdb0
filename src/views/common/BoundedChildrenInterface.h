#pragma once

#include <QAccessibleInterface>

// Qt's accessible interface of an object, answering a child index out of range with no child.
// A screen reader asks for children by the count it read before; where the object's children
// have changed since (a scroll bar hidden with its page), Qt's interface of a scroll area reads
// past the end of its list for such an index. Everything else is Qt's interface's answer.
// Owns that interface: both stand for the same object in Qt's cache, which deletes this one
// with the object. Main thread only.
class BoundedChildrenInterface : public QAccessibleInterface
{
public:
    explicit BoundedChildrenInterface(QAccessibleInterface* qtInterface);
    ~BoundedChildrenInterface() override;

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text kind, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QColor foregroundColor() const override;
    QColor backgroundColor() const override;
    void virtual_hook(int id, void* data) override;
    void* interface_cast(QAccessible::InterfaceType type) override;

private:
    QAccessibleInterface* m_qt;
    QAccessible::Id m_qtId;
};

#include "views/common/BoundedChildrenInterface.h"

BoundedChildrenInterface::BoundedChildrenInterface(QAccessibleInterface* qtInterface)
    : m_qt(qtInterface)
    , m_qtId(QAccessible::uniqueId(qtInterface))
{
}

BoundedChildrenInterface::~BoundedChildrenInterface()
{
    // The cache may have deleted it already, with the object; by its id this is then a no-op.
    QAccessible::deleteAccessibleInterface(m_qtId);
}

bool BoundedChildrenInterface::isValid() const
{
    return m_qt->isValid();
}

QObject* BoundedChildrenInterface::object() const
{
    return m_qt->object();
}

QWindow* BoundedChildrenInterface::window() const
{
    return m_qt->window();
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
BoundedChildrenInterface::relations(QAccessible::Relation match) const
{
    return m_qt->relations(match);
}

QAccessibleInterface* BoundedChildrenInterface::focusChild() const
{
    return m_qt->focusChild();
}

QAccessibleInterface* BoundedChildrenInterface::childAt(int x, int y) const
{
    return m_qt->childAt(x, y);
}

QAccessibleInterface* BoundedChildrenInterface::parent() const
{
    return m_qt->parent();
}

QAccessibleInterface* BoundedChildrenInterface::child(int index) const
{
    return index >= 0 && index < m_qt->childCount() ? m_qt->child(index) : nullptr;
}

int BoundedChildrenInterface::childCount() const
{
    return m_qt->childCount();
}

int BoundedChildrenInterface::indexOfChild(const QAccessibleInterface* child) const
{
    return m_qt->indexOfChild(child);
}

QString BoundedChildrenInterface::text(QAccessible::Text kind) const
{
    return m_qt->text(kind);
}

void BoundedChildrenInterface::setText(QAccessible::Text kind, const QString& text)
{
    m_qt->setText(kind, text);
}

QRect BoundedChildrenInterface::rect() const
{
    return m_qt->rect();
}

QAccessible::Role BoundedChildrenInterface::role() const
{
    return m_qt->role();
}

QAccessible::State BoundedChildrenInterface::state() const
{
    return m_qt->state();
}

QColor BoundedChildrenInterface::foregroundColor() const
{
    return m_qt->foregroundColor();
}

QColor BoundedChildrenInterface::backgroundColor() const
{
    return m_qt->backgroundColor();
}

void BoundedChildrenInterface::virtual_hook(int id, void* data)
{
    m_qt->virtual_hook(id, data);
}

void* BoundedChildrenInterface::interface_cast(QAccessible::InterfaceType type)
{
    return m_qt->interface_cast(type);
}

#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atspi/atspi.h>

#include <functional>

// One application's tree walked over AT-SPI as a screen reader (Orca) walks it: it counts each
// element's children and keeps what it counted while the application changes under it (a tab
// switched, a list filtered, a scroll bar hidden with its page), then asks for children by the
// indices it counted, reading the role and name of what it gets. Every question goes to the
// application: libatspi's own cache, which would answer some of them, is turned off.
class ScreenReaderWalk
{
public:
    // `alive` tells whether the application still runs.
    ScreenReaderWalk(qint64 pid, std::function<bool()> alive)
        : m_pid(pid)
        , m_alive(std::move(alive))
    {
        // libatspi gives up on an answer after 0.8 s, which a loaded machine exceeds; an
        // application that ends fails its questions at once, whatever the time-out.
        atspi_set_timeout(30000, 30000);
    }
    ~ScreenReaderWalk()
    {
        for (const Counted& counted : std::as_const(m_counted))
            g_object_unref(counted.element);
        if (m_application)
            g_object_unref(m_application);
    }
    ScreenReaderWalk(const ScreenReaderWalk&) = delete;
    ScreenReaderWalk& operator=(const ScreenReaderWalk&) = delete;

    // Reads the application's tree, counting the children of every element it reaches; an
    // element read before has its count brought up to date. False where the application was
    // never found on the desktop's tree.
    bool read()
    {
        // The application is found once and kept, as a screen reader keeps it.
        if (!m_application && (m_application = findApplication()))
            atspi_accessible_set_cache_mask(m_application, ATSPI_CACHE_NONE);
        if (!m_application)
            return false;
        QSet<AtspiAccessible*> reached;
        readElement(m_application, QStringLiteral("application"), 0, reached);
        return true;
    }

    // Asks every element read so far for each child it was counted to have, and for one past
    // that count. Empty text while the application survives all of it; otherwise the first of
    // the questions that failed since its last answer, and that answer's question: a question
    // may break the application after its answer is sent.
    QString askCountedChildren()
    {
        QString failingSince;
        QString lastAnswered;
        for (const Counted& counted : std::as_const(m_counted)) {
            for (int index = 0; index <= counted.count; ++index) {
                const QString question = QStringLiteral("child %1 of %2, counted with %3 children")
                                             .arg(index)
                                             .arg(counted.path)
                                             .arg(counted.count);
                GError* error = nullptr;
                AtspiAccessible* child = atspi_accessible_get_child_at_index(counted.element, index, &error);
                ++m_questions;
                if (child) {
                    g_free(atspi_accessible_get_role_name(child, nullptr));
                    g_free(atspi_accessible_get_name(child, nullptr));
                    g_object_unref(child);
                }
                if (!error) {
                    failingSince.clear();
                    lastAnswered = question;
                    continue;
                }
                // An element since deleted fails too, in an application that still runs.
                g_error_free(error);
                if (failingSince.isEmpty())
                    failingSince = question;
                if (!m_alive())
                    return QStringLiteral("%1 (the last answer was to %2)")
                        .arg(failingSince, lastAnswered.isEmpty() ? QStringLiteral("none") : lastAnswered);
            }
        }
        if (m_alive())
            return {};
        return QStringLiteral("nothing more, after %1").arg(lastAnswered);
    }

    // The elements whose children were counted, and the questions asked for them so far.
    qsizetype elementsCounted() const { return m_counted.size(); }
    int questionsAsked() const { return m_questions; }

private:
    struct Counted {
        AtspiAccessible* element;
        QString path;
        int count;
    };

    AtspiAccessible* findApplication() const
    {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        AtspiAccessible* found = nullptr;
        const gint count = atspi_accessible_get_child_count(desktop, nullptr);
        for (gint i = 0; i < count && !found; ++i) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (application && atspi_accessible_get_process_id(application, nullptr) == guint(m_pid))
                found = application;
            else if (application)
                g_object_unref(application);
        }
        g_object_unref(desktop);
        return found;
    }

    void readElement(AtspiAccessible* element, const QString& path, int depth, QSet<AtspiAccessible*>& reached)
    {
        if (depth > 40 || reached.contains(element))
            return;
        reached.insert(element);
        gchar* role = atspi_accessible_get_role_name(element, nullptr);
        gchar* name = atspi_accessible_get_name(element, nullptr);
        const QString here = QStringLiteral("%1 > %2 \"%3\"").arg(path, QString::fromUtf8(role ? role : ""),
                                                                  QString::fromUtf8(name ? name : ""));
        g_free(role);
        g_free(name);
        const gint count = atspi_accessible_get_child_count(element, nullptr);
        if (count < 0)
            return;
        if (const auto known = m_indexOf.constFind(element); known != m_indexOf.cend()) {
            m_counted[*known].count = count;
            m_counted[*known].path = here;
        } else {
            m_indexOf.insert(element, m_counted.size());
            m_counted.append({static_cast<AtspiAccessible*>(g_object_ref(element)), here, count});
        }
        for (gint i = 0; i < count; ++i) {
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, nullptr)) {
                readElement(child, here, depth + 1, reached);
                g_object_unref(child);
            }
        }
    }

    qint64 m_pid;
    std::function<bool()> m_alive;
    AtspiAccessible* m_application = nullptr;
    QList<Counted> m_counted;
    QHash<AtspiAccessible*, qsizetype> m_indexOf;
    int m_questions = 0;
};

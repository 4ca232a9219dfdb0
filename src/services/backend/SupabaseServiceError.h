#pragma once

#include <QString>

#include <stdexcept>

// The backend service's own failure: running without a backend configuration.
class SupabaseServiceError : public std::runtime_error
{
public:
    enum class Case { unavailable };

    explicit SupabaseServiceError(Case value = Case::unavailable)
        : std::runtime_error("Cloud history is unavailable."), m_case(value)
    {
    }

    Case value() const { return m_case; }
    QString description() const { return QString::fromUtf8(what()); }
    friend bool operator==(const SupabaseServiceError& a, const SupabaseServiceError& b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

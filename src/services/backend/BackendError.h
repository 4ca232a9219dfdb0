#pragma once

#include <QString>

#include <stdexcept>

// A failed call to the hosted backend. what() is a readable description: the server's own
// message, the transport failure or the decoding problem; never a token, a code or a header.
class BackendError : public std::runtime_error
{
public:
    enum class Kind {
        Network,   // no answer (connection, time-out, refused address)
        Cancelled, // the request was ended on this side: the program is quitting
        Server,    // an answer with an error status
        Decoding,  // an answer that does not have the expected form
    };

    BackendError(Kind kind, const QString& description, int status = 0, QString code = {})
        : std::runtime_error(description.toStdString()), m_kind(kind), m_status(status), m_code(std::move(code))
    {
    }

    Kind kind() const { return m_kind; }
    // The HTTP status of a Server error, else 0.
    int status() const { return m_status; }
    // The server's error code ("otp_expired", "PGRST303", "refresh_token_already_used"), if any.
    QString code() const { return m_code; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
    int m_status;
    QString m_code;
};

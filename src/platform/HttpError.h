#pragma once

#include <QString>

#include <stdexcept>

// A request that produced no HTTP answer: the connection failed, the time-out struck, the caller
// cancelled it, the address was refused before sending, a download's file could not be written, the
// answer's body outgrew its limit, or a partial answer holds another part of the file than the one
// asked for (the transfer is then ended at once).
// what() is a readable description (never the request's headers or body).
class HttpError : public std::runtime_error
{
public:
    enum class Kind {
        TimedOut,     // the per-request time-out (or a download's stall limit) struck
        Cancelled,    // the request's cancel flag was set
        InsecureUrl,  // not https, and not plain http to a loopback host; nothing was sent
        Transport,    // DNS, connection, TLS or protocol failure
        File,         // a download's target file could not be opened or written
        TooLarge,     // the body (or its announced length) passed the request's limit
        WrongRange,   // a download's 206 answer does not start where its file ends
    };

    HttpError(Kind kind, const QString& description)
        : std::runtime_error(description.toStdString()), m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    bool isTimeout() const { return m_kind == Kind::TimedOut; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};

#pragma once

#include <QString>

#include <optional>

// SHA-256 of a file's content as lower-case hex, or nothing when it cannot be read. Uses
// OpenSSL's digest, which runs on the CPU's SHA instructions: a multi-gigabyte model is checked
// in seconds.
std::optional<QString> sha256OfFile(const QString& path);

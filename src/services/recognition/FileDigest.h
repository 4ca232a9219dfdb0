#pragma once

#include <QString>

#include <optional>
#include <stop_token>

// SHA-256 of a file's content as lower-case hex, or nothing when it cannot be read (a symbolic
// link or anything but a regular file in its place included) or `stop` was requested while it
// was read. Uses OpenSSL's digest, which runs on the CPU's SHA instructions: a multi-gigabyte
// model is checked in seconds.
std::optional<QString> sha256OfFile(const QString& path, const std::stop_token& stop = {});

// Whether the text is a SHA-256 written as sha256OfFile() writes it: 64 lower-case hex digits.
bool isSha256Hex(const QString& text);

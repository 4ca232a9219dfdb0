#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// The signed-in user of the hosted backend; the program reads only these two fields.
struct BackendUser
{
    QUuid id;
    std::optional<QString> email;

    friend bool operator==(const BackendUser&, const BackendUser&) = default;
};

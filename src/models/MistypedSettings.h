#pragma once

#include <QStringList>

class UserDefaults;

// The model's settings whose stored value has another type than the setting (a Boolean switch
// stored as text, a number stored as a Boolean, a value in a shape the store cannot read): each
// of them reads as its default. Keys only, never values, in the order of the settings table.
QStringList mistypedSettings(const UserDefaults& defaults);

#pragma once

#include <QString>

// The folders a Linux desktop program keeps its files in (XDG base directories), resolved from
// the environment at every call so that tests can point them at temporary folders.
namespace XdgPlaces {

QString home();        // $HOME
QString configHome();  // $XDG_CONFIG_HOME, else ~/.config
QString stateHome();   // $XDG_STATE_HOME, else ~/.local/state
QString dataHome();    // $XDG_DATA_HOME, else ~/.local/share

// The program's own folders inside them ("Murmora").
QString appConfigDir();
QString appStateDir();
QString appDataDir();

}  // namespace XdgPlaces

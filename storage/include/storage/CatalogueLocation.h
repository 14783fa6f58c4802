// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>
#include <string>

namespace vellora {

inline constexpr char kCatalogueFileName[] = "Vellora.dat";

// What choosing the catalogue's place asks of the system; a test fills it in instead.
struct LocationEnvironment
{
    std::string xdgDataHome; // as set, empty when unset
    std::string home;
    // Whether anything at all is at path; what cannot be looked at (no search right) counts as there.
    std::function<bool(const std::string& path)> exists;
    // Whether the user may create a file in directory.
    std::function<bool(const std::string& directory)> writableDirectory;
    // Whether directory is the system's: owned by root and inside the hierarchy that installs put programs in
    // (inSystemHierarchy). Root, and a member of a group that may write there, may create files in it, but a
    // catalogue made there would be found first by every other user of the installed program, who could not
    // save it.
    std::function<bool(const std::string& directory)> systemDirectory;

    // This process's: $XDG_DATA_HOME; $HOME, or the password database's home when HOME is not an absolute path;
    // lstat; access for write and search; stat's owner and inSystemHierarchy.
    static LocationEnvironment system();
};

// Whether an absolute path lies in /usr or in one of /bin, /sbin and /lib* (which may be links into /usr): where
// packages and installs under a system prefix put their programs.
bool inSystemHierarchy(const std::string& path);

// The directory of the running executable as the kernel reports it (directoryOf its absolute path), without a
// trailing slash unless it is "/". Throws std::system_error when the kernel does not say.
std::string executableDirectory();

// Where the catalogue of the program in executableDir is read and written (DataPath). Beside the executable is the
// rule, so a portable folder keeps its catalogue: executableDir + "/Vellora.dat" whenever that exists (writable or
// not: the user's file is never passed over) or the directory is writable and not a system directory (whoever
// may write it, root included). Otherwise, as for an install under a system prefix, the user's data directory
// (userDataDirectory) + "/Vellora.dat". With no absolute home either it stays beside the executable, where the save
// fails and says so. The vellora directory may not exist yet: see ensureCatalogueDirectory.
std::string catalogueLocation(
    const std::string& executableDir, const LocationEnvironment& env = LocationEnvironment::system());

// The user's data directory for Vellora: $XDG_DATA_HOME/vellora, with $HOME/.local/share standing for an
// XDG_DATA_HOME that is unset, empty or relative; empty when there is no absolute home either. It holds an
// installed program's catalogue and the recovery copies of saves written in place (RecoveryCopy.h).
std::string userDataDirectory(const LocationEnvironment& env = LocationEnvironment::system());

// Where a catalogue file that is not there yet could not be made: the nearest directory that exists on the way to
// it, when that is not a directory or the user may not write and search it (so neither the file nor the missing
// directories before it can be made, as for a user without a home directory). Empty when the file is there (its
// load and save speak for themselves) or could be made.
std::string catalogueBlockedAt(const std::string& catalogue);

// Makes the directory that is to hold the catalogue file, and every missing directory above it, with mode 0700
// as the XDG base directories ask; CatalogueSession calls it right before the save that needs it. An existing
// directory is left as it is. Throws std::system_error naming the directory that could not be made.
void ensureCatalogueDirectory(const std::string& catalogue);

} // namespace vellora

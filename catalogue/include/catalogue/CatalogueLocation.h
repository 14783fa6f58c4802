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

    // This process's: $XDG_DATA_HOME; $HOME, or the password database's home when HOME is not an absolute path;
    // lstat; access for write and search.
    static LocationEnvironment system();
};

// The directory of the running executable as the kernel reports it (directoryOf its absolute path), without a
// trailing slash unless it is "/". Throws std::system_error when the kernel does not say.
std::string executableDirectory();

// Where the catalogue of the program in executableDir is read and written (DataPath). Beside the executable is the
// rule, so a portable folder keeps its catalogue: executableDir + "/Vellora.dat" whenever that exists (writable or
// not: the user's file is never passed over) or the directory is writable. Otherwise, as for an install under a
// system prefix, the user's data directory: $XDG_DATA_HOME/vellora/Vellora.dat, with $HOME/.local/share standing
// for an XDG_DATA_HOME that is unset, empty or relative. With no absolute home either it stays beside the
// executable, where the save fails and says so. The vellora directory may not exist yet: see
// ensureCatalogueDirectory.
std::string catalogueLocation(
    const std::string& executableDir, const LocationEnvironment& env = LocationEnvironment::system());

// Makes the directory that is to hold the catalogue file, and every missing directory above it, with mode 0700
// as the XDG base directories ask; CatalogueSession calls it right before the save that needs it. An existing
// directory is left as it is. Throws std::system_error naming the directory that could not be made.
void ensureCatalogueDirectory(const std::string& catalogue);

} // namespace vellora

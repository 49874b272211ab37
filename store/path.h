#pragma once
// Windows-style paths of the ERP (\SIS\FIRMA1, C:\sis\sicep) on this machine.
// A drive letter maps to the drive root (KORVAN_DRIVE, default "/"); backslashes become
// separators; each existing component is matched without regard to case, because the ERP names
// one file ITEM.dbf in one place and item.DBF in another.
#include <filesystem>
#include <string>
#include <string_view>

namespace korvan::store {

namespace fs = std::filesystem;

// The folder a drive letter ("C:") or a path without drive maps to.
fs::path driveRoot();
// Overrides the drive root (tests, the program's own drive); empty restores the environment's.
void setDriveRoot(const fs::path& root);

// Maps a Windows-style or native path to a native path. Components that exist on disk under
// another letter case are replaced by their real names; the rest are kept as written. A
// Windows-style path ("C:\..\x", "\SIS\..\..\x", "C:..\x") never leaves the drive root: ".." at
// the root stays at the root.
fs::path resolvePath(std::string_view path);

// Like resolvePath, for a file that may carry any letter case in its extension too: returns the
// existing file if one matches, otherwise the mapped path as written.
fs::path findFile(const fs::path& dir, std::string_view name);

// The real names of folders and files found on disk, remembered on this thread for the span of
// one operation (the loader opens one for a load): a component found once is not looked up again
// while the scope lives. Only names that exist are kept, so a file created meanwhile is found; a
// file another program renames meanwhile may still be given under its old name until the scope
// ends, never after it. A scope opened inside another one shares the outer one's names.
class LookUpScope {
public:
    LookUpScope();
    ~LookUpScope();
    LookUpScope(const LookUpScope&) = delete;
    LookUpScope& operator=(const LookUpScope&) = delete;

private:
    bool outermost_;
};

// True if `a` and `b` are equal ignoring ASCII case.
bool equalsNoCase(std::string_view a, std::string_view b);
std::string upperAscii(std::string_view s);

} // namespace korvan::store

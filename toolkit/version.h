#pragma once
// Version texts of program files, as the wait window and the search window show them.
#include <filesystem>
#include <string>

namespace korvan::toolkit {

// The file version of a Windows program file, read from its fixed version block, as
// "major.minor.release.build". A file without a version block (or that cannot be read) gives "".
std::string VersaoArquivo(const std::filesystem::path& arquivo);

// The running program's own version, as "major.minor.release.build". Our program carries it from
// the build (the project version), not from a version block in its file.
std::string VersaoPrograma();

} // namespace korvan::toolkit

/*
 * Maps Windows-style or native paths onto this machine's filesystem, matching each existing
 * component without regard to case. resolvePath picks a base (the drive root, "/" or the current
 * folder), then walks the components and asks matchEntry for each real name until one is not
 * found; later components are appended as written. matchEntry consults a thread-local map that the
 * outermost LookUpScope creates and deletes. The drive-root override is behind a mutex, because
 * any thread may read it through driveRoot.
 */
#include "store/path.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace korvan::store {
namespace {

// Guards g_rootOverride: setDriveRoot writes it and driveRoot reads it.
std::mutex g_rootMutex;
fs::path g_rootOverride;

bool hasDriveLetter(std::string_view p)
{
    return p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
}

// The names found while a LookUpScope lives on this thread: folder + '\0' + name as asked -> the
// entry's real name.
thread_local std::unordered_map<std::string, std::string>* t_found = nullptr;

// The entry of `dir` named `name` without regard to case; empty when none.
std::string matchEntry(const fs::path& dir, const std::string& name)
{
    // The key is built only while a scope's map exists. The '\0' separator cannot occur in a path,
    // so a folder and a name never run together into another pair's key.
    std::string key;
    if (t_found) {
        key = dir.native();
        key += '\0';
        key += name;
        if (const auto it = t_found->find(key); it != t_found->end()) return it->second;
    }
    std::string real;
    std::error_code ec;
    // The exact name is tried first with one stat; the folder is listed only when that fails.
    if (fs::exists(dir / name, ec)) {
        real = name;
    } else {
        // An error such as a missing or unreadable folder ends the loop quietly and leaves `real`
        // empty.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string entry = it->path().filename().string();
            if (equalsNoCase(entry, name)) {
                real = std::move(entry);
                break;
            }
        }
    }
    // Only names that were found are kept, so a missing name is looked up again next time.
    if (t_found && !real.empty()) t_found->emplace(std::move(key), real);
    return real;
}

} // namespace

// The scope is outermost when no map exists yet on this thread; inner scopes reuse that map and
// never delete it.
LookUpScope::LookUpScope() : outermost_(t_found == nullptr)
{
    if (outermost_) t_found = new std::unordered_map<std::string, std::string>();
}

LookUpScope::~LookUpScope()
{
    if (!outermost_) return;
    delete t_found;
    t_found = nullptr;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string upperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

fs::path driveRoot()
{
    {
        std::lock_guard lock(g_rootMutex);
        // The lock is released before the environment is read; only the override needs guarding.
        if (!g_rootOverride.empty()) return g_rootOverride;
    }
    const char* env = std::getenv("KORVAN_DRIVE");
    // An unset or empty KORVAN_DRIVE maps to "/".
    return fs::path(env && *env ? env : "/");
}

void setDriveRoot(const fs::path& root)
{
    std::lock_guard lock(g_rootMutex);
    g_rootOverride = root;
}

fs::path resolvePath(std::string_view path)
{
    std::string p(path);
    fs::path base;
    // Windows style is decided before the drive letter is stripped, so "C:x" still counts as
    // Windows style.
    bool windows = p.find('\\') != std::string::npos || hasDriveLetter(p);
    // The drive letter is dropped, so every letter maps to the same root: "C:..\x" becomes "../x".
    if (hasDriveLetter(p)) p.erase(0, 2);
    for (char& c : p)
        if (c == '\\') c = '/';
    if (windows) {
        // Leading separators are removed so the rest is relative to the drive root: "\SIS\FIRMA1"
        // gives the root plus "SIS/FIRMA1".
        base = driveRoot();
        while (!p.empty() && p.front() == '/') p.erase(0, 1);
    } else if (!p.empty() && p.front() == '/') {
        base = "/";
        p.erase(0, 1);
    } else {
        base = fs::current_path();
    }

    fs::path out = base;
    int depth = 0;   // components below `base`: ".." of a Windows-style path never leaves the drive
    bool matching = true;
    size_t start = 0;
    // Using <= lets the last component, after the final '/', be handled; each branch breaks once
    // `end` reaches the end.
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string comp = p.substr(start, end - start);
        start = end + 1;
        // Empty components from "//" or a trailing slash are skipped like ".".
        if (comp.empty() || comp == ".") {
            if (end == p.size()) break;
            continue;
        }
        if (comp == "..") {
            // For a Windows-style path, ".." at depth 0 is ignored, so "C:\..\x" gives root/x;
            // native paths go up freely.
            if (!windows || depth > 0) {
                out = out.parent_path();
                --depth;
            }
            if (end == p.size()) break;
            continue;
        }
        // After one component is missing, nothing below it can exist, so no further lookups are
        // made.
        if (matching) {
            std::string real = matchEntry(out, comp);
            if (real.empty()) matching = false;
            else comp = real;
        }
        out /= comp;
        ++depth;
        if (end == p.size()) break;
    }
    return out;
}

fs::path findFile(const fs::path& dir, std::string_view name)
{
    // The folder is resolved first, so it may itself be Windows-style or in any case.
    fs::path d = resolvePath(dir.string());
    std::string real = matchEntry(d, std::string(name));
    // When no entry matches, the name is used as written.
    return d / (real.empty() ? std::string(name) : real);
}

} // namespace korvan::store

#pragma once
// Where a download goes and under which name: the user's download folder,
// the name the server gives made safe, never the name of a file that exists
// ("name (1).docx"), written under a temporary name and renamed only when
// complete.
#include <set>
#include <string>

namespace platform::backend::gtk {

// XDG_DOWNLOAD_DIR of the user's user-dirs.dirs, else ~/Downloads.
std::string DownloadFolder();

// A file name from what the server suggests: no folders, no leading dots,
// never empty.
std::string SafeFileName(const std::string& suggested);

// The first of "name.ext", "name (1).ext", "name (2).ext"... in `folder` that
// names no file, no temporary file of ours and none of `taken`.
std::string UniqueName(const std::string& folder, const std::string& name,
                       const std::set<std::string>& taken);

// How the user is shown where a file went: the home folder as "~".
std::string DisplayPath(const std::string& path);

// The temporary file a download of `name` is written to, in the same folder.
std::string TemporaryName(const std::string& name);

// Moves the finished temporary file to `name` in `folder`, or to the next
// free name when one appeared meanwhile; never over an existing file.
// The final path, or "" when it could not be moved (the temporary file is
// then removed).
std::string FinishDownloadFile(const std::string& folder, const std::string& temporary,
                               const std::string& name);

}  // namespace platform::backend::gtk

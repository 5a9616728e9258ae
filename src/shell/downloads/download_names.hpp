#pragma once
// Where a page's download is saved and under which name: plain rules, no GTK.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "shell/core/result.hpp"
#include "shell/services/dirs.hpp"

namespace tavrel::shell::downloads {

// Addresses the app's own pages may save: the app origin itself, its blob:
// addresses and data: addresses (which carry no origin of their own, so the
// page that starts them must be the app's).
bool is_app_download_address(std::string_view uri);

// The user's download folder; the home folder where none is configured.
std::string download_folder(const Directories& dirs);

// A page-given name made into one plain file name: path separators and control
// characters (NUL included) become "_", leading dots and surrounding blanks go
// (no hidden files, never "." or ".."), and it is cut to fit a file name, the
// extension kept. Nothing usable left gives "download".
std::string sanitize_file_name(std::string_view given);

// "name.ext", else "name (1).ext", "name (2).ext" ... the first one `taken`
// does not report; an Error when every candidate up to a bound is taken.
Result<std::string> unused_file_name(const std::string& name, const std::function<bool(const std::string&)>& taken,
                                     std::size_t max_tries = 10000);

}  // namespace tavrel::shell::downloads

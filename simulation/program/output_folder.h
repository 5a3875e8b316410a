// The folder that receives the program's files.
#pragma once

#include <string>

namespace ecosim {

// Creates `folder` and its missing parents (mode 0777 before the umask), as
// `mkdir -p` does. True when `folder` is a folder afterwards; else false,
// with `*err` set to why ("Permission denied", "\"a/b\" is not a folder"),
// having removed the folders it made.
bool MakeOutputFolder(const std::string& folder, std::string* err);

// `name` inside `folder`; `name` itself when `folder` is empty.
std::string InFolder(const std::string& folder, const std::string& name);

}  // namespace ecosim

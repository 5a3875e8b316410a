// The page's files, page.html and page.js beside this header, built into
// the program so that it needs nothing else to show a run.
#pragma once

#include <string_view>

namespace ecosim::serve {

// The page; "{{token}}" in it stands for the token of its controls.
std::string_view PageHtml();
std::string_view PageScript();

}  // namespace ecosim::serve

# Writes OUTPUT, a C++ file defining the functions of page.h, from the files
# HTML and SCRIPT, each as a raw string literal.
file(READ ${HTML} html)
file(READ ${SCRIPT} script)
foreach(text html script)
  string(FIND "${${text}}" ")ecosim_page\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${text} holds the end of the literal it is put in")
  endif()
endforeach()
file(WRITE ${OUTPUT} "// Made from page.html and page.js by embed_page.cmake.\n"
  "#include \"simulation/serve/page.h\"\n"
  "namespace ecosim::serve {\n"
  "std::string_view PageHtml() { return R\"ecosim_page(${html})ecosim_page\"; }\n"
  "std::string_view PageScript() { return R\"ecosim_page(${script})ecosim_page\"; }\n"
  "}  // namespace ecosim::serve\n")

# Writes the page's static files into one C++ source as raw string literals (build step).
# usage: cmake -DOUT=file.cpp -DJS=page.js -DCSS=page.css -P embed.cmake
file(READ ${JS} js)
file(READ ${CSS} css)
foreach(text js css)
    string(FIND "${${text}}" ")korbweb\"" bad)
    if(NOT bad EQUAL -1)
        message(FATAL_ERROR "${text} holds the literal's delimiter")
    endif()
endforeach()
file(WRITE ${OUT}.tmp "// Generated from korbd/web/ at build time; do not edit.
#include <string_view>
namespace korbd {
extern const std::string_view kPageJs, kPageCss;
const std::string_view kPageJs = R\"korbweb(${js})korbweb\";
const std::string_view kPageCss = R\"korbweb(${css})korbweb\";
} // namespace korbd
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)

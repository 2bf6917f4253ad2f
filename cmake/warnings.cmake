# Warnings are errors on every compiler we build with (g++, clang, MinGW-w64 g++).
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Werror)
# g++ 12 optimising std::string's operator+ ("R" + std::to_string(n)) warns of an overlap of
# 2^63 bytes that cannot happen (its bug 105329); the warning is off there alone.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

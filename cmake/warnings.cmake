# Warnings are errors on every compiler we build with (g++, clang, MinGW-w64 g++).
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Werror)

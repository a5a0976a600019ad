# Linux on i686, built with Debian's cross compiler (g++-i686-linux-gnu); CTest runs
# the test programs under qemu-user with the target's own C library.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

# Headers, libraries and packages come from the target's root only, so that
# nothing built for the host is picked up; GoogleTest is then built from its
# sources within the project.
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically: under qemu-i386 7.2 (Debian 12) a dynamically linked
# 32-bit program hangs in the child of a fork and in every new thread, where
# a static one runs both. The tests start programs and the training starts
# threads, so only a static build can be checked whole.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L /usr/i686-linux-gnu)
